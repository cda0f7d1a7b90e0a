// corvane_lobby: the lobby server program.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lobby_args.h"
#include "lobby_server.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv)
{
    lobby_options opt;
    // The environment keeps the password out of the process list.
    if (const char* p = std::getenv("CV_LOBBY_PASSWORD")) std::snprintf(opt.password, sizeof opt.password, "%s", p);
    char err[512] = "";
    switch (lobby_parse_args(argc, argv, &opt, err, sizeof err)) {
    case LOBBY_ARGS_HELP:
        lobby_usage(stdout);
        return 0;
    case LOBBY_ARGS_BAD:
        std::fprintf(stderr, "corvane_lobby: %s\n", err);
        return 2;
    case LOBBY_ARGS_UNKNOWN:
        std::fprintf(stderr, "corvane_lobby: %s\n", err);
        lobby_usage(stderr);
        return 2;
    default:
        break;
    }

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
