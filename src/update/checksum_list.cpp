#include "update/checksum_list.h"

#include <cstring>

namespace {

constexpr size_t DIGEST_LEN = 64;
constexpr size_t FIRST_MAX = 79, SECOND_MAX = 199;  // the longest words read from a line

bool line_end(char c) { return c == '\r' || c == '\n'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ci(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// The next word in [p, end) into out (at most max characters; a longer word
// goes on as the next word, as scanf's %s does). False when there is none.
bool word(const char*& p, const char* end, char* out, size_t max)
{
    while (p < end && space(*p)) p++;
    if (p >= end) return false;
    size_t n = 0;
    while (p < end && !space(*p) && n < max) out[n++] = *p++;
    out[n] = 0;
    return true;
}

// Calls found(digest, name) for every line whose first word is a digest of
// exactly 64 characters (the name without its one leading "*").
template <typename Found>
void each_entry(const char* text, size_t len, Found found)
{
    const char* end = text + len;
    for (const char* p = text; p < end;) {
        while (p < end && line_end(*p)) p++;
        const char* line = p;
        while (p < end && !line_end(*p)) p++;
        const char* q = line;
        char first[FIRST_MAX + 1], second[SECOND_MAX + 1];
        if (!word(q, p, first, FIRST_MAX) || !word(q, p, second, SECOND_MAX)) continue;
        if (strlen(first) == DIGEST_LEN) found(first, second[0] == '*' ? second + 1 : second);
    }
}

} // namespace

int checksum_for(const char* text, size_t len, const char* name, char out[65])
{
    int found = 0;
    each_entry(text, len, [&](const char* digest, const char* file) {
        if (!equal_ci(file, name)) return;
        memcpy(out, digest, DIGEST_LEN + 1);
        found = 1;
    });
    return found;
}

int checksum_count(const char* text, size_t len, bool (*counts)(const char* name))
{
    int n = 0;
    each_entry(text, len, [&](const char*, const char* file) { n += counts(file) ? 1 : 0; });
    return n;
}
