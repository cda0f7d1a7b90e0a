/*
 * Words the launcher's sentences about disk space, with no system calls. space_sentence rounds the
 * need up and the free space down through size_text, so a shortage too small for the shown digits
 * still reads as one. Callers get the drive's name from drive_of; when it is empty, both sentences
 * say "the install's drive" instead.
 */
#include "core/disk_space.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* T_NEEDS = "%s needs about %s free on %s, and %s is free.";
constexpr const char* T_FULL = "There is no space left on %s. Free some space there and try again.";

constexpr uint64_t MB = 1ull << 20, GB = 1ull << 30;

} // namespace

void size_text(uint64_t bytes, bool round_up, char* out, size_t size)
{
    // For 3 GB and one byte, rounding up gives 31 tenths, "3.1 GB", and rounding down 30, "3.0
    // GB".
    if (bytes >= GB) {
        // Tenths of a GB in integers (no disk holds the 1.8 EB where this overflows).
        uint64_t tenths = (bytes * 10 + (round_up ? GB - 1 : 0)) / GB;
        snprintf(out, size, "%llu.%llu GB", static_cast<unsigned long long>(tenths / 10),
                 static_cast<unsigned long long>(tenths % 10));
    } else {
        // The unit was chosen before rounding, so one byte less than 1 GB rounds up to "1024 MB",
        // not "1.0 GB".
        uint64_t mb = bytes / MB + (round_up && bytes % MB ? 1 : 0);
        snprintf(out, size, "%llu MB", static_cast<unsigned long long>(mb));
    }
}

void drive_of(const char* path, char* out, size_t size)
{
    if (size == 0) return;
    out[0] = 0;
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        snprintf(out, size, "%c:", toupper(static_cast<unsigned char>(path[0])));
        return;
    }
    // \\server\share\...: the first two names after the two backslashes.
    if (path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\') {
        const char* server_end = strchr(path + 2, '\\');
        // A server without a share names no drive, so out stays empty.
        if (!server_end || server_end[1] == 0 || server_end[1] == '\\') return;
        const char* share_end = strchr(server_end + 1, '\\');
        // For \\nas\games\x the length is 11, which keeps \\nas\games.
        size_t n = share_end ? static_cast<size_t>(share_end - path) : strlen(path);
        snprintf(out, size, "%.*s", static_cast<int>(n), path);
    }
}

void space_sentence(const char* what, uint64_t need, uint64_t free_bytes, const char* drive, char* err, size_t errsz)
{
    char need_text[32], free_text[32];
    size_text(need, true, need_text, sizeof need_text);
    size_text(free_bytes, false, free_text, sizeof free_text);
    snprintf(err, errsz, T_NEEDS, what, need_text, drive[0] ? drive : "the install's drive", free_text);
}

void disk_full_sentence(const char* drive, char* err, size_t errsz)
{
    snprintf(err, errsz, T_FULL, drive[0] ? drive : "the install's drive");
}
