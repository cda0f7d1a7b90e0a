#pragma once
// The Online page's texts and the typed address, apart from any window:
// reading an address, the rows of the server and lobby lists, the lobby's
// status line and the match's environment block.
#include <cstddef>
#include <cstdint>

#include "app/game_env.h"
#include "net/lobby_protocol.h"

inline constexpr std::size_t ONLINE_HOST_LEN = 256;  // j_host, the address field's limit plus one
inline constexpr std::size_t ONLINE_NAME_LEN = 32;
inline constexpr std::size_t ONLINE_PASS_LEN = 64;

enum class address_result { ok, empty, bad_port };

// Reads a typed address: blanks around it skipped; "[v6]:port" loses its
// brackets; one colon splits host and port; a bare IPv6 address (several
// colons) or "[v6]" without a port stays whole. A port of 0 or without digits
// means 27420. empty: no host is left; bad_port: a number past 65535 or a
// negative one (it would wrap onto another port).
address_result parse_address(const char* text, char* host, std::size_t hostsz, std::uint16_t* port);

// A found server's three columns: name (with "  (password)"), "address:port",
// "players/max" (with " playing").
struct server_row {
    char name[64];
    char address[80];
    char players[32];
};
server_row format_server_row(const ls_server& s);
// The server list's two other columns: where a server was found, and its
// ping ("12 ms"; "\xE2\x80\x94", a dash, for none; empty for a server of this
// network, which the search itself reached).
const char* found_where(bool internet);
void format_ping(bool internet, int ms, char* buf, std::size_t size);

// One lobby list row: "2P   name  (you)   (12 ms)".
void format_lobby_row(const ls_player& p, int my_slot, char* buf, std::size_t size);

// The status line under a player list.
void format_lobby_status(const char* server, int players, int leader, char* buf, std::size_t size);

// "Left the server: ..." for a closed or lost connection's event text.
void format_left_server(const char* reason, char* buf, std::size_t size);

// The players' names by slot from a player list; slots outside 0..3 are
// skipped, names cut to 31 characters, the other slots emptied.
void take_lobby_names(const ls_event& ev, char names[4][ONLINE_NAME_LEN]);

// What the page knows of the session when the match starts.
struct online_join {
    const char* host;
    std::uint16_t port;
    const char* name;
    const char* pass;
    const char* build_id;  // the build ID text; empty when not built
};
// The game's online block for a match start (2048 bytes is enough); its size.
std::size_t online_block(char* buf, std::size_t size, const online_join& j, const ls_event& start,
                         const char names[4][ONLINE_NAME_LEN]);

// A settings value that reads back exactly as given: the profile functions
// drop blanks around a value and one pair of quotes around it, so such a value
// is written inside quotes.
void profile_value(const char* text, char* buf, std::size_t size);
