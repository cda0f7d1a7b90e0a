// The list server and the lobby server's --announce, in a private network
// namespace (run_in_netns.sh: loopback and 10.77.0.1; here also 10.77.0.2 and
// 203.0.113.7, an address outside the private ranges, each a /32 of its own
// so that an answer to it comes from it): lobbies listed from their own
// answers and dropped when they stop, the refusals (no answer, a flood, a
// large body, a bad body), the per-address limit, X-Forwarded-For only from
// the trusted proxy, and discovery answers that never outweigh a request
// from outside the private ranges.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <thread>

#include "core/clock.h"
#include "list_server.h"
#include "lobby_server.h"
#include "net/lobby_protocol.h"
#include "net/lockstep.h"
#include "net/net_sock.h"

namespace {

using json = nlohmann::json;

constexpr const char* OUTSIDE = "203.0.113.7";  // documentation range: not a private address

// Every test runs in the namespace, with its addresses.
struct in_namespace : ::testing::Test {
    void SetUp() override
    {
        if (!getenv("CV_NETNS")) GTEST_SKIP() << "needs run_in_netns.sh";
        for (const char* a : {"10.77.0.2", OUTSIDE}) {
            std::string cmd = std::string("ip addr show dev lo | grep -q ' ") + a + "/' || ip addr add " + a + "/32 dev lo";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
};

bool eventually(const std::function<bool()>& cond, int seconds)
{
    for (std::uint64_t end = ns_now_us() + static_cast<std::uint64_t>(seconds) * 1'000'000u; ns_now_us() < end;) {
        if (cond()) return true;
        ns_sleep_ms(50);
    }
    return cond();
}

struct list_srv {
    list_server* ls = nullptr;
    std::atomic<bool> stop{false};
    std::thread t;
    std::uint16_t port = 0;
    explicit list_srv(list_options o = {})
    {
        o.port = 0;
        o.verbose = false;
        o.answer_wait_ms = 300;
        char err[512] = "";
        ls = list_create(o, err, sizeof err);
        EXPECT_NE(ls, nullptr) << err;
        if (!ls) return;
        port = list_port(ls);
        t = std::thread([this] { list_run(ls, &stop); });
    }
    ~list_srv()
    {
        stop = true;
        if (t.joinable()) t.join();
        list_destroy(ls);
    }
    std::string url(const char* host = "127.0.0.1") const
    {
        return std::string("http://") + host + ":" + std::to_string(port);
    }
    json servers() const
    {
        httplib::Client c(url());
        auto r = c.Get("/v1/servers");
        if (!r || r->status != 200) return json();
        return json::parse(r->body, nullptr, false);
    }
    std::size_t listed() const
    {
        json j = servers();
        return j.is_object() && j["servers"].is_array() ? j["servers"].size() : 0;
    }
    // POST /v1/announce: status and answer.
    std::pair<int, json> announce(const std::string& body, const char* host = "127.0.0.1",
                                  const char* forwarded_for = nullptr) const
    {
        httplib::Client c(url(host));
        httplib::Headers h;
        if (forwarded_for) h.emplace("X-Forwarded-For", forwarded_for);
        auto r = c.Post("/v1/announce", h, body, "application/json");
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
};

struct lobby_srv {
    lobby_server* sv = nullptr;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit lobby_srv(lobby_options o)
    {
        o.port = 0;
        o.verbose = false;
        char err[512] = "";
        sv = lobby_create(o, err, sizeof err);
        EXPECT_NE(sv, nullptr) << err;
        if (!sv) return;
        t = std::thread([this] { lobby_run(sv, &stop); });
    }
    void end()
    {
        stop = true;
        if (t.joinable()) t.join();
        lobby_destroy(sv);
        sv = nullptr;
    }
    ~lobby_srv()
    {
        if (sv) end();
    }
};

lobby_options lobbies(const char* name, std::uint16_t discovery, int n = 1)
{
    lobby_options o;
    std::snprintf(o.name, sizeof o.name, "%s", name);
    o.discovery_port = discovery;
    o.lobbies = n;
    return o;
}

std::string announce_body(unsigned port) { return "{\"discovery_port\": " + std::to_string(port) + "}"; }

TEST_F(in_namespace, AnnouncedLobbiesAreListedFromTheirAnswersAndDroppedWhenTheyStop)
{
    list_options lo;
    lo.check_s = 1;
    lo.expire_s = 30;
    list_srv list(lo);
    lobby_options o = lobbies("Alpha", 27440, 2);
    std::snprintf(o.password, sizeof o.password, "pw");
    std::snprintf(o.announce_url, sizeof o.announce_url, "%s", list.url().c_str());
    auto alpha = std::make_unique<lobby_srv>(o);
    ASSERT_TRUE(eventually([&] { return list.listed() == 2; }, 10)) << list.servers().dump();
    json s = list.servers()["servers"];
    EXPECT_LT(s[0]["port"].get<int>(), s[1]["port"].get<int>()) << "the list's order is the address's, then the port's";
    // The entry of lobby i (the system chose the ports).
    auto entry = [&](const json& all, int i) {
        for (const json& e : all)
            if (e["port"] == lobby_port(alpha->sv, i)) return e;
        return json();
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        json e = entry(s, i);
        EXPECT_EQ(e["address"], "127.0.0.1");
        EXPECT_EQ(e["discovery_port"], 27440);
        EXPECT_EQ(e["name"], "Alpha #" + std::to_string(i + 1));
        EXPECT_EQ(e["players"], 0);
        EXPECT_EQ(e["max"], 4);
        EXPECT_EQ(e["playing"], false);
        EXPECT_EQ(e["password"], true);
    }

    // A player joins: the next check shows it.
    std::uint8_t build[32] = {5};
    char err[256] = "";
    ls_client* c = ls_connect("127.0.0.1", lobby_port(alpha->sv, 0), "Ann", "pw", build, err, sizeof err);
    ASSERT_NE(c, nullptr) << err;
    EXPECT_TRUE(eventually([&] { return entry(list.servers()["servers"], 0)["players"] == 1; }, 10))
        << list.servers().dump();
    ls_close(c);

    // Stopped: three checks without an answer take it off.
    alpha->end();
    EXPECT_TRUE(eventually([&] { return list.listed() == 0; }, 15)) << list.servers().dump();
}

TEST_F(in_namespace, AnnouncesThatCannotBeListedAreRefusedWithTheirSentence)
{
    list_srv list;
    lobby_srv quiet(lobbies("Quiet", 27441));  // answers on 27441 only
    struct row {
        std::string body;
        int status;
        std::string error;
    };
    const row rows[] = {
        {announce_body(27449), 422,
         "No lobby answered on UDP port 27449 at 10.77.0.1; open that port to the internet and announce again."},
        {"{\"discovery_port\": \"27441\"}", 400,
         "The announce must be a JSON object with a discovery_port from 1 to 65535."},
        {"not json", 400, "The announce must be a JSON object with a discovery_port from 1 to 65535."},
        {announce_body(70000), 400, "The announce must be a JSON object with a discovery_port from 1 to 65535."},
        {"{\"discovery_port\": 27441, \"pad\": \"" + std::string(1100, 'x') + "\"}", 413,
         "The announce is larger than 1 KiB."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body.substr(0, 60));
        auto [status, answer] = list.announce(r.body, "10.77.0.1");
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(answer["error"], r.error) << answer.dump();
    }
    EXPECT_EQ(list.listed(), 0u);

    // Six a minute from one address; the seventh is a flood.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.announce(announce_body(27441)).first, 200) << i;
    auto [status, answer] = list.announce(announce_body(27441));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer, json::parse("{\"listed\": 1, \"next\": 30}"));
    std::tie(status, answer) = list.announce(announce_body(27441));
    EXPECT_EQ(status, 429);
    EXPECT_EQ(answer["error"], "Too many announces from your address; announce at most 6 times a minute.");
    // Another address is not held up by that one.
    EXPECT_EQ(list.announce(announce_body(27441), "10.77.0.1").first, 200);
}

TEST_F(in_namespace, OneAddressListsAtMostItsShareOfLobbies)
{
    list_srv list;
    lobby_srv many(lobbies("Many", 27442, 70));
    auto [status, answer] = list.announce(announce_body(27442));
    EXPECT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["listed"], 64);
    EXPECT_EQ(list.listed(), 64u);
}

TEST_F(in_namespace, XForwardedForCountsOnlyFromTheTrustedProxy)
{
    list_options lo;
    std::snprintf(lo.trusted_proxy, sizeof lo.trusted_proxy, "127.0.0.1");
    list_srv list(lo);
    lobby_srv host(lobbies("Proxied", 27443));  // answers on every address of the namespace
    // From 10.77.0.2, not the proxy: the header is ignored, the sender is listed.
    EXPECT_EQ(list.announce(announce_body(27443), "10.77.0.2", "10.77.0.1").first, 200);
    EXPECT_EQ(list.servers()["servers"][0]["address"], "10.77.0.2") << list.servers().dump();
    // From the proxy: its last entry names the client.
    EXPECT_EQ(list.announce(announce_body(27443), "127.0.0.1", "198.51.100.1, 10.77.0.1").first, 200);
    json s = list.servers()["servers"];
    ASSERT_EQ(s.size(), 2u) << s.dump();
    EXPECT_EQ(s[0]["address"], "10.77.0.1");
    EXPECT_EQ(s[1]["address"], "10.77.0.2");
}

// A UDP socket on an address of this namespace.
struct udp_from {
    int fd = -1;
    std::string self;
    explicit udp_from(const char* address) : self(address)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
    }
    ~udp_from() { close(fd); }
    // Sends a request of len bytes to port; the answers' sizes, in all.
    std::pair<int, std::size_t> ask(std::uint16_t port, std::size_t len) const
    {
        std::uint8_t req[LP_DISCOVERY_REQUEST_MAX];
        std::size_t n = len < 7 ? LP_DISCOVERY_REQUEST_LEN : lp_discovery_request(req, len, 0);
        if (len < 7) std::memcpy(req, LP_DISCOVERY_REQUEST, n);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, self.c_str(), &to.sin_addr);  // the server listens on every address
        sendto(fd, req, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        int answers = 0;
        std::size_t bytes = 0;
        std::uint8_t buf[2048];
        // The first answer within a second (a busy machine), the rest of a burst close behind.
        auto wait_for = [&](long us) {
            timeval tv{us / 1000000, us % 1000000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        };
        wait_for(1000000);
        for (long got; (got = recv(fd, buf, sizeof buf, 0)) > 0; wait_for(300000)) {
            ++answers;
            bytes += static_cast<std::size_t>(got);
        }
        return {answers, bytes};
    }
};

TEST_F(in_namespace, DiscoveryAnswersNeverOutweighARequestFromOutsideThePrivateRanges)
{
    lobby_options facing = lobbies("Public", 27444, 40);
    facing.discovery_any = true;
    lobby_options announcing = lobbies("Listed", 27445, 40);
    std::snprintf(announcing.announce_url, sizeof announcing.announce_url, "http://127.0.0.1:9");  // nothing there
    lobby_srv a(facing), b(announcing), lan(lobbies("Home", 27446, 40));
    udp_from outside(OUTSIDE), inside("10.77.0.1");
    ns_sleep_ms(100);  // the ration: four requests a second per sender
    struct row {
        std::uint16_t port;
        std::size_t len;
        int answers;
    };
    const row rows[] = {
        {27444, 5, 0}, {27444, LP_DISCOVERY_PING_LEN, 1}, {27444, LP_DISCOVERY_CHECK_LEN, 32},
        {27445, 5, 0}, {27445, LP_DISCOVERY_PING_LEN, 1}, {27445, LP_DISCOVERY_CHECK_LEN, 32},
        {27446, LP_DISCOVERY_CHECK_LEN, 0},  // a server facing no one: nothing outside the local networks
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.port) + " " + std::to_string(r.len));
        auto [answers, bytes] = outside.ask(r.port, r.len);
        EXPECT_EQ(answers, r.answers);
        EXPECT_LE(bytes, r.len);
    }
    // On the local network every lobby answers the plain request.
    for (std::uint16_t port : {27444, 27445, 27446}) EXPECT_EQ(inside.ask(port, 5).first, 40) << port;
}

TEST_F(in_namespace, TheMetricsPagePassesPromtool)
{
    list_options lo;
    lo.metrics_port = 0;
    list_srv list(lo);
    lobby_srv host(lobbies("Counted", 27447, 3));
    EXPECT_EQ(list.announce(announce_body(27447)).first, 200);
    EXPECT_EQ(list.announce("{}").first, 400);
    httplib::Client c("http://127.0.0.1:" + std::to_string(list_metrics_port(list.ls)));
    auto r = c.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (const char* want : {"corvane_list_lobbies 3\n", "corvane_list_hosts 1\n",
                             "corvane_list_announces_total{outcome=\"listed\"} 1\n",
                             "corvane_list_announces_total{outcome=\"bad_request\"} 1\n"})
        EXPECT_NE(r->body.find(want), std::string::npos) << want << "\n" << r->body;
    std::string path = ::testing::TempDir() + "list_metrics.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(r->body.data(), 1, r->body.size(), f);
    std::fclose(f);
    EXPECT_EQ(std::system(("promtool check metrics < " + path).c_str()), 0) << r->body;
    std::remove(path.c_str());
}

}  // namespace
