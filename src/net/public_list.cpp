/*
 * Reads the list server's JSON into rows, measures a round trip to each host over one UDP socket,
 * and orders the rows by the result. The steps run in that order: reading leaves every ping at -1,
 * pinging replaces it where an answer came, and sorting relies on it. The caller owns the row
 * array throughout, and nothing is kept between calls.
 */
#include "net/public_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/net_sock.h"

namespace {

using json = nlohmann::json;

// Succeeds only for a JSON integer within lo..hi: 3.0 and "3" are refused. On failure *out is left
// as it was, so callers must not read it.
bool int_field(const json& e, const char* key, long long lo, long long hi, long long* out)
{
    auto it = e.find(key);
    if (it == e.end() || !it->is_number_integer()) return false;
    long long v = it->get<long long>();
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool dotted_ipv4(const std::string& a)
{
    std::uint8_t b[16];
    return !a.empty() && a.size() < 16 && a.find_first_not_of("0123456789.") == std::string::npos &&
           ns_address_bytes(a.c_str(), b);
}

}  // namespace

int public_list_read(const char* text, std::size_t n, public_lobby* out, int cap)
{
    // With exceptions off, malformed text yields a discarded value, which is_object then refuses.
    json j = json::parse(text, text + n, nullptr, false);
    if (!j.is_object() || !j.contains("servers") || !j["servers"].is_array()) return -1;
    int count = 0;
    for (const json& e : j["servers"]) {
        if (count >= cap) break;
        if (!e.is_object()) continue;
        long long port, dport, players, max;
        auto addr = e.find("address");
        auto name = e.find("name");
        auto playing = e.find("playing");
        auto password = e.find("password");
        if (addr == e.end() || !addr->is_string() || !dotted_ipv4(addr->get<std::string>())) continue;
        if (name == e.end() || !name->is_string() || playing == e.end() || !playing->is_boolean() ||
            password == e.end() || !password->is_boolean())
            continue;
        if (!int_field(e, "port", 1, 65535, &port) || !int_field(e, "discovery_port", 1, 65535, &dport) ||
            !int_field(e, "players", 0, 255, &players) || !int_field(e, "max", 0, 255, &max))
            continue;
        // A row is taken only after every check has passed, so skipped entries leave no gap and do
        // not count towards cap.
        public_lobby& r = out[count++];
        r = public_lobby{};
        std::snprintf(r.s.address, sizeof r.s.address, "%s", addr->get<std::string>().c_str());
        r.s.port = static_cast<std::uint16_t>(port);
        r.s.players = static_cast<int>(players);
        r.s.max_players = static_cast<int>(max);
        r.s.playing = playing->get<bool>() ? 1 : 0;
        r.s.password = password->get<bool>() ? 1 : 0;
        std::string nm = name->get<std::string>();
        std::snprintf(r.s.name, sizeof r.s.name, "%s", nm.c_str());
        for (char* c = r.s.name; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
        r.discovery_port = static_cast<std::uint16_t>(dport);
        r.ping_ms = -1;
    }
    return count;
}

// Works on distinct hosts, not rows: rows with the same address and discovery port share one
// request and one result through of_row. A host is unsent while sent_us is 0, in flight until done
// is set, and flying counts those in flight, so each change to done must lower it exactly once.
void public_ping(public_lobby* rows, int n, int total_ms, int in_flight, int wait_ms)
{
    // Set first so that the early return without a socket still leaves every row as unanswered.
    for (int i = 0; i < n; ++i) rows[i].ping_ms = -1;
    struct host {
        std::string address;
        std::uint16_t port;
        std::uint64_t sent_us = 0;
        int ping_ms = -1;
        bool done = false;
    };
    std::vector<host> hosts;
    std::vector<int> of_row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int found = -1;
        for (std::size_t h = 0; h < hosts.size(); ++h)
            if (hosts[h].address == rows[i].s.address && hosts[h].port == rows[i].discovery_port) found = static_cast<int>(h);
        if (found < 0) {
            hosts.push_back({rows[i].s.address, rows[i].discovery_port});
            found = static_cast<int>(hosts.size()) - 1;
        }
        of_row[static_cast<std::size_t>(i)] = found;
    }
    ns_holder s(ns_udp_open(0));
    if (s.s == NS_NONE || hosts.empty()) return;
    std::uint8_t req[LP_DISCOVERY_PING_LEN];
    lp_discovery_request(req, sizeof req, 0);
    std::uint64_t start = ns_now_us(), end = start + static_cast<std::uint64_t>(total_ms) * 1000u;
    std::size_t next = 0;
    int flying = 0;
    for (;;) {
        std::uint64_t now = ns_now_us();
        for (host& h : hosts)  // given up
            if (h.sent_us && !h.done && now - h.sent_us >= static_cast<std::uint64_t>(wait_ms) * 1000u) {
                h.done = true;
                --flying;
            }
        while (flying < in_flight && next < hosts.size()) {
            host& h = hosts[next++];
            h.sent_us = ns_now_us();
            ++flying;
            // A failed send frees its place at once, so the loop goes on to the next host without
            // waiting for wait_ms.
            if (ns_udp_send(s.s, h.address.c_str(), h.port, req, sizeof req) != 0) {
                h.done = true;
                --flying;
            }
        }
        if ((flying == 0 && next >= hosts.size()) || now >= end) break;
        // The short wait brings the loop back to the time-outs and the unsent hosts even when
        // nothing arrives.
        if (ns_readable(s.s, 5) != 1) continue;
        std::uint8_t buf[128];
        char from[64];
        std::uint16_t fport = 0;
        for (int got; (got = ns_udp_recv(s.s, buf, sizeof buf, from, sizeof from, &fport)) >= 0;) {
            ls_server answer{};
            if (lp_parse_discovery_answer(buf, static_cast<std::size_t>(got), &answer) != 0) continue;
            std::uint64_t at = ns_now_us();
            // Only the host that was asked can match, by address and port. One already answered or
            // given up is done, so a late or repeated answer changes nothing.
            for (host& h : hosts)
                if (!h.done && h.sent_us && h.port == fport && h.address == from) {
                    // Whole milliseconds, rounded down: 12400 us gives 12, and under 1000 us gives
                    // 0, which still counts as an answer.
                    h.ping_ms = static_cast<int>((at - h.sent_us) / 1000);
                    h.done = true;
                    --flying;
                }
        }
    }
    for (int i = 0; i < n; ++i) rows[i].ping_ms = hosts[static_cast<std::size_t>(of_row[static_cast<std::size_t>(i)])].ping_ms;
}

void public_sort(public_lobby* rows, int n)
{
    std::stable_sort(rows, rows + n, [](const public_lobby& a, const public_lobby& b) {
        // A plain comparison would put -1 first. Pings of 40, -1 and 12 become 12, 40, -1.
        if ((a.ping_ms < 0) != (b.ping_ms < 0)) return b.ping_ms < 0;
        return a.ping_ms < b.ping_ms;
    });
}

// A max_players of 0 does not count as full, otherwise a 0/0 row would be greyed.
bool public_greyed(const ls_server& s) { return s.playing != 0 || (s.max_players > 0 && s.players >= s.max_players); }
