#pragma once
// Answering discovery requests, for the lobby server (its lobbies) and the
// list server's check of them: who gets an answer, how many answers a
// request may bring, and the ration per sender.
//
// A sender on the local networks (loopback, private, link-local,
// unique-local) gets an answer for every lobby. Any other sender is answered
// only while the server faces the internet on purpose (--discovery-any, or
// --announce), and then never with more bytes than its request carried: a
// forged sender cannot make the server send more at a victim than it sent
// itself. The ration bounds what one sender gets a second either way.
#include <array>
#include <cstddef>
#include <cstdint>

// Requests answered per sender and second.
inline constexpr int DISCOVERY_PER_S = 4;

struct discovery_sender {
    char addr[64] = "";
    std::uint64_t since_us = 0;
    int count = 0;
};

// The senders counted this second. With every slot taken by a sender active
// this second a new sender waits: the table stays small and the answers
// bounded whatever the number of forged senders.
struct discovery_ration {
    std::array<discovery_sender, 64> senders;
};

// Whether a request from `from` at time now (microseconds) is answered, and
// counts it.
bool discovery_ration_allows(discovery_ration& r, const char* from, std::uint64_t now);

// How many lobby answers a request of request_len bytes asking from lobby
// `first` gets, of `lobbies` in all: every one left for a local sender; for
// any other as many answers as fit into the request's own length.
std::size_t discovery_answer_count(bool local, std::size_t request_len, std::size_t first, std::size_t lobbies);
