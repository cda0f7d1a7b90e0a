// This build's client against a lobby server running outside the process:
// under Wine, the Windows client against the native Linux server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "net/lockstep.h"
#include "wait_event.h"

namespace {

// Plays a four-player match on a server already listening on the port in CV_LOBBY_PORT, then
// breaks one connection and resumes it. Inputs depend only on slot and frame, so each client can
// work out what the other three sent and compare it with the frame it receives, with no data
// shared between the players.
const std::uint8_t BUILD[32] = {7, 7, 7};

ls_input input_of(int slot, std::uint32_t f)
{
    ls_input in{};
    // Slot 2 at frame 200 gives 8392; slots can't collide while frames stay under 4096. The axes
    // wrap at 256: slot 3, frame 299, axis 3 makes 350, stored as 94.
    in.buttons = static_cast<std::uint16_t>(slot * 4096 + f);
    for (int a = 0; a < 4; ++a) in.axes[a] = static_cast<std::uint8_t>(f + slot * 16 + a);
    in.ext = (std::uint64_t(slot) << 40) | f;
    in.extra = f * 2654435761u;
    return in;
}

// Frames [from, to) for one player; the number of frames that went wrong.
int play(ls_client* c, std::uint32_t from, std::uint32_t to)
{
    int bad = 0;
    int slot = ls_slot(c);
    for (std::uint32_t f = from; f < to; ++f) {
        ls_send_input(c, f, input_of(slot, f));
        ls_input got[4];
        // A frame that fails to come ends the run, and it and the rest count as bad: stopping at
        // 150 of 200 adds 50.
        if (ls_get_frame(c, f, got, 5000) != 1) return bad + static_cast<int>(to - f);
        for (int s = 0; s < 4; ++s) {
            ls_input want = input_of(s, f);
            if (std::memcmp(&got[s], &want, sizeof want) != 0) ++bad;
        }
    }
    return bad;
}

TEST(CrossClient, FourPlayersDropAndResumeAgainstAnOutsideServer)
{
    const char* port_text = std::getenv("CV_LOBBY_PORT");
    if (!port_text) GTEST_SKIP() << "CV_LOBBY_PORT names no running server";
    auto port = static_cast<std::uint16_t>(std::atoi(port_text));
    ls_client* c[4];
    for (int i = 0; i < 4; ++i) {
        char err[512] = "";
        char name[8];
        std::snprintf(name, sizeof name, "W%d", i);
        c[i] = ls_connect("127.0.0.1", port, name, nullptr, BUILD, err, sizeof err);
        ASSERT_NE(c[i], nullptr) << err;
        EXPECT_EQ(ls_slot(c[i]), i);
    }
    ls_request_start(c[0]);
    std::uint64_t token3 = 0;
    for (int i = 0; i < 4; ++i) {
        ls_event ev = wait_kind(c[i], LS_EV_START);
        ASSERT_EQ(ev.kind, LS_EV_START);
        EXPECT_EQ(ev.mask, 0xF);
        if (i == 3) token3 = ev.token;
    }
    int bad[4] = {};
    std::vector<std::thread> ts;
    // The clients must play side by side, since a frame holds the inputs of all four.
    for (int i = 0; i < 4; ++i) ts.emplace_back([&, i] { bad[i] = play(c[i], 0, 200); });
    for (auto& t : ts) t.join();
    // A joined thread can't be joined again, so the second round needs an empty vector.
    ts.clear();
    for (int b : bad) EXPECT_EQ(b, 0);

    // Player 3's connection breaks; it comes back with its token.
    ns_shutdown(c[3]->sock);
    EXPECT_EQ(wait_kind(c[3], LS_EV_LOST).kind, LS_EV_LOST);
    char err[512] = "";
    // Resuming from 150 asks for frames that were already played; 150 and 199 must both come
    // before play goes on at 200.
    ls_client* back = ls_resume("127.0.0.1", port, "W3", nullptr, BUILD, token3, 150, err, sizeof err);
    ASSERT_NE(back, nullptr) << err;
    ls_input got[4];
    EXPECT_EQ(ls_get_frame(back, 150, got, 3000), 1);
    EXPECT_EQ(ls_get_frame(back, 199, got, 3000), 1);
    ls_client* now[4] = {c[0], c[1], c[2], back};
    for (int i = 0; i < 4; ++i) ts.emplace_back([&, i] { bad[i] = play(now[i], 200, 300); });
    for (auto& t : ts) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
    for (ls_client* x : now) ls_close(x);
    ls_close(c[3]);
}

}  // namespace
