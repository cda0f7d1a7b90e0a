#pragma once
// The lobby server's figures for a host to watch, and the endpoint that
// serves them in the Prometheus text format on /metrics.
//
// The server thread is the only writer of every figure; the endpoint's
// thread only reads them. So each figure is an atomic written with plain
// relaxed loads and stores (no locked instruction, no lock on the relay
// path), and a scrape sees each value whole, if not all at one instant.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Why a greeted player's last connection ended without a goodbye.
enum drop_reason { DROP_CLOSED, DROP_SILENT, DROP_BACKLOG, DROP_MALFORMED, DROP_REASONS };
// Why a greeting was turned away.
enum greeting_refusal {
    REFUSED_NOT_CORVANE,
    REFUSED_VERSION,
    REFUSED_PASSWORD,
    REFUSED_FULL,
    REFUSED_MATCH_RUNNING,
    REFUSED_BUILD,
    REFUSED_TOKEN,
    REFUSED_NO_GREETING,  // none came within the greeting time
    GREETING_REFUSALS
};
// Why a new connection was closed at once by the limits.
enum limit_refusal { LIMIT_ADDRESS_CONNECTIONS, LIMIT_ADDRESS_GREETINGS, LIMIT_TOTAL, LIMIT_REFUSALS };
// What became of a discovery request.
// too_short: from outside the local networks, shorter than one answer (an
// answer would outweigh it).
enum discovery_outcome {
    DISCOVERY_ANSWERED,
    DISCOVERY_RATIONED,
    DISCOVERY_NOT_LOCAL,
    DISCOVERY_TOO_SHORT,
    DISCOVERY_OUTCOMES
};

// One figure: written by one thread, read by any.
struct lobby_figure {
    std::atomic<std::uint64_t> v{0};
    void add(std::uint64_t n = 1) { v.store(v.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    void sub(std::uint64_t n = 1) { v.store(v.load(std::memory_order_relaxed) - n, std::memory_order_relaxed); }
    void set(std::uint64_t n) { v.store(n, std::memory_order_relaxed); }
    std::uint64_t get() const { return v.load(std::memory_order_relaxed); }
};

struct lobby_metrics {
    // Gauges.
    lobby_figure lobbies, players, matches, connections;
    // Counters.
    lobby_figure accepted, frames_relayed, desyncs;
    lobby_figure dropped[DROP_REASONS];
    lobby_figure greetings_refused[GREETING_REFUSALS];
    lobby_figure connections_refused[LIMIT_REFUSALS];
    lobby_figure discovery[DISCOVERY_OUTCOMES];
    std::uint64_t start_unix_s = 0;  // set before the endpoint starts
};

// The page for one scrape, in the Prometheus text format 0.0.4.
std::string lobby_metrics_page(const lobby_metrics& m);

// The process's resident memory in bytes; 0 where it cannot be read.
std::uint64_t lobby_resident_bytes();

struct lobby_metrics_endpoint;
// Serves m on http://host:port/metrics from a thread of its own (port 0: a
// free one); null with a sentence in err. host is an address, not a name.
lobby_metrics_endpoint* lobby_metrics_start(const char* host, std::uint16_t port, const lobby_metrics* m, char* err,
                                            std::size_t errsz);
// The port it listens on.
std::uint16_t lobby_metrics_port(const lobby_metrics_endpoint* e);
// Stops the thread (within a quarter of a second) and closes the socket; null is ignored.
void lobby_metrics_stop(lobby_metrics_endpoint* e);
