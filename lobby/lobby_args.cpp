/*
 * Turns the command line into settings in a lobby_options and prints the usage text. The parser
 * walks argv once from left to right, writing each value into opt as soon as it passes its check,
 * so a repeated option keeps its last value and a failure leaves the earlier options applied.
 * Numeric values go through one range check, and the metrics address has a small parser of its
 * own. Names, passwords and URLs are copied into fixed-size fields of opt, so argv is not needed
 * afterwards.
 */
#include "lobby_args.h"

#include <cstdlib>
#include <cstring>

namespace {

// Accepts text only if strtol consumed all of it and the value lies in lo..hi; *out is untouched
// otherwise. "80" passes for 0 to 65535, while "80x" fails because end stops at the x. The empty
// string needs its own test, since there end already points at the terminator. A number too big
// for long comes back as LONG_MAX or LONG_MIN, which the ranges used here exclude.
bool number(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "PORT" (loopback), "HOST:PORT" or "[IPV6]:PORT".
bool metrics_address(const char* text, lobby_options* opt)
{
    long port = 0;
    // The last colon separates the port, because an IPv6 host has colons of its own. For
    // "[::1]:9100" len is 5 and both brackets are found, so text moves on by one and len drops to
    // 3, leaving "::1". "[::1]" without a port splits inside the brackets, finds no closing one
    // before the colon and is refused by the memchr test.
    const char* colon = std::strrchr(text, ':');
    if (!colon) {
        if (!number(text, 0, 65535, &port)) return false;
        std::snprintf(opt->metrics_host, sizeof opt->metrics_host, "127.0.0.1");
    } else {
        std::size_t len = static_cast<std::size_t>(colon - text);
        if (len >= 2 && text[0] == '[' && text[len - 1] == ']') {
            ++text;
            len -= 2;
        } else if (std::memchr(text, ':', len)) {
            return false;  // a bare IPv6 address needs its brackets
        }
        // Everything is checked before opt is written, so a refused address leaves the previous
        // host and port in place. Using >= keeps one byte for the terminator that memcpy does not
        // add.
        if (len == 0 || len >= sizeof opt->metrics_host || !number(colon + 1, 0, 65535, &port)) return false;
        std::memcpy(opt->metrics_host, text, len);
        opt->metrics_host[len] = '\0';
    }
    // Any port stored here, 0 included, turns the metrics page on: lobby_create starts the
    // endpoint when metrics_port is not negative.
    opt->metrics_port = static_cast<int>(port);
    return true;
}

}  // namespace

void lobby_usage(std::FILE* f)
{
    // The ranges and defaults in this text are typed by hand, so a changed limit in
    // lobby_parse_args must be changed here too. The string is a printf format with two %u, both
    // filled with LOBBY_PORT.
    std::fprintf(f,
                 "usage: corvane_lobby [options]\n"
                 "  --port N          TCP port of the (first) lobby, default %u; 0 picks a free one\n"
                 "  --lobbies N       host N lobbies on consecutive ports, default 1\n"
                 "  --name TEXT       server name shown to players (at most 31 characters)\n"
                 "  --password TEXT   password players must give (or set CV_LOBBY_PASSWORD)\n"
                 "  --max-players N   1 to 4, default 4\n"
                 "  --delay N         input delay in frames told at the start, 0 to 30, default 2\n"
                 "  --grace S         seconds a dropped player's slot is held in a match, default 30\n"
                 "  --discovery-port N  UDP port for LAN discovery, default %u whatever the TCP port\n"
                 "                    (the launcher searches there); 0 turns it off\n"
                 "  --discovery-any   answer discovery from any sender, not only from loopback and\n"
                 "                    private, link-local and unique-local addresses\n"
                 "  --conns-per-address N  open connections one address may have (IPv6: one /64),\n"
                 "                    default 16; 0 = no limit\n"
                 "  --greetings-per-address N  new connections one address may open a second,\n"
                 "                    default 8; 0 = no limit\n"
                 "  --max-connections N  open connections in all, default 10000 (and at most what\n"
                 "                    the open-file limit allows); 0 = only that\n"
                 "  --metrics [HOST:]PORT  serve Prometheus metrics on http://HOST:PORT/metrics;\n"
                 "                    HOST is an address, 127.0.0.1 when only a port is given\n"
                 "  --announce URL    list the lobbies on the list server at URL (http or https);\n"
                 "                    discovery then answers any sender, never with more bytes\n"
                 "                    than its request\n"
                 "  --quiet           log only warnings and errors\n",
                 static_cast<unsigned>(LOBBY_PORT), static_cast<unsigned>(LOBBY_PORT));
}

int lobby_parse_args(int argc, const char* const* argv, lobby_options* opt, char* err, std::size_t errsz)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // The next argument is only a candidate value: flags ignore it, and options that use it
        // step over it with ++i. Without that step the value would be read as an option on the
        // next pass.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto bad = [&](const char* what) {
            std::snprintf(err, errsz, "%s needs %s", a, what);
            return LOBBY_ARGS_BAD;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            // Help ends the parse at once, so a mistake after it goes unreported, while one before
            // it has already returned an error.
            return LOBBY_ARGS_HELP;
        } else if (!std::strcmp(a, "--quiet")) {
            opt->verbose = false;
        } else if (!std::strcmp(a, "--discovery-any")) {
            opt->discovery_any = true;
        } else if (!std::strcmp(a, "--port")) {
            // The null test has to come first, since number reads its text straight away. The
            // bounds also make the cast to 16 bits lossless.
            if (!v || !number(v, 0, 65535, &n)) return bad("a port from 0 to 65535");
            opt->port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (!std::strcmp(a, "--discovery-port")) {
            if (!v || !number(v, 0, 65535, &n)) return bad("a port from 0 to 65535");
            opt->discovery_port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (!std::strcmp(a, "--lobbies")) {
            if (!v || !number(v, 1, 4096, &n)) return bad("a number from 1 to 4096");
            opt->lobbies = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--max-players")) {
            // The upper bound matches the four slots each lobby has.
            if (!v || !number(v, 1, 4, &n)) return bad("a number from 1 to 4");
            opt->max_players = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--delay")) {
            if (!v || !number(v, 0, 30, &n)) return bad("a number of frames from 0 to 30");
            opt->input_delay = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--grace")) {
            if (!v || !number(v, 0, 3600, &n)) return bad("a number of seconds from 0 to 3600");
            opt->grace_s = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--conns-per-address")) {
            if (!v || !number(v, 0, 1000000, &n)) return bad("a number from 0 to 1000000");
            opt->conns_per_address = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--greetings-per-address")) {
            if (!v || !number(v, 0, 1000000, &n)) return bad("a number from 0 to 1000000");
            opt->greetings_per_address = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--max-connections")) {
            if (!v || !number(v, 0, 10000000, &n)) return bad("a number from 0 to 10000000");
            opt->max_connections = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--metrics")) {
            if (!v || !metrics_address(v, opt)) return bad("[HOST:]PORT, HOST an address such as 127.0.0.1 or [::1]");
            ++i;
        } else if (!std::strcmp(a, "--announce")) {
            if (!v || (std::strncmp(v, "http://", 7) && std::strncmp(v, "https://", 8)))
                return bad("the http:// or https:// address of a list server");
            // Too long a URL is refused rather than cut, since a shortened one would name a
            // different address.
            if (std::strlen(v) >= sizeof opt->announce_url) return bad("an address of at most 511 characters");
            std::snprintf(opt->announce_url, sizeof opt->announce_url, "%s", v);
            ++i;
        } else if (!std::strcmp(a, "--name")) {
            if (!v || !*v) return bad("a name");
            // A name that does not fit the field is cut by snprintf, not refused.
            std::snprintf(opt->name, sizeof opt->name, "%s", v);
            ++i;
        } else if (!std::strcmp(a, "--password")) {
            if (!v) return bad("a password");
            std::snprintf(opt->password, sizeof opt->password, "%s", v);
            ++i;
        } else {
            std::snprintf(err, errsz, "unknown option %s", a);
            return LOBBY_ARGS_UNKNOWN;
        }
    }
    return LOBBY_ARGS_RUN;
}
