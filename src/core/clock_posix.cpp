// The clock on POSIX: CLOCK_MONOTONIC, and nanosleep.
#include <cerrno>

#include <time.h>

#include "core/clock.h"

std::uint64_t ns_now_us()
{
    // CLOCK_MONOTONIC counts in nanoseconds: no frequency to read or cache.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 1000ull;
}

void ns_sleep_ms(int ms)
{
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
