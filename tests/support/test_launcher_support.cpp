// A launcher for the support window tests: the launcher's own objects, which
// also take the crash test message ("CorvaneCrashTest") and write a support
// bundle without the save dialog to the path written in the file named by
// CV_TEST_BUNDLE_TO (read at each press, so one launcher can try several).
// The shipped launcher has neither seam.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "app/window.h"
#include "support/crash_report.h"
#include "support/support_page.h"
#include "update/release_keys.h"

const char* const LAUNCHER_VERSION = "0.0.18-alpha";

int release_listing_url(const char*, char*, size_t) { return -1; }
std::span<const release_key> release_keys() { return {}; }

namespace {

const char* bundle_path()
{
    static char path[1024];
    char file[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("CV_TEST_BUNDLE_TO", file, sizeof file)) return nullptr;
    FILE* f = fopen(file, "rb");
    if (!f) return nullptr;
    size_t n = fread(path, 1, sizeof path - 1, f);
    fclose(f);
    path[n] = 0;
    while (n && (path[n - 1] == '\n' || path[n - 1] == '\r')) path[--n] = 0;
    return n ? path : nullptr;
}

const int installed = (crash_tests_honoured = true, support_bundle_test_path = bundle_path, 0);

} // namespace
