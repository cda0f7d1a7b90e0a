/*
 * Gives the Windows tests scratch folders, whole-file reads and writes, message-only windows,
 * hashes, and a log of what workers report. record_reports() empties the log and installs a table
 * of callbacks; each callback turns its arguments into one record appended under a mutex.
 * reported() copies the log out under the same mutex, so a test can poll it while workers still
 * run. read_records() returns the text files of a folder as strings, sorted by file name.
 */
#include "support/win_test_support.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <mutex>

#include "core/handles.h"
#include "core/hexdigits.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"

// Cuts the path before its last backslash, so callers add their own separator.
std::string exe_folder()
{
    char p[MAX_PATH];
    GetModuleFileNameA(nullptr, p, sizeof p);
    std::string s(p);
    return s.substr(0, s.rfind('\\'));
}

temp_dir::temp_dir()
{
    static int serial;
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH];
    // base already ends in a backslash. The serial separates folders made within one tick, the
    // process id those of test programs running at once.
    snprintf(name, sizeof name, "%scvtest_%lu_%d_%lu", base, GetCurrentProcessId(), ++serial, GetTickCount());
    CreateDirectoryA(name, nullptr);
    path = name;
}

temp_dir::~temp_dir() { del_tree(path.c_str()); }

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_dirs(const std::string& path)
{
    // The search starts past "C:\": for "C:\a\b" it creates "C:\a", then finds no further
    // backslash and creates the whole path before leaving. A level that exists just makes
    // CreateDirectoryA fail, which is ignored.
    for (size_t i = path.find('\\', 3); ; i = path.find('\\', i + 1)) {
        CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
        if (i == std::string::npos) break;
    }
}

HWND message_window(WNDPROC proc)
{
    // One class per procedure; registering it again is harmless.
    char name[64];
    snprintf(name, sizeof name, "CvTestSink%p", reinterpret_cast<void*>(proc));
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    return CreateWindowA(name, "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

std::string sha256_hex(const std::string& bytes)
{
    sha_ctx c;
    sha_init(&c);
    sha_add(&c, bytes.data(), bytes.size());
    unsigned char d[32];
    sha_done(&c, d);
    char text[65];
    hex(d, 32, text);
    return text;
}

namespace {

std::mutex record_lock;
std::vector<posted> records;

// A null text is stored as an empty string with has_text false, so it can be told from a reported
// "".
void add(unsigned kind, int pos, const char* text, int value = 0)
{
    std::lock_guard<std::mutex> hold(record_lock);
    records.push_back({kind, pos, text ? text : "", text != nullptr, value});
}

const worker_reports recording = {
    [](const char* line) { add(REPORT_LOG, 0, line); },
    [](int pos, const char* text) { add(REPORT_PROGRESS, pos, text); },
    [](int ok) { add(REPORT_BUILD_DONE, ok, nullptr); },
    [](int found) { add(REPORT_SEARCH_DONE, found, nullptr); },
    [](int ok) { add(REPORT_JOINED, ok, nullptr); },
    [](unsigned long code) { add(REPORT_GAME_ENDED, static_cast<int>(code), nullptr); },
    [](int code, int value, const char* text) { add(REPORT_UPDATE, code, text, value); },
};

} // namespace

std::vector<posted> reported()
{
    std::lock_guard<std::mutex> hold(record_lock);
    return records;
}

void record_reports()
{
    {
        // Cleared before the table is installed, so the first report of a new recording is not
        // wiped.
        std::lock_guard<std::mutex> hold(record_lock);
        records.clear();
    }
    set_reports(&recording);
}

std::vector<std::string> read_records(const std::string& folder)
{
    std::vector<std::string> names, lines;
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA((folder + "\\*.txt").c_str(), &fd));
    if (h) {
        do names.push_back(fd.cFileName);
        while (FindNextFileA(h.get(), &fd));
    }
    // The file search promises no order; the result is in time order as far as the names sort by
    // time.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        // Each file becomes one entry without its trailing line ends; an empty file still gives an
        // empty string.
        std::string text = read_file(folder + "\\" + n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines.push_back(text);
    }
    return lines;
}
