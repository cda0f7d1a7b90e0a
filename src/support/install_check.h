// Check and repair: the tools' files against the lists written when they
// were unpacked, the game folder against the build record (corvane.exe
// there, the build ID computed again) and the disc image against the size
// and hash the build recorded. What it finds goes to the log box line by
// line; the end brings one sentence. A damaged tool is marked, so the next
// build fetches it again.
#pragma once
#include <string>

// The worker's body (excluded from running beside a build or an update by
// the action table). Reports log lines, progress, and check_finished last.
void install_check_worker();

// The last check's sentence in this session, or "" when none ran.
std::string last_check_sentence();

inline constexpr const char* ALL_WELL = "Everything checks out.";
