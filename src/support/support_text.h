// The texts of a support bundle that need no system: the summary's layout,
// contents.txt, the bundle's file name, a log's tail, the last build's phases
// read from its log and the last game run read from the launcher's log.
// Portable.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// summary.txt: a heading, then "label: value" lines; a label that starts
// with "#" begins a section (the rest is its title). CR LF line ends.
using summary_lines = std::vector<std::pair<std::string, std::string>>;
std::string summary_text(const summary_lines& lines);

// contents.txt: each file of the bundle and why it is there.
struct bundle_part { std::string name, why; };
std::string contents_text(const std::vector<bundle_part>& parts);

// "Corvane-support-YYYYMMDD-HHMMSS.zip".
std::string bundle_file_name(int year, int month, int day, int hour, int minute, int second);

// At most the last `limit` bytes of a log, begun at a line start when it was
// cut (with a first line that says how much was left out).
std::string log_tail(std::string_view log, size_t limit);

// The phases of the build a build log records, in order, each with how it
// ended ("done", "already done", or the sentence it stopped with), and
// whether the build finished. Empty when the log shows no build.
struct build_phase { std::string name, ended; };
std::vector<build_phase> build_phases(std::string_view build_log);

// The text after the last line of the launcher's log that holds `marker`
// (its time stamp and the marker dropped), or "".
std::string last_logged(std::string_view launcher_log, std::string_view marker);
