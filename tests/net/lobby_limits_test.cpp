// The limits of a public server: connections and greetings per address, and
// the players already in a lobby, who must never feel them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "lobby_fixture.h"
#include "net/net_sock.h"
#include "refusal_read.h"
#include "wait_event.h"

using namespace lobby_fixture;

namespace {

const char* const TOO_MANY_OPEN =
    "The server turned you away: too many connections from your address; close some and try again.";
const char* const TOO_MANY_NEW =
    "The server turned you away: too many new connections from your address; wait a moment and try again.";
const char* const MATCH_RUNNING = "The server turned you away: a match is already running; try again when it ends.";
const char* const WRONG_PASSWORD = "The server turned you away: wrong password.";

// What a greeting on a new connection comes to: the client's error, or "" when it joined.
std::string attempt(server& srv, const char* pass = nullptr)
{
    std::string err;
    ls_client* c = srv.join("Late", BUILD_A, pass, &err);
    if (c) ls_close(c);
    return c ? "" : err;
}

TEST(LobbyLimits, ConnectionsPastTheAddressCapAreRefusedWhilePlayersPlayOn)
{
    lobby_options o;
    o.conns_per_address = 4;
    o.greetings_per_address = 0;
    server srv(o);
    player a, b;
    a.c = srv.join("A");
    b.c = srv.join("B");
    ASSERT_TRUE(a.c && b.c);
    ls_request_start(a.c);
    ASSERT_EQ(wait_kind(a.c, LS_EV_START).mask, 3);
    ASSERT_EQ(wait_kind(b.c, LS_EV_START).mask, 3);

    // The match runs through everything below, about two seconds at 60 frames a second.
    std::thread ta([&] { play(a, 0, 120, 3, ~0u, 16); });
    std::thread tb([&] { play(b, 0, 120, 3, ~0u, 16); });

    // Two players and two idle connections fill the address's four.
    char err[512];
    ns_holder idle1(ns_connect(srv.host.c_str(), srv.port, err, sizeof err));
    ns_holder idle2(ns_connect(srv.host.c_str(), srv.port, err, sizeof err));
    EXPECT_NE(idle1.s, NS_NONE);
    EXPECT_NE(idle2.s, NS_NONE);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt(srv), TOO_MANY_OPEN) << i;

    // One closes: the next connection is let in (and, the match running, turned away for that).
    ns_close(idle1.release());
    std::string got;
    for (std::uint64_t end = ns_now_us() + 5'000'000; ns_now_us() < end;) {
        got = attempt(srv);
        if (got != TOO_MANY_OPEN) break;
        ns_sleep_ms(10);
    }
    EXPECT_EQ(got, MATCH_RUNNING);

    ta.join();
    tb.join();
    EXPECT_EQ(a.missing + a.bad_frames + b.missing + b.bad_frames, 0);
    EXPECT_EQ(wait_kind(a.c, LS_EV_NOTICE, 200).kind, 0);  // nobody dropped or left
    ls_close(a.c);
    ls_close(b.c);
}

// The refusal arrives whole and the connection then ends in order, also when
// the greeting is already waiting as the server takes the connection (the
// server is held while it is sent): a reset would lose the reason.
TEST(LobbyLimits, ARefusedConnectionReadsTheReasonThenAnOrderlyEnd)
{
    lobby_options o;
    o.port = 0;
    o.discovery_port = 0;
    o.verbose = false;
    o.conns_per_address = 1;
    o.greetings_per_address = 0;
    char err[512] = "";
    lobby_server* sv = lobby_create(o, err, sizeof err);
    ASSERT_NE(sv, nullptr) << err;
    std::uint16_t port = lobby_port(sv, 0);
    // The address's one connection: waiting in the backlog, so the next round takes it.
    ns_holder idle(ns_connect("127.0.0.1", port, err, sizeof err));
    ASSERT_NE(idle.s, NS_NONE) << err;
    lobby_step(sv, 100);
    for (int i = 0; i < 10; ++i) {
        std::string trouble;
        ns_socket s = send_greeting("127.0.0.1", port, BUILD_A, &trouble);
        ASSERT_NE(s, NS_NONE) << trouble;
        std::atomic<bool> stop{false};
        std::thread run([&] { lobby_run(sv, &stop); });
        refusal_read r = read_refusal(s);
        stop = true;
        run.join();
        EXPECT_EQ(r.reason, "too many connections from your address; close some and try again.") << i << ": "
                                                                                                 << r.trouble;
        EXPECT_TRUE(r.orderly) << i << ": " << r.trouble;
    }
    lobby_destroy(sv);
}

TEST(LobbyLimits, GreetingsPastTheRateAreRefused)
{
    lobby_options o;
    o.conns_per_address = 0;
    o.greetings_per_address = 3;
    std::snprintf(o.password, sizeof o.password, "sesame");
    server srv(o);
    // Each attempt greets with a wrong password: let in, it hears that; over
    // the rate, it hears the limit.
    std::vector<std::string> got;
    std::uint64_t t0 = ns_now_us();
    for (int i = 0; i < 6; ++i) got.push_back(attempt(srv, "wrong"));
    std::uint64_t took = ns_now_us() - t0;
    // The count is per second: only a machine stalled for a whole second
    // could let a fourth in.
    ASSERT_LT(took, 1'000'000u) << "six loopback greetings took " << took << " us";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i < 3 ? WRONG_PASSWORD : TOO_MANY_NEW) << i;

    // A second later the address may greet again.
    std::string later;
    for (std::uint64_t end = ns_now_us() + 5'000'000; ns_now_us() < end;) {
        later = attempt(srv, "sesame");
        if (later != TOO_MANY_NEW) break;
        ns_sleep_ms(50);
    }
    EXPECT_EQ(later, "");
}

}  // namespace
