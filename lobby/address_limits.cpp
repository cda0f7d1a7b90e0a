/*
 * Counts connections per source address and drains refused sockets briefly before closing them. A
 * peer's text becomes a 16-byte key; address_admit counts it or names the limit reached, and each
 * admission needs one address_release with the same key. Idle entries stay until address_prune
 * runs. Nothing here locks or reads a clock: callers pass now in microseconds, and it must not run
 * backwards, as the differences are unsigned.
 */
#include "address_limits.h"

#include <cstdio>
#include <cstring>

#include "net/net_sock.h"

namespace {

constexpr std::uint64_t SECOND_US = 1'000'000;
constexpr std::uint64_t LOG_EVERY_US = 60'000'000;

bool mapped_v4(const address_key& k)
{
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(k.data(), prefix, sizeof prefix) == 0;
}

}  // namespace

std::size_t address_key_hash::operator()(const address_key& k) const
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : k) h = (h ^ b) * 0x100000001b3ull;
    return static_cast<std::size_t>(h);
}

address_key address_key_of(const char* peer)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s", peer ? peer : "");
    // Cuts at the last colon because IPv6 text has colons of its own; text without a port would
    // lose its last group.
    if (char* colon = std::strrchr(text, ':')) *colon = '\0';  // the port
    std::uint8_t raw[16] = {};
    address_key k{};
    if (!ns_address_bytes(text, raw)) return k;  // unreadable peers share one key
    std::memcpy(k.data(), raw, 16);
    // An IPv4 address sits in bytes 12 to 15, so clearing the lower half there would give all IPv4
    // peers one key.
    if (!mapped_v4(k)) std::memset(k.data() + 8, 0, 8);
    return k;
}

int address_admit(address_table& t, const address_key& k, std::uint64_t now)
{
    auto it = t.entries.find(k);
    if (it != t.entries.end()) {
        address_entry& e = it->second;
        if (t.per_address > 0 && e.open >= t.per_address) return LIMIT_ADDRESS_CONNECTIONS;
        // The window starts at an admitted connection, not on a clock second: opened at 5,000,000,
        // its count restarts from 6,000,000 on.
        if (now - e.second_us >= SECOND_US) {
            e.second_us = now;
            e.greetings = 0;
        }
        if (t.greetings_per_s > 0 && e.greetings >= t.greetings_per_s) return LIMIT_ADDRESS_GREETINGS;
        ++e.open;
        ++e.greetings;
        return -1;
    }
    // No check needed: a limit in force is at least 1, and this is the address's first connection.
    address_entry& e = t.entries[k];
    e.open = 1;
    e.second_us = now;
    e.greetings = 1;
    return -1;
}

void address_release(address_table& t, const address_key& k)
{
    auto it = t.entries.find(k);
    if (it != t.entries.end() && it->second.open > 0) --it->second.open;
}

bool address_log_due(address_table& t, const address_key& k, std::uint64_t now)
{
    auto it = t.entries.find(k);
    if (it == t.entries.end()) return false;
    address_entry& e = it->second;
    if (e.logged_us && now - e.logged_us < LOG_EVERY_US) return false;
    e.logged_us = now;
    return true;
}

void address_prune(address_table& t, std::uint64_t now)
{
    for (auto it = t.entries.begin(); it != t.entries.end();) {
        const address_entry& e = it->second;
        // Dropping an entry earlier would hand the address a fresh greeting count or a second log
        // line within the minute.
        bool idle = e.open == 0 && now - e.second_us >= SECOND_US && (!e.logged_us || now - e.logged_us >= LOG_EVERY_US);
        it = idle ? t.entries.erase(it) : std::next(it);
    }
}

void address_text(const address_key& k, char* out, std::size_t size)
{
    if (mapped_v4(k)) {
        std::snprintf(out, size, "%u.%u.%u.%u", k[12], k[13], k[14], k[15]);
        return;
    }
    std::snprintf(out, size, "%x:%x:%x:%x::/64", k[0] << 8 | k[1], k[2] << 8 | k[3], k[4] << 8 | k[5], k[6] << 8 | k[7]);
}

namespace {
constexpr std::uint64_t REFUSED_LINGER_US = 2'000'000;
constexpr std::size_t REFUSED_LINGER_MAX = 64;
constexpr std::size_t REFUSED_DRAIN_MAX = 16384;
}  // namespace

void refused_close(refused_closing& r, ns_socket s, std::uint64_t now)
{
    ns_shutdown_send(s);
    if (r.conns.size() >= REFUSED_LINGER_MAX) {  // a flood: the oldest gets no more time
        ns_close(r.conns.front().s);
        r.conns.erase(r.conns.begin());
    }
    r.conns.push_back({s, now + REFUSED_LINGER_US, 0});
}

void refused_drain(refused_closing& r, std::uint64_t now)
{
    if (r.conns.empty()) return;
    std::uint8_t junk[2048];
    // True when c can be closed. The bounds are tested before each read, so a fast sender gets
    // about 8 full reads (16384 / 2048) before it is cut off; an empty socket is kept for the next
    // round.
    auto done = [&](refused_conn& c) {
        for (;;) {
            if (now >= c.until_us || c.drained >= REFUSED_DRAIN_MAX) return true;
            long got = ns_recv_some(c.s, junk, sizeof junk);
            if (got == 0) return true;
            if (got < 0) return !ns_would_block();
            c.drained += static_cast<std::size_t>(got);
        }
    };
    // Compacts in place and keeps the order, since refused_close takes the front as the oldest.
    std::size_t keep = 0;
    for (refused_conn& c : r.conns) {
        if (done(c))
            ns_close(c.s);
        else
            r.conns[keep++] = c;
    }
    r.conns.resize(keep);
}

void refused_close_all(refused_closing& r)
{
    for (const refused_conn& c : r.conns) ns_close(c.s);
    r.conns.clear();
}
