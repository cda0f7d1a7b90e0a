#pragma once
// The public lobbies: the list server's answer read into rows, and the
// launcher's own ping of each listed host. Portable (the Windows build
// fetches the list with WinINet, public_fetch.h).
#include <cstddef>
#include <cstdint>

#include "net/lobby_protocol.h"

// Rows the Online page takes from a list: the first ones in the list's order.
inline constexpr int PUBLIC_MAX = 100;

struct public_lobby {
    ls_server s;                  // address, TCP port, players, max, playing, password, name
    std::uint16_t discovery_port;
    int ping_ms;                  // -1: no answer
};

// Reads {"servers": [...]} (JSON through nlohmann-json) into out, at most
// cap rows; their number, or -1 when text is not such a list. An entry
// without a dotted IPv4 address, a port from 1 to 65535 or the other fields
// is skipped; names are cut to 31 bytes and their control characters
// replaced.
int public_list_read(const char* text, std::size_t n, public_lobby* out, int cap);

// Pings the hosts of the rows (one padded discovery request to each address
// and discovery port, in_flight at a time, each given up after wait_ms, all
// within total_ms) and sets each row's ping_ms.
void public_ping(public_lobby* rows, int n, int total_ms, int in_flight, int wait_ms);

// Orders the rows by ping, those without an answer last; stable otherwise.
void public_sort(public_lobby* rows, int n);

// Whether a row is shown greyed: full or playing.
bool public_greyed(const ls_server& s);
