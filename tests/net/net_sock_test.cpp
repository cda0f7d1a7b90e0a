// The socket, thread, lock and clock layer on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/threads.h"
#include "net/net_sock.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <thread>

namespace {

struct listener {
    ns_holder l;
    std::uint16_t port = 0;
    listener()
    {
        char err[512] = "";
        l.s = ns_listen(0, err, sizeof err);
        port = ns_local_port(l.s);
    }
};

struct pair_fixture : ::testing::Test {
    listener lis;
    ns_holder client, server;
    std::string peer;
    void SetUp() override
    {
        ASSERT_NE(lis.l.s, NS_NONE);
        char err[512] = "";
        client.s = ns_connect("127.0.0.1", lis.port, err, sizeof err);
        ASSERT_NE(client.s, NS_NONE) << err;
        char addr[80] = "";
        server.s = ns_accept(lis.l.s, addr, sizeof addr);
        ASSERT_NE(server.s, NS_NONE);
        peer = addr;
    }
};

TEST(NetSock, InitIsIdempotent)
{
    EXPECT_EQ(ns_init(), 0);
    EXPECT_EQ(ns_init(), 0);
}

// The dual-stack listener takes both families; the peer text carries no
// "::ffff:" prefix for IPv4 and no brackets for IPv6.
TEST(NetSock, AcceptNamesThePeerOfEitherFamily)
{
    listener lis;
    ASSERT_NE(lis.l.s, NS_NONE);
    struct row {
        const char* host;
        const char* prefix;
    } rows[] = {{"127.0.0.1", "127.0.0.1:"}, {"::1", "::1:"}};
    for (const row& r : rows) {
        char err[512] = "";
        ns_holder c(ns_connect(r.host, lis.port, err, sizeof err));
        ASSERT_NE(c.s, NS_NONE) << r.host << ": " << err;
        char addr[80] = "untouched";
        ns_holder s(ns_accept(lis.l.s, addr, sizeof addr));
        ASSERT_NE(s.s, NS_NONE);
        std::string text = addr;
        ASSERT_EQ(text.rfind(r.prefix, 0), 0u) << text;
        int port = std::stoi(text.substr(std::strlen(r.prefix)));
        EXPECT_GT(port, 0);
        EXPECT_NE(port, lis.port);
    }
}

TEST(NetSock, ConnectToAClosedPortNamesHostAndPort)
{
    std::uint16_t port;
    {
        listener gone;  // a port that was free a moment ago and is closed now
        port = gone.port;
    }
    char err[512] = "";
    EXPECT_EQ(ns_connect("127.0.0.1", port, err, sizeof err), NS_NONE);
    EXPECT_EQ(std::string(err), "Could not reach 127.0.0.1 on port " + std::to_string(port) +
                                    ". Check the address and port, that the host's game is running, and that their "
                                    "router forwards the port.");
}

// A listener that accepts nothing and queues at most one connection: further
// connection requests are dropped unanswered, as by a host that is down.
struct full_listener {
    ns_socket s = NS_NONE;
    std::uint16_t port = 0;
    full_listener()
    {
        ns_init();
        auto raw = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        s = static_cast<ns_socket>(raw);
        if (::bind(raw, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(raw, 0) != 0 ||
            ::getsockname(raw, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ns_close(s);
            s = NS_NONE;
            return;
        }
        port = ntohs(a.sin_port);
    }
    ~full_listener() { ns_close(s); }
};

TEST(NetSock, ConnectToAHostThatNeverAnswersGivesUpAtEightSeconds)
{
    full_listener full;
    ASSERT_NE(full.s, NS_NONE);
    // Fill the queue (these may wait out the limit too, on their own threads).
    ns_socket filled[2] = {NS_NONE, NS_NONE};
    std::vector<std::thread> fillers;
    for (ns_socket& f : filled)
        fillers.emplace_back([&f, port = full.port] {
            char e[512];
            f = ns_connect("127.0.0.1", port, e, sizeof e);
        });
    ns_sleep_ms(500);
    char err[512] = "";
    std::uint64_t t0 = ns_now_us();
    EXPECT_EQ(ns_connect("127.0.0.1", full.port, err, sizeof err), NS_NONE);
    double waited = (ns_now_us() - t0) / 1e6;
    EXPECT_GE(waited, 7.5);
    EXPECT_LT(waited, 12.0);
    EXPECT_EQ(std::string(err).rfind("Could not reach 127.0.0.1 on port " + std::to_string(full.port) + ".", 0), 0u) << err;
    for (std::thread& t : fillers) t.join();
    for (ns_socket f : filled) ns_close(f);
}

TEST(NetSock, ListenOnATakenPortSaysSo)
{
    listener first;
    ASSERT_NE(first.l.s, NS_NONE);
    char err[512] = "";
    EXPECT_EQ(ns_listen(first.port, err, sizeof err), NS_NONE);
    EXPECT_EQ(std::string(err), "port " + std::to_string(first.port) + " is already in use or not allowed");
}

TEST_F(pair_fixture, SendAndReceiveWholeBuffers)
{
    EXPECT_EQ(ns_send_all(client.s, "", 0), 0);
    char none;
    EXPECT_EQ(ns_recv_all(server.s, &none, 0), 0);

    std::string big(3 << 20, '\0');  // larger than both socket buffers together
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
    std::atomic<int> sent{1};
    struct job {
        ns_socket s;
        const std::string* data;
        std::atomic<int>* result;
    } j{client.s, &big, &sent};
    ASSERT_EQ(nt_start([](void* p) {
                  auto* x = static_cast<job*>(p);
                  x->result->store(ns_send_all(x->s, x->data->data(), x->data->size()));
              },
                       &j),
              0);
    std::string got(big.size(), '\0');
    ASSERT_EQ(ns_recv_all(server.s, got.data(), got.size()), 0);
    EXPECT_TRUE(got == big);
    for (int i = 0; i < 500 && sent.load() != 0; ++i) ns_sleep_ms(10);
    EXPECT_EQ(sent.load(), 0);
}

TEST_F(pair_fixture, ReadableTimesOutThenSeesDataAndClose)
{
    std::uint64_t t0 = ns_now_us();
    EXPECT_EQ(ns_readable(server.s, 30), 0);
    EXPECT_GE(ns_now_us() - t0, 25000u);

    ASSERT_EQ(ns_send_all(client.s, "x", 1), 0);
    EXPECT_EQ(ns_readable(server.s, 1000), 1);
    char c = 0;
    ASSERT_EQ(ns_recv_all(server.s, &c, 1), 0);
    EXPECT_EQ(c, 'x');

    ns_close(client.release());
    EXPECT_EQ(ns_readable(server.s, 1000), 1);  // a closed peer counts as readable
    EXPECT_EQ(ns_recv_all(server.s, &c, 1), -1);
}

TEST_F(pair_fixture, ShutdownReleasesABlockedReceive)
{
    struct job {
        ns_socket s;
        std::atomic<int> result{1};
        std::atomic<bool> finished{false};
    } j{server.s};
    ASSERT_EQ(nt_start([](void* p) {
                  auto* x = static_cast<job*>(p);
                  char b[4];
                  x->result.store(ns_recv_all(x->s, b, sizeof b));
                  x->finished.store(true);
              },
                       &j),
              0);
    ns_sleep_ms(50);
    EXPECT_FALSE(j.finished.load());
    ns_shutdown(server.s);
    for (int i = 0; i < 300 && !j.finished.load(); ++i) ns_sleep_ms(10);
    ASSERT_TRUE(j.finished.load());
    EXPECT_EQ(j.result.load(), -1);
}

TEST(NetSock, UdpLoopbackAndRefusedHosts)
{
    ns_holder a(ns_udp_open(0)), b(ns_udp_open(0));
    ASSERT_NE(a.s, NS_NONE);
    ASSERT_NE(b.s, NS_NONE);
    std::uint8_t buf[16];
    EXPECT_EQ(ns_udp_recv(b.s, buf, sizeof buf, nullptr, 0, nullptr), -1);  // nothing queued: at once

    std::uint16_t bport = ns_local_port(b.s);
    EXPECT_EQ(ns_udp_send(a.s, "localhost", bport, "no", 2), -1);  // names are refused
    EXPECT_EQ(ns_udp_send(a.s, "::1", bport, "no", 2), -1);
    ASSERT_EQ(ns_udp_send(a.s, "127.0.0.1", bport, "hello, datagram", 15), 0);
    ASSERT_EQ(ns_readable(b.s, 2000), 1);
    char from[64] = "";
    std::uint16_t fport = 0;
    // A datagram longer than the buffer is cut to it.
    EXPECT_EQ(ns_udp_recv(b.s, buf, 5, from, sizeof from, &fport), 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    EXPECT_STREQ(from, "127.0.0.1");
    EXPECT_EQ(fport, ns_local_port(a.s));
    EXPECT_EQ(ns_udp_recv(b.s, buf, sizeof buf, nullptr, 0, nullptr), -1);  // the rest is gone
}

TEST(NetSock, LocalAddressRanges)
{
    struct row {
        const char* text;
        bool local;
    } rows[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true},       {"10.1.2.3", true},
        {"172.16.0.1", true},       {"172.31.255.255", true},    {"172.15.255.255", false},
        {"172.32.0.1", false},      {"192.168.1.1", true},       {"192.169.0.1", false},
        {"169.254.3.4", true},      {"169.253.3.4", false},      {"8.8.8.8", false},
        {"100.64.0.1", false},      {"0.0.0.0", false},          {"255.255.255.255", false},
        {"::1", true},              {"::", false},               {"::2", false},
        {"fe80::1", true},          {"febf::1", true},           {"fec0::1", false},
        {"fe80::1%2", true},        {"fc00::1", true},           {"fdff::1", true},
        {"fe00::1", false},         {"2001:db8::1", false},      {"::ffff:192.168.0.1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:8.8.8.8", false},   {"", false},
        {"10.0.0", false},          {"localhost", false},        {nullptr, false},
    };
    for (const row& r : rows) EXPECT_EQ(ns_local_address(r.text), r.local) << (r.text ? r.text : "(null)");
}

TEST(NetThreads, StartRunsTheFunctionWithItsArgument)
{
    struct job {
        net_lock l;
        int value = 0;
    } j;
    nl_init(&j.l);
    ASSERT_EQ(nt_start([](void* p) {
                  auto* x = static_cast<job*>(p);
                  ns_sleep_ms(20);
                  nl_guard g(&x->l);
                  x->value = 42;
                  nl_broadcast(&x->l);
              },
                       &j),
              0);
    {
        nl_guard g(&j.l);
        for (int i = 0; i < 500 && j.value == 0; ++i) nl_wait(&j.l, 20);
        EXPECT_EQ(j.value, 42);
    }
    nl_free(&j.l);
}

TEST(NetLocks, WaitWithoutABroadcastEndsWithZeroOnceItsTimeRunsOut)
{
    // Nobody broadcasts, so the wait ends by its time. A wait may also end
    // early without a broadcast: under Wine, a wake that reaches a thread just
    // as its earlier wait timed out stays pending and ends its next wait at
    // once (the test before this one can leave such a wake behind). So an
    // early end waits again for the rest, as the callers do; the end that
    // counts is the one that says the time ran out.
    net_lock l;
    nl_init(&l);
    nl_lock(&l);
    const std::uint64_t t0 = ns_now_us();
    int woke = 1;
    for (int i = 0; i < 100 && woke != 0; ++i) {
        const std::uint64_t spent_ms = (ns_now_us() - t0) / 1000;
        woke = nl_wait(&l, spent_ms >= 40 ? 1 : static_cast<int>(40 - spent_ms));
    }
    const std::uint64_t took = ns_now_us() - t0;
    nl_unlock(&l);
    nl_free(&l);
    EXPECT_EQ(woke, 0);
    EXPECT_GE(took, 35000u);
}

TEST(NetClock, MonotonicMicroseconds)
{
    std::uint64_t a = ns_now_us();
    ns_sleep_ms(20);
    std::uint64_t b = ns_now_us();
    EXPECT_GE(b - a, 15000u);
    EXPECT_LT(b - a, 5000000u);
    for (int i = 0; i < 1000; ++i) {
        std::uint64_t c = ns_now_us();
        ASSERT_GE(c, b);
        b = c;
    }
}

}  // namespace

// Batches of sends and receives, through the kernel's ring where there is one
// and one call each otherwise: the same results either way, also for a
// socket with nothing to read, one whose buffers are full, and a closed peer.
class NetBatch : public ::testing::TestWithParam<bool> {};

TEST_P(NetBatch, MovesBytesAndTellsWhatCouldNotGoOn)
{
    ns_batch* b = ns_batch_open(GetParam());
    ASSERT_NE(b, nullptr);
    if (!GetParam()) {
        EXPECT_FALSE(ns_batch_ring(b));
    }
    std::printf("batches through a ring: %s\n", ns_batch_ring(b) ? "yes" : "no");
    listener lis;
    ASSERT_NE(lis.l.s, NS_NONE);
    constexpr int N = 3;
    ns_holder cl[N], sv[N];
    for (int i = 0; i < N; ++i) {
        char err[512] = "";
        cl[i].s = ns_connect("127.0.0.1", lis.port, err, sizeof err);
        ASSERT_NE(cl[i].s, NS_NONE) << err;
        sv[i].s = ns_accept(lis.l.s, nullptr, 0);
        ASSERT_NE(sv[i].s, NS_NONE);
        ns_nonblock(cl[i].s);
        ns_nonblock(sv[i].s);
    }

    // Nothing to read yet: each receive says so.
    char room[N][64];
    ns_io io[N];
    for (int i = 0; i < N; ++i) io[i] = {sv[i].s, room[i], sizeof room[i]};
    ns_batch_recv(b, io, N);
    for (const ns_io& e : io) {
        EXPECT_EQ(e.result, -1);
        EXPECT_TRUE(e.would_block);
    }

    // A different message on each connection, sent in one batch.
    std::string msg[N] = {"first", "the second one", "3"};
    for (int i = 0; i < N; ++i) io[i] = {cl[i].s, msg[i].data(), msg[i].size()};
    ns_batch_send(b, io, N);
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(io[i].result, static_cast<long>(msg[i].size()));
        EXPECT_FALSE(io[i].would_block);
    }
    for (int i = 0; i < N; ++i) ASSERT_EQ(ns_readable(sv[i].s, 1000), 1);
    for (int i = 0; i < N; ++i) io[i] = {sv[i].s, room[i], sizeof room[i]};
    ns_batch_recv(b, io, N);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(io[i].result, static_cast<long>(msg[i].size()));
        EXPECT_EQ(std::string(room[i], msg[i].size()), msg[i]);
    }

    // Nobody reads connection 0: its sends stop with would_block, not an error.
    std::vector<char> chunk(1 << 20, 'z');
    bool full = false;
    for (int k = 0; k < 64 && !full; ++k) {
        ns_io s{cl[0].s, chunk.data(), chunk.size()};
        ns_batch_send(b, &s, 1);
        ASSERT_TRUE(s.result > 0 || s.would_block) << "send failed outright";
        full = s.would_block;
    }
    EXPECT_TRUE(full);

    // A closed peer reads as 0 bytes.
    ns_close(cl[1].release());
    ASSERT_EQ(ns_readable(sv[1].s, 1000), 1);
    ns_io e{sv[1].s, room[1], sizeof room[1]};
    ns_batch_recv(b, &e, 1);
    EXPECT_EQ(e.result, 0);

    // More entries than one submission holds go out in order.
    std::vector<std::uint8_t> bytes(600);
    std::vector<ns_io> many(bytes.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
        many[i] = {cl[2].s, &bytes[i], 1};
    }
    ns_batch_send(b, many.data(), many.size());
    for (const ns_io& m : many) EXPECT_EQ(m.result, 1);
    std::vector<std::uint8_t> got(bytes.size());
    std::size_t have = 0;
    for (int tries = 0; tries < 200 && have < got.size(); ++tries) {
        ns_readable(sv[2].s, 50);
        ns_io r{sv[2].s, got.data() + have, got.size() - have};
        ns_batch_recv(b, &r, 1);
        if (r.result > 0) have += static_cast<std::size_t>(r.result);
    }
    EXPECT_EQ(got, bytes);
    ns_batch_close(b);
}

INSTANTIATE_TEST_SUITE_P(RingOrNot, NetBatch, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ring" : "OneCallEach"; });
