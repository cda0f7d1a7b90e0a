#pragma once
#include <cstddef>
#include <cstdint>

// The environment block the game starts with: NUL-terminated NAME=VALUE
// strings one after another; the whole block ends with one more NUL.

// What the launcher itself hands the game, whatever the mode.
struct launch_settings {
    int borderless;         // 0 when the "Windowed mode" switch is on
    bool skip_movies;       // "game" "movies" begins with "0"
    int choice[10];         // per graphics row, the stored choice
    int vsync, show_fps;
    const char* ini_path;   // the settings file, which the game reads too
};

// Writes the launcher's own entries into buf (strings with their NULs, no
// closing NUL) and returns the bytes used. Table assignments that do not fit
// are left out with the switches after them; the settings path always comes
// last, cut to the space left.
size_t env_own_items(char* buf, size_t size, const launch_settings& s);

// The session of an online match, handed to the game after the own entries.
struct online_session {
    const char* host;        // without port or brackets
    unsigned port;
    const char* name;
    const char* password;    // may be empty
    const char* build_id;    // 64 hex digits
    uint64_t token;
    int delay;
    unsigned mask;           // bit s: slot s plays
    const char* names[4];    // the lobby's names per slot; empty or null = none
};

// Builds the online block (closing NUL included) into buf; returns its size.
size_t env_online_block(char* buf, size_t size, const online_session& o);

// Bytes of a block's strings up to and including its last entry's NUL
// (the closing empty string not counted).
size_t env_strings_len(const char* block);

// The whole block for the game: own entries, the extra block's strings, then
// the inherited environment with its closing NUL. malloc'd; null when out of memory.
char* env_merge(const char* own, size_t own_len, const char* extra, const char* inherited);
