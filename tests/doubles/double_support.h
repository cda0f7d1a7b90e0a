#pragma once
// Shared bits of the test doubles: recording calls for the test to read.
// A test reads a record folder with read_records (tests/support).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

// Records one call as a file of its own in folder (made if missing), named
// so that a listing sorts by time. Several processes appending to one file
// can lose lines under Wine; files of their own cannot.
inline void record_call(const std::string& folder, const std::string& line)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[64];
        snprintf(name, sizeof name, "\\%020lld_%08lx_%02d.txt", static_cast<long long>(now.QuadPart),
                 GetCurrentProcessId(), attempt);
        HANDLE h = CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;  // taken: the next number
        std::string l = line + "\n";
        DWORD w;
        WriteFile(h, l.data(), static_cast<DWORD>(l.size()), &w, nullptr);
        CloseHandle(h);
        return;
    }
}

inline bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string slurp(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

// Writes the file only when its contents change, as a careful generator does,
// so an unchanged output keeps its time stamp.
inline bool write_if_changed(const std::string& path, const std::string& bytes)
{
    if (file_exists(path) && slurp(path) == bytes) return true;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}
