// A launcher for the window tests of the first build's tool download: the
// launcher's own objects with a tool table that points at the local test
// server (CV_TEST_PYTHON_URL and CV_TEST_COMPILER_URL, with their digests in
// CV_TEST_PYTHON_SHA256 and CV_TEST_COMPILER_SHA256). Only https://localhost
// addresses are taken, so even this launcher never asks another machine; it
// has no release listing.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/window.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/toolchain.h"
#include "update/release_keys.h"

const char* const LAUNCHER_VERSION = "0.0.18-alpha";

int release_listing_url(const char*, char*, size_t) { return -1; }
std::span<const release_key> release_keys() { return {}; }

namespace {

char urls[2][600], digests[2][80];

const char* local_env(const char* name, char* out, size_t size, const char* fallback)
{
    constexpr const char* LOCAL = "https://localhost:";
    DWORD n = GetEnvironmentVariableA(name, out, static_cast<DWORD>(size));
    bool ok = n > 0 && n < size && (strncmp(name + strlen(name) - 6, "SHA256", 6) == 0 || strncmp(out, LOCAL, strlen(LOCAL)) == 0);
    if (!ok) snprintf(out, size, "%s", fallback);
    return out;
}

tool_record python_local = {"Python 3.12.10 (embeddable)", local_env("CV_TEST_PYTHON_URL", urls[0], sizeof urls[0], "https://localhost:1/none"),
                            local_env("CV_TEST_PYTHON_SHA256", digests[0], sizeof digests[0], ""), nullptr, "python",
                            "python\\python.exe", 11534336, 26214400};
tool_record compiler_local = {"C compiler (GCC 13.3, WinLibs)",
                              local_env("CV_TEST_COMPILER_URL", urls[1], sizeof urls[1], "https://localhost:1/none"),
                              local_env("CV_TEST_COMPILER_SHA256", digests[1], sizeof digests[1], ""), nullptr, "mingw64",
                              "mingw64\\bin\\gcc.exe", 300000, 1000000};
const tool_record* const local_tools[] = {&python_local, &compiler_local};

// Before main: the build's tool table is a plain pointer, set at start.
const int installed = (build_tools = local_tools, 0);

} // namespace
