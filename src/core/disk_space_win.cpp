/*
 * Asks Windows how much room a drive has and how much a folder tree takes. check_space is for
 * before a step, nearly_full for after one that failed. Both rest on free_space and treat a drive
 * that cannot be measured as no obstacle: the one returns 0, the other false.
 */
#include "core/disk_space.h"

#include <windows.h>

#include <cstdio>

#include "core/folders.h"
#include "core/handles.h"

int free_space(const char* path, uint64_t* out)
{
    // The narrow path is in the active code page (UTF-8 for the launcher).
    wchar_t wide[PATH_LEN];
    // Fails for a path that does not fit into wide, and *out then stays untouched, as with the
    // other failure.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_LEN) == 0) return -1;
    ULARGE_INTEGER for_caller;
    if (!GetDiskFreeSpaceExW(wide, &for_caller, nullptr, nullptr)) return -1;
    *out = for_caller.QuadPart;
    return 0;
}

int check_space(const char* what, const char* path, uint64_t need, char* err, size_t errsz)
{
    uint64_t free_bytes = 0;
    if (free_space(path, &free_bytes) != 0 || free_bytes >= need) return 0;
    char drive[PATH_LEN];
    drive_of(path, drive, sizeof drive);
    space_sentence(what, need, free_bytes, drive, err, errsz);
    return -1;
}

uint64_t tree_size(const char* path)
{
    char pattern[PATH_LEN];
    pj(pattern, sizeof pattern, path, "*");
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA(pattern, &fd));
    if (!h) return 0;
    uint64_t total = 0;
    do {
        // Skips "." and "..", which would make the recursion endless. In a do-while, continue
        // still runs FindNextFileA, so the search moves on.
        if (fd.cFileName[0] == '.' && (!fd.cFileName[1] || (fd.cFileName[1] == '.' && !fd.cFileName[2]))) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links to folders elsewhere are not ours to count.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            char sub[PATH_LEN];
            pj(sub, sizeof sub, path, fd.cFileName);
            total += tree_size(sub);
        } else {
            // Widened before the shift, since a 32-bit value cannot be shifted by 32.
            total += (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (FindNextFileA(h.get(), &fd));
    return total;
}

bool disk_full_error(unsigned long code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

bool nearly_full(const char* path)
{
    uint64_t free_bytes = 0;
    return free_space(path, &free_bytes) == 0 && free_bytes < NEARLY_FULL;
}
