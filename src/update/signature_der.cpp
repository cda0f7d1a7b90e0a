#include "update/signature_der.h"

#include <cstring>

namespace {

constexpr unsigned char SEQUENCE = 0x30, INTEGER = 0x02;
constexpr size_t NUMBER_LEN = 32;  // a P-256 number

// One INTEGER at der[*at] into the 32 bytes at out; *at moves past it.
bool read_number(const unsigned char* der, size_t len, size_t* at, unsigned char* out)
{
    size_t p = *at;
    if (len - p < 2 || der[p] != INTEGER) return false;
    size_t n = der[p + 1];
    p += 2;
    // Short-form length only (a P-256 number needs at most 33 bytes), all of
    // it present, and not negative.
    if (n == 0 || n > NUMBER_LEN + 1 || n > len - p || (der[p] & 0x80)) return false;
    const unsigned char* v = der + p;
    if (v[0] == 0) {
        // A leading zero only where the next byte would read as negative.
        if (n == 1 || !(v[1] & 0x80)) return false;
        v++;
        n--;
    }
    if (n > NUMBER_LEN) return false;
    memset(out, 0, NUMBER_LEN - n);
    memcpy(out + NUMBER_LEN - n, v, n);
    *at = p + (v - (der + p)) + n;
    return true;
}

} // namespace

int ecdsa_der_to_raw(const unsigned char* der, size_t len, unsigned char out[64])
{
    if (!der || len < 2 || der[0] != SEQUENCE || der[1] > 0x7f || der[1] != len - 2) return 0;
    size_t at = 2;
    if (!read_number(der, len, &at, out) || !read_number(der, len, &at, out + NUMBER_LEN)) return 0;
    if (at != len) return 0;
    // Zero is never a valid r or s.
    static const unsigned char zero[NUMBER_LEN] = {};
    return memcmp(out, zero, NUMBER_LEN) != 0 && memcmp(out + NUMBER_LEN, zero, NUMBER_LEN) != 0;
}
