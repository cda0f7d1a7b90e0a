#include "core/file_errors.h"

#include <cstdio>

#include "core/disk_space.h"

namespace {

constexpr const char* CANT_WRITE = "The launcher can't write to its folder (%s). Move it to a folder of your own, "
                                   "such as C:\\Games\\Corvane, and start it there.";
constexpr const char* HELD = "%s is in use by another program. Close that program and try again.";
constexpr const char* OTHER = "%s (error %lu).";

// The Windows error codes that name a cause (winerror.h).
constexpr unsigned long E_ACCESS_DENIED = 5, E_WRITE_PROTECT = 19, E_SHARING_VIOLATION = 32,
                        E_LOCK_VIOLATION = 33, E_HANDLE_DISK_FULL = 39, E_DISK_FULL = 112,
                        E_PRIVILEGE_NOT_HELD = 1314, E_USER_MAPPED_FILE = 1224, E_DISK_QUOTA_EXCEEDED = 1295;

} // namespace

file_fault file_fault_of(unsigned long code)
{
    switch (code) {
    case 0: return file_fault::none;
    case E_ACCESS_DENIED:
    case E_WRITE_PROTECT:
    case E_PRIVILEGE_NOT_HELD: return file_fault::access;
    case E_HANDLE_DISK_FULL:
    case E_DISK_FULL:
    case E_DISK_QUOTA_EXCEEDED: return file_fault::disk_full;
    case E_SHARING_VIOLATION:
    case E_LOCK_VIOLATION:
    case E_USER_MAPPED_FILE: return file_fault::held;
    default: return file_fault::other;
    }
}

void folder_sentence(const char* app_folder, char* err, size_t errsz)
{
    snprintf(err, errsz, CANT_WRITE, app_folder);
}

void held_sentence(const char* path, char* err, size_t errsz)
{
    snprintf(err, errsz, HELD, path);
}

void file_step_sentence(const char* step, unsigned long code, const char* app_folder, const char* path,
                        const char* drive, char* err, size_t errsz)
{
    switch (file_fault_of(code)) {
    case file_fault::access: folder_sentence(app_folder, err, errsz); return;
    case file_fault::disk_full: disk_full_sentence(drive, err, errsz); return;
    case file_fault::held: held_sentence(path, err, errsz); return;
    default: snprintf(err, errsz, OTHER, step, code); return;
    }
}
