/*
 * Works on raw bytes, whatever the locale: paths compare with only A to Z folded, and text is
 * shortened in place.
 */
#include "gamebuild/file_order.h"

static unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int cmp_rel(const void* a, const void* b)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (;; x++, y++) {
        int d = fold(*x) - fold(*y);
        // With d at 0, a zero in x means y ended too.
        if (d != 0 || *x == 0) return d;
    }
}

size_t strip_cr(char* buf, size_t len)
{
    size_t n = 0;
    for (size_t i = 0; i < len; i++)
        if (buf[i] != '\r') buf[n++] = buf[i];
    return n;
}
