// A launcher for the window tests of the system's looks and of the taskbar:
// the launcher's own objects with two seams.
// - CV_TEST_LOOKS names a file with "contrast=1" and/or "animations=0": Wine
//   keeps the system parameters per process and has no SPI_SETHIGHCONTRAST,
//   so a test cannot change what this launcher's SystemParametersInfo reads.
//   The test writes the file, then sends the real WM_SETTINGCHANGE.
// - CV_TEST_TASKBAR names a file where the taskbar calls are written, one a
//   line, instead of going to ITaskbarList3 and FlashWindowEx.
// No release listing, so it never asks another machine.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/taskbar.h"
#include "app/window.h"
#include "ui/theme.h"
#include "update/release_keys.h"

const char* const LAUNCHER_VERSION = "0.0.18-alpha";

int release_listing_url(const char*, char*, size_t) { return -1; }
std::span<const release_key> release_keys() { return {}; }

namespace {

std::string env(const char* name)
{
    char v[MAX_PATH * 3] = "";
    DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    return n > 0 && n < sizeof v ? v : "";
}

th_system_looks (*system_query)();

th_system_looks looks_from_file()
{
    th_system_looks l = system_query();
    std::string file = env("CV_TEST_LOOKS");
    FILE* f = file.empty() ? nullptr : fopen(file.c_str(), "rb");
    if (!f) return l;
    char text[128] = "";
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    if (strstr(text, "contrast=1")) l.high_contrast = true;
    if (strstr(text, "animations=0")) l.animations = false;
    return l;
}

void record(const char* line)
{
    static std::string file = env("CV_TEST_TASKBAR");
    if (file.empty()) return;
    if (FILE* f = fopen(file.c_str(), "ab")) {  // this process is the file's one writer
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

const taskbar_calls recorder = {
    [](HWND, int per_mille) {
        char line[32];
        snprintf(line, sizeof line, "progress %d", per_mille);
        record(line);
    },
    [](HWND, taskbar_state s) {
        record(s == taskbar_state::none ? "state none" : s == taskbar_state::normal ? "state normal" : "state error");
    },
    [](HWND) { record("flash"); },
};

// Before main: both are plain pointers, set at start.
const int installed = (system_query = th_looks_query, th_looks_query = looks_from_file,
                       taskbar = env("CV_TEST_TASKBAR").empty() ? taskbar : &recorder, 0);

} // namespace
