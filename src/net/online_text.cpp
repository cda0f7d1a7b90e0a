/*
 * Turns typed text and lobby data into bounded strings: the address is split into host and port,
 * the list rows and status lines are printed, and a lobby event's player names are collected by
 * slot so they can go into the game's environment block. The functions share no state and can be
 * called in any order, except that online_block needs names already filled, as take_lobby_names
 * does. Each result goes into a caller's buffer or a returned struct, and snprintf cuts what does
 * not fit.
 */
#include "net/online_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The port after a colon, read like atoi: blanks, an optional sign, digits up
// to the first other character. -1 when negative or past 16 bits.
long read_port(const char* p)
{
    while (blank(*p)) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        // Checked after each digit, so n is at most 65535 * 10 + 9 = 655359 before the return and
        // a long row of digits cannot overflow.
        if (n > 65535) return -1;
    }
    // "-5" gives -1, but "-0" gives 0 and so counts as no port.
    return negative && n ? -1 : n;
}

} // namespace

address_result parse_address(const char* text, char* host, std::size_t hostsz, std::uint16_t* port)
{
    *port = LOBBY_PORT;
    if (!hostsz) return address_result::empty;
    while (blank(*text)) text++;
    snprintf(host, hostsz, "%s", text);
    std::size_t n = strlen(host);
    while (n && blank(host[n - 1])) host[--n] = 0;

    // Stays 0 when no port is typed, which leaves LOBBY_PORT in *port.
    long number = 0;
    if (host[0] == '[') {
        // For "[::1]:7000" the port is read first, then the bracket becomes the terminator and
        // "::1" moves down over the "[", its terminator included.
        if (char* close = strstr(host, "]:")) {
            number = read_port(close + 2);
            *close = 0;
            memmove(host, host + 1, strlen(host + 1) + 1);
        }
    } else {
        char* first = strchr(host, ':');
        // The first and last colon are the same only when there is exactly one, so "::1" is not
        // split.
        if (first && first == strrchr(host, ':')) {
            number = read_port(first + 1);
            *first = 0;
        }
    }
    // Tested before the empty host, so ":70000" is bad_port, not empty.
    if (number < 0) return address_result::bad_port;
    if (number) *port = static_cast<std::uint16_t>(number);
    return host[0] ? address_result::ok : address_result::empty;
}

server_row format_server_row(const ls_server& s)
{
    server_row r;
    snprintf(r.name, sizeof r.name, "%.31s%s", s.name, s.password ? "  (password)" : "");
    snprintf(r.address, sizeof r.address, "%.63s:%u", s.address, static_cast<unsigned>(s.port));
    snprintf(r.players, sizeof r.players, "%d/%d%s", s.players, s.max_players, s.playing ? " playing" : "");
    return r;
}

const char* found_where(bool internet) { return internet ? "internet" : "this network"; }

void format_ping(bool internet, int ms, char* buf, std::size_t size)
{
    if (!internet)
        snprintf(buf, size, "%s", "");
    else if (ms < 0)
        snprintf(buf, size, "%s", "\xE2\x80\x94");
    else
        snprintf(buf, size, "%d ms", ms);
}

void format_lobby_row(const ls_player& p, int my_slot, char* buf, std::size_t size)
{
    snprintf(buf, size, "%dP   %.31s%s   (%d ms)", p.slot + 1, p.name, p.slot == my_slot ? "  (you)" : "", p.rtt_ms);
}

void format_lobby_status(const char* server, int players, int leader, char* buf, std::size_t size)
{
    snprintf(buf, size, "In %s's lobby: %d of 4 players. %s", server, players,
             leader ? "Press Start when everyone is here." : "Waiting for the first player to press Start.");
}

void format_left_server(const char* reason, char* buf, std::size_t size)
{
    snprintf(buf, size, "Left the server: %s", reason && reason[0] ? reason : "the connection closed.");
}

void take_lobby_names(const ls_event& ev, char names[4][ONLINE_NAME_LEN])
{
    for (int s = 0; s < 4; s++) names[s][0] = 0;
    // The count is clamped because it bounds the reads from ev.players.
    int count = ev.count < 0 ? 0 : ev.count > LS_MAX_PLAYERS ? LS_MAX_PLAYERS : ev.count;
    for (int i = 0; i < count; i++) {
        const ls_player& p = ev.players[i];
        // When two entries carry the same slot, the later one wins.
        if (p.slot >= 0 && p.slot < 4) snprintf(names[p.slot], ONLINE_NAME_LEN, "%.31s", p.name);
    }
}

std::size_t online_block(char* buf, std::size_t size, const online_join& j, const ls_event& start,
                         const char names[4][ONLINE_NAME_LEN])
{
    online_session o{};
    o.host = j.host;
    o.port = j.port;
    o.name = j.name;
    o.password = j.pass;
    o.build_id = j.build_id;
    o.token = start.token;
    o.delay = start.delay;
    o.mask = static_cast<unsigned>(start.mask);
    for (int s = 0; s < 4; s++) o.names[s] = names[s];
    return env_online_block(buf, size, o);
}

void profile_value(const char* text, char* buf, std::size_t size)
{
    // A value such as "a" in quotes gets a second pair, and the reader removes just that one. A
    // single quote character is no pair, hence n >= 2; testing n first keeps text[n - 1] in range
    // for an empty text.
    std::size_t n = strlen(text);
    bool quoted = n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0];
    if (n && (blank(text[0]) || blank(text[n - 1]) || quoted))
        snprintf(buf, size, "\"%s\"", text);
    else
        snprintf(buf, size, "%s", text);
}
