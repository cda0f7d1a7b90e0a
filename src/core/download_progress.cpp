#include "core/download_progress.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int dl_permille(uint64_t so_far, uint64_t total)
{
    if (so_far > total) return 1000;
    return static_cast<int>(static_cast<double>(so_far) / static_cast<double>(total) * 1000.0);
}

int dl_position(uint64_t so_far, uint64_t total, int from, int to)
{
    if (so_far > total) return to;
    // Halfway through a download from 60 to 250 this gives 60 + 95 = 155.
    return from + static_cast<int>(static_cast<double>(so_far) / static_cast<double>(total) * (to - from));
}

namespace {

// Decimal digits at *p into *v; false when there are none or they overflow.
bool number(const char*& p, uint64_t* v)
{
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t n = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // Tests before multiplying: n = 1844674407370955161 may still take a 5, which gives
        // UINT64_MAX, but not a 6.
        if (n > (UINT64_MAX - d) / 10) return false;
        n = n * 10 + d;
    }
    *v = n;
    return true;
}

} // namespace

bool dl_content_range(const char* text, uint64_t* first, uint64_t* total)
{
    const char* p = text;
    while (*p == ' ') p++;
    if (strncmp(p, "bytes", 5) != 0) return false;
    p += 5;
    while (*p == ' ') p++;
    uint64_t a = 0, b = 0, t = 0;
    if (!number(p, &a) || *p++ != '-' || !number(p, &b) || *p++ != '/' || b < a) return false;
    if (*p == '*') {
        p++;
    } else {
        // LAST counts from 0, so 100-199/200 ends exactly at the total and 100-200/200 is refused.
        if (!number(p, &t) || b >= t) return false;
    }
    while (*p == ' ') p++;
    if (*p) return false;
    *first = a;
    *total = t;
    return true;
}

void dl_validator(const char* etag, const char* last_modified, char* out, size_t size)
{
    if (size == 0) return;
    // A weak ETag starts with W/ rather than a quote, so it falls through to the date.
    const char* v = etag && etag[0] == '"' ? etag : last_modified && last_modified[0] ? last_modified : "";
    if (strlen(v) >= size) v = "";
    snprintf(out, size, "%s", v);
}

bool dl_resume_fits(const char* content_range, uint64_t have, uint64_t first_total, const char* stored,
                    const char* etag, const char* last_modified)
{
    uint64_t first = 0, total = 0;
    if (!content_range || !dl_content_range(content_range, &first, &total)) return false;
    if (first != have || first_total == 0 || total != first_total) return false;
    if (!stored || !stored[0]) return false;
    const char* theirs = stored[0] == '"' ? etag : last_modified;
    return theirs && strcmp(theirs, stored) == 0;
}
