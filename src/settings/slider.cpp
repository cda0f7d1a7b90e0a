// The themed slider: its position lives in the widget's progress (ten times
// the position), its label and stored value follow it, and the pointer and the
// keys move it. The Controls page's aim slider is the one that snaps.
#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "app/window.h"
#include "core/folders.h"
#include "settings/settings_page.h"
#include "settings/slider_steps.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

constexpr int AIM_ID = 504, AIM_TEXT_ID = 505, VOLUME_TEXT_ID = 653;
constexpr int MARGIN = 9;  // the knob's radius: the track's ends

bool is_aim(HWND s) { return GetDlgCtrlID(s) == AIM_ID && GetParent(s) == wnd; }

int key_step(WPARAM vk, int* step)
{
    slider_key key;
    switch (vk) {
    case VK_PRIOR: key = SLIDER_PAGE_UP; break;
    case VK_NEXT: key = SLIDER_PAGE_DOWN; break;
    case VK_END: key = SLIDER_END; break;
    case VK_HOME: key = SLIDER_HOME; break;
    case VK_LEFT: key = SLIDER_LEFT; break;
    case VK_UP: key = SLIDER_UP; break;
    case VK_RIGHT: key = SLIDER_RIGHT; break;
    case VK_DOWN: key = SLIDER_DOWN; break;
    default: return 0;
    }
    *step = slider_key_step(key);
    return 1;
}

} // namespace

int slider_pos(HWND s)
{
    th_widget* r = th_find(s);
    return r ? slider_position_of_progress(r->progress) : 100;
}

void slider_set(HWND s, int pos, int save)
{
    pos = std::clamp(pos, 0, 100);
    th_progress(s, pos * 10);
    char text[16];
    if (is_aim(s)) {
        aim_view aim = aim_of_position(pos);
        snprintf(text, sizeof text, "%d.%dx", aim.whole, aim.tenth);
        SetWindowTextA(GetDlgItem(wnd, AIM_TEXT_ID), text);
        if (save && hooks.controls_set_aim_speed) hooks.controls_set_aim_speed(aim.speed);
    } else {
        snprintf(text, sizeof text, "%d%%", pos);
        SetWindowTextA(GetDlgItem(wnd, VOLUME_TEXT_ID), text);
        if (save) {
            snprintf(text, sizeof text, "%d", pos);
            ini_set("audio", "volume", text);
        }
    }
    th_tick();
}

void slider_from_x(HWND s, int x)
{
    RECT r;
    GetClientRect(s, &r);
    int pos = slider_position_at(x, r.right, scaled(MARGIN), is_aim(s));
    if (pos != slider_pos(s)) slider_set(s, pos, 1);
}

LRESULT CALLBACK slider_wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SETCURSOR:
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;  // the dialog keyboard handling passes the arrows on
    case WM_KEYDOWN: {
        int step;
        if (!key_step(wp, &step)) break;
        int now = slider_pos(w), next = slider_stepped(now, step);
        if (next != now) slider_set(w, next, 1);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(w);
        SetCapture(w);
        slider_from_x(w, GET_X_LPARAM(lp));  // signed: left of the control is negative
        return 0;
    case WM_MOUSEMOVE:
        // Not passed on: the button's own hot tracking would poll the pointer
        // every 10 ms under Wine while it rests here (the look's hover comes
        // from the renderer).
        if (GetCapture() == w) slider_from_x(w, GET_X_LPARAM(lp));
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == w) ReleaseCapture();
        return 0;
    }
    return CallWindowProcA(slider_orig, w, msg, wp, lp);
}
