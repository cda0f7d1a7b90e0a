// The clock on Windows: the performance counter, and Sleep.
#include <windows.h>

#include "core/clock.h"

std::uint64_t ns_now_us()
{
    // Function-local static: the compiler makes the one-time read thread-safe.
    static const std::uint64_t f = [] {
        LARGE_INTEGER v;
        QueryPerformanceFrequency(&v);
        return static_cast<std::uint64_t>(v.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    std::uint64_t q = static_cast<std::uint64_t>(c.QuadPart);
    // Split so that q * 1,000,000 cannot overflow.
    return (q / f) * 1000000ull + ((q % f) * 1000000ull) / f;
}

void ns_sleep_ms(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }
