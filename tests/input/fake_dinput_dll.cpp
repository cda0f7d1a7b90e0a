// A stand-in for "dinput8.dll": lets the launcher under Wine (with a native
// override) see game controllers through DirectInput. CV_FAKE_DINPUT lists the
// attached controllers, separated by ";", each as "vendor,buttons,name": the
// USB vendor number and the pressed device buttons (bit n is device button n)
// in hexadecimal, then the product name, e.g. "054c,2,Wireless Controller".
// A controller's place in the list is its identity (its instance GUID), so an
// entry "-" keeps a place free: "-;1234,0,Arcade Pad" is the second controller
// alone. Read on every enumeration and every read, so that a test can press
// buttons and unplug controllers while the launcher runs; a controller whose
// entry is gone or "-" reads as unplugged. "@" and a path reads the same list
// from that file (replace it whole, by renaming).
#include "input/fake_dinput.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MAX_PADS = 20;

struct entry {
    bool attached;
    unsigned vendor;
    unsigned long buttons;
    char name[MAX_PATH];
};

int read_list(entry* out)
{
    char list[1024];
    DWORD n = GetEnvironmentVariableA("CV_FAKE_DINPUT", list, sizeof list);
    if (n == 0 || n >= sizeof list) return 0;
    if (list[0] == '@') {
        HANDLE f = CreateFileA(list + 1, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return 0;
        DWORD got = 0;
        BOOL ok = ReadFile(f, list, sizeof list - 1, &got, nullptr);
        CloseHandle(f);
        list[ok ? got : 0] = 0;
    }
    int count = 0;
    for (char* p = list; *p && count < MAX_PADS;) {
        char* end = nullptr;
        entry& e = out[count];
        e.attached = *p != '-';
        if (!e.attached) {
            count++;
            char* stop = strchr(p, ';');
            if (!stop) break;
            p = stop + 1;
            continue;
        }
        e.vendor = static_cast<unsigned>(strtoul(p, &end, 16));
        if (end == p || *end != ',') break;
        e.buttons = strtoul(end + 1, &end, 16);
        if (*end != ',') break;
        char* name = end + 1;
        char* stop = strchr(name, ';');
        size_t len = stop ? static_cast<size_t>(stop - name) : strlen(name);
        while (len && (name[len - 1] == '\n' || name[len - 1] == '\r')) len--;
        snprintf(e.name, sizeof e.name, "%.*s", static_cast<int>(len), name);
        count++;
        if (!stop) break;
        p = stop + 1;
    }
    return count;
}

// Controller n of the list, as DirectInput names it.
GUID instance_guid(int n) { return GUID{0x5eed0000u + n, 0xc0de, 0x4a11, {0x80, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(n)}}; }
int index_of(REFGUID g)
{
    for (int n = 0; n < MAX_PADS; n++)
        if (IsEqualGUID(g, instance_guid(n))) return n;
    return -1;
}

struct standin_device final : fake_device {
    int index;
    explicit standin_device(int n) : index(n)
    {
        char path[64];
        snprintf(path, sizeof path, "\\\\?\\hid#vid_standin&pid_%04x#%d", n, n);
        this->path = path;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        if (--refs > 0) return refs;
        delete this;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override
    {
        entry list[MAX_PADS];
        if (index >= read_list(list) || !list[index].attached) return DIERR_UNPLUGGED;
        if (size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        DIJOYSTATE2 s{};
        for (int i = 0; i < 4; i++) s.rgdwPOV[i] = 0xFFFFFFFF;
        for (int b = 0; b < 32; b++)
            if (list[index].buttons >> b & 1) s.rgbButtons[b] = 0x80;
        memcpy(data, &s, sizeof s);
        return DI_OK;
    }
};

struct standin_dinput final : fake_dinput {
    ULONG STDMETHODCALLTYPE Release() override
    {
        if (--refs > 0) return refs;
        delete this;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN) override
    {
        entry list[MAX_PADS];
        int n = index_of(guid);
        if (n < 0 || n >= read_list(list) || !list[n].attached) return DIERR_DEVICENOTREG;
        *out = new standin_device(n);
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD cls, LPDIENUMDEVICESCALLBACKA cb, LPVOID ref, DWORD) override
    {
        if (cls != DI8DEVCLASS_GAMECTRL && cls != DI8DEVCLASS_ALL) return DI_OK;
        entry list[MAX_PADS];
        int count = read_list(list);
        for (int n = 0; n < count; n++) {
            if (!list[n].attached) continue;
            DIDEVICEINSTANCEA inst{};
            inst.dwSize = sizeof inst;
            inst.guidInstance = instance_guid(n);
            // Product GUIDs carry the product and vendor numbers in their first field.
            inst.guidProduct = GUID{(0x0100u + n) << 16 | list[n].vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
            inst.dwDevType = DI8DEVTYPE_GAMEPAD;
            snprintf(inst.tszProductName, sizeof inst.tszProductName, "%s", list[n].name);
            snprintf(inst.tszInstanceName, sizeof inst.tszInstanceName, "%s", list[n].name);
            if (cb(&inst, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID, LPVOID* out,
                                                                  LPUNKNOWN)
{
    if (!out) return E_POINTER;
    if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
    *out = static_cast<IDirectInput8A*>(new standin_dinput);
    return DI_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
