/*
 * Moves one pointer through each string in step: the three numbers decide first, the suffixes only
 * on a tie. The first difference returns, and equal strings count as not newer.
 */
#include "update/version_order.h"

#include <cstdlib>

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as strtol reads it; no digits read 0 and leave p in place.
long long number(const char*& p)
{
    char* after = nullptr;
    long long v = strtoll(p, &after, 10);
    p = after;
    return v;
}

void skip(const char*& p, char c)
{
    if (*p == c) p++;
}

} // namespace

bool tag_newer(const char* tag, const char* version)
{
    const char* t = tag;
    const char* v = version;
    if (*t == 'v' || *t == 'V') t++;
    for (int i = 0; i < 3; i++) {
        long long a = number(t), b = number(v);
        if (a != b) return a > b;
        skip(t, '.');
        skip(v, '.');
    }
    skip(t, '-');
    skip(v, '-');
    // No suffix beats a suffix.
    if (!*t) return *v != 0;
    if (!*v) return false;
    for (;;) {
        // Digit runs compare by value: alpha10 beats alpha9, which a comparison by character would
        // turn round.
        if (digit(*t) && digit(*v)) {
            long long a = number(t), b = number(v);
            if (a != b) return a > b;
        } else if (*t == *v) {
            t++;
            v++;
        } else {
            return static_cast<unsigned char>(*t) > static_cast<unsigned char>(*v);
        }
        // The tag's end is tested first, so strings that end together give false.
        if (!*t) return false;
        if (!*v) return true;
    }
}
