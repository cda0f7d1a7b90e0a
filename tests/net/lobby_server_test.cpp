// The lockstep client against the real lobby server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/threads.h"
#include "fake_server.h"
#include "lobby_args.h"
#include "lobby_server.h"
#include "lobby_fixture.h"
#include "wait_event.h"

using namespace lobby_fixture;

namespace {

// The whole relay both ways the server can run its rounds: gathering
// messages and batching the socket calls through the kernel's ring (where
// the system has them), and one wait and one call each.
class LobbyServerIo : public ::testing::TestWithParam<bool> {};

TEST_P(LobbyServerIo, FourPlayerMatch)
{
    lobby_options o;
    o.io_ring = GetParam();
    if (!GetParam()) o.gather_us = 0;
    server srv(o);
    player ps[4];
    const char* names[] = {"Ada", "Bo", "Cy", "Di"};
    for (int i = 0; i < 4; ++i) {
        ps[i].c = srv.join(names[i]);
        ASSERT_NE(ps[i].c, nullptr);
        EXPECT_EQ(ls_slot(ps[i].c), i);
        EXPECT_EQ(ls_is_leader(ps[i].c), i == 0 ? 1 : 0);
        EXPECT_STREQ(ls_server_name(ps[i].c), "Corvane lobby");
    }
    ls_event list = wait_lobby_of(ps[3].c, 4);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.players[i].slot, i);
        EXPECT_STREQ(list.players[i].name, names[i]);
    }
    ls_request_start(ps[2].c);  // not the leader: nothing happens
    ls_request_start(ps[0].c);
    for (player& p : ps) {
        p.start = wait_kind(p.c, LS_EV_START);
        ASSERT_EQ(p.start.kind, LS_EV_START);
        EXPECT_EQ(p.start.delay, 2);
        EXPECT_EQ(p.start.mask, 0xF);
        EXPECT_NE(p.start.token, 0u);
    }
    EXPECT_NE(ps[0].start.token, ps[1].start.token);

    std::vector<std::thread> ts;
    for (player& p : ps) ts.emplace_back([&p] { play(p, 0, 400, 0xF); });
    for (auto& t : ts) t.join();
    for (player& p : ps) {
        EXPECT_EQ(p.missing, 0);
        EXPECT_EQ(p.bad_frames, 0);
        EXPECT_EQ(wait_kind(p.c, LS_EV_NOTICE, 200).kind, 0);  // the hashes agreed
    }
    for (player& p : ps) ls_close(p.c);
}

INSTANTIATE_TEST_SUITE_P(Rounds, LobbyServerIo, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Batched" : "Plain"; });

TEST(LobbyServer, DesyncIsReportedOnceWithItsFrame)
{
    server srv;
    player a, b;
    a.c = srv.join("A");
    b.c = srv.join("B");
    ASSERT_TRUE(a.c && b.c);
    ls_request_start(a.c);
    ASSERT_EQ(wait_kind(a.c, LS_EV_START).mask, 3);
    ASSERT_EQ(wait_kind(b.c, LS_EV_START).mask, 3);
    std::thread ta([&] { play(a, 0, 30, 3, 17); });
    std::thread tb([&] { play(b, 0, 30, 3, 17); });
    ta.join();
    tb.join();
    for (player* p : {&a, &b}) {
        ls_event ev = wait_kind(p->c, LS_EV_NOTICE);
        ASSERT_EQ(ev.kind, LS_EV_NOTICE);
        EXPECT_EQ(ev.code1, 1);
        EXPECT_EQ(ev.value, 17u);
        EXPECT_NE(std::string(ev.text).find("frame 17"), std::string::npos) << ev.text;
        EXPECT_EQ(wait_kind(p->c, LS_EV_NOTICE, 300).kind, 0);  // only the first mismatch
    }
    ls_close(a.c);
    ls_close(b.c);
}

TEST(LobbyServer, DroppedPlayerResumesWithItsToken)
{
    server srv;
    player a, b;
    a.c = srv.join("A");
    b.c = srv.join("B");
    ASSERT_TRUE(a.c && b.c);
    ls_request_start(a.c);
    std::uint64_t token = wait_kind(b.c, LS_EV_START).token;
    ASSERT_EQ(wait_kind(a.c, LS_EV_START).kind, LS_EV_START);
    {
        std::thread ta([&] { play(a, 0, 20, 3); });
        play(b, 0, 20, 3);
        ta.join();
    }
    // B's connection breaks without a goodbye.
    ns_shutdown(b.c->sock);
    ASSERT_EQ(wait_kind(b.c, LS_EV_LOST).kind, LS_EV_LOST);
    ls_event dropped = wait_kind(a.c, LS_EV_NOTICE);
    EXPECT_EQ(dropped.code1, 2);
    EXPECT_EQ(dropped.code2, 1);
    for (std::uint32_t f = 20; f < 25; ++f) ls_send_input(a.c, f, input_of(0, f));
    ls_input got[4];
    EXPECT_EQ(ls_get_frame(a.c, 20, got, 200), 0);  // the match waits for B

    std::string err;
    char e[512] = "";
    ls_client* wrong = ls_resume(srv.host.c_str(), srv.port, "B", nullptr, BUILD_A, token ^ 1, 0, e, sizeof e);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_STREQ(e, "The server turned you away: that session is unknown or has ended.");

    player b2;
    b2.c = ls_resume(srv.host.c_str(), srv.port, "B", nullptr, BUILD_A, token, 10, e, sizeof e);
    ASSERT_NE(b2.c, nullptr) << e;
    EXPECT_EQ(ls_slot(b2.c), 1);
    for (std::uint32_t f = 10; f < 20; ++f) EXPECT_EQ(ls_get_frame(b2.c, f, got, 3000), 1) << f;  // sent again
    EXPECT_EQ(ls_frame_ready(b2.c, 9), 0);
    EXPECT_TRUE(same(got[1], input_of(1, 19)));
    std::thread ta([&] { play(a, 25, 40, 3); });
    play(b2, 20, 40, 3);
    ta.join();
    EXPECT_EQ(a.missing + a.bad_frames + b2.missing + b2.bad_frames, 0);
    EXPECT_EQ(ls_get_frame(a.c, 20, got, 0), 1);
    EXPECT_TRUE(same(got[1], input_of(1, 20)));
    ls_close(b.c);
    ls_close(b2.c);
    ls_close(a.c);
}

// A player on a raw socket: greets, answers pings only while it waits for
// the match to start, and then falls silent with its socket left open, as a
// player whose network died.
struct raw_player {
    ns_holder s;

    bool greet(const std::string& host, std::uint16_t port, const char* name)
    {
        char err[512] = "";
        s.s = ns_connect(host.c_str(), port, err, sizeof err);
        if (s.s == NS_NONE) return false;
        std::uint8_t m[LP_HEADER + LP_HELLO_BODY];
        lp_put_header(m, MSG_HELLO, lp_hello_body(m + LP_HEADER, name, nullptr, BUILD_A, 0, 0));
        std::vector<std::uint8_t> body;
        return ns_send_all(s.s, m, sizeof m) == 0 && read(&body, 5000) == MSG_WELCOME;
    }
    // One whole message within ms; its type, 0 when none came.
    std::uint8_t read(std::vector<std::uint8_t>* body, int ms)
    {
        std::uint8_t h[LP_HEADER];
        if (ns_readable(s.s, ms) != 1 || ns_recv_all(s.s, h, LP_HEADER) != 0) return 0;
        std::uint32_t len = lp_get32(h);
        if (len == 0 || len > LP_MSG_MAX) return 0;
        body->assign(len - 1, 0);
        if (len > 1 && ns_recv_all(s.s, body->data(), len - 1) != 0) return 0;
        return h[4];
    }
    // The session token from the start message; pings before it are answered.
    std::uint64_t start_token()
    {
        std::uint64_t t0 = ns_now_us();
        std::vector<std::uint8_t> body;
        while (ns_now_us() - t0 < 5'000'000) {
            std::uint8_t type = read(&body, 100);
            if (type == MSG_PING && body.size() >= 8) {
                std::uint8_t m[LP_HEADER + 8];
                ns_send_all(s.s, m, lp_frame(m, MSG_PONG, body.data(), 8));
            }
            ls_event ev{};
            if (type == MSG_START && lp_parse_start(body.data(), body.size(), &ev) == 0) return ev.token;
        }
        return 0;
    }
};

// A player whose network dies never closes its connection: once it has
// answered no ping for the silence limit it counts as dropped, like a closed
// connection. Within the grace it comes back with its token; when the grace
// runs out the match goes on with neutral input in its slot.
TEST(LobbyServer, PlayerWhoAnswersNoPingsIsDropped)
{
    for (bool comes_back : {true, false}) {
        SCOPED_TRACE(comes_back ? "comes back" : "stays away");
        lobby_options o;
        o.silence_limit_ms = 3000;  // a healthy player answers once a second
        o.grace_s = comes_back ? 60 : 1;
        server srv(o);
        player a;
        a.c = srv.join("A");
        ASSERT_NE(a.c, nullptr);
        raw_player b;
        ASSERT_TRUE(b.greet(srv.host, srv.port, "B"));
        ls_request_start(a.c);
        ASSERT_EQ(wait_kind(a.c, LS_EV_START).mask, 3);
        std::uint64_t token = b.start_token();
        ASSERT_NE(token, 0u);
        for (std::uint32_t f = 0; f < 5; ++f) ls_send_input(a.c, f, input_of(0, f));

        ls_event dropped = wait_kind(a.c, LS_EV_NOTICE, 10000);
        ASSERT_EQ(dropped.code1, 2) << dropped.text;
        EXPECT_EQ(dropped.code2, 1);
        EXPECT_NE(std::string(dropped.text).find("B dropped out"), std::string::npos) << dropped.text;

        if (comes_back) {
            EXPECT_EQ(ls_frame_ready(a.c, 0), 0);  // the match waits for B
            char e[512] = "";
            player b2;
            b2.c = ls_resume(srv.host.c_str(), srv.port, "B", nullptr, BUILD_A, token, 0, e, sizeof e);
            ASSERT_NE(b2.c, nullptr) << e;
            EXPECT_EQ(ls_slot(b2.c), 1);
            ls_event back = wait_kind(a.c, LS_EV_NOTICE);
            EXPECT_EQ(back.code1, 3) << back.text;
            std::thread ta([&] { play(a, 0, 20, 3); });
            play(b2, 0, 20, 3);
            ta.join();
            EXPECT_EQ(a.missing + a.bad_frames + b2.missing + b2.bad_frames, 0);
            ls_close(b2.c);
        } else {
            ls_event left = wait_kind(a.c, LS_EV_NOTICE, 10000);
            EXPECT_EQ(left.code1, 4) << left.text;
            EXPECT_EQ(left.code2, 1);
            for (std::uint32_t f = 0; f < 5; ++f) {
                ls_input got[4];
                ASSERT_EQ(ls_get_frame(a.c, f, got, 5000), 1) << f;
                EXPECT_TRUE(same(got[0], input_of(0, f)));
                EXPECT_TRUE(same(got[1], LS_NEUTRAL_INPUT));
            }
        }
        ls_close(a.c);
    }
}

// A connection that never greets is closed after ten seconds, not before.
TEST(LobbyServer, ConnectionThatNeverGreetsIsClosedAfterTenSeconds)
{
    server s;
    char err[512] = "";
    ns_holder c(ns_connect(s.host.c_str(), s.port, err, sizeof err));
    ASSERT_NE(c.s, NS_NONE) << err;
    std::uint64_t t0 = ns_now_us();
    char b[64];
    long n;
    do n = ns_recv_some(c.s, b, sizeof b);  // nothing comes but the close
    while (n > 0 && ns_now_us() - t0 < 20'000'000);
    double waited = (ns_now_us() - t0) / 1e6;
    EXPECT_LE(n, 0);
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 13.0);
}

TEST(LobbyServer, RefusedGreetings)
{
    const std::string turned = "The server turned you away: ";
    lobby_options two;
    two.max_players = 2;
    std::snprintf(two.password, sizeof two.password, "sesame");
    server srv(two);
    std::string err;
    EXPECT_EQ(srv.join("P", BUILD_A, "wrong", &err), nullptr);
    EXPECT_EQ(err, turned + "wrong password.");
    EXPECT_EQ(srv.join("P", BUILD_A, nullptr, &err), nullptr);
    EXPECT_EQ(err, turned + "wrong password.");

    ls_client* a = srv.join("A", BUILD_A, "sesame", &err);
    ASSERT_NE(a, nullptr) << err;
    EXPECT_EQ(srv.join("B", BUILD_B, "sesame", &err), nullptr);
    EXPECT_EQ(err, turned + "your game build differs from the other players' build; update and rebuild the game.");
    ls_client* b = srv.join("B", BUILD_A, "sesame", &err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(srv.join("C", BUILD_A, "sesame", &err), nullptr);
    EXPECT_EQ(err, turned + "the lobby is full.");

    ls_close(b);
    ASSERT_EQ(wait_lobby_of(a, 1).count, 1);
    ls_request_start(a);
    ASSERT_EQ(wait_kind(a, LS_EV_START).kind, LS_EV_START);
    EXPECT_EQ(srv.join("D", BUILD_A, "sesame", &err), nullptr);
    EXPECT_EQ(err, turned + "a match is already running; try again when it ends.");
    ls_close(a);
}

TEST(LobbyServer, ForeignGreetingsAreRefused)
{
    server srv;
    struct row {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        const char* reason;
    } rows[] = {
        {"magic", 0, 'X', "that was not a Corvane greeting."},
        {"version", 4, 3, "this server speaks protocol version 2; update your launcher."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        char err[512] = "";
        ns_holder s(ns_connect("127.0.0.1", srv.port, err, sizeof err));
        ASSERT_NE(s.s, NS_NONE) << err;
        std::uint8_t m[LP_HEADER + LP_HELLO_BODY];
        lp_hello_body(m + LP_HEADER, "x", nullptr, BUILD_A, 0, 0);
        lp_put_header(m, MSG_HELLO, LP_HELLO_BODY);
        m[LP_HEADER + r.at] = r.value;
        ASSERT_EQ(ns_send_all(s.s, m, sizeof m), 0);
        std::uint8_t h[LP_HEADER];
        ASSERT_EQ(ns_recv_all(s.s, h, LP_HEADER), 0);
        ASSERT_EQ(h[4], MSG_REJECT);
        std::vector<std::uint8_t> body(lp_get32(h) - 1);
        ASSERT_EQ(ns_recv_all(s.s, body.data(), body.size()), 0);
        char reason[256];
        lp_parse_reject(body.data(), body.size(), reason, sizeof reason);
        EXPECT_STREQ(reason, r.reason);
        char more;
        EXPECT_EQ(ns_recv_all(s.s, &more, 1), -1);  // and the server hangs up
    }
}

TEST(LobbyServer, LeaderLeavesAndTheNextIsPromoted)
{
    server srv;
    ls_client* a = srv.join("A");
    ls_client* b = srv.join("B");
    ls_client* c = srv.join("C");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ls_is_leader(b), 0);
    ls_close(a);
    EXPECT_EQ(wait_kind(b, LS_EV_LEADER).kind, LS_EV_LEADER);
    EXPECT_EQ(ls_is_leader(b), 1);
    EXPECT_EQ(ls_is_leader(c), 0);
    ls_event list = wait_lobby_of(c, 2);
    EXPECT_EQ(list.players[0].slot, 1);
    ls_client* d = srv.join("D");  // takes the free slot 0, not the lead
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ls_slot(d), 0);
    EXPECT_EQ(ls_is_leader(d), 0);
    ls_close(b);
    ls_close(c);
    ls_close(d);
}

// Garbage from one client ends that client only.
TEST(LobbyServer, MalformedMessagesEndOnlyTheirConnection)
{
    server srv;
    ls_client* a = srv.join("A");
    ASSERT_NE(a, nullptr);
    std::vector<std::vector<std::uint8_t>> junk = {
        {0, 0, 0, 0, 6},                      // length 0
        {0xFF, 0xFF, 0xFF, 0x7F, 6},          // far too long
        {3, 0, 0, 0, MSG_FRAMES, 1, 2},       // a server's message
        {1, 0, 0, 0, MSG_INPUT},              // input without its body
    };
    for (const auto& j : junk) {
        ls_client* b = srv.join("B");
        ASSERT_NE(b, nullptr);
        {
            nl_guard g(&b->send);
            ns_send_all(b->sock, j.data(), j.size());
        }
        EXPECT_EQ(wait_kind(b, LS_EV_LOST).kind, LS_EV_LOST);
        ls_close(b);
        ASSERT_EQ(wait_lobby_of(a, 1).count, 1);
    }
    ls_client* c = srv.join("C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ls_slot(c), 1);
    ls_close(c);
    ls_close(a);
}

// A flood of discovery requests from one sender on loopback draws answers
// for at most a few of them: the answers (one per lobby) outweigh the
// request, so unrationed they would make the server an amplifier.
TEST(LobbyServer, DiscoveryAnswersAreRationedPerSender)
{
    std::uint16_t udp_port = 0;
    {
        ns_holder probe(ns_udp_open(0));  // a free UDP port for the server
        udp_port = ns_local_port(probe.s);
    }
    ASSERT_NE(udp_port, 0);
    lobby_options o;
    o.lobbies = 2;
    server srv(o, udp_port);
    ns_holder asker(ns_udp_open(0));
    ASSERT_NE(asker.s, NS_NONE);
    constexpr int REQUESTS = 40;
    for (int i = 0; i < REQUESTS; ++i) ASSERT_EQ(ns_udp_send(asker.s, "127.0.0.1", udp_port, "CVLS?", 5), 0);
    // Collect until no answer has come for half a second, at most 10 s in all.
    int answers = 0;
    std::uint64_t t0 = ns_now_us(), last = t0;
    while (ns_now_us() - last < 500'000 && ns_now_us() - t0 < 10'000'000) {
        if (ns_readable(asker.s, 50) != 1) continue;
        std::uint8_t buf[128];
        int n;
        while ((n = ns_udp_recv(asker.s, buf, sizeof buf, nullptr, 0, nullptr)) >= 0)
            if (n >= static_cast<int>(LP_DISCOVERY_ANSWER)) {
                ++answers;
                last = ns_now_us();
            }
    }
    EXPECT_GE(answers, 2);  // the first request is answered, once per lobby
    // Four requests a second; eight if the burst happened to straddle a second.
    EXPECT_LE(answers, 2 * 8);
}

// The command line. LAN discovery stays on the port the launcher searches
// whatever TCP port the lobby takes; the answer tells the TCP port.
TEST(LobbyArgs, Options)
{
    struct row {
        std::vector<const char*> args;
        int result;
        unsigned port = LOBBY_PORT, discovery = LOBBY_PORT;
        bool any = false;
        const char* err = "";
    } rows[] = {
        {{}, LOBBY_ARGS_RUN},
        {{"--port", "27500"}, LOBBY_ARGS_RUN, 27500},
        {{"--port", "0"}, LOBBY_ARGS_RUN, 0},
        {{"--port", "27500", "--discovery-port", "27501"}, LOBBY_ARGS_RUN, 27500, 27501},
        {{"--discovery-port", "0", "--port", "27500"}, LOBBY_ARGS_RUN, 27500, 0},
        {{"--discovery-any"}, LOBBY_ARGS_RUN, LOBBY_PORT, LOBBY_PORT, true},
        {{"--port", "70000"}, LOBBY_ARGS_BAD, LOBBY_PORT, LOBBY_PORT, false, "--port needs a port from 0 to 65535"},
        {{"--discovery-port"}, LOBBY_ARGS_BAD, LOBBY_PORT, LOBBY_PORT, false, "--discovery-port needs a port from 0 to 65535"},
        {{"--discovery"}, LOBBY_ARGS_UNKNOWN, LOBBY_PORT, LOBBY_PORT, false, "unknown option --discovery"},
        {{"--help"}, LOBBY_ARGS_HELP},
    };
    for (const row& r : rows) {
        std::vector<const char*> argv = {"corvane_lobby"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        std::string line;
        for (const char* a : r.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        lobby_options o;
        char err[256] = "";
        EXPECT_EQ(lobby_parse_args(static_cast<int>(argv.size()), argv.data(), &o, err, sizeof err), r.result);
        EXPECT_STREQ(err, r.err);
        if (r.result != LOBBY_ARGS_RUN) continue;
        EXPECT_EQ(o.port, r.port);
        EXPECT_EQ(o.discovery_port, r.discovery);
        EXPECT_EQ(o.discovery_any, r.any);
    }
}

TEST(LobbyServer, PingsGiveRoundTripTimes)
{
    server srv;
    ls_client* a = srv.join("A");
    ASSERT_NE(a, nullptr);
    // The server pings every second and lists the times it measured.
    ls_event ev = wait_kind(a, LS_EV_LOBBY, 3000);
    ASSERT_EQ(ev.kind, LS_EV_LOBBY);
    EXPECT_GE(ev.players[0].rtt_ms, 0);
    EXPECT_LT(ev.players[0].rtt_ms, 1000);
    ls_close(a);
}

}  // namespace
