/*
 * Checks the SHA-256 code against known digests, then uses the in-memory digest to check the one
 * computed from files. Data goes through init, any number of adds and done, and is compared as
 * lowercase hex text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hexdigits.h"
#include "core/sha256.h"
#include "support/win_test_support.h"

namespace {

// The piece size must be above zero, or the loop would never advance. Callers pass size + 1 to
// feed everything at once, which also holds for empty data.
std::string digest_of(const std::string& data, size_t piece)
{
    sha_ctx c;
    EXPECT_EQ(sha_init(&c), 0);
    for (size_t i = 0; i < data.size(); i += piece) sha_add(&c, data.data() + i, std::min(piece, data.size() - i));
    // Adding nothing must not change the digest.
    sha_add(&c, "", 0);
    unsigned char d[32];
    sha_done(&c, d);
    // 32 bytes make 64 hex digits, plus the terminating zero.
    char text[65];
    hex(d, 32, text);
    return text;
}

TEST(Sha256, PublishedVectors)
{
    struct row { std::string input; const char* digest; };
    const row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const row& r : rows) {
        // Fed whole, byte by byte, and in odd pieces: the same digest.
        EXPECT_EQ(digest_of(r.input, r.input.size() + 1), r.digest);
        // 7 does not divide the 64-byte block, so pieces straddle block boundaries: the tenth
        // covers bytes 63 to 69.
        EXPECT_EQ(digest_of(r.input, 7), r.digest);
        if (r.input.size() < 100) {
            EXPECT_EQ(digest_of(r.input, 1), r.digest);
        }
    }
}

TEST(ShaFile, DigestsFilesOfAnySize)
{
    temp_dir t;
    std::string odd(2 * 65536 + 123, 0);
    // i * 7 alone repeats every 256 bytes, making both 65536-byte stretches identical; i / 300
    // breaks that, so swapped or repeated stretches change the digest.
    for (size_t i = 0; i < odd.size(); i++) odd[i] = static_cast<char>(i * 7 + i / 300);
    const std::string files[] = {std::string(), std::string(65536, 'z'), odd};
    for (const std::string& bytes : files) {
        write_file(t / "f.bin", bytes);
        char out[65];
        ASSERT_EQ(sha_file((t / "f.bin").c_str(), out), 0);
        EXPECT_EQ(strlen(out), 64u);
        EXPECT_EQ(std::string(out), digest_of(bytes, bytes.size() + 1)) << bytes.size() << " bytes";
    }
    char out[65];
    write_file(t / "empty", "");
    sha_file((t / "empty").c_str(), out);
    // A fixed digest, so this does not rest on two results merely agreeing.
    EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ShaFile, MissingFileLeavesTheOutputAlone)
{
    temp_dir t;
    char out[65] = "untouched";
    EXPECT_EQ(sha_file((t / "missing.zip").c_str(), out), -1);
    EXPECT_STREQ(out, "untouched");
}

} // namespace
