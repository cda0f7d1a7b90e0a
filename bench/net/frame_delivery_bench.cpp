// Frame delivery: from a server writing MSG_FRAMES to ls_get_frame returning
// the frame in the client, against a bare TCP ping-pong of the same size
// between two threads, both on loopback in the same run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/lockstep.h"

namespace {

constexpr int FRAMES = 100000;
constexpr std::size_t MSG = LP_HEADER + 5 + LP_FRAME_BYTES;  // one frame

struct pair_sock {
    ns_holder a, b;
};

pair_sock connect_pair()
{
    char err[512];
    ns_holder l(ns_listen(0, err, sizeof err));
    pair_sock p;
    p.a.s = ns_connect("127.0.0.1", ns_local_port(l.s), err, sizeof err);
    p.b.s = ns_accept(l.s, nullptr, 0);
    return p;
}

double pct(std::vector<std::uint32_t> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Writer sends a frame-sized message with its send time; the reader thread
// notes the arrival and answers with a 28-byte message (an input's size).
std::vector<std::uint32_t> bare()
{
    pair_sock p = connect_pair();
    std::vector<std::uint32_t> lat(FRAMES);
    std::thread reader([&] {
        std::uint8_t m[MSG], back[LP_HEADER + LP_INPUT_BODY] = {};
        for (int i = 0; i < FRAMES; ++i) {
            if (ns_recv_all(p.b.s, m, MSG) != 0) return;
            std::uint64_t t;
            std::memcpy(&t, m + 20, 8);
            lat[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(ns_now_us() - t);
            ns_send_all(p.b.s, back, sizeof back);
        }
    });
    std::uint8_t m[MSG] = {}, back[LP_HEADER + LP_INPUT_BODY];
    for (int i = 0; i < FRAMES; ++i) {
        std::uint64_t t = ns_now_us();
        std::memcpy(m + 20, &t, 8);
        ns_send_all(p.a.s, m, MSG);
        ns_recv_all(p.a.s, back, sizeof back);
    }
    reader.join();
    return lat;
}

// The same exchange through the client: the server side writes MSG_FRAMES,
// the game thread waits in ls_get_frame and answers with ls_send_input.
std::vector<std::uint32_t> client()
{
    char err[512];
    ns_holder l(ns_listen(0, err, sizeof err));
    ns_holder srv;
    std::thread acceptor([&] {
        srv.s = ns_accept(l.s, nullptr, 0);
        std::uint8_t h[LP_HEADER], body[LP_HELLO_RESUME_BODY];
        ns_recv_all(srv.s, h, LP_HEADER);
        ns_recv_all(srv.s, body, lp_get32(h) - 1);
        std::uint8_t w[LP_HEADER + LP_WELCOME_BODY];
        std::uint8_t wb[LP_WELCOME_BODY];
        lp_welcome_body(wb, 0, "bench", true);
        ns_send_all(srv.s, w, lp_frame(w, MSG_WELCOME, wb, sizeof wb));
    });
    static const std::uint8_t build[32] = {};
    ls_client* c = ls_connect("127.0.0.1", ns_local_port(l.s), "bench", nullptr, build, err, sizeof err);
    acceptor.join();
    if (!c) {
        std::fprintf(stderr, "connect failed: %s\n", err);
        return {};
    }
    std::vector<std::uint32_t> lat(FRAMES);
    std::thread server([&] {
        ls_input rows[1][4] = {};
        std::uint8_t m[MSG], body[5 + LP_FRAME_BYTES], in[LP_HEADER + LP_INPUT_BODY];
        for (int i = 0; i < FRAMES; ++i) {
            rows[0][0].ext = ns_now_us();
            std::size_t n = lp_frames_body(body, static_cast<std::uint32_t>(i), 1, rows);
            ns_send_all(srv.s, m, lp_frame(m, MSG_FRAMES, body, n));
            if (ns_recv_all(srv.s, in, sizeof in) != 0) return;
        }
    });
    for (int i = 0; i < FRAMES; ++i) {
        ls_input f[4];
        if (ls_get_frame(c, static_cast<std::uint32_t>(i), f, 5000) != 1) {
            std::fprintf(stderr, "frame %d missing\n", i);
            break;
        }
        lat[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(ns_now_us() - f[0].ext);
        ls_send_input(c, static_cast<std::uint32_t>(i), f[1]);
    }
    server.join();
    ls_close(c);
    return lat;
}

}  // namespace

int main()
{
    ns_init();
    // Interleave and keep the better of two runs each, to damp the noise of a shared machine.
    std::vector<std::uint32_t> b1 = bare(), c1 = client(), b2 = bare(), c2 = client();
    if (c1.empty() || c2.empty()) return 1;
    double bp50 = std::min(pct(b1, 0.5), pct(b2, 0.5)), bp99 = std::min(pct(b1, 0.99), pct(b2, 0.99));
    double cp50 = std::min(pct(c1, 0.5), pct(c2, 0.5)), cp99 = std::min(pct(c1, 0.99), pct(c2, 0.99));
    std::printf("frame delivery over loopback, %d frames per run\n", FRAMES);
    std::printf("  bare TCP ping-pong between two threads: p50 %.0f us, p99 %.0f us\n", bp50, bp99);
    std::printf("  MSG_FRAMES to ls_get_frame:              p50 %.0f us, p99 %.0f us\n", cp50, cp99);
    std::printf("  ratio to bare: p50 %.2fx, p99 %.2fx (goal: p99 within 2x)\n", cp50 / bp50, cp99 / bp99);
    return 0;
}
