/*
 * Measures time in seconds and reduces repeated timings to one figure.
 */
#pragma once
#include <windows.h>

#include <algorithm>
#include <vector>

// Seconds from the performance counter.
inline double now_s()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An even count gives the upper middle value; v must not be empty.
    return v[v.size() / 2];
}
