#include "core/hexdigits.h"

void hex(const void* bytes, size_t count, char* out)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 15];
    }
    out[2 * count] = 0;
}

static int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int unhex(const char* text, void* out, size_t count)
{
    unsigned char* o = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < count; i++) {
        int hi = digit_value(text[2 * i]);
        if (hi < 0) return -1;
        // Only a pair's first character must be a digit (a stray second one
        // reads as 0), but a text that ends inside a pair stops here: the next
        // pair would lie past its terminating zero.
        char c2 = text[2 * i + 1];
        int lo = digit_value(c2);
        o[i] = static_cast<unsigned char>(hi << 4 | (lo < 0 ? 0 : lo));
        if (c2 == 0 && i + 1 < count) return -1;
    }
    return 0;
}
