#pragma once
// corvane-lobby-list: the public list of lobby servers.
//
// A lobby server POSTs /v1/announce with {"discovery_port": D}; the list
// server asks the announcing address itself on UDP port D (the discovery
// request, padded so that the answers never outweigh it) and lists the
// lobbies that answer there, with what they answered. It asks again every
// check period; a host is dropped after three checks without an answer or
// when its announces stop. GET /v1/servers lists every lobby in a stable
// order (address, then port). An address can only list itself: the list
// holds nothing that did not come from that address's own answers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint16_t LIST_PORT = 27421;

struct list_options {
    char listen[64] = "0.0.0.0";   // the HTTP listener's address
    std::uint16_t port = LIST_PORT;  // 0: a free one
    // Requests from this address are a TLS proxy's: their X-Forwarded-For
    // names the client. From any other address the header is ignored.
    char trusted_proxy[64] = "";
    int announces_per_minute = 6;    // per address; past it 429
    int lobbies_per_address = 64;
    int max_lobbies = 10000;         // in all
    int check_s = 15;                // how often a listed host is asked again
    int missed_checks = 3;           // unanswered checks in a row that drop a host
    int expire_s = 60;               // a host that has not announced for this long is dropped
    int next_s = 30;                 // the "next" told to an announcing host
    int answer_wait_ms = 1000;       // how long a check waits for a host's answers
    char metrics_host[64] = "127.0.0.1";
    int metrics_port = -1;           // -1: no metrics page
    bool verbose = true;             // false (--quiet): warnings only
};

struct list_server;

// Starts serving HTTP (and the metrics page); null with a sentence in err.
list_server* list_create(const list_options& opt, char* err, std::size_t errsz);
// Checks the listed hosts until *stop becomes true (looked at every 100 ms).
void list_run(list_server* ls, const std::atomic<bool>* stop);
void list_destroy(list_server* ls);
std::uint16_t list_port(const list_server* ls);
std::uint16_t list_metrics_port(const list_server* ls);
void list_log_start(const list_server* ls);

// One listed lobby, as the host's discovery answer gave it.
struct list_lobby {
    std::uint16_t port = 0;
    char name[32] = "";
    int players = 0, max = 0;
    bool playing = false, password = false;
};
// For the benchmark: lists lobbies for a host as if it had announced and
// answered (the limits apply as to an announce); the number listed.
int list_put_for_bench(list_server* ls, const char* address, std::uint16_t discovery_port, const list_lobby* lobbies,
                       int n);
// The /v1/servers body as it would be served now.
std::string list_servers_body(list_server* ls);
// The metrics page as it would be served now.
std::string list_metrics_page(list_server* ls);
