// What makes a test's launcher differ from the shipped one: its version
// (TEST_LAUNCHER_VERSION, given when it is built), the release listing's
// address, which is the local test server named by CV_TEST_RELEASE_HOST (only
// an https://localhost address is taken, so even these launchers never ask
// another machine), and the release key, the test's throwaway one named by
// CV_TEST_RELEASE_KEY (none without it, as in a development build).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/window.h"
#include "core/hexdigits.h"
#include "update/release_keys.h"
#include "update/update_worker.h"

const char* const LAUNCHER_VERSION = TEST_LAUNCHER_VERSION;

int release_listing_url(const char* repo, char* out, size_t size)
{
    constexpr const char* LOCAL = "https://localhost:";
    char host[128] = "";
    DWORD n = GetEnvironmentVariableA("CV_TEST_RELEASE_HOST", host, sizeof host);
    if (n == 0 || n >= sizeof host || strncmp(host, LOCAL, strlen(LOCAL)) != 0 || strpbrk(host + strlen(LOCAL), "/@"))
        return -1;
    int w = snprintf(out, size, "%s/repos/%s/releases?per_page=10", host, repo);
    return w >= 0 && static_cast<size_t>(w) < size ? 0 : -1;
}

// The key as its uncompressed point in hexadecimal (130 digits).
std::span<const release_key> release_keys()
{
    static release_key key;
    static const bool have = [] {
        char text[2 * sizeof key.point + 2] = "";
        DWORD n = GetEnvironmentVariableA("CV_TEST_RELEASE_KEY", text, sizeof text);
        return n == 2 * sizeof key.point && unhex(text, key.point, sizeof key.point) == 0;
    }();
    return {&key, have ? 1u : 0u};
}
