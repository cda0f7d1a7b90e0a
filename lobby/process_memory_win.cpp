// The process's resident memory on Windows: its working set.
#include <windows.h>
#include <psapi.h>

#include "lobby_metrics.h"

std::uint64_t lobby_resident_bytes()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? pmc.WorkingSetSize : 0;
}
