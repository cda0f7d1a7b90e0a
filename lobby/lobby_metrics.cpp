// The figures as a Prometheus page, and the small HTTP endpoint serving it.
//
// Sections: the page; the endpoint (one request at a time, each bounded in
// size and time, so a slow or broken scraper holds nothing for long).
#include "lobby_metrics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "net/net_sock.h"

namespace {

// ---- the page ---------------------------------------------------------------

const char* const DROP_NAMES[DROP_REASONS] = {"closed", "silent", "backlog", "malformed"};
// labelled pairs names with figures by index, so the names in these tables must stay in the order
// of the enums that index the figures. A value added to an enum without a name here would leave a
// null pointer for "%s".
const char* const REFUSAL_NAMES[GREETING_REFUSALS] = {"not_corvane", "version", "password", "full",
                                                      "match_running", "build", "unknown_token", "no_greeting"};
const char* const LIMIT_NAMES[LIMIT_REFUSALS] = {"address_connections", "address_greetings", "total"};
const char* const DISCOVERY_NAMES[DISCOVERY_OUTCOMES] = {"answered", "rationed", "not_local"};

// Appends formatted text to s, at most 511 bytes a call; longer text is cut.
void put(std::string& s, const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // the append is limited to what was stored. A negative result adds nothing.
    if (n > 0) s.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

void head(std::string& s, const char* name, const char* type, const char* help)
{
    put(s, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

void one(std::string& s, const char* name, const char* type, const char* help, std::uint64_t v)
{
    head(s, name, type, help);
    put(s, "%s %llu\n", name, static_cast<unsigned long long>(v));
}

// N is deduced from both arrays, so a name table and a figure array of different lengths do not
// compile together.
template <std::size_t N>
void labelled(std::string& s, const char* name, const char* help, const char* label, const char* const (&names)[N],
              const lobby_figure (&v)[N])
{
    // The HELP and TYPE lines are written once for the whole family, before its samples, as the
    // text format wants.
    head(s, name, "counter", help);
    for (std::size_t i = 0; i < N; ++i)
        put(s, "%s{%s=\"%s\"} %llu\n", name, label, names[i], static_cast<unsigned long long>(v[i].get()));
}

}  // namespace

// Builds the page anew for each request. The figures are read one after another, so they need not
// all belong to the same instant.
std::string lobby_metrics_page(const lobby_metrics& m)
{
    std::string s;
    s.reserve(4096);
    one(s, "corvane_lobby_lobbies", "gauge", "Lobbies this server hosts.", m.lobbies.get());
    one(s, "corvane_lobby_players", "gauge", "Players in the lobbies (a dropped player's held slot counts).",
        m.players.get());
    one(s, "corvane_lobby_matches_running", "gauge", "Lobbies playing a match.", m.matches.get());
    one(s, "corvane_lobby_connections", "gauge", "Open client connections, greeted or not.", m.connections.get());
    one(s, "corvane_lobby_connections_accepted_total", "counter", "Client connections accepted.", m.accepted.get());
    one(s, "corvane_lobby_frames_relayed_total", "counter", "Match frames confirmed and sent to the players.",
        m.frames_relayed.get());
    one(s, "corvane_lobby_desyncs_total", "counter", "Matches whose players' games went out of step.",
        m.desyncs.get());
    labelled(s, "corvane_lobby_players_dropped_total", "Players whose connection ended without a goodbye, by reason.",
             "reason", DROP_NAMES, m.dropped);
    labelled(s, "corvane_lobby_greetings_refused_total", "Greetings turned away, by reason.", "reason",
             REFUSAL_NAMES, m.greetings_refused);
    labelled(s, "corvane_lobby_connections_refused_total",
             "New connections closed at once by the limits, by the limit reached.", "limit", LIMIT_NAMES,
             m.connections_refused);
    labelled(s, "corvane_lobby_discovery_requests_total", "LAN discovery requests, by what became of them.",
             "outcome", DISCOVERY_NAMES, m.discovery);
    one(s, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", lobby_resident_bytes());
    one(s, "process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.",
        m.start_unix_s);
    return s;
}

// ---- the endpoint ---------------------------------------------------------------

namespace {

// Checked before each read of up to 1024 bytes, so a request can reach 9215 bytes at most.
constexpr std::size_t REQUEST_MAX = 8192;
// Covers the whole request head, not each read, so sending a byte now and then does not extend it.
constexpr std::uint64_t REQUEST_TIME_US = 2'000'000;

const char* const NOT_FOUND = "Not found: the figures are on /metrics.\n";
const char* const NOT_ALLOWED = "Only GET and HEAD are served.\n";
const char* const BAD_REQUEST = "Bad request.\n";

}  // namespace

// The state shared by the endpoint's thread and its owner. The other fields are set before the
// thread starts and then only read by it, so stop alone needs to be atomic. The figures behind m
// are not owned and must outlive the thread.
struct lobby_metrics_endpoint {
    ns_socket listener = NS_NONE;
    std::uint16_t port = 0;
    const lobby_metrics* m = nullptr;
    std::atomic<bool> stop{false};
    std::thread t;
};

namespace {

// Sends one whole response. extra is empty or complete header lines, each with its own "\r\n",
// because it goes straight in before the Connection line.
void answer(ns_socket c, const char* status, const char* type, const std::string& body, bool with_body,
            const char* extra = "")
{
    char h[512];
    // Content-Length is the body's size even when the body is left out, so a HEAD request learns
    // the length a GET would have.
    int n = std::snprintf(h, sizeof h,
                          "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%sConnection: close\r\n\r\n",
                          status, type, body.size(), extra);
    std::string out(h, static_cast<std::size_t>(n));
    if (with_body) out += body;
    ns_send_all(c, out.data(), out.size());
}

// Reads one request head (bounded in bytes and time) and answers it.
void serve_one(lobby_metrics_endpoint* e, ns_socket c)
{
    std::string req;
    char buf[1024];
    std::uint64_t deadline = ns_now_us() + REQUEST_TIME_US;
    // The blank line ends the head. Bare newlines are accepted too, for simple clients.
    while (req.find("\r\n\r\n") == std::string::npos && req.find("\n\n") == std::string::npos) {
        std::uint64_t now = ns_now_us();
        // Giving up here, or on a failed wait or read below, sends no answer; endpoint_loop still
        // closes the connection.
        if (now >= deadline || req.size() >= REQUEST_MAX) return;
        // The wait is in milliseconds and rounded up: with 400 microseconds left it is 1, where
        // plain division would give 0.
        if (ns_readable(c, static_cast<int>((deadline - now) / 1000) + 1) != 1) return;
        long n = ns_recv_some(c, buf, sizeof buf);
        if (n <= 0) return;
        req.append(buf, static_cast<std::size_t>(n));
    }
    const char* text = "text/plain; charset=utf-8";
    std::size_t sp1 = req.find(' ');
    // Without a first space there is no second to look for, and sp2 takes over npos, so one test
    // covers both. In "GET /metrics?x=1 HTTP/1.1" the spaces are at 3 and 16.
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return answer(c, "400 Bad Request", text, BAD_REQUEST, true);
    std::string method = req.substr(0, sp1);
    std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    // The query is ignored. Without a '?' find gives npos, and substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    bool head_only = method == "HEAD";
    if (method != "GET" && !head_only)
        return answer(c, "405 Method Not Allowed", text, NOT_ALLOWED, true, "Allow: GET, HEAD\r\n");
    if (path != "/metrics") return answer(c, "404 Not Found", text, NOT_FOUND, !head_only);
    answer(c, "200 OK", "text/plain; version=0.0.4; charset=utf-8", lobby_metrics_page(*e->m), !head_only);
}

// The endpoint thread's body. Requests are served here one by one, so later clients wait in the
// listener's queue meanwhile.
void endpoint_loop(lobby_metrics_endpoint* e)
{
    while (!e->stop.load()) {
        // The wait ends after 250 ms without a client so that stop is looked at regularly; a wait
        // without a limit could keep lobby_metrics_stop in its join.
        if (ns_readable(e->listener, 250) != 1) continue;
        char from[80];
        ns_socket c = ns_accept(e->listener, from, sizeof from);
        if (c == NS_NONE) continue;
        serve_one(e, c);
        ns_shutdown(c);
        ns_close(c);
    }
}

}  // namespace

// Opens the listener on the caller's thread, so a failure is returned as null before anything is
// allocated or started. The caller ends a started endpoint with lobby_metrics_stop.
lobby_metrics_endpoint* lobby_metrics_start(const char* host, std::uint16_t port, const lobby_metrics* m, char* err,
                                            std::size_t errsz)
{
    ns_socket l = ns_listen_on(host, port, err, errsz);
    if (l == NS_NONE) return nullptr;
    auto* e = new lobby_metrics_endpoint;
    e->listener = l;
    // Asked of the socket, since a requested port of 0 means the system picked one.
    e->port = ns_local_port(l);
    e->m = m;
    // Started last, because the thread reads the fields set above.
    e->t = std::thread(endpoint_loop, e);
    return e;
}

std::uint16_t lobby_metrics_port(const lobby_metrics_endpoint* e) { return e ? e->port : 0; }

// Null is allowed. The call can block for the rest of a 250 ms wait or of the request being
// served.
void lobby_metrics_stop(lobby_metrics_endpoint* e)
{
    if (!e) return;
    e->stop.store(true);
    // The thread must have ended before the listener is closed and e deleted, as it uses both.
    // Destroying a thread that is still joinable would also end the program.
    if (e->t.joinable()) e->t.join();
    ns_close(e->listener);
    delete e;
}
