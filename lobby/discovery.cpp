/*
 * Rations discovery requests per sender in a fixed table, and limits how many lobby answers one
 * request brings.
 */
#include "discovery.h"

#include <cstdio>
#include <cstring>

#include "net/lobby_protocol.h"

namespace {
constexpr std::uint64_t SECOND_US = 1'000'000;
}

bool discovery_ration_allows(discovery_ration& r, const char* from, std::uint64_t now)
{
    // The first empty or expired slot. A sender's own expired slot is not matched by name, so its
    // count starts again at 1 in whichever slot is spare.
    discovery_sender* spare = nullptr;
    for (discovery_sender& e : r.senders) {
        bool current = e.addr[0] && now - e.since_us < SECOND_US;
        if (!current) {
            if (!spare) spare = &e;
            continue;
        }
        if (std::strcmp(e.addr, from) != 0) continue;
        if (e.count >= DISCOVERY_PER_S) return false;
        ++e.count;
        return true;
    }
    if (!spare) return false;
    std::snprintf(spare->addr, sizeof spare->addr, "%s", from);
    spare->since_us = now;
    spare->count = 1;
    return true;
}

std::size_t discovery_answer_count(bool local, std::size_t request_len, std::size_t first, std::size_t lobbies)
{
    if (first >= lobbies) return 0;
    std::size_t left = lobbies - first;
    if (local) return left;
    // Rounds down: a request as long as two and a half answers gets two.
    std::size_t fit = request_len / LP_DISCOVERY_ANSWER;
    return fit < left ? fit : left;
}
