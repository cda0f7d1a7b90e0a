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

// A hidden message-only window whose procedure is proc, standing in for the
// main window that workers post to.
HWND message_window(WNDPROC proc);

// SHA-256 of bytes, as 64 lower-case digits.
std::string sha256_hex(const std::string& bytes);

// What workers posted to a hidden window made with message_window(collect_posts):
// log lines and progress (texts copied, then freed as the window does) and the
// finished messages of a build and a game.
struct posted {
    unsigned msg;
    int pos;  // the first parameter
    std::string text;
};
extern std::vector<posted> posts;
LRESULT CALLBACK collect_posts(HWND w, UINT msg, WPARAM wp, LPARAM lp);
