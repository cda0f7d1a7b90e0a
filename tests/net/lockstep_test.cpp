// The lockstep client's event ring, frame store, waits and shutdown, against
// a scripted server socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/threads.h"
#include "fake_server.h"

namespace {

// Each test plays both ends of one connection: the fixture lets a real client join the fake
// server, the test sends messages from the server side, and then it checks what the ls_ calls
// report. The client handles messages in the order they were sent, so a frame or event sent last
// doubles as a marker that the earlier ones have been dealt with. The client is closed after each
// test, and a test that closes it itself has to set the pointer to null.
struct client : ::testing::Test {
    fake_server srv;
    ls_client* c = nullptr;
    void SetUp() override
    {
        char err[512] = "";
        c = srv.join(msg(MSG_WELCOME, welcome(0, "Den", false)), err, sizeof err);
        ASSERT_NE(c, nullptr) << err;
    }
    void TearDown() override { ls_close(c); }
    // A failed ASSERT here returns from this helper only, so the test that called it still runs
    // on.
    void wait_frame(std::uint32_t f)
    {
        ls_input tmp[4];
        ASSERT_EQ(ls_get_frame(c, f, tmp, 3000), 1) << f;
    }
};

bytes notice(int i)
{
    bytes b(6 + 8);
    std::string t = "n" + std::to_string(i);
    // The body takes the length that the writer returns, so a short text such as "n7" leaves no
    // spare bytes at the end.
    b.resize(lp_notice_body(b.data(), b.size(), 0, 0, static_cast<std::uint32_t>(i), t.c_str()));
    return b;
}

TEST_F(client, EventRingKeepsTheNewestSixtyThree)
{
    ls_event ev{};
    EXPECT_EQ(ls_next_event(c, &ev), 0);
    for (int i = 0; i < 70; ++i) srv.send(msg(MSG_NOTICE, notice(i)));
    // Nothing is read until this frame arrives, so the ring has to overflow: of the notices 0 to
    // 69 the first 70 - 63 = 7 are lost and reading starts at 7.
    srv.send(msg(MSG_FRAMES, frames_body(0, 1, 1)));
    wait_frame(0);
    for (int i = 7; i < 70; ++i) {
        ASSERT_EQ(ls_next_event(c, &ev), 1);
        EXPECT_EQ(ev.value, static_cast<std::uint32_t>(i));
        EXPECT_EQ(std::string(ev.text), "n" + std::to_string(i));
    }
    EXPECT_EQ(ls_next_event(c, &ev), 0);
}

TEST_F(client, FrameRowsAndEviction)
{
    bytes body = frames_body(10, 2, 4);
    srv.send(msg(MSG_FRAMES, body));
    wait_frame(11);
    struct row {
        std::uint32_t f;
        int ready;
    } rows[] = {{9, 0}, {10, 1}, {11, 1}, {12, 0}, {522, 0}};
    // 522 and 10 differ by 512 and share a row, so 522 must read as not ready although that row is
    // filled.
    for (const row& r : rows) EXPECT_EQ(ls_frame_ready(c, r.f), r.ready) << r.f;

    ls_input got[4];
    std::uint64_t t0 = ns_now_us();
    ASSERT_EQ(ls_get_frame(c, 11, got, 5000), 1);
    EXPECT_LT(ns_now_us() - t0, 1000000u);  // present: no wait at all
    for (int s = 0; s < 4; ++s) {
        // Skips the 5 bytes of head and the whole of frame 10, then 18 bytes per slot: slot 2 of
        // frame 11 begins at 5 + LP_FRAME_BYTES + 36.
        ls_input want = lp_get_input(body.data() + 5 + LP_FRAME_BYTES + 18 * s);
        EXPECT_EQ(std::memcmp(&got[s], &want, sizeof want), 0) << s;
    }

    srv.send(msg(MSG_FRAMES, frames_body(522, 1, 5)));  // same row as 10
    wait_frame(522);
    EXPECT_EQ(ls_frame_ready(c, 10), 0);
    EXPECT_EQ(ls_frame_ready(c, 11), 1);
}

TEST_F(client, FramesAnnouncingMoreThanTheyHoldStoreNothing)
{
    bytes b = frames_body(20, 2, 3);
    // The count byte now says three frames while the body holds two; even the two complete ones
    // must not be stored.
    b[4] = 3;
    srv.send(msg(MSG_FRAMES, b));
    srv.send(msg(MSG_FRAMES, frames_body(30, 1, 3)));
    wait_frame(30);
    EXPECT_EQ(ls_frame_ready(c, 20), 0);
    EXPECT_EQ(ls_frame_ready(c, 21), 0);
}

TEST_F(client, StartClearsTheFrames)
{
    for (std::uint32_t f = 0; f < 100; f += 25) srv.send(msg(MSG_FRAMES, frames_body(f, 25, 1)));
    wait_frame(99);
    bytes start(14);
    lp_start_body(start.data(), 2, 1, 0, 99);
    srv.send(msg(MSG_START, start));
    ls_event ev = next_event(c);
    ASSERT_EQ(ev.kind, LS_EV_START);
    // Once the start event can be read, the old frames must already be gone, or a caller could
    // play them in the new match.
    for (std::uint32_t f = 0; f < 100; ++f) ASSERT_EQ(ls_frame_ready(c, f), 0) << f;
}

TEST_F(client, GetFrameWaitsUntilItsDeadlineOrTheFrame)
{
    ls_input got[4];
    // The filler shows that a failed call really writes neutral input, with centred axes, instead
    // of leaving the array as it was.
    std::memset(got, 0x11, sizeof got);
    EXPECT_EQ(ls_get_frame(c, 5, got, 0), 0);
    for (const ls_input& in : got) {
        EXPECT_EQ(in.buttons, 0);
        EXPECT_EQ(std::uint64_t{in.ext}, 0u);
        EXPECT_EQ(std::uint32_t{in.extra}, 0u);
        for (std::uint8_t a : in.axes) EXPECT_EQ(a, 0x80);
    }
    std::uint64_t t0 = ns_now_us();
    EXPECT_EQ(ls_get_frame(c, 5, got, 100), 0);
    // One millisecond less than the 100 asked for, as slack for rounding.
    EXPECT_GE(ns_now_us() - t0, 99000u);

    // A frame that arrives while the caller waits ends the wait.
    struct job {
        fake_server* srv;
    } j{&srv};
    // The lambda captures nothing and gets the server through j, which therefore has to outlive
    // the thread's use of it.
    ASSERT_EQ(nt_start([](void* p) {
                  ns_sleep_ms(50);
                  static_cast<job*>(p)->srv->send(msg(MSG_FRAMES, frames_body(5, 1, 8)));
              },
                       &j),
              0);
    EXPECT_EQ(ls_get_frame(c, 5, got, 10000), 1);
    EXPECT_EQ(got[0].buttons, 8000);
    ns_sleep_ms(20);  // the helper thread is done with the server before it goes
}

TEST_F(client, LostConnection)
{
    // release() takes the socket out of its holder, so it is not closed a second time later.
    ns_close(srv.peer.release());
    ls_event ev = next_event(c);
    ASSERT_EQ(ev.kind, LS_EV_LOST);
    EXPECT_STREQ(ev.text, "lost the connection to the server");
    ls_input got[4];
    std::uint64_t t0 = ns_now_us();
    EXPECT_EQ(ls_get_frame(c, 1, got, 5000), 0);
    EXPECT_LT(ns_now_us() - t0, 1000000u);  // no waiting on a lost connection
}

TEST_F(client, ClosedMessageAndLeaderPromotion)
{
    EXPECT_EQ(ls_is_leader(c), 0);
    srv.send(msg(MSG_WELCOME, welcome(3, "Other", false)));
    srv.send(msg(MSG_WELCOME, welcome(3, "Other", true, 34)));  // too short to count
    srv.send(msg(MSG_WELCOME, welcome(3, "Other", true)));
    ls_event ev = next_event(c);
    ASSERT_EQ(ev.kind, LS_EV_LEADER);
    EXPECT_EQ(ls_is_leader(c), 1);
    EXPECT_EQ(ls_slot(c), 0);  // slot and name stay from the greeting
    EXPECT_STREQ(ls_server_name(c), "Den");
    srv.send(msg(MSG_WELCOME, welcome(3, "Other", false)));  // never loses the role
    srv.send(msg(MSG_CLOSED, {}));
    // A second leader event from the last greeting would turn up here in place of the closed one.
    ev = next_event(c);
    EXPECT_EQ(ev.kind, LS_EV_CLOSED);
    EXPECT_EQ(ls_is_leader(c), 1);
}

TEST_F(client, SendsInputHashStartAndBye)
{
    ls_input in{0x1234, {1, 2, 3, 4}, 0x1122334455667788ull, 0xAABBCCDDu};
    ls_send_input(c, 77, in);
    ls_send_hash(c, 78, 0xFEDCBA9876543210ull);
    ls_request_start(c);
    bytes body;
    ASSERT_EQ(srv.read(&body), MSG_INPUT);
    // Numbers go out with the low byte first: four bytes of frame number, a byte of 1, then 18
    // bytes of input, 23 in all.
    bytes want = {77, 0, 0, 0, 1, 0x34, 0x12, 1, 2, 3, 4, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                  0xDD, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(body, want);
    ASSERT_EQ(srv.read(&body), MSG_HASH);
    EXPECT_EQ(body, (bytes{78, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
    ASSERT_EQ(srv.read(&body), MSG_REQUEST_START);
    EXPECT_TRUE(body.empty());
    ls_close(c);
    // TearDown closes c again, which is harmless only for null.
    c = nullptr;
    ASSERT_EQ(srv.read(&body), MSG_BYE);
    EXPECT_TRUE(body.empty());
}

TEST_F(client, CloseAfterTheServerHasGoneIsQuick)
{
    ns_close(srv.peer.release());
    // Waiting for the event makes sure the client has noticed the loss before the close is timed.
    EXPECT_EQ(next_event(c).kind, LS_EV_LOST);
    std::uint64_t t0 = ns_now_us();
    ls_close(c);  // the sanitizer's leak check sees that the record was freed
    c = nullptr;
    EXPECT_LT(ns_now_us() - t0, 900000u);
    ls_close(nullptr);
}

TEST(LockstepHash, ChainsLikeOneCall)
{
    const char* a = "corvane ";
    const char* b = "lockstep";
    std::uint64_t one = ls_hash("corvane lockstep", 16, LS_FNV_OFFSET);
    // The hash of the first piece is the starting value for the second; the lengths 8 and 8 leave
    // out the terminating zeros.
    std::uint64_t two = ls_hash(b, 8, ls_hash(a, 8, LS_FNV_OFFSET));
    EXPECT_EQ(one, two);
    EXPECT_EQ(ls_hash("a", 1, LS_FNV_OFFSET), 0xaf63dc4c8601ec8cull);  // published FNV-1a 64 value
    // No bytes give back the starting value, so an empty piece does not change a chain.
    EXPECT_EQ(ls_hash("", 0, 12345), 12345u);
}

}  // namespace
