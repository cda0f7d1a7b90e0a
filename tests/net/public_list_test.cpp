// The public list as the launcher reads it: entries it takes and skips, the
// ping of each listed host against real lobby servers on loopback, and the
// order by ping with the silent ones last.
#include <gtest/gtest.h>

#include <string>

#include "lobby_fixture.h"
#include "net/public_list.h"

using namespace lobby_fixture;

namespace {

std::string entry(const std::string& fields)
{
    return "{\"address\": \"203.0.113.5\", \"port\": 27420, \"discovery_port\": 27420, \"name\": \"N\", "
           "\"players\": 2, \"max\": 4, \"playing\": false, \"password\": true" + fields + "}";
}

TEST(PublicList, ReadsGoodEntriesAndSkipsTheOthers)
{
    struct row {
        const char* why;
        std::string text;
        int count;
    };
    const row rows[] = {
        {"one entry", "{\"servers\": [" + entry("") + "]}", 1},
        {"an empty list", "{\"servers\": []}", 0},
        {"not a list", "{\"lobbies\": []}", -1},
        {"not JSON", "<html>", -1},
        {"a host name", "{\"servers\": [" + entry(", \"address\": \"evil.example\"") + "]}", 0},
        {"IPv6", "{\"servers\": [" + entry(", \"address\": \"::1\"") + "]}", 0},
        {"port 0", "{\"servers\": [" + entry(", \"port\": 0") + "]}", 0},
        {"port text", "{\"servers\": [" + entry(", \"port\": \"27420\"") + "]}", 0},
        {"no password flag", "{\"servers\": [{\"address\": \"203.0.113.5\", \"port\": 1, \"discovery_port\": 1, "
                             "\"name\": \"N\", \"players\": 0, \"max\": 4, \"playing\": false}]}", 0},
        {"one bad among good", "{\"servers\": [" + entry("") + ", 7, " + entry(", \"max\": -1") + ", " + entry("") + "]}", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        public_lobby out[4];
        EXPECT_EQ(public_list_read(r.text.data(), r.text.size(), out, 4), r.count);
    }
    // nlohmann takes the duplicate key's last value.
    std::string text = "{\"servers\": [" + entry(", \"name\": \"A very long name that goes past the field\\u0007x\"") + "]}";
    public_lobby one[1];
    ASSERT_EQ(public_list_read(text.data(), text.size(), one, 1), 1);
    EXPECT_STREQ(one[0].s.address, "203.0.113.5");
    EXPECT_EQ(one[0].s.port, 27420);
    EXPECT_EQ(one[0].s.players, 2);
    EXPECT_EQ(one[0].s.max_players, 4);
    EXPECT_EQ(one[0].s.password, 1);
    EXPECT_EQ(std::string(one[0].s.name).size(), 31u);
    // Capacity: the first rows only.
    std::string many = "{\"servers\": [" + entry("") + "," + entry("") + "," + entry("") + "]}";
    public_lobby two[2];
    EXPECT_EQ(public_list_read(many.data(), many.size(), two, 2), 2);
}

TEST(PublicList, PingsEachListedHostAndSortsTheSilentLast)
{
    lobby_options o;
    o.lobbies = 2;
    server a(o, 27461), b(lobby_options{}, 27462);
    public_lobby rows[4] = {};
    auto set = [](public_lobby& r, const char* addr, std::uint16_t dport, const char* name) {
        std::snprintf(r.s.address, sizeof r.s.address, "%s", addr);
        std::snprintf(r.s.name, sizeof r.s.name, "%s", name);
        r.discovery_port = dport;
    };
    set(rows[0], "127.0.0.1", 27469, "silent");  // nothing there
    set(rows[1], "127.0.0.1", 27461, "a1");
    set(rows[2], "127.0.0.1", 27462, "b");
    set(rows[3], "127.0.0.1", 27461, "a2");  // the same host: one ping for both
    // Generous waits: a busy machine must not make a live host look silent.
    std::uint64_t t0 = ns_now_us();
    public_ping(rows, 4, 5000, 2, 1500);
    EXPECT_LT(ns_now_us() - t0, 5'500'000u) << "the pings keep to their time in all";
    EXPECT_EQ(rows[0].ping_ms, -1);
    for (int i = 1; i < 4; ++i) EXPECT_GE(rows[i].ping_ms, 0) << rows[i].s.name;
    EXPECT_EQ(rows[1].ping_ms, rows[3].ping_ms);
    public_sort(rows, 4);
    EXPECT_STREQ(rows[3].s.name, "silent");
    for (int i = 1; i < 3; ++i) EXPECT_LE(rows[i - 1].ping_ms, rows[i].ping_ms);
}

}  // namespace
