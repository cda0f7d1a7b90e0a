#pragma once
// A greeting sent on a raw connection, and how the server's answer ends: the
// refusal's reason, and whether the connection then ended in order (the
// server's FIN) or was reset. A server that closes with the greeting unread
// resets the connection, and a Windows client then loses what it had been
// sent. The tests send the greeting while the server is held (not reading),
// so that it is waiting when the server takes the connection: the timing of
// a fast client, which resets every time unless the server drains.
#include <cstdint>
#include <string>
#include <vector>

#include "net/lobby_protocol.h"
#include "net/net_sock.h"

struct refusal_read {
    std::string reason;     // the MSG_REJECT's reason; empty when none came whole
    bool orderly = false;   // the stream ended with a FIN after the answer
    std::string trouble;    // what went wrong, for the test's message
};

// Connects and sends a plain greeting; NS_NONE with the reason in trouble.
inline ns_socket send_greeting(const char* host, std::uint16_t port, const std::uint8_t build[32],
                               std::string* trouble)
{
    char err[512] = "";
    ns_socket s = ns_connect(host, port, err, sizeof err);
    if (s == NS_NONE) {
        *trouble = err;
        return s;
    }
    std::uint8_t body[LP_HELLO_BODY + 16];
    std::uint8_t msg[LP_HEADER + sizeof body];
    std::size_t n = lp_frame(msg, MSG_HELLO, body, lp_hello_body(body, "Raw", "", build, 0, 0));
    if (ns_send_all(s, msg, n) != 0) {
        *trouble = "the greeting could not be sent";
        ns_close(s);
        return NS_NONE;
    }
    return s;
}

// Reads the answer until the connection ends (5 s at most) and closes s.
inline refusal_read read_refusal(ns_socket s)
{
    ns_holder own(s);
    refusal_read r;
    std::vector<std::uint8_t> got;
    for (;;) {
        if (ns_readable(s, 5000) != 1) {
            r.trouble = "the server neither answered nor closed within 5 s";
            break;
        }
        std::uint8_t buf[512];
        long k = ns_recv_some(s, buf, sizeof buf);
        if (k > 0) {
            got.insert(got.end(), buf, buf + k);
            if (got.size() > 4096) {
                r.trouble = "more than a refusal came";
                break;
            }
            continue;
        }
        if (k == 0)
            r.orderly = true;
        else
            r.trouble = "the connection was reset";
        break;
    }
    if (got.size() >= LP_HEADER + 1 && got[4] == MSG_REJECT) {
        std::uint32_t len = lp_get32(got.data());
        if (len >= 1 && got.size() >= 4 + len) {
            char reason[256] = "";
            lp_parse_reject(got.data() + LP_HEADER, len - 1, reason, sizeof reason);
            r.reason = reason;
        }
    }
    return r;
}
