// Paths measured as Windows measures them, and never cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/path_text.h"

namespace {

// Appends whole pieces, so a multi-byte character is never split; n counts pieces, not bytes, and
// 0 gives an empty string.
std::string repeat(const std::string& piece, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += piece;
    return s;
}

TEST(PathText, CountsUtf16UnitsNotBytes)
{
    struct row { const char* name; std::string text; size_t units; };
    // A malformed byte counts as one unit: the cut-short row is 1 for the letter plus 2 for the
    // stray bytes. The stray-byte literal is split in two because a hex escape would otherwise
    // take the b as another digit.
    const row rows[] = {
        {"ASCII", "C:\\Games", 8},
        {"two-byte (Cyrillic)", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 4},
        {"three-byte (Chinese)", "\xE6\x9D\x8E\xE6\x98\x8E", 2},
        {"four-byte: a surrogate pair", "\xF0\x9F\x8E\xAE", 2},
        {"stray continuation byte", "a\x80" "b", 3},
        {"sequence cut short", "a\xE6\x9D", 3},
        {"empty", "", 0},
    };
    for (const row& r : rows) EXPECT_EQ(utf16_units(r.text.c_str()), r.units) << r.name;
}

// The limit in units, whatever the script: one under, at and one over, both
// through path_format (the helper every path goes through) and path_fits.
TEST(PathText, TheLimitIsTheSameForEveryScriptAndNothingIsCut)
{
    const char* const pieces[] = {"a", "\xE6\x9D\x8E"};  // one unit each: 1 and 3 bytes
    for (const char* piece : pieces) {
        for (int units : {PATH_UNITS - 1, PATH_UNITS, PATH_UNITS + 1}) {
            // The drive prefix is 3 units, so units - 3 pieces reach the exact length. At 259
            // units the three-byte script needs 3 + 256 * 3 = 771 bytes.
            std::string name = "C:\\" + repeat(piece, units - 3);
            SCOPED_TRACE(std::to_string(units) + " units of " + std::to_string(strlen(piece)) + "-byte characters");
            ASSERT_EQ(utf16_units(name.c_str()), static_cast<size_t>(units));
            bool fits = units <= PATH_UNITS;
            EXPECT_EQ(path_fits(name.c_str()), fits);
            // Filled beforehand, so the empty result expected on failure must come from
            // path_format itself.
            char buf[PATH_LEN] = "previous";
            EXPECT_EQ(path_format(buf, sizeof buf, "%s", name.c_str()), fits ? 0 : -1);
            EXPECT_EQ(std::string(buf), fits ? name : "");  // whole, or nothing: never a cut name
        }
    }
}

TEST(PathText, ABufferTooSmallGivesNoPathRatherThanACutOne)
{
    char small[8] = "before";
    // The joined path is 10 characters, 11 bytes with the terminator, against 8.
    EXPECT_EQ(path_format(small, sizeof small, "%s\\%s", "C:\\a", "b.txt"), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(path_format(small, sizeof small, "%s\\%s", "C:", "b"), 0);
    EXPECT_STREQ(small, "C:\\b");

    char cmd[16];
    // 14 characters and the terminator take 15 of the 16 bytes; the longer object name below needs
    // 23.
    EXPECT_EQ(command_format(cmd, sizeof cmd, "\"%s\" -o \"%s\"", "gcc", "a.o"), 0);
    EXPECT_EQ(command_format(cmd, sizeof cmd, "\"%s\" -o \"%s\"", "gcc", "long_name.o"), -1);
    EXPECT_STREQ(cmd, "");
}

TEST(PathText, TheTooDeepSentenceNamesTheLengthAndTheWayOut)
{
    char err[512];
    too_deep_sentence("the build", 287, PATH_UNITS, err, sizeof err);
    EXPECT_STREQ(err, "The launcher's folder is too deep for the build (287 characters; at most 259). "
                      "Move the launcher to a shorter folder, such as C:\\Games\\Corvane.");
}

} // namespace
