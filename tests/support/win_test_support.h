#pragma once
#include <string>
#include <vector>

#include <windows.h>

// Helpers for tests of the Windows build.

// Folder of the running test program (the test doubles sit beside it).
std::string exe_folder();

// A new empty folder under the temporary folder, removed with everything in
// it when the object goes away.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // empty when missing
void make_dirs(const std::string& path);         // creates every missing level

// A hidden message-only window whose procedure is proc.
HWND message_window(WNDPROC proc);

// SHA-256 of bytes, as 64 lower-case digits.
std::string sha256_hex(const std::string& bytes);

// What workers reported, in order: record_reports() clears the list and
// points the workers' reports at it; set_reports(nullptr) stops recording.
enum report_kind : unsigned {
    REPORT_LOG,
    REPORT_PROGRESS,
    REPORT_BUILD_DONE,
    REPORT_SEARCH_DONE,
    REPORT_JOINED,
    REPORT_GAME_ENDED,
    REPORT_UPDATE,
};
struct posted {
    unsigned msg;      // a report_kind
    int pos;           // the number: position, success, exit code, event code
    std::string text;  // the text, if any
    bool has_text;
    int value;         // an update event's second number
};
// A copy of what was reported so far (reports may come from any thread).
std::vector<posted> reported();
void record_reports();

// Lines of every record file the doubles wrote into folder, in time order.
std::vector<std::string> read_records(const std::string& folder);
