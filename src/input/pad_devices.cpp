// Controllers through XInput (slots 0..3) and DirectInput 8 (up to 16 other
// game controllers), read into the common pad_state on each poll of the
// Controls page. Everything runs on the GUI thread except pm_devices_changed.
#include "input/pad_devices_seams.h"
#include "input/padmap.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/handles.h"
#include "core/library.h"

namespace {

// One DirectInput controller. state is current only while ok is 1; a failed read leaves the old
// values in it.
struct di_pad {
    com_ptr<IDirectInputDevice8A> device;
    GUID guid{};
    char id[PM_ID_LEN]{};
    char name[PM_NAME_LEN]{};
    int layout = 0;
    int ok = 0;
    pad_state state{};
};

unsigned frame_no;

bool xi_tried;                 // the loader ran (once per process)
pm_xinput_fn xi_get;           // XInputGetState, or null
// The x_state of a slot is stale while its x_conn is 0, so readers test x_conn first.
int x_conn[4];
pad_state x_state[4];

pm_di_create_fn di_create;     // null: the system's DirectInput8Create
com_ptr<IDirectInput8A> di;
// A failed factory call is not repeated until restart clears this.
bool di_failed;
std::atomic<int> di_dirty{1};  // the list is built at the first poll
di_pad dpads[PM_MAX_DEVICES];
int ndpads;

HRESULT system_di_create(IDirectInput8A** out)
{
    return DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(out),
                              nullptr);
}

void load_xinput()
{
    // Set whatever the outcome, so a missing library is not searched for on every poll.
    xi_tried = true;
    xi_get = load_function<pm_xinput_fn>({"xinput1_4.dll", "xinput9_1_0.dll"}, "XInputGetState");
}

void release_all()
{
    for (int i = 0; i < ndpads; ++i) {
        dpads[i].device->Unacquire();
        dpads[i].device.reset();
    }
    ndpads = 0;
}

// EnumDevices calls this for each attached device. One that fails a step is passed over with
// DIENUM_CONTINUE, and a slot in dpads is taken only after the last check, so the list has no
// gaps.
BOOL CALLBACK add_device(LPCDIDEVICEINSTANCEA inst, LPVOID)
{
    if (ndpads >= PM_MAX_DEVICES) return DIENUM_STOP;
    com_ptr<IDirectInputDevice8A> dev;
    if (FAILED(di->CreateDevice(inst->guidInstance, dev.put(), nullptr)) || !dev) return DIENUM_CONTINUE;

    // XInput serves the controllers whose interface path carries "IG_".
    DIPROPGUIDANDPATH gp{};
    gp.diph.dwSize = sizeof gp;
    gp.diph.dwHeaderSize = sizeof gp.diph;
    gp.diph.dwHow = DIPH_DEVICE;
    if (SUCCEEDED(dev->GetProperty(DIPROP_GUIDANDPATH, &gp.diph))) {
        char path[MAX_PATH * 2];
        gp.wszPath[MAX_PATH - 1] = 0;
        WideCharToMultiByte(CP_ACP, 0, gp.wszPath, -1, path, sizeof path, nullptr, nullptr);
        path[sizeof path - 1] = 0;
        if (pm_path_is_xinput(path)) return DIENUM_CONTINUE;
    }
    // DirectInput wants the data format before the device is acquired, and it must match the
    // DIJOYSTATE2 that read_di fetches. The range comes before Acquire too, since it can't be
    // changed on an acquired device.
    if (FAILED(dev->SetDataFormat(&c_dfDIJoystick2))) return DIENUM_CONTINUE;
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwHow = DIPH_DEVICE;
    range.lMin = -32768;
    range.lMax = 32767;
    dev->SetProperty(DIPROP_RANGE, &range.diph);
    dev->Acquire();

    di_pad& d = dpads[ndpads++];
    // The slot may have served another device before a rebuild; its old state must not show
    // through.
    d = di_pad{};
    d.device = std::move(dev);
    d.guid = inst->guidInstance;
    d.ok = 1;
    // The low word of Data1 is the vendor id and the high word the product id: 0x09CC054C gives
    // 0x054C, the PlayStation layout.
    d.layout = pm_layout_for_vendor(inst->guidProduct.Data1 & 0xFFFF);
    char product[MAX_PATH];
    memcpy(product, inst->tszProductName, sizeof product);
    product[sizeof product - 1] = 0;
    snprintf(d.name, sizeof d.name, "%s", product[0] ? product : "Game controller");
    pm_di_id(d.id, sizeof d.id, inst->guidInstance.Data1, inst->guidInstance.Data2, inst->guidInstance.Data3,
             inst->guidInstance.Data4);
    return ndpads >= PM_MAX_DEVICES ? DIENUM_STOP : DIENUM_CONTINUE;
}

void rebuild_di()
{
    // The devices are released and listed anew, while the DirectInput object itself is kept for
    // the next rebuild.
    release_all();
    if (di_failed) return;
    if (!di) {
        HRESULT hr = (di_create ? di_create : system_di_create)(di.put());
        if (FAILED(hr) || !di) {
            di.reset();
            di_failed = true;
            return;
        }
    }
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, add_device, nullptr, DIEDFL_ATTACHEDONLY);
}

void read_di(di_pad& d)
{
    // Poll fails once access to the device has been lost; acquiring it again and retrying can
    // recover within the same poll.
    if (FAILED(d.device->Poll())) {
        d.device->Acquire();
        d.device->Poll();
    }
    DIJOYSTATE2 js;
    memset(&js, 0, sizeof js);
    HRESULT hr = d.device->GetDeviceState(sizeof js, &js);
    if (FAILED(hr)) {
        d.device->Acquire();
        hr = d.device->GetDeviceState(sizeof js, &js);
    }
    if (FAILED(hr)) {
        // Only the change from readable to unplugged asks for a new list; a device that keeps
        // failing would otherwise cause an enumeration on every poll.
        if (hr == static_cast<HRESULT>(DIERR_UNPLUGGED) && d.ok) di_dirty.exchange(1);
        d.ok = 0;
        return;
    }
    d.ok = 1;
    pm_joy j;
    j.x = js.lX;
    j.y = js.lY;
    j.z = js.lZ;
    j.rx = js.lRx;
    j.ry = js.lRy;
    j.rz = js.lRz;
    j.pov0 = js.rgdwPOV[0];
    memcpy(j.buttons, js.rgbButtons, sizeof j.buttons);
    pm_from_joy(&j, d.layout, &d.state);
}

void restart(pm_xinput_fn xinput, bool seamed_xinput, pm_di_create_fn create_di)
{
    release_all();
    di.reset();
    di_failed = false;
    di_create = create_di;
    di_dirty.exchange(1);
    frame_no = 0;
    // With a given function the loader counts as done, so a null xinput stays null and the system
    // library is not loaded.
    xi_tried = seamed_xinput;
    xi_get = xinput;
    memset(x_conn, 0, sizeof x_conn);
    memset(x_state, 0, sizeof x_state);
}

}  // namespace

void pm_devices_use(pm_xinput_fn xinput, pm_di_create_fn create_di)
{
    restart(xinput, true, create_di);
}

void pm_devices_use_system()
{
    restart(nullptr, false, nullptr);
}

unsigned pm_frame_no()
{
    return frame_no;
}

void pm_devices_changed()
{
    di_dirty.exchange(1);
}

void pm_poll()
{
    ++frame_no;
    // The flag is cleared before the rebuild, so a change reported while the list is being built
    // is picked up by the next poll.
    if (di_dirty.exchange(0)) rebuild_di();

    if (!xi_tried) load_xinput();
    if (xi_get) {
        // Poll 1 probes all four slots; afterwards a free slot 2, for example, is tried at polls
        // 30, 90 and 150, while connected slots are read every time.
        for (int i = 0; i < 4; ++i) {
            // A free slot is probed once per 60 polls, the four 15 polls apart.
            if (!x_conn[i] && frame_no >= 2 && frame_no % 60 != 15u * i) continue;
            XINPUT_STATE xs;
            memset(&xs, 0, sizeof xs);
            if (xi_get(i, &xs) != 0) {
                x_conn[i] = 0;
                continue;
            }
            x_conn[i] = 1;
            const XINPUT_GAMEPAD& g = xs.Gamepad;
            pm_from_xinput(g.wButtons, g.bLeftTrigger, g.bRightTrigger, g.sThumbLX, g.sThumbLY, g.sThumbRX,
                           g.sThumbRY, &x_state[i]);
        }
    }

    for (int i = 0; i < ndpads; ++i) read_di(dpads[i]);
}

// XInput slots come before DirectInput devices, and pm_assign gives automatic players the first
// free entry in this order. An index can shift when a device comes or goes, so pm_state looks
// devices up by id.
int pm_devices(pad_device* out, int capacity)
{
    int n = 0;
    for (int i = 0; i < 4 && n < capacity; ++i) {
        if (!x_conn[i]) continue;
        pad_device& d = out[n++];
        memset(&d, 0, sizeof d);
        snprintf(d.id, sizeof d.id, "xinput:%d", i);
        snprintf(d.name, sizeof d.name, "Xbox controller %d", i + 1);
        d.layout = PM_LAYOUT_XINPUT;
    }
    for (int i = 0; i < ndpads && n < capacity; ++i) {
        if (!dpads[i].ok) continue;
        pad_device& d = out[n++];
        memset(&d, 0, sizeof d);
        memcpy(d.id, dpads[i].id, sizeof d.id);
        memcpy(d.name, dpads[i].name, sizeof d.name);
        d.layout = dpads[i].layout;
    }
    return n;
}

// Hands out the reading of the last pm_poll without touching the device. When it returns 0, out is
// left as it was.
int pm_state(const char* id, pad_state* out)
{
    if (!id) return 0;
    if (strncmp(id, "xinput:", 7) == 0) {
        const char* s = id + 7;
        // One digit and nothing after it; "xinput:x" or "xinput:7" names no slot.
        if (s[0] >= '0' && s[0] <= '3' && s[1] == 0 && x_conn[s[0] - '0']) {
            *out = x_state[s[0] - '0'];
            return 1;
        }
        return 0;
    }
    for (int i = 0; i < ndpads; ++i)
        if (dpads[i].ok && strcmp(dpads[i].id, id) == 0) {
            *out = dpads[i].state;
            return 1;
        }
    return 0;
}
