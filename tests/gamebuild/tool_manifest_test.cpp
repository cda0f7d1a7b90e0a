// The list of a tool's files: written, read back, malformed lines refused,
// and the sentence for damaged tools.
#include <gtest/gtest.h>

#include "gamebuild/tool_manifest.h"

namespace {

TEST(ToolManifest, RoundTripAndMalformedLines)
{
    std::string d(64, 'a');
    // The second entry covers the edge cases: a size of zero and a path with a blank in it.
    std::vector<manifest_entry> in = {{"bin\\gcc.exe", 12345, d}, {"include\\a b.h", 0, std::string(64, '0')}};
    std::string text = manifest_format(in);
    // 64 digest characters, then 18 more: a blank, the 5-digit size, a blank and the 11-character
    // path.
    EXPECT_EQ(text.substr(0, 64 + 18), d + " 12345 bin\\gcc.exe");
    std::vector<manifest_entry> out;
    ASSERT_TRUE(manifest_parse(text, out));
    // Fatal on a mismatch, since the lines below index out[0] and out[1].
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].path, "include\\a b.h");  // a blank in the name is kept
    EXPECT_EQ(out[0].size, 12345u);
    for (const char* bad : {"xyz 1 a", "aaaa 1 a", "", "\r\n"}) {
        std::string line = bad;
        bool ok = manifest_parse(line, out);
        // Text with no entries, empty or a lone line break, parses as success; the two short
        // digests must fail.
        EXPECT_EQ(ok, line.empty() || line == "\r\n") << bad;
    }
    // The digest is valid in these two, so the size with a trailing letter and then the empty path
    // are what gets refused.
    EXPECT_FALSE(manifest_parse(d + " 12x a\r\n", out));
    EXPECT_FALSE(manifest_parse(d + " 1 \r\n", out));
    EXPECT_FALSE(manifest_parse(std::string(64, 'A') + " 1 a\r\n", out));  // written in lower case only
}

TEST(ToolManifest, DamagedToolsSentence)
{
    // The file count picks "files are" and "them" in the brackets; the last argument, the number
    // of tools, picks the closing "it" or "them".
    EXPECT_EQ(damaged_tools_sentence(2, "the C compiler", 1),
              "2 files of the C compiler are missing or changed (an antivirus may have removed them). Press Build game "
              "to fetch it again.");
    EXPECT_EQ(damaged_tools_sentence(1, "Python", 1),
              "1 file of Python is missing or changed (an antivirus may have removed it). Press Build game to fetch it "
              "again.");
    EXPECT_EQ(damaged_tools_sentence(5, "Python and the C compiler", 2),
              "5 files of Python and the C compiler are missing or changed (an antivirus may have removed them). Press "
              "Build game to fetch them again.");
}

} // namespace
