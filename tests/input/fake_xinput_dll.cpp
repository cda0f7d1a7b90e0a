// A stand-in for "xinput1_4.dll": lets a test (or the launcher under Wine with
// a native override) see Xbox pads. CV_FAKE_XINPUT lists the connected slots
// and their button words in hexadecimal, e.g. "0=1000,2=0" (read on every
// call, so a test can plug and unplug pads while it runs). "@" and a path
// reads the same list from that file instead, so that a test can change the
// pads of a program it started (replace the file whole, by renaming).
#include <windows.h>
#include <xinput.h>

#include <cstdlib>
#include <cstring>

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
    for (char* p = list; *p;) {
        char* end = nullptr;
        unsigned long s = strtoul(p, &end, 10);
        if (end == p || *end != '=') break;
        unsigned long buttons = strtoul(end + 1, &end, 16);
        if (s == slot) {
            memset(state, 0, sizeof *state);
            state->dwPacketNumber = GetTickCount();
            state->Gamepad.wButtons = static_cast<WORD>(buttons);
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
