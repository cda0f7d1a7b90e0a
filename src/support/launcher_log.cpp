/*
 * Formats each event, stamps it with the local time, redacts it and appends it to a file opened
 * and closed anew for every line. launcher_log_start fills the static paths; while the log's path
 * is empty, launcher_log returns at once. The mutex covers the size test, the rename and the
 * write, so lines from several threads neither interleave nor rotate the file twice.
 */
#include "support/launcher_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/folders.h"
#include "core/wide_calls.h"
#include "support/redact.h"
#include "support/support_system.h"

namespace {

constexpr long long LOG_LIMIT = 1 << 20;

char folder[PATH_LEN], path[PATH_LEN], old_path[PATH_LEN];
std::mutex lock;

long long size_of(const char* p)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(p, GetFileExInfoStandard, &a)) return 0;
    return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

} // namespace

void launcher_log_start()
{
    char local[PATH_LEN];
    if (local_folder(local, sizeof local) <= 0) return;
    if (path_format(folder, sizeof folder, "%s\\Corvane", local) != 0) {
        folder[0] = 0;
        return;
    }
    CreateDirectoryA(folder, nullptr);
    pj(path, sizeof path, folder, "launcher.log");
    pj(old_path, sizeof old_path, folder, "launcher.1.log");
}

void launcher_log(const char* format, ...)
{
    if (!path[0]) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    // Redacted before the size test, since a replacement can change the line's length.
    std::string line = stamp + redact_text(text, system_redaction()) + "\r\n";

    std::lock_guard<std::mutex> hold(lock);
    // A file of 1,048,500 bytes and a line of 100 would pass 1,048,576, so the file moves aside
    // first and the line starts a new one. A missing file counts as 0 bytes.
    if (size_of(path) + static_cast<long long>(line.size()) > LOG_LIMIT) MoveFileExA(path, old_path, MOVEFILE_REPLACE_EXISTING);
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

const char* launcher_log_path() { return path; }
const char* launcher_log_old_path() { return old_path; }
const char* local_corvane_folder() { return folder; }
