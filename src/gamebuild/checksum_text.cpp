/*
 * Takes the first word from a checksum text and compares digests byte by byte, folding only the
 * letters A to Z.
 */
#include "gamebuild/checksum_text.h"

static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void first_word(const char* text, char* out, size_t max_len)
{
    while (space(*text)) text++;
    size_t n = 0;
    while (text[n] && !space(text[n]) && n < max_len) {
        out[n] = text[n];
        n++;
    }
    out[n] = 0;
}

bool digest_equal(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    // Equal only if both ended together: ab against abc compares zero with c and fails.
    return *a == *b;
}
