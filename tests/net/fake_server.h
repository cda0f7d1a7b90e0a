#pragma once
// A scripted server socket on loopback: accepts one client, records its
// greeting and answers with exactly the bytes a test gives, then lets the
// test write further raw messages.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/lobby_protocol.h"
#include "net/lockstep.h"
#include "net/net_sock.h"

using bytes = std::vector<std::uint8_t>;

inline bytes msg(std::uint8_t type, const bytes& body)
{
    bytes out(LP_HEADER + body.size());
    lp_frame(out.data(), type, body.data(), body.size());
    return out;
}

inline bytes welcome(int slot, const char* name, bool leader, std::size_t size = LP_WELCOME_BODY)
{
    bytes b(size < LP_WELCOME_BODY ? LP_WELCOME_BODY : size, 0);
    lp_welcome_body(b.data(), slot, name, leader);
    b.resize(size);
    return b;
}

struct fake_server {
    ns_holder listener;
    std::uint16_t port = 0;
    ns_holder peer;   // the accepted client connection
    bytes greeting;   // header and body as received

    fake_server()
    {
        char err[512];
        listener.s = ns_listen(0, err, sizeof err);
        port = ns_local_port(listener.s);
    }

    // Connects a client while this side answers with `answer` (raw bytes).
    ls_client* join(const bytes& answer, char* err, std::size_t errsz, std::uint64_t token = 0,
                    const char* name = "abc", const char* pass = nullptr, const std::uint8_t* build = nullptr)
    {
        std::thread t([&] {
            peer.s = ns_accept(listener.s, nullptr, 0);
            if (peer.s == NS_NONE) return;
            std::uint8_t h[LP_HEADER];
            if (ns_recv_all(peer.s, h, LP_HEADER) != 0) return;
            std::uint32_t len = lp_get32(h);
            greeting.assign(h, h + LP_HEADER);
            if (len < 1 || len > 1000) return;
            greeting.resize(LP_HEADER + len - 1);
            if (ns_recv_all(peer.s, greeting.data() + LP_HEADER, len - 1) != 0) return;
            if (answer.empty())
                ns_close(peer.release());
            else
                ns_send_all(peer.s, answer.data(), answer.size());
        });
        static const std::uint8_t zero[32] = {};
        ls_client* c = token ? ls_resume("127.0.0.1", port, name, pass, build ? build : zero, token, 7, err, errsz)
                             : ls_connect("127.0.0.1", port, name, pass, build ? build : zero, err, errsz);
        t.join();
        return c;
    }

    void send(const bytes& m) { ns_send_all(peer.s, m.data(), m.size()); }

    // Reads one whole message the client sent; type 0 when none came.
    std::uint8_t read(bytes* body, int ms = 2000)
    {
        if (ns_readable(peer.s, ms) != 1) return 0;
        std::uint8_t h[LP_HEADER];
        if (ns_recv_all(peer.s, h, LP_HEADER) != 0) return 0;
        std::uint32_t len = lp_get32(h);
        body->assign(len ? len - 1 : 0, 0);
        if (len > 1 && ns_recv_all(peer.s, body->data(), len - 1) != 0) return 0;
        return h[4];
    }
};

// Waits for the next event, up to ms; kind 0 when none came.
inline ls_event next_event(ls_client* c, int ms = 2000)
{
    ls_event ev{};
    for (int waited = 0; waited <= ms; waited += 5) {
        if (ls_next_event(c, &ev)) return ev;
        ns_sleep_ms(5);
    }
    return ev;
}

inline bytes frames_body(std::uint32_t first, int count, std::uint8_t seed)
{
    std::vector<ls_input> rows(static_cast<std::size_t>(count) * 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ls_input& in = rows[i];
        in.buttons = static_cast<std::uint16_t>(seed * 1000 + i);
        for (int a = 0; a < 4; ++a) in.axes[a] = static_cast<std::uint8_t>(seed + i + a);
        in.ext = 0x0102030405060708ull * (seed + 1) + i;
        in.extra = static_cast<std::uint32_t>(first + i / 4);
    }
    bytes b(5 + LP_FRAME_BYTES * static_cast<std::size_t>(count));
    lp_frames_body(b.data(), first, count, reinterpret_cast<const ls_input(*)[4]>(rows.data()));
    return b;
}
