#pragma once
// The command line of corvane_lobby.
#include <cstddef>
#include <cstdio>

#include "lobby_server.h"

enum { LOBBY_ARGS_RUN, LOBBY_ARGS_HELP, LOBBY_ARGS_BAD, LOBBY_ARGS_UNKNOWN };

// Reads the options argv[1..argc) into opt, which holds the defaults (and a
// password from the environment) beforehand. LOBBY_ARGS_RUN: start the
// server; _HELP: the usage was asked for; _BAD or _UNKNOWN: a sentence in err
// names the option that is wrong or not known.
int lobby_parse_args(int argc, const char* const* argv, lobby_options* opt, char* err, std::size_t errsz);

// Writes the usage text to f.
void lobby_usage(std::FILE* f);
