// corvane_lobby: the lobby server program.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lobby_args.h"
#include "lobby_log.h"
#include "lobby_server.h"
#include "open_files.h"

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

    // Every connection is a file: keep the total below what the process may
    // open (with room for the listeners, the refused connections still being
    // closed and the rest), so that the cap, not a failing accept, is what
    // turns the next one away.
    long files = lobby_raise_open_files();
    if (files > 0) {
        long room = files - opt.lobbies - 128;
        if (room < 16) room = 16;
        if (opt.max_connections == 0 || opt.max_connections > room) {
            char why[200];
            std::snprintf(why, sizeof why, "at most %ld connections in all: the process may open %ld files", room,
                          files);
            lobby_log_write(stdout, log_level::warning, 0, why, lobby_log_to_journal());
            opt.max_connections = static_cast<int>(room);
        }
    }

    lobby_server* sv = lobby_create(opt, err, sizeof err);
    if (!sv) {
        std::fprintf(stderr, "corvane_lobby: %s\n", err);
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    lobby_log_start(sv);
    lobby_run(sv, &g_stop);
    lobby_destroy(sv);
    if (opt.verbose) lobby_log_write(stdout, log_level::info, 0, "stopped; the players were told", lobby_log_to_journal());
    return 0;
}
