// A stand-in for "xinput1_4.dll": lets a test (or the launcher under Wine with
// a native override) see Xbox pads. CV_FAKE_XINPUT lists the connected slots
// and their button words in hexadecimal, e.g. "0=1000,2=0" (read on every
// call, so a test can plug and unplug pads while it runs). A slot's button
// word may be followed by its triggers and sticks in decimal, each after a
// colon, in the order left trigger, right trigger, left X, left Y, right X,
// right Y: "0=0:255" pulls the left trigger, "0=0:0:0:0:32767" pushes the
// left stick up. "@" and a path reads the same list from that file instead,
// so that a test can change the pads of a program it started (replace the
// file whole, by renaming). Anything after a "#" is no pad: a test changes it
// to learn when the program has read the file again. When CV_FAKE_XINPUT_SEEN
// names a file, the last list read is written there whenever it changes.
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The numbers after the button word, as far as they are given.
void read_analogue(char*& p, XINPUT_GAMEPAD& g)
{
    long v[6] = {};
    for (int i = 0; i < 6 && *p == ':'; i++) v[i] = strtol(p + 1, &p, 10);
    auto thumb = [](long x) { return static_cast<SHORT>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); };
    auto trigger = [](long x) { return static_cast<BYTE>(x < 0 ? 0 : x > 255 ? 255 : x); };
    g.bLeftTrigger = trigger(v[0]);
    g.bRightTrigger = trigger(v[1]);
    g.sThumbLX = thumb(v[2]);
    g.sThumbLY = thumb(v[3]);
    g.sThumbRX = thumb(v[4]);
    g.sThumbRY = thumb(v[5]);
}

// The list as read last, so that a test knows the pads were polled since it
// changed them.
void tell_seen(const char* list)
{
    static char last[256];
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("CV_FAKE_XINPUT_SEEN", path, sizeof path);
    if (n == 0 || n >= sizeof path || strcmp(list, last) == 0) return;
    HANDLE f = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;  // tried again at the next call
    DWORD put = 0;
    BOOL ok = WriteFile(f, list, static_cast<DWORD>(strlen(list)), &put, nullptr);
    CloseHandle(f);
    if (ok) snprintf(last, sizeof last, "%s", list);
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD slot, XINPUT_STATE* state)
{
    char list[256];
    DWORD n = GetEnvironmentVariableA("CV_FAKE_XINPUT", list, sizeof list);
    if (n == 0 || n >= sizeof list || slot > 3 || !state) return ERROR_DEVICE_NOT_CONNECTED;
    if (list[0] == '@') {
        HANDLE f = CreateFileA(list + 1, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        if (f == INVALID_HANDLE_VALUE) return ERROR_DEVICE_NOT_CONNECTED;
        BOOL ok = ReadFile(f, list, sizeof list - 1, &got, nullptr);
        CloseHandle(f);
        list[ok ? got : 0] = 0;
    }
    tell_seen(list);
    if (char* note = strchr(list, '#')) *note = 0;
    for (char* p = list; *p;) {
        char* end = nullptr;
        unsigned long s = strtoul(p, &end, 10);
        if (end == p || *end != '=') break;
        unsigned long buttons = strtoul(end + 1, &end, 16);
        XINPUT_GAMEPAD g{};
        read_analogue(end, g);
        if (s == slot) {
            memset(state, 0, sizeof *state);
            state->dwPacketNumber = GetTickCount();
            g.wButtons = static_cast<WORD>(buttons);
            state->Gamepad = g;
            return ERROR_SUCCESS;
        }
        if (*end != ',') break;
        p = end + 1;
    }
    return ERROR_DEVICE_NOT_CONNECTED;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
