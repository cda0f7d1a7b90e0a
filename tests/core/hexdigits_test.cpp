#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hexdigits.h"

TEST(Hex, WritesTwoLowerCaseDigitsPerByte)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7f, 0x10, 0xff};
    char out[11];
    memset(out, '#', sizeof out);
    hex(bytes, 2, out);
    EXPECT_STREQ(out, "00ab");
    hex(bytes, 5, out);
    EXPECT_STREQ(out, "00ab7f10ff");
    hex(bytes, 0, out);
    EXPECT_STREQ(out, "");
}

TEST(Unhex, Cases)
{
    struct row {
        const char* text;
        size_t count;
        int result;
        std::string bytes;  // what lands in out (rest stays 0xEE)
    };
    const row rows[] = {
        {"00AB", 2, 0, std::string("\x00\xab", 2)},
        {"00ab", 2, 0, std::string("\x00\xab", 2)},
        {"DeadBeef", 4, 0, "\xde\xad\xbe\xef"},
        {"zz", 1, -1, ""},
        {"12zz34", 3, -1, "\x12"},       // bytes before the bad pair are written
        {"1g", 1, 0, "\x10"},            // only the pair's first character must be a digit
        {"00ab-trailing", 2, 0, std::string("\x00\xab", 2)},  // nothing after the pairs is read
        {"abc", 2, 0, "\xab\xc0"},       // the second pair starts with a digit
        {"abc", 3, -1, "\xab\xc0"},      // the third would start past the text's end
        {"", 1, -1, ""},
    };
    for (const row& r : rows) {
        unsigned char out[8];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(unhex(r.text, out, r.count), r.result) << r.text;
        size_t n = r.bytes.size();
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), r.bytes) << r.text;
        EXPECT_EQ(out[r.result == 0 ? r.count : n + 1], 0xEE) << r.text;
    }
}

TEST(Unhex, RoundTripsADigest)
{
    unsigned char digest[32], back[32];
    for (int i = 0; i < 32; i++) digest[i] = static_cast<unsigned char>(i * 37 + 11);
    char text[65];
    hex(digest, 32, text);
    ASSERT_EQ(strlen(text), 64u);
    ASSERT_EQ(unhex(text, back, 32), 0);
    EXPECT_EQ(memcmp(digest, back, 32), 0);
}
