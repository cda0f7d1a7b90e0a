#pragma once
// The monotonic microsecond clock and sleeping, shared by every thread. One
// implementation per system (clock_win.cpp, clock_posix.cpp).
#include <cstdint>

// Microseconds of a monotonic clock; deadlines are compared with it.
std::uint64_t ns_now_us();
// Sleeps the calling thread for ms milliseconds (none when ms <= 0).
void ns_sleep_ms(int ms);
