// The Windows build of the lobby server has no announce client (Debian has
// no libcurl for mingw): the option is refused with a sentence.
#include "announce.h"

#include <cstdio>

announcer* announce_start(const char*, std::uint16_t, bool, bool, char* err, std::size_t errsz)
{
    std::snprintf(err, errsz, "--announce is not in the Windows build; run the Linux build to list your lobbies");
    return nullptr;
}

void announce_stop(announcer*) {}

void announce_outcome(long, const char*, const char*, char* line, std::size_t size, bool* warning, int* next_s)
{
    std::snprintf(line, size, "no announce client in this build");
    *warning = true;
    *next_s = 30;
}
