/*
 * Checks the two helpers for published checksums: one cuts the first word out of a text, the other
 * compares digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "gamebuild/checksum_text.h"

TEST(ChecksumText, FirstWordOfASidecarFile)
{
    struct row { const char* text; const char* word; };
    const std::string d(64, 'a');
    const row rows[] = {
        {"abc123  winlibs.zip\n", "abc123"},
        {"  \r\n\tabc\tname", "abc"},
        {"", ""},
    };
    for (const row& r : rows) {
        char out[65];
        // The limit of 64 leaves out the terminating zero, so the buffer needs 65 bytes. Text
        // without a word gives an empty string.
        first_word(r.text, out, 64);
        EXPECT_STREQ(out, r.word) << r.text;
    }
    char out[65];
    std::string longer = std::string(70, 'f') + " file";
    first_word(longer.c_str(), out, 64);
    EXPECT_EQ(std::string(out), std::string(64, 'f'));  // cut at 64: the caller sees a 64-digit word
}

TEST(ChecksumText, DigestsCompareWithoutRegardToCase)
{
    EXPECT_TRUE(digest_equal("4ACBED6dd1", "4acbed6DD1"));
    EXPECT_FALSE(digest_equal("4acbed6dd1", "4acbed6dd2"));
    EXPECT_FALSE(digest_equal("4acbed6dd1", "4acbed6dd"));
    EXPECT_FALSE(digest_equal("", "a"));
    EXPECT_TRUE(digest_equal("", ""));
}
