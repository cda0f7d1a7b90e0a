// The controller on the couch, on the window (see pad_navigation.h).
#include "app/pad_navigation.h"

#include <windows.h>
#include <commctrl.h>

#include "app/game_launch.h"
#include "app/window.h"
#include "input/pad_nav.h"
#include "input/padmap.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

pad_nav nav_state;
int connected;  // controllers at the last read
bool resting;   // not read for a while: what is held then moves nothing

// Whether a game controller is plugged in, from the system's list of input
// devices (no controller interface is loaded for it). A still window reads
// the pads only then: under Wine, XInput once loaded keeps a thread of its
// own waking, which is all a still window would cost beyond a bare one.
int plugged = -1;  // -1: not looked yet
bool controller_plugged()
{
    if (plugged >= 0) return plugged != 0;
    plugged = 0;
    UINT n = 0;
    if (GetRawInputDeviceList(nullptr, &n, sizeof(RAWINPUTDEVICELIST)) != 0 || n == 0) return false;
    RAWINPUTDEVICELIST list[64];
    if (n > 64) n = 64;
    UINT got = GetRawInputDeviceList(list, &n, sizeof(RAWINPUTDEVICELIST));
    for (UINT i = 0; i < got && got != static_cast<UINT>(-1); i++) {
        if (list[i].dwType != RIM_TYPEHID) continue;
        RID_DEVICE_INFO info{};
        info.cbSize = sizeof info;
        UINT size = sizeof info;
        if (GetRawInputDeviceInfoA(list[i].hDevice, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1)) continue;
        // Generic desktop: joystick, game pad, multi-axis controller.
        USHORT usage = info.hid.usUsage;
        if (info.hid.usUsagePage == 1 && (usage == 4 || usage == 5 || usage == 8)) plugged = 1;
    }
    return plugged != 0;
}

bool in_sidebar(HWND c)
{
    RECT r;
    if (!c || !GetWindowRect(c, &r)) return false;
    POINT p{r.left, r.top};
    ScreenToClient(wnd, &p);
    return p.x < th_sb;
}

bool is_class(HWND c, const char* cls)
{
    char name[32] = "";
    return c && GetClassNameA(c, name, sizeof name) && lstrcmpiA(name, cls) == 0;
}

// The control with the focus, or the combo box whose part has it.
HWND focused()
{
    HWND f = GetFocus();
    if (f && GetParent(f) != wnd && GetParent(f) && GetParent(GetParent(f)) == wnd) f = GetParent(f);
    return f && GetParent(f) == wnd ? f : nullptr;
}

void focus(HWND c)
{
    if (!c) return;
    SetFocus(c);
    // The ring shows where the focus is, as after a key.
    SendMessageA(wnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

HWND page_button() { return nav[cur_page == PAGE_AUDIO ? PAGE_SETTINGS : cur_page]; }

// The next tab stop on the same side (sidebar or page), in Tab order.
HWND next_on_side(HWND from, bool previous)
{
    bool side = in_sidebar(from);
    HWND c = from;
    for (int i = 0; i < 64; i++) {
        c = GetNextDlgTabItem(wnd, c, previous);
        if (!c || c == from) return from;
        if (in_sidebar(c) == side) return c;
    }
    return from;
}

HWND first_on_page()
{
    HWND start = page_button();
    HWND c = start;
    for (int i = 0; i < 64; i++) {
        c = GetNextDlgTabItem(wnd, c, FALSE);
        if (!c || c == start) return nullptr;
        if (!in_sidebar(c)) return c;
    }
    return nullptr;
}

void switch_page(int step)
{
    int at = cur_page == PAGE_AUDIO ? PAGE_SETTINGS : cur_page;
    int to = (at + step + 5) % 5;
    SendMessageA(wnd, WM_COMMAND, MAKEWPARAM(100 + to, BN_CLICKED), reinterpret_cast<LPARAM>(nav[to]));
    focus(nav[to]);
}

void press(HWND c)
{
    if (!c || !IsWindowEnabled(c)) return;
    if (is_class(c, WC_COMBOBOXA)) {
        if (SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) {
            // Picks the highlighted item, as Enter does.
            SendMessageA(c, WM_KEYDOWN, VK_RETURN, 0);
        } else {
            SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
        }
        return;
    }
    if (is_class(c, WC_BUTTONA))
        SendMessageA(wnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), reinterpret_cast<LPARAM>(c));
}

void act(pad_move m)
{
    HWND f = focused();
    bool dropped = f && is_class(f, WC_COMBOBOXA) && SendMessageA(f, CB_GETDROPPEDSTATE, 0, 0);
    switch (m) {
    case pad_move::none: return;
    case pad_move::up:
    case pad_move::down:
        if (dropped) {
            SendMessageA(f, WM_KEYDOWN, m == pad_move::up ? VK_UP : VK_DOWN, 0);
            return;
        }
        focus(f ? next_on_side(f, m == pad_move::up) : page_button());
        return;
    case pad_move::left:
        if (!dropped) focus(page_button());
        return;
    case pad_move::right:
        if (!dropped && (!f || in_sidebar(f))) focus(first_on_page());
        return;
    case pad_move::press:
        if (f) press(f);
        else focus(page_button());
        return;
    case pad_move::back:
        if (dropped) SendMessageA(f, CB_SHOWDROPDOWN, FALSE, 0);
        else focus(page_button());
        return;
    case pad_move::previous_page:
    case pad_move::next_page:
        if (dropped) SendMessageA(f, CB_SHOWDROPDOWN, FALSE, 0);
        switch_page(m == pad_move::next_page ? 1 : -1);
        return;
    }
}

} // namespace

void pad_navigation_tick(bool polled)
{
    bool off = game_running.load() != 0 || (hooks.binding && hooks.binding()) ||
               (hooks.identifying && hooks.identifying()) || GetForegroundWindow() != wnd;
    if (off || (th_still && !polled && !controller_plugged())) {
        resting = true;
        return;
    }
    if (!polled) pm_poll();
    pad_device devs[PM_MAX_DEVICES];
    pad_state states[PM_MAX_DEVICES];
    int n = pm_devices(devs, PM_MAX_DEVICES), k = 0;
    for (int i = 0; i < n; i++)
        if (pm_state(devs[i].id, &states[k])) devs[k++] = devs[i];
    connected = k;
    if (resting) {
        pad_nav_reset(nav_state);
        resting = false;
    }
    pad_move m = pad_nav_step(nav_state, devs, states, k, GetTickCount());
    if (m == pad_move::none) return;
    th_widgets_changed();  // the focus and the page change during a tick
    act(m);
}

void pad_navigation_devices_changed() { plugged = -1; }

int pad_navigation_wanted() { return connected > 0 && GetForegroundWindow() == wnd ? 1 : 0; }
