// LAN discovery: the request by broadcast and to this machine, then the
// answers for a fixed time, each server once.
#include "net/lan_search.h"

#include <cstring>

#include "core/clock.h"
#include "net/net_sock.h"

namespace {
const char* const LOOPBACK = "127.0.0.1";
constexpr int POLL_MS = 20;

bool same_server(const ls_server& a, const ls_server& b)
{
    if (a.port != b.port || std::strcmp(a.name, b.name) != 0) return false;
    // A server on this machine answers both the broadcast and the loopback request.
    return std::strcmp(a.address, b.address) == 0 || std::strcmp(a.address, LOOPBACK) == 0 ||
           std::strcmp(b.address, LOOPBACK) == 0;
}
}  // namespace

int ls_lan_search(std::uint16_t port, int ms, ls_server* out, int cap)
{
    ns_holder s(ns_udp_open(0));
    if (s.s == NS_NONE) return 0;
    ns_udp_send(s.s, nullptr, port, LP_DISCOVERY_REQUEST, LP_DISCOVERY_REQUEST_LEN);
    ns_udp_send(s.s, LOOPBACK, port, LP_DISCOVERY_REQUEST, LP_DISCOVERY_REQUEST_LEN);
    std::uint64_t deadline = ns_now_us() + static_cast<std::uint64_t>(ms < 0 ? 0 : ms) * 1000;
    int count = 0;
    while (ns_now_us() < deadline && count < cap) {
        if (ns_readable(s.s, POLL_MS) != 1) continue;
        std::uint8_t buf[128];
        char from[64];
        int n;
        while (count < cap && (n = ns_udp_recv(s.s, buf, sizeof buf, from, sizeof from, nullptr)) >= 0) {
            ls_server sv{};
            if (static_cast<std::size_t>(n) <= 42 || lp_parse_discovery_answer(buf, static_cast<std::size_t>(n), &sv) != 0)
                continue;
            std::memcpy(sv.address, from, sizeof sv.address);
            bool dup = false;
            for (int i = 0; i < count && !dup; ++i) dup = same_server(out[i], sv);
            if (!dup) out[count++] = sv;
        }
    }
    return count;
}
