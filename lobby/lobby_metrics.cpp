// The figures as a Prometheus page, and the endpoint serving it (http_serve).
//
// Sections: the page; the endpoint.
#include "lobby_metrics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "http_serve.h"

namespace {

// ---- the page ---------------------------------------------------------------

const char* const DROP_NAMES[DROP_REASONS] = {"closed", "silent", "backlog", "malformed"};
// The names are matched to greeting_refusal by position: reject counts under the enum value and
// labelled prints names[i] beside v[i]. A reason inserted in the middle of the enum needs its name
// at the same place, or later counts appear under the wrong label. The other name tables follow
// their enums in the same way.
const char* const REFUSAL_NAMES[GREETING_REFUSALS] = {"not_corvane", "version", "password", "full",
                                                      "match_running", "build", "unknown_token", "no_greeting"};
const char* const LIMIT_NAMES[LIMIT_REFUSALS] = {"address_connections", "address_greetings", "total"};
const char* const DISCOVERY_NAMES[DISCOVERY_OUTCOMES] = {"answered", "rationed", "not_local", "too_short"};

// Appends one formatted piece of at most 511 characters. vsnprintf returns the length it wanted,
// not what it stored, so a result of 600 must be limited to 511 before append reads the buffer. A
// cut piece also loses its closing newline and would run into the next one, so keep help texts
// short: head sends its two lines through a single call.
void put(std::string& s, const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) s.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

void head(std::string& s, const char* name, const char* type, const char* help)
{
    put(s, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

void one(std::string& s, const char* name, const char* type, const char* help, std::uint64_t v)
{
    head(s, name, type, help);
    // The cast is needed because std::uint64_t is unsigned long on some platforms, while %llu
    // expects unsigned long long.
    put(s, "%s %llu\n", name, static_cast<unsigned long long>(v));
}

// Prints one metric with a sample per label value under a single head, such as
// name{reason="closed"} 3. N is deduced from both arrays, so a name table and a figure array of
// different sizes do not compile. Zero counts are printed too, which makes each series visible
// from the first scrape.
template <std::size_t N>
void labelled(std::string& s, const char* name, const char* help, const char* label, const char* const (&names)[N],
              const lobby_figure (&v)[N])
{
    head(s, name, "counter", help);
    for (std::size_t i = 0; i < N; ++i)
        put(s, "%s{%s=\"%s\"} %llu\n", name, label, names[i], static_cast<unsigned long long>(v[i].get()));
}

}  // namespace

std::string lobby_metrics_page(const lobby_metrics& m)
{
    std::string s;
    // Only saves regrowing the string; a longer page still fits.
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
    // start_unix_s is a plain integer, unlike the atomic figures, so it must not change while the
    // endpoint is running.
    one(s, "process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.",
        m.start_unix_s);
    return s;
}

// ---- the endpoint ---------------------------------------------------------------

struct lobby_metrics_endpoint {
    http_service* http = nullptr;
};

// The handler keeps the pointer m, not a copy, so the figures must outlive the endpoint.
lobby_metrics_endpoint* lobby_metrics_start(const char* host, std::uint16_t port, const lobby_metrics* m, char* err,
                                            std::size_t errsz)
{
    http_limits limits;
    limits.max_body = 0;  // a scrape sends none
    limits.read_timeout_s = 2;
    limits.threads = 2;
    http_service* h = http_serve_start(
        host, port, limits,
        [m](const http_request& req, http_reply& out) {
            // The method is tested before the path, so a POST to an unknown path gets 405, not
            // 404.
            if (req.method != "GET" && req.method != "HEAD") {
                out.status = 405;
                out.allow = "GET, HEAD";
                out.body = "Only GET and HEAD are served.\n";
            } else if (req.path != "/metrics") {
                out.status = 404;
                out.body = "Not found: the figures are on /metrics.\n";
            } else {
                out.type = "text/plain; version=0.0.4; charset=utf-8";
                // The page is built anew for each request, on the HTTP service's side, and only
                // reads the figures.
                out.body = lobby_metrics_page(*m);
            }
        },
        err, errsz);
    if (!h) return nullptr;
    return new lobby_metrics_endpoint{h};
}

// A null endpoint gives 0, which is what a server without a metrics page passes in.
std::uint16_t lobby_metrics_port(const lobby_metrics_endpoint* e) { return e ? http_serve_port(e->http) : 0; }

void lobby_metrics_stop(lobby_metrics_endpoint* e)
{
    if (!e) return;
    // The service must stop before its handle is deleted; lobby_destroy likewise calls this before
    // deleting the server that holds the figures.
    http_serve_stop(e->http);
    delete e;
}
