// A failed file step names its real cause from the system's error.
#include <gtest/gtest.h>

#include <string>

#include "core/file_errors.h"

namespace {

// Codes 5, 19 and 1314 share the folder advice, 39 and 112 the space message, and 32 and 33 the
// in-use message. Other codes fall back to the caller's step text with the number.
TEST(FileErrors, EachCauseGetsItsSentenceAndNeverTheDiskGuessForAccess)
{
    // Compared in full, so a change to the wording, or to the suggested path, must be made here
    // too.
    const std::string folder =
        "The launcher can't write to its folder (C:\\Program Files\\Corvane). Move it to a folder of your own, "
        "such as C:\\Games\\Corvane, and start it there.";
    struct row { const char* name; unsigned long code; std::string sentence; };
    const row rows[] = {
        {"access denied", 5, folder},
        {"write-protected (a read-only mount)", 19, folder},
        {"privilege not held", 1314, folder},
        {"disk full", 112, "There is no space left on D:. Free some space there and try again."},
        {"handle disk full", 39, "There is no space left on D:. Free some space there and try again."},
        {"sharing violation",  32,
         "C:\\Program Files\\Corvane\\game\\corvane.exe is in use by another program. Close that program and try again."},
        {"lock violation", 33,
         "C:\\Program Files\\Corvane\\game\\corvane.exe is in use by another program. Close that program and try again."},
        {"anything else", 87, "Could not unpack the update (error 87)."},
    };
    for (const row& r : rows) {
        char err[512];
        // Each sentence uses only some arguments: the folder for access errors, the file path for
        // sharing errors, the drive for a full disk, and the step text only for the fallback.
        file_step_sentence("Could not unpack the update", r.code, "C:\\Program Files\\Corvane",
                           "C:\\Program Files\\Corvane\\game\\corvane.exe", "D:", err, sizeof err);
        EXPECT_EQ(std::string(err), r.sentence) << r.name;
    }
    // Zero is the system's success code, so it must not be classed as a fault.
    EXPECT_EQ(file_fault_of(0), file_fault::none);
}

} // namespace
