// corvane_lobby: the lobby server program.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_server.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

void usage(FILE* f)
{
    std::fprintf(f,
                 "usage: corvane_lobby [options]\n"
                 "  --port N          TCP port of the (first) lobby, default 27420; 0 picks a free one\n"
                 "  --lobbies N       host N lobbies on consecutive ports, default 1\n"
                 "  --name TEXT       server name shown to players (at most 31 characters)\n"
                 "  --password TEXT   password players must give (or set CV_LOBBY_PASSWORD)\n"
                 "  --max-players N   1 to 4, default 4\n"
                 "  --delay N         input delay in frames told at the start, 0 to 30, default 2\n"
                 "  --grace S         seconds a dropped player's slot is held in a match, default 30\n"
                 "  --discovery-port N  UDP port for LAN discovery, default 27420; 0 turns it off\n"
                 "  --quiet           no log lines\n");
}

bool number(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    lobby_options opt;
    bool discovery_given = false;
    // The environment keeps the password out of the process list.
    if (const char* p = std::getenv("CV_LOBBY_PASSWORD")) std::snprintf(opt.password, sizeof opt.password, "%s", p);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "corvane_lobby: %s needs %s\n", a, what);
            return 2;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            return 0;
        } else if (!std::strcmp(a, "--quiet")) {
            opt.verbose = false;
        } else if (!std::strcmp(a, "--port")) {
            if (!v || !number(v, 0, 65535, &n)) return bad("a port from 0 to 65535");
            opt.port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (!std::strcmp(a, "--discovery-port")) {
            if (!v || !number(v, 0, 65535, &n)) return bad("a port from 0 to 65535");
            opt.discovery_port = static_cast<std::uint16_t>(n);
            discovery_given = true;
            ++i;
        } else if (!std::strcmp(a, "--lobbies")) {
            if (!v || !number(v, 1, 4096, &n)) return bad("a number from 1 to 4096");
            opt.lobbies = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--max-players")) {
            if (!v || !number(v, 1, 4, &n)) return bad("a number from 1 to 4");
            opt.max_players = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--delay")) {
            if (!v || !number(v, 0, 30, &n)) return bad("a number of frames from 0 to 30");
            opt.input_delay = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--grace")) {
            if (!v || !number(v, 0, 3600, &n)) return bad("a number of seconds from 0 to 3600");
            opt.grace_s = static_cast<int>(n);
            ++i;
        } else if (!std::strcmp(a, "--name")) {
            if (!v || !*v) return bad("a name");
            std::snprintf(opt.name, sizeof opt.name, "%s", v);
            ++i;
        } else if (!std::strcmp(a, "--password")) {
            if (!v) return bad("a password");
            std::snprintf(opt.password, sizeof opt.password, "%s", v);
            ++i;
        } else {
            std::fprintf(stderr, "corvane_lobby: unknown option %s\n", a);
            usage(stderr);
            return 2;
        }
    }
    if (!discovery_given && opt.port != 0) opt.discovery_port = opt.port;

    char err[512] = "";
    lobby_server* sv = lobby_create(opt, err, sizeof err);
    if (!sv) {
        std::fprintf(stderr, "corvane_lobby: %s\n", err);
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (opt.verbose) {
        std::printf("Corvane lobby \"%s\" on TCP port %u", opt.name, static_cast<unsigned>(lobby_port(sv, 0)));
        if (opt.lobbies > 1) std::printf(" to %u", static_cast<unsigned>(lobby_port(sv, opt.lobbies - 1)));
        std::printf("%s; Ctrl+C stops it.\n", opt.password[0] ? ", password required" : "");
        std::fflush(stdout);
    }
    lobby_run(sv, &g_stop);
    lobby_destroy(sv);
    return 0;
}
