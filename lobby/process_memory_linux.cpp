// The process's resident memory on Linux: the second field of /proc/self/statm.
#include <cstdio>

#include <unistd.h>

#include "lobby_metrics.h"

std::uint64_t lobby_resident_bytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    long page = sysconf(_SC_PAGESIZE);
    return got == 2 && page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}
