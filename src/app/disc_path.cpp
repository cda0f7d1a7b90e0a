/*
 * Trims a typed path, takes off one pair of surrounding quotes, trims inside them and copies the
 * rest.
 */
#include "app/disc_path.h"

#include <cstdio>
#include <cstring>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

void clean_disc_path(const char* in, char* out, size_t size)
{
    if (!size) return;
    size_t b = 0, e = strlen(in);
    while (b < e && blank(in[b])) b++;
    while (e > b && blank(in[e - 1])) e--;
    // Needs two characters, so a lone quote isn't both ends.
    if (e - b >= 2 && in[b] == '"' && in[e - 1] == '"') {
        b++;
        e--;
        while (b < e && blank(in[b])) b++;
        while (e > b && blank(in[e - 1])) e--;
    }
    snprintf(out, size, "%.*s", static_cast<int>(e - b), in + b);
}
