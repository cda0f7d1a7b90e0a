/*
 * Pins the exact wording about disk space. size_text turns a byte count into MB or GB text,
 * drive_of reduces a path to its drive or share, and the sentence functions combine such texts
 * into a message. In those messages the space needed is rounded up and the free space down, so the
 * text never promises more room than there is.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/disk_space.h"

TEST(DiskSpace, SizesReadAsAPlayerWould)
{
    constexpr uint64_t MB = 1ull << 20, GB = 1ull << 30;
    struct row { uint64_t bytes; bool up; const char* expect; };
    // The unit follows the byte count before rounding, so GB - 1 rounded up reads "1024 MB", not
    // "1.0 GB". From 1 GB on the step is a tenth: 3.05 GB gives 3.1 up and 3.0 down.
    const row rows[] = {
        {0, false, "0 MB"}, {0, true, "0 MB"},
        {1, true, "1 MB"}, {1, false, "0 MB"},
        {MB, true, "1 MB"}, {MB + 1, true, "2 MB"}, {2 * MB - 1, false, "1 MB"},
        {GB - 1, false, "1023 MB"}, {GB - 1, true, "1024 MB"},
        {GB, true, "1.0 GB"}, {GB + 1, true, "1.1 GB"}, {GB + 1, false, "1.0 GB"},
        {3 * GB + GB / 20, true, "3.1 GB"}, {3 * GB + GB / 20, false, "3.0 GB"},
        {1288490188ull, false, "1.1 GB"},  // 1.2 GB less a little
        {12 * GB, false, "12.0 GB"},
    };
    for (const row& r : rows) {
        char out[32];
        size_text(r.bytes, r.up, out, sizeof out);
        EXPECT_STREQ(out, r.expect) << r.bytes << (r.up ? " up" : " down");
    }
}

TEST(DiskSpace, DriveOfAPath)
{
    struct row { const char* path; const char* expect; };
    const row rows[] = {
        {"C:\\Games\\Corvane", "C:"}, {"z:\\tmp\\x", "Z:"}, {"D:", "D:"},
        {"\\\\nas\\games\\Corvane", "\\\\nas\\games"}, {"\\\\nas\\games", "\\\\nas\\games"},
        {"\\\\nas", ""}, {"\\\\nas\\", ""}, {"\\\\\\x", ""}, {"relative\\path", ""}, {"", ""},
    };
    for (const row& r : rows) {
        // The "x" shows that a path without a drive clears the buffer instead of leaving it alone.
        char out[64] = "x";
        drive_of(r.path, out, sizeof out);
        EXPECT_STREQ(out, r.expect) << r.path;
    }
    char small[4];
    drive_of("\\\\nas\\games", small, sizeof small);
    EXPECT_STREQ(small, "\\\\n");  // cut, never overflowed
}

TEST(DiskSpace, Sentences)
{
    constexpr uint64_t MB = 1ull << 20, GB = 1ull << 30;
    char err[512];
    // GB / 5 drops a fraction, so without the + 1 the free space would fall just under 1.2 GB and
    // read 1.1.
    space_sentence("The game", 3 * GB, GB + GB / 5 + 1, "C:", err, sizeof err);
    EXPECT_STREQ(err, "The game needs about 3.0 GB free on C:, and 1.2 GB is free.");
    space_sentence("The update", 95 * MB + 1, 40 * MB, "Z:", err, sizeof err);
    EXPECT_STREQ(err, "The update needs about 96 MB free on Z:, and 40 MB is free.");
    disk_full_sentence("D:", err, sizeof err);
    EXPECT_STREQ(err, "There is no space left on D:. Free some space there and try again.");
    // Twenty bytes hold 19 characters and the terminator.
    char cut[20];
    space_sentence("The game", GB, 0, "C:", cut, sizeof cut);
    EXPECT_EQ(std::string(cut), "The game needs abou");
}
