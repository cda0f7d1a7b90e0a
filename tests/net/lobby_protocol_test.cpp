// The wire protocol as the client sees it, against a scripted server socket.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/clock.h"
#include "fake_server.h"

namespace {

// The letters run a to z and start again after 26, so text cut at the wrong place or shifted fails
// a comparison, which a run of one letter could not show for a shift.
bytes text_bytes(std::size_t n, char first = 'a')
{
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i % 26);
    return b;
}

TEST(LobbyProtocol, PlainGreetingIsByteExact)
{
    fake_server srv;
    std::uint8_t build[32];
    for (int i = 0; i < 32; ++i) build[i] = static_cast<std::uint8_t>(0xA0 + i);
    char err[512] = "";
    ls_client* c = srv.join(msg(MSG_WELCOME, welcome(0, "S", true)), err, sizeof err, 0, "abc", nullptr, build);
    ASSERT_NE(c, nullptr) << err;
    // Four bytes of length, low byte first, then the type, the magic, the version in two bytes,
    // and the name. 0x87 is 135: the type byte plus a body of 134. The length does not count its
    // own four bytes, so the whole greeting is 139.
    bytes want = {0x87, 0, 0, 0, 0x01, 'C', 'V', 'L', 'S', 0x02, 0x00, 'a', 'b', 'c'};
    // Pads the name "abc" with 29 zeros to its 32-byte field, then adds 64 zeros for the absent
    // password. With the 32 build bytes the sum is 14 + 29 + 64 + 32 = 139.
    want.resize(want.size() + 29 + 64, 0);
    want.insert(want.end(), build, build + 32);
    ASSERT_EQ(srv.greeting.size(), 139u);
    EXPECT_EQ(srv.greeting, want);
    ls_close(c);
}

TEST(LobbyProtocol, ResumingGreetingCarriesTokenAndValueAndCutsLongTexts)
{
    fake_server srv;
    char err[512] = "";
    // Both texts are longer than their fields of 32 and 64 bytes. The greeting keeps 31 and 63
    // characters, so a terminating NUL still fits in each.
    std::string name(40, 'n'), pass(70, 'p');
    ls_client* c = srv.join(msg(MSG_WELCOME, welcome(2, "S", false)), err, sizeof err, 0x1122334455667788ull,
                            name.c_str(), pass.c_str());
    ASSERT_NE(c, nullptr) << err;
    // Twelve bytes more than a plain greeting: eight for the token and four for the resume value.
    // The length field says 147, and without the type byte 146 are left for the parser.
    ASSERT_EQ(srv.greeting.size(), 151u);
    EXPECT_EQ(lp_get32(srv.greeting.data()), 147u);
    lp_hello h;
    ASSERT_EQ(lp_parse_hello(srv.greeting.data() + 5, 146, &h), LP_HELLO_OK);
    EXPECT_EQ(std::string(h.name), std::string(31, 'n'));
    EXPECT_EQ(std::string(h.pass), std::string(63, 'p'));
    EXPECT_EQ(h.token, 0x1122334455667788ull);
    EXPECT_EQ(h.resume, 7u);
    EXPECT_EQ(ls_slot(c), 2);
    ls_close(c);
}

// What the first answer does to a connect attempt.
TEST(LobbyProtocol, GreetingAnswers)
{
    // The leading zero byte is not part of the reason, which starts at the second byte of a reject
    // body. Of 200 characters the client shows 128; a reason of 300 makes the whole answer
    // unacceptable instead of being cut.
    bytes reject200 = {0};
    bytes r200 = text_bytes(200);
    reject200.insert(reject200.end(), r200.begin(), r200.end());
    bytes reject300 = {0};
    bytes r300 = text_bytes(300);
    reject300.insert(reject300.end(), r300.begin(), r300.end());
    // Written out by hand because the length is deliberately wrong: it says 0 although a type byte
    // follows.
    bytes zero_len = {0, 0, 0, 0, MSG_WELCOME};
    const std::string turned = "The server turned you away: ";
    struct row {
        const char* what;
        bytes answer;
        const char* err;  // null: joined
        std::string err_text = {};
    } rows[] = {
        {"welcome of 35 bytes", msg(MSG_WELCOME, welcome(1, "Den", false)), nullptr},
        {"welcome of 40 bytes", msg(MSG_WELCOME, welcome(1, "Den", true, 40)), nullptr},
        {"welcome of 34 bytes", msg(MSG_WELCOME, welcome(1, "Den", true, 34)), "Unexpected answer from the server."},
        {"reject of 1 byte", msg(MSG_REJECT, {0}), nullptr, turned + "no reason given"},
        {"reject without body", msg(MSG_REJECT, {}), nullptr, turned + "no reason given"},
        {"reject with an empty reason", msg(MSG_REJECT, {0, 0}), nullptr, turned},
        {"reject with 200 characters", msg(MSG_REJECT, reject200), nullptr,
         turned + std::string(reinterpret_cast<const char*>(r200.data()), 128)},
        {"reject with 300 characters", msg(MSG_REJECT, reject300), "Unexpected answer from the server."},
        {"reject, reason cut at its NUL", msg(MSG_REJECT, {0, 'f', 'u', 'l', 'l', 0, 'x'}), nullptr, turned + "full"},
        {"a lobby list first", msg(MSG_LOBBY, {0}), "Unexpected answer from the server."},
        {"length 0", zero_len, "Unexpected answer from the server."},
        {"the server hangs up", {}, "The server closed the connection."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_server srv;
        // The marker shows that a successful join leaves the caller's error buffer alone.
        char err[512] = "untouched";
        ls_client* c = srv.join(r.answer, err, sizeof err);
        // A row expects a join only when both err and err_text are empty. The reject rows leave
        // err null too, but build their text in err_text.
        std::string want = r.err ? r.err : r.err_text;
        if (want.empty()) {
            ASSERT_NE(c, nullptr) << err;
            EXPECT_EQ(ls_slot(c), 1);
            EXPECT_STREQ(ls_server_name(c), "Den");
            EXPECT_STREQ(err, "untouched");
            ls_close(c);
        } else {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(std::string(err), want);
        }
    }
}

// A peer that sends the first four bytes of an answer and then nothing: the
// join gives up when the ten seconds for the whole answer are over.
TEST(LobbyProtocol, AnswerThatStallsHalfWayTimesOut)
{
    char lerr[512] = "";
    ns_holder listener(ns_listen(0, lerr, sizeof lerr));
    ASSERT_NE(listener.s, NS_NONE) << lerr;
    std::uint16_t port = ns_local_port(listener.s);
    // Shared by the two threads. The joiner writes the plain fields first and the atomic done
    // last; the test reads them only after joining the thread.
    struct attempt {
        std::uint16_t port;
        ls_client* c = nullptr;
        char err[512] = "";
        std::uint64_t took_us = 0;
        std::atomic<bool> done{false};
    } a;
    a.port = port;
    // Connecting blocks until the greeting is answered or given up, so it needs its own thread
    // while this one plays the server.
    std::thread joiner([&a] {
        static const std::uint8_t zero[32] = {};
        std::uint64_t t0 = ns_now_us();
        a.c = ls_connect("127.0.0.1", a.port, "abc", nullptr, zero, a.err, sizeof a.err);
        a.took_us = ns_now_us() - t0;
        a.done = true;
    });
    ns_holder peer(ns_accept(listener.s, nullptr, 0));
    ASSERT_NE(peer.s, NS_NONE);
    std::uint8_t hello[LP_HEADER + LP_HELLO_BODY];
    // Takes the whole greeting first, so the client has nothing left to send and is waiting for
    // its answer when the four bytes arrive.
    ASSERT_EQ(ns_recv_all(peer.s, hello, sizeof hello), 0);
    const std::uint8_t part[4] = {36, 0, 0, 0};  // the length of a welcome, and no more
    ASSERT_EQ(ns_send_all(peer.s, part, sizeof part), 0);
    // A client that would wait for ever is let go after 20 s by hanging up.
    std::uint64_t t0 = ns_now_us();
    while (!a.done && ns_now_us() - t0 < 20'000'000) ns_sleep_ms(10);
    // Sampled before the hang-up below, which would also end the attempt and hide a missing time
    // limit.
    bool gave_up_itself = a.done;
    ns_close(peer.release());
    joiner.join();
    EXPECT_TRUE(gave_up_itself);
    EXPECT_EQ(a.c, nullptr);
    ls_close(a.c);
    EXPECT_STREQ(a.err, "The server did not answer. Is it a Corvane server?");
    // Leaves a tenth of a second of slack under the ten-second limit.
    EXPECT_GE(a.took_us, 9'900'000u);  // the limit, not a shorter one
}

TEST(LobbyProtocol, ServerNameFieldWithoutTerminatorIsCut)
{
    fake_server srv;
    bytes w = welcome(3, "", true);
    // The name field is the 32 bytes from offset 2. Filling it leaves no NUL inside, so the client
    // has to stop at 31 characters itself. The last of the 35 bytes is not touched.
    std::memset(w.data() + 2, 'z', 32);
    char err[512] = "";
    ls_client* c = srv.join(msg(MSG_WELCOME, w), err, sizeof err);
    ASSERT_NE(c, nullptr) << err;
    EXPECT_EQ(std::string(ls_server_name(c)), std::string(31, 'z'));
    EXPECT_EQ(ls_is_leader(c), 1);
    ls_close(c);
}

// Starts each test with a client already welcomed into slot 1, not as leader, and with the
// scripted server ready to send more.
struct joined : ::testing::Test {
    fake_server srv;
    ls_client* c = nullptr;
    void SetUp() override
    {
        char err[512] = "";
        c = srv.join(msg(MSG_WELCOME, welcome(1, "Den", false)), err, sizeof err);
        ASSERT_NE(c, nullptr) << err;
    }
    void TearDown() override { ls_close(c); }
    // Everything sent before is handled once this frame is present.
    void sync(std::uint32_t f = 100000)
    {
        // Relies on the client handling messages in the order they were sent. A test that syncs
        // twice must pass a new frame number each time, because a frame that has already arrived
        // would end the wait at once.
        srv.send(msg(MSG_FRAMES, frames_body(f, 1, 9)));
        ls_input tmp[4];
        ASSERT_EQ(ls_get_frame(c, f, tmp, 3000), 1);
    }
};

// Builds a list whose count byte may disagree with its contents: claimed is what the count says,
// whole is how many full entries follow, and extra adds filler bytes after them. whole must not
// exceed the 8 entries of the local array.
bytes lobby_body(int claimed, int whole, std::size_t extra = 0)
{
    ls_player p[8] = {};
    for (int i = 0; i < whole; ++i) {
        p[i].slot = i % 4;
        std::snprintf(p[i].name, sizeof p[i].name, "player%d", i);
        p[i].rtt_ms = 10 * i + 3;
    }
    bytes b(1 + LP_PLAYER_ENTRY * whole + extra, 0x55);
    lp_lobby_body(b.data(), p, whole);
    // Must come after lp_lobby_body, which fills in the body for the true number of entries.
    b[0] = static_cast<std::uint8_t>(claimed);
    return b;
}

// The client reports the smallest of the claimed count, the entries that arrived whole, and four.
// Six claimed and six sent give 4; three claimed with two and a part give 2. A body with no bytes
// still yields an event, with no players.
TEST_F(joined, LobbyLists)
{
    struct row {
        const char* what;
        bytes body;
        int count;
    } rows[] = {
        {"6 claimed, 6 whole", lobby_body(6, 6), 4},
        {"3 claimed, 2 whole and a part", lobby_body(3, 2, 20), 2},
        {"2 claimed, 3 whole", lobby_body(2, 3), 2},
        {"empty body", {}, 0},
        {"zero players", {0}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        srv.send(msg(MSG_LOBBY, r.body));
        ls_event ev = next_event(c);
        ASSERT_EQ(ev.kind, LS_EV_LOBBY);
        ASSERT_EQ(ev.count, r.count);
        for (int i = 0; i < ev.count; ++i) {
            EXPECT_EQ(ev.players[i].slot, i % 4);
            EXPECT_EQ(std::string(ev.players[i].name), "player" + std::to_string(i));
            EXPECT_EQ(ev.players[i].rtt_ms, 10 * i + 3);
        }
    }
    // Each list must have produced exactly one event, so nothing is left over.
    ls_event none{};
    EXPECT_EQ(ls_next_event(c, &none), 0);
}

TEST_F(joined, StartBodies)
{
    // A full start is 14 bytes: delay, mask, four of start value and eight of token. Six bytes are
    // enough for a start without a token; sizes 7 to 13 hold a broken token, which must read as 0.
    for (std::size_t size = 5; size <= 14; ++size) {
        SCOPED_TRACE(size);
        bytes b(14);
        lp_start_body(b.data(), 3, 0x0B, 0xA1B2C3D4u, 0x0102030405060708ull);
        b.resize(size);
        srv.send(msg(MSG_START, b));
    }
    sync();
    // Begins at 6 because the 5-byte body gives no event. Had it given one, the events would be
    // one off and a last one would remain after the loop.
    for (std::size_t size = 6; size <= 14; ++size) {
        SCOPED_TRACE(size);
        ls_event ev{};
        ASSERT_EQ(ls_next_event(c, &ev), 1);
        ASSERT_EQ(ev.kind, LS_EV_START);
        EXPECT_EQ(ev.delay, 3);
        EXPECT_EQ(ev.mask, 0x0B);
        EXPECT_EQ(ev.start_value, 0xA1B2C3D4u);
        EXPECT_EQ(ev.token, size == 14 ? 0x0102030405060708ull : 0u);
    }
    ls_event ev{};
    EXPECT_EQ(ls_next_event(c, &ev), 0);  // the 5-byte start was dropped
}

TEST_F(joined, NoticesKeepNinetySixCharacters)
{
    struct row {
        std::size_t text;
        std::size_t kept;
    } rows[] = {{200, 96}, {96, 96}, {5, 5}, {0, 0}};
    for (const row& r : rows) {
        // Six fixed bytes, two codes and a four-byte value, come before the text.
        bytes b(6 + r.text);
        bytes t = text_bytes(r.text);
        lp_notice_body(b.data(), b.size(), 7, 250, 0xDEADBEEFu, std::string(t.begin(), t.end()).c_str());
        srv.send(msg(MSG_NOTICE, b));
        ls_event ev = next_event(c);
        ASSERT_EQ(ev.kind, LS_EV_NOTICE);
        EXPECT_EQ(ev.code1, 7);
        EXPECT_EQ(ev.code2, 250);
        EXPECT_EQ(ev.value, 0xDEADBEEFu);
        EXPECT_EQ(std::string(ev.text), std::string(t.begin(), t.begin() + static_cast<long>(r.kept)));
    }
    srv.send(msg(MSG_NOTICE, {1, 2, 3, 4, 5}));  // too short: dropped
    sync();
    ls_event ev{};
    EXPECT_EQ(ls_next_event(c, &ev), 0);
}

TEST_F(joined, PingIsEchoedAndPongSetsThePing)
{
    bytes ping = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    srv.send(msg(MSG_PING, ping));
    bytes body;
    ASSERT_EQ(srv.read(&body), MSG_PONG);
    // Of the ten bytes sent, the pong returns the first eight, the size of a timestamp.
    EXPECT_EQ(body, bytes(ping.begin(), ping.begin() + 8));

    bytes pong(8);
    // A pong carries the time its ping was sent, and the ping is now minus that time. An hour
    // ahead would make the difference negative, so the value must stay at 0.
    lp_put64(pong.data(), ns_now_us() + 3600ull * 1000000);  // in the future: ignored
    srv.send(msg(MSG_PONG, pong));
    sync(1);
    EXPECT_EQ(ls_ping_ms(c), 0u);
    lp_put64(pong.data(), ns_now_us() - 250000);
    srv.send(msg(MSG_PONG, pong));
    sync(2);
    // The stamp is 250 ms old when sent, so less is impossible; the wide upper bound allows for a
    // slow machine.
    EXPECT_GE(ls_ping_ms(c), 250u);
    EXPECT_LT(ls_ping_ms(c), 5000u);
}

TEST_F(joined, UnexpectedTypesAreDropped)
{
    // Each message is well framed, so the client can skip it and stay in step with the stream. The
    // sync afterwards proves that the connection survived.
    for (std::uint8_t t : {0, 1, 3, 6, 8, 13, 14, 15, 200}) srv.send(msg(t, {1, 2, 3}));
    srv.send(msg(MSG_FRAMES, {1, 2, 3, 4}));  // too short for its type
    sync();
    ls_event ev{};
    EXPECT_EQ(ls_next_event(c, &ev), 0);
    EXPECT_EQ(ev.kind, 0);
}

TEST_F(joined, OverlongMessageLosesTheConnection)
{
    // 0x1001, low byte first. Just the header is sent, so the client must give up on the length
    // alone, without waiting for a body.
    bytes h = {0x01, 0x10, 0, 0, MSG_NOTICE};  // 4097
    srv.send(h);
    ls_event ev = next_event(c);
    EXPECT_EQ(ev.kind, LS_EV_LOST);
    EXPECT_STREQ(ev.text, "lost the connection to the server");
}

TEST(LobbyProtocol, DiscoveryAnswers)
{
    // The five spare bytes check that an answer longer than needed is still accepted.
    std::uint8_t good[LP_DISCOVERY_ANSWER + 5];
    std::memset(good, 0xEE, sizeof good);
    lp_discovery_answer(good, 27500, 2, 4, true, true, "Den of thieves");
    ls_server s{};
    ASSERT_EQ(lp_parse_discovery_answer(good, sizeof good, &s), 0);
    EXPECT_EQ(s.port, 27500);
    EXPECT_EQ(s.players, 2);
    EXPECT_EQ(s.max_players, 4);
    EXPECT_NE(s.playing, 0);
    EXPECT_NE(s.password, 0);
    EXPECT_STREQ(s.name, "Den of thieves");

    EXPECT_EQ(lp_parse_discovery_answer(good, 42, &s), -1);
    std::uint8_t request[LP_DISCOVERY_ANSWER + 5];
    std::memcpy(request, good, sizeof request);
    // The fifth byte tells an answer from a request. A copy that differs in nothing else must not
    // be taken for a server.
    request[4] = '?';
    EXPECT_EQ(lp_parse_discovery_answer(request, sizeof request, &s), -1);
    EXPECT_TRUE(lp_is_discovery_request(reinterpret_cast<const std::uint8_t*>("CVLS?"), 5));
    EXPECT_FALSE(lp_is_discovery_request(reinterpret_cast<const std::uint8_t*>("CVLS!"), 5));
    EXPECT_FALSE(lp_is_discovery_request(reinterpret_cast<const std::uint8_t*>("CVLS"), 4));
}

TEST(LobbyProtocol, HelloChecks)
{
    std::uint8_t b[LP_HELLO_RESUME_BODY + 1];
    lp_hello h;
    // With token 0 the greeting is a plain one, not a resuming one.
    lp_hello_body(b, "x", "y", nullptr, 0, 0);
    EXPECT_EQ(lp_parse_hello(b, LP_HELLO_BODY, &h), LP_HELLO_OK);
    EXPECT_FALSE(h.resuming);
    // One byte over the plain size is refused, not read as a plain greeting with something after
    // it.
    EXPECT_EQ(lp_parse_hello(b, LP_HELLO_BODY + 1, &h), LP_HELLO_SIZE);
    b[4] = 3;
    EXPECT_EQ(lp_parse_hello(b, LP_HELLO_BODY, &h), LP_HELLO_VERSION);
    // The version is still wrong from the step above, so this also shows that the magic is judged
    // before the version.
    b[0] = 'X';
    EXPECT_EQ(lp_parse_hello(b, LP_HELLO_BODY, &h), LP_HELLO_MAGIC);
}

}  // namespace
