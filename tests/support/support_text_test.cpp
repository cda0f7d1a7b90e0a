// The support bundle's texts: its name, a log's tail, the last build's phases
// from the build log and the last game run from the launcher's log.
#include <gtest/gtest.h>

#include <string>

#include "support/crash_names.h"
#include "support/support_text.h"

namespace {

// Checks the functions that turn times, logs and exit codes into the wording of a support bundle,
// using literal input and exact expected output. No files or clock are involved, so each result
// depends only on the arguments. The build log and game log cases follow one rule: what was logged
// last is what gets reported.
TEST(SupportText, NameTailAndSummary)
{
    EXPECT_EQ(bundle_file_name(2027, 1, 4, 9, 5, 7), "Corvane-support-20270104-090507.zip");
    std::string log = "first line\r\nsecond line\r\nthird\r\n";
    EXPECT_EQ(log_tail(log, 100), log);
    // The log is 12 + 13 + 7 = 32 bytes, so the last 12 begin at byte 20, inside the second line.
    // The cut moves on to byte 25, where "third" starts, and the note gives that number, not 20.
    std::string tail = log_tail(log, 12);  // cut inside "second line": begins at the next line
    EXPECT_EQ(tail, "(the first 25 bytes of this log are left out)\r\nthird\r\n");
    std::string s = summary_text({{"Launcher version", "0.0.18-alpha"}, {"#Tools", ""}, {"Python", "installed"}});
    EXPECT_EQ(s, "Corvane launcher support summary\r\nLauncher version: 0.0.18-alpha\r\n\r\n[Tools]\r\nPython: installed\r\n");
}

TEST(SupportText, TheLastBuildsPhasesFromItsLog)
{
    struct row { const char* log; std::string want; };
    // Joins the phases into one string, so a single comparison covers their names, endings, order
    // and number.
    auto text = [](const std::vector<build_phase>& p) {
        std::string s;
        for (const build_phase& x : p) s += x.name + "=" + x.ended + ";";
        return s;
    };
    // A "Stopped: " line gives its text to the phase under way: the disc check if nothing came
    // before, tools after "Downloading Python". When the last phase seen had already finished, as
    // in the last row, the text goes to "next step".
    const row rows[] = {
        {"", ""},
        {"Stopped: Could not open the disc image.\r\n", "disc check=Could not open the disc image.;"},
        {"Disc image OK: a.iso\nPython: already installed.\nC: already installed.\nDisc files already extracted.\n"
         "Recompiling the main program ...\nCompiled a.c\nCompiled b.c\nBuild ID 0123\n",
         "disc check=done;tools=already done;disc files=already done;translation=done;compile=done;build record=done;"},
        {"Disc image OK: a.iso\nDownloading Python ...\nStopped: Python did not match.\n",
         "disc check=done;tools=Python did not match.;"},
        // A second build in the same log: only the last counts.
        {"Disc image OK: a\nStopped: x\nDisc image OK: b\nDisc files already extracted.\nStopped: full disk\n",
         "disc check=done;disc files=already done;next step=full disk;"},
    };
    for (const row& r : rows) EXPECT_EQ(text(build_phases(r.log)), r.want) << r.log;
}

TEST(SupportText, TheLastGameRunAndTheCrashSentence)
{
    // Two lines match the prefix with another between them, so a search that took the first match
    // would return code 0x1.
    std::string log = "2027-01-04 10:00:00 The game ended with code 0x1 (an error).\r\n"
                      "2027-01-04 11:00:00 Build started.\r\n"
                      "2027-01-04 12:00:00 The game ended with code 0xc0000005 (access violation).\r\n";
    EXPECT_EQ(last_logged(log, "The game ended "), "with code 0xc0000005 (access violation).");
    EXPECT_EQ(last_logged(log, "nothing"), "");
    char s[200];
    game_crash_sentence(0xC0000005, s, sizeof s);
    EXPECT_STREQ(s, "The game crashed (access violation, code 0xc0000005). Save a support bundle to report it.");
    struct row { uint32_t code; bool crash; const char* name; };
    // 0xC0001234 is a crash without a name of its own, and 0xC000013A is no crash although it
    // starts with the same digits. "exception" is therefore the name for both kinds and cannot
    // tell them apart.
    const row rows[] = {{0xC0000005, true, "access violation"}, {0xC00000FD, true, "stack overflow"},
                        {0xC0001234, true, "exception"},        {0xC000013A, false, "exception"},
                        {1, false, "exception"},                {3, false, "exception"}};
    for (const row& r : rows) {
        EXPECT_EQ(is_crash_code(r.code), r.crash) << r.code;
        EXPECT_STREQ(exception_name(r.code), r.name) << r.code;
    }
}

} // namespace
