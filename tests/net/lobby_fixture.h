#pragma once
// The lobby server in a test: a server on a thread of its own, players on
// the lockstep client, and the inputs they play.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/clock.h"
#include "lobby_server.h"
#include "net/lockstep.h"
#include "wait_event.h"

namespace lobby_fixture {

const std::uint8_t BUILD_A[32] = {1, 2, 3};
const std::uint8_t BUILD_B[32] = {9, 9, 9};

// A lobby server in this process, on a thread of its own.
struct server {
    lobby_server* sv = nullptr;
    std::atomic<bool> stop{false};
    std::thread t;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;

    // No discovery unless a UDP port is given.
    explicit server(lobby_options o = {}, std::uint16_t discovery = 0)
    {
        o.port = 0;
        o.discovery_port = discovery;
        o.verbose = false;
        char err[512] = "";
        sv = lobby_create(o, err, sizeof err);
        EXPECT_NE(sv, nullptr) << err;
        if (!sv) return;
        port = lobby_port(sv, 0);
        t = std::thread([this] { lobby_run(sv, &stop); });
    }
    ~server()
    {
        stop = true;
        if (t.joinable()) t.join();
        lobby_destroy(sv);
    }
    ls_client* join(const char* name, const std::uint8_t* build = BUILD_A, const char* pass = nullptr,
                    std::string* err_out = nullptr)
    {
        char err[512] = "";
        ls_client* c = ls_connect(host.c_str(), port, name, pass, build, err, sizeof err);
        if (err_out) *err_out = err;
        return c;
    }
};

inline ls_event wait_lobby_of(ls_client* c, int count)
{
    for (int i = 0; i < 50; ++i) {
        ls_event ev = wait_kind(c, LS_EV_LOBBY, 2000);
        if (ev.kind == LS_EV_LOBBY && ev.count == count) return ev;
    }
    return ls_event{};
}

inline ls_input input_of(int slot, std::uint32_t f)
{
    ls_input in{};
    in.buttons = static_cast<std::uint16_t>(slot * 4096 + f);
    for (int a = 0; a < 4; ++a) in.axes[a] = static_cast<std::uint8_t>(f * 3 + slot + a);
    in.ext = (std::uint64_t(slot) << 40) | f;
    in.extra = f ^ 0x5A5A5A5Au;
    return in;
}

inline bool same(const ls_input& a, const ls_input& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct player {
    ls_client* c = nullptr;
    ls_event start{};
    int bad_frames = 0;
    int missing = 0;
    bool desync_seen = false;
};

// Plays frames [from, to): sends this player's input, waits for the merged
// frame, checks every record, sends the running hash; frame_ms paces the
// frames as a game would (0: as fast as they come).
inline void play(player& p, std::uint32_t from, std::uint32_t to, int mask, std::uint32_t diverge_at = ~0u,
                 int frame_ms = 0)
{
    std::uint64_t h = LS_FNV_OFFSET;
    int slot = ls_slot(p.c);
    for (std::uint32_t f = from; f < to; ++f) {
        ls_send_input(p.c, f, input_of(slot, f));
        ls_input got[4];
        if (ls_get_frame(p.c, f, got, 5000) != 1) {
            ++p.missing;
            return;
        }
        for (int s = 0; s < 4; ++s) {
            ls_input want = (mask >> s) & 1 ? input_of(s, f) : LS_NEUTRAL_INPUT;
            if (!same(got[s], want)) ++p.bad_frames;
        }
        h = ls_hash(got, sizeof got, h);
        ls_send_hash(p.c, f, f >= diverge_at && slot == 1 ? h ^ 1 : h);
        if (frame_ms) ns_sleep_ms(frame_ms);
    }
}

}  // namespace lobby_fixture
