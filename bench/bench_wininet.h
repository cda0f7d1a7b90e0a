#pragma once
// What the download benchmarks compare against: a bare WinINet read loop,
// and the process's peak working set.
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <string>

inline size_t peak_working_set()
{
    PROCESS_MEMORY_COUNTERS pmc{sizeof pmc};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.PeakWorkingSetSize;
}

// What any WinINet client must do at least: open, read every block, discard it.
// The launcher's own block is 256 KiB; the classic loop reads 64 KiB.
inline uint64_t bare_read(const std::string& url, DWORD block_size = 65536)
{
    HINTERNET s = InternetOpenA("CorvaneLauncher/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET r = InternetOpenUrlA(s, url.c_str(), nullptr, 0,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE, 0);
    std::unique_ptr<char[]> block(new char[block_size]);
    uint64_t total = 0;
    DWORD got;
    while (r && InternetReadFile(r, block.get(), block_size, &got) && got) total += got;
    if (r) InternetCloseHandle(r);
    InternetCloseHandle(s);
    return total;
}
