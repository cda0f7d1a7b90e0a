/*
 * Measures UTF-8 text in the UTF-16 units Windows counts, and formats text so that the caller gets
 * the whole result or an empty buffer. path_fits compares the count with a limit; path_format
 * applies that test on top of the buffer check, while command_format checks the buffer alone. No
 * state is kept between calls.
 */
#include "core/path_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* TOO_DEEP =
    "The launcher's folder is too deep for %s (%zu characters; at most %d). "
    "Move the launcher to a shorter folder, such as C:\\Games\\Corvane.";

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that
// cannot start one.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
    // they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

size_t utf16_units(const char* utf8)
{
    size_t units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        int n = sequence_length(*p);
        // The terminating zero is no continuation byte, so the scan stops there. E4 B8 at the end
        // of the text has n 3 and got 2, and counts as two units.
        int got = 1;
        while (got < n && (p[got] & 0xC0) == 0x80) got++;
        if (n == 0 || got < n) {  // a stray or cut sequence: one replacement per byte
            units++;
            p++;
            continue;
        }
        units += n == 4 ? 2 : 1;
        p += n;
    }
    return units;
}

bool path_fits(const char* path, int limit)
{
    return utf16_units(path) <= static_cast<size_t>(limit);
}

int path_format(char* buf, size_t size, const char* fmt, ...)
{
    if (size == 0) return -1;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    // n is the length the whole text needs, so n equal to size already means a lost last
    // character.
    if (n < 0 || static_cast<size_t>(n) >= size || !path_fits(buf)) {
        buf[0] = 0;
        return -1;
    }
    return 0;
}

int command_format(char* buf, size_t size, const char* fmt, ...)
{
    if (size == 0) return -1;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return -1;
    }
    return 0;
}

void too_deep_sentence(const char* what, size_t units, int limit, char* err, size_t errsz)
{
    snprintf(err, errsz, TOO_DEEP, what, units, limit);
}
