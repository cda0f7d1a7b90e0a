// LAN search and name lookups. Runs only inside run_in_netns.sh: a private
// network namespace with loopback alone, so no broadcast leaves the machine.
// The Windows build runs there too, under a Wine of its own.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "lobby_server.h"
#include "net/lan_search.h"
#include "net/net_sock.h"

namespace {

// Checks LAN search, broadcast and name lookup with real sockets, and skips each test unless
// CV_NETNS is set. The searches run on the test's own thread while something else answers on the
// discovery port: a real lobby server in one test, a scripted responder in others, or nobody at
// all. Whatever answers has to hold the port before the search sends its request, so it is set up
// first. Only one socket owner uses that port at a time, and each test gives it up before it ends.
constexpr std::uint16_t DISCOVERY = 27420;

bool in_private_namespace() { return std::getenv("CV_NETNS") != nullptr; }

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper and the test would run on.
#define REQUIRE_NETNS()                                                              \
    do {                                                                             \
        if (!in_private_namespace()) GTEST_SKIP() << "needs run_in_netns.sh";        \
    } while (0)

struct datagram {
    const char* from;  // source address the answer comes from
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> answer(std::uint16_t port, const char* name, int players = 1)
{
    std::vector<std::uint8_t> a(LP_DISCOVERY_ANSWER);
    lp_discovery_answer(a.data(), port, players, 4, false, false, name);
    return a;
}

// Answers every request on the discovery port with its script, each
// datagram from a socket bound to the given source address.
struct responder {
    ns_holder sock;
    std::vector<datagram> script;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::thread t;

    // The thread starts last, once the socket is open and the script is in place, because run()
    // uses both straight away.
    explicit responder(std::vector<datagram> s) : script(std::move(s))
    {
        sock.s = ns_udp_open(DISCOVERY);
        EXPECT_NE(sock.s, NS_NONE);
        t = std::thread([this] { run(); });
    }
    ~responder()
    {
        // The thread must end before the members it reads are destroyed. run() waits at most 10 ms
        // for a datagram, so it sees the flag soon.
        stop = true;
        t.join();
    }
    void run()
    {
        while (!stop) {
            if (ns_readable(sock.s, 10) != 1) continue;
            std::uint8_t buf[64];
            char from[64];
            std::uint16_t port = 0;
            int n = ns_udp_recv(sock.s, buf, sizeof buf, from, sizeof from, &port);
            // The sign is checked before the cast; a negative n would turn into a huge length.
            if (n < 0 || !lp_is_discovery_request(buf, static_cast<std::size_t>(n))) continue;
            // Counted before any answer goes out, so a search that found something can rely on a
            // count of at least 1.
            ++requests;
            for (const datagram& d : script) {
                auto s = ::socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in src{}, dst{};
                // The source port stays 0, which lets the system pick one; only the source address
                // matters to the script.
                src.sin_family = dst.sin_family = AF_INET;
                inet_pton(AF_INET, d.from, &src.sin_addr);
                inet_pton(AF_INET, from, &dst.sin_addr);
                dst.sin_port = htons(port);
                // If the address can't be bound, this datagram is left out rather than sent from
                // another address.
                if (::bind(s, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0)
                    ::sendto(s, reinterpret_cast<const char*>(d.bytes.data()), static_cast<int>(d.bytes.size()), 0,
                             reinterpret_cast<sockaddr*>(&dst), sizeof dst);
#if defined(_WIN32)
                ::closesocket(s);
#else
                ::close(s);
#endif
            }
        }
    }
};

TEST(LanSearch, NothingAnswers)
{
    REQUIRE_NETNS();
    ls_server found[4];
    std::uint64_t t0 = ns_now_us();
    // With no answers and room in the array, nothing can end the search early, so it must last the
    // full 300 ms, or 300000 us.
    EXPECT_EQ(ls_lan_search(DISCOVERY, 300, found, 4), 0);
    std::uint64_t took = ns_now_us() - t0;
    EXPECT_GE(took, 300000u);  // it listens the whole time
    EXPECT_LT(took, 3000000u);
}

TEST(LanSearch, OurServerIsListedOnceThoughItHearsBothRequests)
{
    REQUIRE_NETNS();
    lobby_options o;
    o.port = 27500;
    o.discovery_port = DISCOVERY;
    o.verbose = false;
    std::snprintf(o.name, sizeof o.name, "Den");
    std::snprintf(o.password, sizeof o.password, "pw");
    char err[512] = "";
    lobby_server* sv = lobby_create(o, err, sizeof err);
    ASSERT_NE(sv, nullptr) << err;
    std::atomic<bool> stop{false};
    std::thread t([&] { lobby_run(sv, &stop); });

    // The server sees both: the broadcast (from the LAN address) and the loopback copy.
    ns_holder probe(ns_udp_open(0));
    // The probe shows that the server answers both requests, from two different addresses. Without
    // that, a single entry in the search below could just mean that one request was never heard.
    // The length 5 leaves out the string's closing zero.
    ASSERT_EQ(ns_udp_send(probe.s, nullptr, DISCOVERY, "CVLS?", 5), 0);
    ASSERT_EQ(ns_udp_send(probe.s, "127.0.0.1", DISCOVERY, "CVLS?", 5), 0);
    std::vector<std::string> froms;
    // Up to 100 waits of 20 ms, about two seconds, for both answers.
    for (int i = 0; i < 100 && froms.size() < 2; ++i) {
        if (ns_readable(probe.s, 20) != 1) continue;
        std::uint8_t buf[128];
        char from[64];
        if (ns_udp_recv(probe.s, buf, sizeof buf, from, sizeof from, nullptr) >= 43) froms.push_back(from);
    }
    ASSERT_EQ(froms.size(), 2u);
    EXPECT_NE(froms[0], froms[1]);

    ls_server found[8];
    int n = ls_lan_search(DISCOVERY, 300, found, 8);
    // The server thread is stopped and joined before the server it uses is destroyed, and before
    // the assertion on n, which would leave the test while the thread was still running.
    stop = true;
    t.join();
    lobby_destroy(sv);
    ASSERT_EQ(n, 1);
    std::string addr = found[0].address;
    // Either address may be the one listed, as the same server answers from both.
    EXPECT_TRUE(addr == "127.0.0.1" || addr == std::getenv("CV_NETNS_LAN")) << addr;
    EXPECT_EQ(found[0].port, 27500);
    EXPECT_STREQ(found[0].name, "Den");
    EXPECT_EQ(found[0].players, 0);
    EXPECT_EQ(found[0].max_players, 4);
    EXPECT_EQ(found[0].playing, 0);
    EXPECT_NE(found[0].password, 0);
}

TEST(LanSearch, DuplicatesAndMalformedAnswers)
{
    REQUIRE_NETNS();
    std::vector<std::uint8_t> short_answer = answer(1, "short");
    // One byte under the 43 that the probe above takes as the least length of an answer.
    short_answer.resize(42);
    std::vector<std::uint8_t> request(answer(2, "request"));
    // Full length, but its fifth byte is now the one that ends the request "CVLS?", so it must not
    // be listed as a server.
    request[4] = '?';
    responder r({
        {"127.0.0.2", answer(3000, "Twin")},   // one host, two ports: two servers
        {"127.0.0.2", answer(3001, "Twin")},
        {"127.0.0.2", answer(3000, "Twin")},   // the same again: once
        {"127.0.0.3", answer(3000, "Twin")},   // another host, same name and port: listed too
        {"127.0.0.2", short_answer},
        {"127.0.0.2", request},
    });
    ls_server found[8];
    int n = ls_lan_search(DISCOVERY, 300, found, 8);
    EXPECT_GE(r.requests.load(), 1);
#if defined(_WIN32)
    // Under Wine a socket bound to a loopback address sends from the
    // interface's address, so here every answer comes from one host.
    ASSERT_EQ(n, 2);
    // With the source addresses merged into one, only the port tells servers apart: four
    // well-formed answers shrink to 3000 and 3001.
    EXPECT_STREQ(found[0].address, found[1].address);
    EXPECT_EQ(found[0].port, 3000);
    EXPECT_EQ(found[1].port, 3001);
#else
    ASSERT_EQ(n, 3);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) got.push_back(std::string(found[i].address) + ":" + std::to_string(found[i].port));
    // Six datagrams leave three servers, in the order they were first heard; the repeat of 3000
    // neither adds an entry nor moves one.
    EXPECT_EQ(got, (std::vector<std::string>{"127.0.0.2:3000", "127.0.0.2:3001", "127.0.0.3:3000"}));
#endif
}

TEST(LanSearch, FullArrayEndsTheSearchAtOnce)
{
    REQUIRE_NETNS();
    std::vector<datagram> many;
    // Forty distinct ports, 4000 to 4039, so no answer is dropped as a duplicate and the 32 places
    // do fill up.
    for (int i = 0; i < 40; ++i) many.push_back({"127.0.0.2", answer(static_cast<std::uint16_t>(4000 + i), "Many")});
    responder r(many);
    ls_server found[32];
    std::uint64_t t0 = ns_now_us();
    int n = ls_lan_search(DISCOVERY, 5000, found, 32);
    // Well under the 5 s asked for, so only a search that stops at a full array can pass.
    EXPECT_LT(ns_now_us() - t0, 4000000u);
    ASSERT_EQ(n, 32);
    // The first 32 heard are kept, ports 4000 to 4031; the last eight answers find no room.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(found[i].port, 4000 + i);
}

TEST(NameLookup, UnknownNameSaysCouldNotFind)
{
    REQUIRE_NETNS();
    char err[512] = "";
    // The .invalid domain is reserved and never resolves, so this fails at the lookup, before any
    // connection is tried.
    EXPECT_EQ(ns_connect("no-such-host.invalid", 27420, err, sizeof err), NS_NONE);
    EXPECT_STREQ(err, "Could not find 'no-such-host.invalid'. Check the spelling of the address.");
}

TEST(Broadcast, NullHostSendsToTheLimitedBroadcastAddress)
{
    REQUIRE_NETNS();
    // The receiver is bound before anything is sent; a datagram to a port nobody holds is lost.
    ns_holder rx(ns_udp_open(DISCOVERY)), tx(ns_udp_open(0));
    ASSERT_EQ(ns_udp_send(tx.s, nullptr, DISCOVERY, "hey", 3), 0);
    ASSERT_EQ(ns_readable(rx.s, 2000), 1);
    std::uint8_t buf[8];
    char from[64];
    EXPECT_EQ(ns_udp_recv(rx.s, buf, sizeof buf, from, sizeof from, nullptr), 3);
    // The sender's address is the LAN one, not loopback, so the datagram left through the LAN
    // interface.
    EXPECT_STREQ(from, std::getenv("CV_NETNS_LAN"));
}

}  // namespace
