#pragma once
// Limits per source address for a public server: open connections and new
// connections (each one greeting) a second. An IPv6 address counts by its
// /64 prefix, the block one host or home usually holds, so walking through
// the addresses of one block does not get around the limit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lobby_metrics.h"
#include "net/net_sock.h"

using address_key = std::array<std::uint8_t, 16>;

struct address_key_hash {
    std::size_t operator()(const address_key& k) const;
};

struct address_entry {
    int open = 0;                 // connections open now
    std::uint64_t second_us = 0;  // start of the second the count below is for
    int greetings = 0;            // connections admitted in that second
    std::uint64_t logged_us = 0;  // the last refusal line for this address; 0 = none
};

struct address_table {
    int per_address = 16;    // open connections; 0 = no limit
    int greetings_per_s = 8; // new connections a second; 0 = no limit
    std::unordered_map<address_key, address_entry, address_key_hash> entries;
};

// The key of a peer given as "address:port" (as ns_accept writes it).
address_key address_key_of(const char* peer);

// Whether one more connection from k may open at time now (microseconds):
// -1 when it may (and it is counted), else the limit_refusal it reached.
// Nothing is stored for a refused connection's sake.
int address_admit(address_table& t, const address_key& k, std::uint64_t now);
// A connection admitted for k has closed.
void address_release(address_table& t, const address_key& k);
// Whether a refusal for k is to be logged now: at most once a minute per address.
bool address_log_due(address_table& t, const address_key& k, std::uint64_t now);
// Forgets addresses with nothing open, nothing counted this second and no
// line logged in the last minute.
void address_prune(address_table& t, std::uint64_t now);

// The address text of a key, for log lines ("203.0.113.5", "2001:db8:1:2::/64").
void address_text(const address_key& k, char* out, std::size_t size);

// Closing a connection refused by the limits. Closed with the greeting
// unread it would be reset, and a Windows client loses the refusal it had
// already received: so its sending side is shut after the refusal, and
// what it still sends is read and dropped until it closes, for at most 2 s
// and 16 KiB, at most 64 such connections at once (past that the oldest is
// closed at once). Non-blocking: the server's loop drains them each round.
struct refused_conn {
    ns_socket s = NS_NONE;
    std::uint64_t until_us = 0;
    std::size_t drained = 0;
};
struct refused_closing {
    std::vector<refused_conn> conns;  // oldest first
};
// Takes over s, to which the refusal was just sent.
void refused_close(refused_closing& r, ns_socket s, std::uint64_t now);
// Drains them; closes those whose peer closed, broke, or ran out of time.
void refused_drain(refused_closing& r, std::uint64_t now);
void refused_close_all(refused_closing& r);
