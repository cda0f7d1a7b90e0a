#pragma once
// The Corvane lobby server: one or more lobbies of up to four players on
// consecutive TCP ports, LAN discovery on UDP, and the lockstep relay of a
// running match. One thread runs everything (an event loop over
// non-blocking sockets), so one core serves many lobbies.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/lobby_protocol.h"

struct lobby_options {
    std::uint16_t port = LOBBY_PORT;            // TCP port of the first lobby
    std::uint16_t discovery_port = LOBBY_PORT;  // UDP, whatever the TCP port; 0 = no discovery
    int lobbies = 1;
    char name[32] = "Corvane lobby";
    char password[64] = "";
    int max_players = 4;                   // 1 to 4
    int input_delay = 2;                   // frames, told to the players at the start
    int grace_s = 30;                      // a dropped player's slot is held this long in a match
    // A player who has answered no ping (one a second) for this long counts
    // as dropped, like one whose connection closed: a network that died
    // leaves the socket open, and TCP would take many minutes to notice.
    int silence_limit_ms = 5000;
    // Discovery answers only senders on the local network (see
    // ns_local_address) unless this is set: the answers outweigh the request,
    // and forged senders elsewhere would turn the server into an amplifier.
    bool discovery_any = false;
    bool verbose = true;                   // false (--quiet): only warnings and errors on stdout
    // Limits for a public server. A new connection over them is closed at
    // once, before anything is allocated for it; none of them ever ends a
    // connection that is already open. 0 = no limit.
    int conns_per_address = 16;            // open connections from one address (IPv6: one /64)
    int greetings_per_address = 8;         // new connections (each greets once) a second from one address
    int max_connections = 10000;           // open connections in all
    // The metrics page (Prometheus text format on /metrics): off while the
    // port is -1; host is an address (loopback unless the host asks).
    char metrics_host[64] = "127.0.0.1";
    int metrics_port = -1;
    // --announce: the list server to tell about these lobbies (http or
    // https); empty = none. Discovery then answers any sender, within the
    // amplification guard of discovery.h.
    char announce_url[512] = "";
    bool io_ring = true;                   // batch socket calls through the kernel's ring where there is one
    // After a round with work, let this long's messages gather before the next
    // round: under load, fewer waits and wake-ups and bigger batches, for a
    // fraction of a millisecond of latency. Off where sleeps are coarse.
#if defined(_WIN32)
    int gather_us = 0;
#else
    int gather_us = 50;
#endif
};

struct lobby_server;

// Opens the listeners (and the discovery socket); null with a sentence in err.
lobby_server* lobby_create(const lobby_options& opt, char* err, std::size_t errsz);
// One round of the event loop: waits up to max_wait_ms for work, then does it.
void lobby_step(lobby_server* sv, int max_wait_ms);
// Runs until *stop becomes true (checked at least every 100 ms).
void lobby_run(lobby_server* sv, const std::atomic<bool>* stop);
void lobby_destroy(lobby_server* sv);
// The TCP port lobby i actually listens on (useful with port 0).
std::uint16_t lobby_port(const lobby_server* sv, int i);
// The port the metrics page is served on (useful with port 0); 0 when off.
std::uint16_t lobby_metrics_port(const lobby_server* sv);
// The start line: the lobbies' ports and the options (never the password).
void lobby_log_start(const lobby_server* sv);

// For fuzzing the message handling without sockets: data is a sequence of
// chunks [connection 0-3][length][bytes...] fed to four pretend connections
// of lobby 0, which all end afterwards.
void lobby_fuzz_feed(lobby_server* sv, const std::uint8_t* data, std::size_t n);
// A server for lobby_fuzz_feed: no sockets at all.
lobby_server* lobby_create_offline(const lobby_options& opt);
