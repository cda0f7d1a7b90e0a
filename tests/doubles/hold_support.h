#pragma once
// Holding files and folders open, as a virus scanner or a command prompt
// does: each path is opened for reading, sharing read and write but not
// delete, so nobody can rename or delete it meanwhile; the first folder also
// becomes the current folder. While holding, RELEASE.held exists; the hold
// ends when the file RELEASE appears (or after two minutes, so that no helper
// outlives its test), and RELEASE.held is removed last.
#include <windows.h>

#include <string>
#include <vector>

inline int hold_paths(const std::string& release, const std::vector<std::string>& paths)
{
    std::vector<HANDLE> held;
    bool cwd_set = false;
    for (const std::string& p : paths) {
        DWORD a = GetFileAttributesA(p.c_str());
        bool folder = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
        HANDLE h = CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 2;
        held.push_back(h);
        if (folder && !cwd_set) cwd_set = SetCurrentDirectoryA(p.c_str()) != 0;
    }
    std::string marker = release + ".held";
    HANDLE m = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m != INVALID_HANDLE_VALUE) CloseHandle(m);
    for (int i = 0; i < 1200 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(100);
    SetCurrentDirectoryA("C:\\");
    for (HANDLE h : held) CloseHandle(h);
    DeleteFileA(marker.c_str());
    return 0;
}
