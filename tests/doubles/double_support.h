#pragma once
// Shared bits of the test doubles: recording calls for the test to read.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

// Appends one line to a file in one write, so parallel doubles never mix lines.
inline void record_line(const std::string& file, const std::string& line)
{
    HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string l = line + "\n";
    DWORD w;
    WriteFile(h, l.data(), static_cast<DWORD>(l.size()), &w, nullptr);
    CloseHandle(h);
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
