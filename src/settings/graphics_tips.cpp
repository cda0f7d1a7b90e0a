// The graphics tab's tooltips: thirteen hover areas (the ten rows and the
// three switches), a 450 ms wait over one area, and a small window of our own
// that never takes the pointer or the focus.
#include "app/graphics_options.h"
#include "app/window.h"
#include "settings/settings_page.h"
#include "settings/tip_place.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

constexpr int AREAS = 13;
// The index is the area number used throughout: the rows of the tab come first, then the switches
// in the order of SWITCH_IDS. gtip_rc follows the same order, so a text, its rectangle and its
// control must move together.
constexpr const char* gtip_text[AREAS] = {
    "Hardware uses your graphics card and unlocks every option on this page. Software draws exactly like the PS2, at "
    "its native size; use it only if the GPU renderer gives you trouble.",
    "How many times sharper than on a PS2 the game is drawn, by your graphics card. 2.5x matches a 1080p screen, 3.2x "
    "a 1440p screen and 4.8x a 4K screen. Higher than your screen is smoother still (supersampling); each step up "
    "needs a stronger card.",
    "Smooths jagged edges. FXAA costs almost nothing but softens the picture a little. SMAA is sharper and still "
    "cheap. MSAA smooths the shapes themselves while they are drawn, and costs the most.",
    "How see-through effects like shadows and haze are mixed. Like the PS2 is close and fast. Exact copies the PS2's "
    "maths but is slower, and is not used with MSAA. Plain skips the PS2's rounding.",
    "How textures are smoothed. As the PS2 does follows what the game asks for; Nearest keeps them sharp and blocky; "
    "Bilinear smooths them.",
    "How the finished picture is stretched to fit your screen: Smooth is soft, Sharp bilinear keeps edges crisp, "
    "Nearest is pixelated.",
    "Makes the finished picture crisper. Higher is sharper but can look grainy.",
    "Colour, brightness and contrast of the picture. As the PS2 does leaves it untouched.",
    "Dark lines across the picture, like an old CRT TV.",
    "Widescreen shows offline battles 16:9, with more to see at the sides (menus stay 4:3, and online is always "
    "16:9). The 4:3 choices keep the PS2's picture: with bars at the sides, or stretched to fill the screen.",
    "Off: borderless full screen. On: a 1920 x 1080 window with a title bar.",
    "Waits for your screen's refresh before showing each picture, which stops tearing. Can add a little input delay.",
    "Shows the frame rate in a corner of the game.",
};
constexpr int SWITCH_IDS[3] = {901, 640, 641};

// The rows' grid at 96 dpi: the content area's left and top, a column's
// width, the gap between columns and the row pitch.
constexpr int L = 308, T = 136, COLUMN = 300, GAP = 24, PITCH = 44, BELOW_ROW = 8;
constexpr unsigned long long WAIT_MS = 450;

// In client coordinates of the main window, already scaled; filled by gtip_setup and compared with
// the pointer by area_under_pointer.
RECT gtip_rc[AREAS];
HWND gtip_lists[GFX_ROWS];  // found once: under Wine each GetDlgItem walks the children in the server
// The hover state: the area under the pointer or -1, the tick count when the pointer came onto it,
// and whether its tip is on screen. gtip_tick moves these together, and gtip_cur can be set while
// gtip_shown is still false during the wait.
int gtip_cur = -1;
unsigned long long gtip_t;
bool gtip_shown;
HWND gtip_wnd;

// Paints the tip from what show_tip left on the window: the text is the window's title, and the
// border region is in its user data.
LRESULT CALLBACK gtip_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_NCHITTEST:
        return HTTRANSPARENT;  // the main window keeps the pointer
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT r;
        GetClientRect(w, &r);
        HBRUSH back = CreateSolidBrush(RGB(34, 22, 70)), border = CreateSolidBrush(RGB(150, 120, 230)),
               accent = CreateSolidBrush(RGB(255, 150, 50));
        FillRect(dc, &r, back);
        // The user data is null until the first show_tip, and then no border is drawn.
        if (HRGN edge = reinterpret_cast<HRGN>(GetWindowLongPtrA(w, GWLP_USERDATA))) FrameRgn(dc, edge, border, 1, 1);
        RECT bar{scaled(1), scaled(8), scaled(4), r.bottom - scaled(8)};
        FillRect(dc, &bar, accent);
        char text[512] = "";
        GetWindowTextA(w, text, sizeof text);
        HGDIOBJ old = SelectObject(dc, f_small);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(226, 218, 248));
        RECT box{scaled(14), scaled(9), r.right - scaled(12), r.bottom - scaled(8)};
        DrawTextA(dc, text, -1, &box, DT_WORDBREAK | DT_NOPREFIX);
        // The font goes back out of the DC before EndPaint, since f_small is shared and is not
        // deleted here.
        SelectObject(dc, old);
        DeleteObject(back);
        DeleteObject(border);
        DeleteObject(accent);
        EndPaint(w, &ps);
        return 0;
    }
    }
    return DefWindowProcA(w, msg, wp, lp);
}

// Creates the window on first use and keeps it hidden or shown from then on. The 10 x 10 size is
// provisional, as show_tip sets the real one. After a failure gtip_wnd stays null and the next
// call tries again.
HWND tip_window()
{
    if (gtip_wnd) return gtip_wnd;
    WNDCLASSA wc{};
    wc.lpfnWndProc = gtip_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "CorvaneTip";
    RegisterClassA(&wc);
    gtip_wnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "CorvaneTip", "", WS_POPUP, 0, 0,
                               10, 10, wnd, nullptr, wc.hInstance, nullptr);
    return gtip_wnd;
}

void hide_tip()
{
    if (gtip_shown && gtip_wnd) ShowWindow(gtip_wnd, SW_HIDE);
    gtip_shown = false;
}

// Measures the text, places the box beside area k, then gives the window its text, shape and
// position before showing it. Without a window it returns with gtip_shown still false, so the next
// tick over the area tries again.
void show_tip(int k)
{
    HWND tip = tip_window();
    if (!tip) return;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f_small);
    RECT measured{0, 0, tip_text_width(dpi), 0};
    // DT_CALCRECT draws nothing and only sets the rectangle to the wrapped text's size. It must
    // use the same font and wrapping flags as the painting, or the box would not fit the text.
    DrawTextA(dc, gtip_text[k], -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    RECT client;
    GetClientRect(wnd, &client);
    const RECT& a = gtip_rc[k];
    tip_box at = tip_place({a.left, a.top, a.right, a.bottom}, measured.bottom - measured.top, client.right,
                           client.bottom, dpi);
    POINT corner{at.left, at.top};
    // tip_place works in the main window's client area, while a popup is positioned in screen
    // coordinates.
    ClientToScreen(wnd, &corner);
    int w = at.right - at.left, h = at.bottom - at.top;

    SetWindowTextA(tip, gtip_text[k]);
    // The window owns the shape region; a copy in the user data draws the border.
    SetWindowRgn(tip, CreateRoundRectRgn(0, 0, w + 1, h + 1, scaled(12), scaled(12)), FALSE);
    // The region functions leave out the right and bottom edge, hence w + 1 and h + 1.
    HRGN edge = CreateRoundRectRgn(0, 0, w + 1, h + 1, scaled(12), scaled(12));
    // The call returns the former user data, so the border region of the previous tip is freed
    // here; the one given to SetWindowRgn belongs to the system and must not be.
    if (HRGN before = reinterpret_cast<HRGN>(SetWindowLongPtrA(tip, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(edge))))
        DeleteObject(before);
    SetWindowPos(tip, HWND_TOPMOST, corner.x, corner.y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Two tips can have the same size, and then moving the window alone would not redraw the new
    // text.
    InvalidateRect(tip, nullptr, TRUE);
    gtip_shown = true;
}

bool list_dropped()
{
    for (HWND list : gtip_lists)
        if (SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0)) return true;
    return false;
}

bool may_show()
{
    // The high bit of the key state means the button is down now. Any failing condition makes
    // gtip_tick treat the pointer as being on no area, which also hides a tip already shown.
    return cur_page == PAGE_SETTINGS && GetForegroundWindow() == wnd && !IsIconic(wnd) &&
           !(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && !list_dropped();
}

int area_under_pointer()
{
    POINT p;
    if (!GetCursorPos(&p) || !ScreenToClient(wnd, &p)) return -1;
    for (int k = 0; k < AREAS; k++)
        if (PtInRect(&gtip_rc[k], p)) return k;
    return -1;
}

} // namespace

// Needs the main window and its controls to exist. The rectangles hold for the scale in force
// during the call, so a change of scale or layout needs another call.
void gtip_setup()
{
    for (int r = 0; r < GFX_ROWS; r++) {
        // Five rows to a column. Row 7 is the third of the right column: x = 308 + 324 = 632 and y
        // = 136 + 2 * 44 = 224, so at 96 dpi it spans 632..932 by 224..260.
        int x = L + (r < 5 ? 0 : COLUMN + GAP), y = T + r % 5 * PITCH;
        gtip_rc[r] = {scaled(x), scaled(y), scaled(x + COLUMN), scaled(y + PITCH - BELOW_ROW)};
        gtip_lists[r] = GetDlgItem(wnd, 600 + r);
    }
    for (int i = 0; i < 3; i++) {
        RECT& r = gtip_rc[GFX_ROWS + i];
        HWND box = GetDlgItem(wnd, SWITCH_IDS[i]);
        if (!box || !GetWindowRect(box, &r)) {
            // An empty rectangle contains no point, so a missing switch simply never shows a tip.
            r = {};
            continue;
        }
        // GetWindowRect answers in screen coordinates; passing the rectangle as two points
        // converts both corners.
        MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
    }
}

// Nonzero from the moment the pointer is on an area, thus during the wait as well as while the tip
// is shown.
int gtip_pending() { return gtip_cur >= 0 ? 1 : 0; }

void gtip_tick()
{
    // The pointer, the focus, the mouse button and the lists change only with
    // messages; between them the tick looks again only while the pointer is on
    // an area (a tip waits to show, or is shown: over the tip, which lets the
    // pointer through, a move brings the window no message).
    static unsigned seen;
    if (th_changes() == seen && gtip_cur < 0) return;
    seen = th_changes();
    // A forbidden moment and a pointer outside the areas both give -1 and take the same path to
    // hiding.
    int k = may_show() ? area_under_pointer() : -1;
    unsigned long long now = GetTickCount64();
    if (k >= 0) {
        // Going straight from one area to another hides the old tip and starts the wait afresh.
        // Entered at tick 1000, an area shows its tip on the first call at 1450 or later.
        if (k != gtip_cur) {
            hide_tip();
            gtip_cur = k;
            gtip_t = now;
        }
        if (!gtip_shown && now - gtip_t >= WAIT_MS) show_tip(k);
        return;
    }
    if (gtip_cur == -1) return;
    hide_tip();
    // Back at -1, the check at the top can skip the work again until something changes.
    gtip_cur = -1;
    gtip_t = now;
}
