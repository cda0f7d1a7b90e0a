#include "ui/controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/handles.h"
#include "ui/accessible.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

int dpi = 96;
HFONT f_ui, f_small, f_mono, f_title, f_brand, f_big, f_btn, f_icon;
int ui_h;
void (*ctl_added)(HWND w);
bool ctl_hidden;
WNDPROC slider_proc;
WNDPROC slider_orig;

namespace {

constexpr int MAX_COMBOS = 16;
constexpr int TEXT_MAX = 128;  // longer item texts are shown empty, never cut

WNDPROC combo_orig;
WNDPROC button_orig;
bool icon_font = true;  // the icon font is installed (Windows 10 and later have it)
HWND th_combo[MAX_COMBOS];
int nth_combo;

COLORREF gdi(u32 c) { return RGB(c >> 16 & 255, c >> 8 & 255, c & 255); }

// The text of a combo box item, or "" when there is none or it is too long.
void item_text(HWND combo, int item, char (&out)[TEXT_MAX])
{
    memset(out, 0, sizeof out);
    if (item < 0) return;
    LRESULT n = SendMessageA(combo, CB_GETLBTEXTLEN, item, 0);
    if (n >= 0 && n < TEXT_MAX) SendMessageA(combo, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(out));
}

LRESULT CALLBACK combo_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SETCURSOR:
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        combo_paint(w, dc);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (IsWindowEnabled(w)) {
            if (GetFocus() != w) SetFocus(w);
            BOOL dropped = static_cast<BOOL>(SendMessageA(w, CB_GETDROPPEDSTATE, 0, 0));
            SendMessageA(w, CB_SHOWDROPDOWN, !dropped, 0);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case CB_SETCURSEL:
    case WM_KEYDOWN: {
        LRESULT r = CallWindowProcA(combo_orig, w, msg, wp, lp);
        InvalidateRect(w, nullptr, FALSE);
        th_widgets_changed();  // the faces drawn at each frame read the box again
        return r;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_DELETESTRING:
    case CB_RESETCONTENT:
    case CB_SELECTSTRING:
    case CB_SETITEMDATA:
        th_widgets_changed();
        break;
    }
    return CallWindowProcA(combo_orig, w, msg, wp, lp);
}

// Hover is the renderer's business: it tests the pointer after every message,
// and at every frame while a control is lit. The
// button's own hot tracking asks to be told when the pointer leaves, which
// under Wine polls the pointer every 10 ms for as long as it rests on the
// button. So a button sees mouse moves only while it holds the capture (held
// down, the pointer dragged off it and back).
LRESULT CALLBACK button_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_MOUSEMOVE && GetCapture() != w) return 0;
    return CallWindowProcA(button_orig, w, msg, wp, lp);
}

int CALLBACK font_found(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool font_installed(const char* face)
{
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &lf, font_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

} // namespace

int scaled(int px) { return MulDiv(px, dpi, 96); }

HFONT mkfont(const char* face, int height, int weight, int quality)
{
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(height, dpi, 96);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = static_cast<BYTE>(quality);
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return CreateFontIndirectA(&lf);
}

void make_fonts()
{
    bool brand = th_load_font() != 0;
    const char* face = brand ? "Lilita One" : "Segoe UI";
    int weight = brand ? 400 : 700;
    f_ui = mkfont("Segoe UI", 15, 400, CLEARTYPE_QUALITY);
    f_small = mkfont("Segoe UI", 13, 400, CLEARTYPE_QUALITY);
    f_mono = mkfont("Consolas", 12, 400, CLEARTYPE_QUALITY);
    f_title = mkfont(face, 40, weight, ANTIALIASED_QUALITY);
    f_brand = mkfont(face, 20, weight, CLEARTYPE_QUALITY);
    f_big = mkfont(face, 28, weight, CLEARTYPE_QUALITY);
    f_btn = mkfont(face, 18, weight, CLEARTYPE_QUALITY);
    f_icon = mkfont("Segoe MDL2 Assets", 17, 400, CLEARTYPE_QUALITY);
    // Without the icon font its glyphs would show as empty boxes: buttons go
    // without icons and the drop-down chevron is drawn from the text font.
    icon_font = font_installed("Segoe MDL2 Assets");

    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, f_ui);
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    ui_h = tm.tmHeight + scaled(2);

    // The renderer writes with the same fonts.
    th_font_ui = f_ui;
    th_font_small = f_small;
    th_font_icon = f_icon;
    th_font_title = f_title;
    th_tick_combos_fn = th_tick_combos;
}

HWND ctl(const char* cls, const char* text, DWORD style, DWORD ex, int id, int x, int y, int w, int h, HFONT font)
{
    HWND c = CreateWindowExA(ex, cls, text, style | WS_CHILD | (ctl_hidden ? 0 : WS_VISIBLE), x, y, w, h, wnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (!c) return nullptr;
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (ctl_added) ctl_added(c);
    return c;
}

HWND w_button(const char* text, int kind, int id, int x, int y, int w, int h, HFONT font, wchar_t icon)
{
    HWND b = ctl("BUTTON", text, BS_OWNERDRAW | WS_TABSTOP, 0, id, x, y, w, h, font);
    if (b) {
        auto prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(button_proc)));
        if (!button_orig) button_orig = prev;
    }
    if (th_widget* r = th_add(b, kind, x, y, w, h)) {
        r->font = font;
        r->icon = icon_font ? static_cast<u16>(icon) : 0;
    }
    return b;
}

HWND w_label(const char* text, int kind, int id, int x, int y, int w, int h, HFONT font)
{
    HWND l = ctl("STATIC", text, SS_OWNERDRAW, 0, id, x, y, w, h, font);
    if (th_widget* r = th_add(l, kind, x, y, w, h)) r->font = font;
    return l;
}

HWND w_edit(DWORD extra, int id, int x, int y, int w, int h)
{
    HWND e = ctl("EDIT", "", extra | ES_AUTOHSCROLL | WS_TABSTOP, 0, id, x + scaled(12), y + (h - ui_h) / 2,
                 w - scaled(24), ui_h, f_ui);
    th_add(e, TH_FIELD, x, y, w, h);
    return e;
}

HWND w_combo(int id, int x, int y, int w, int h)
{
    HWND c = ctl("COMBOBOX", "", 0x210213, 0, id, x, y, w, h, f_ui);
    if (!c) return nullptr;
    th_dark(c, L"DarkMode_CFD");
    SendMessageA(c, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), combo_item_height(-1));
    SendMessageA(c, CB_SETITEMHEIGHT, 0, combo_item_height(0));
    auto prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(combo_proc)));
    if (!combo_orig) combo_orig = prev;
    RECT r;
    GetWindowRect(c, &r);
    th_add(c, TH_FIELD, x, y, w, r.bottom - r.top);
    if (nth_combo < MAX_COMBOS) th_combo[nth_combo++] = c;
    return c;
}

int combo_item_height(int item) { return item < 0 ? scaled(32) - 6 : scaled(30); }

HWND w_list(int id, int x, int y, int w, int h, int ncols, const char* const* titles, const int* percent)
{
    const int hh = scaled(30);
    HWND l = ctl(WC_LISTVIEWA, "", 0x1C00D, 0, id, x + scaled(6), y + hh + scaled(3), w - scaled(12),
                 h - hh - scaled(9), f_ui);
    if (!l) return nullptr;
    SendMessageA(l, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    th_list_colors(l);
    // A small image list one pixel wide sets the row height.
    ListView_SetImageList(l, ImageList_Create(1, scaled(28), ILC_COLOR32, 1, 0), LVSIL_SMALL);

    int usable = (w - scaled(12)) - GetSystemMetrics(SM_CXVSCROLL) - scaled(2);
    int cx = x + scaled(6);
    for (int i = 0; i < ncols; i++) {
        int wi = usable * percent[i] / 100;
        LVCOLUMNA col{};
        col.mask = LVCF_WIDTH | LVCF_TEXT;
        col.cx = wi;
        col.pszText = const_cast<char*>(titles[i]);
        SendMessageA(l, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&col));
        w_label(titles[i], TH_HEADER, 0, cx + scaled(i == 0 ? 8 : 6), y + scaled(2), wi - scaled(8), hh - scaled(2),
                f_small);
        cx += wi;
    }
    if (th_widget* frame = th_add(l, TH_FIELD, x, y, w, h)) frame->on = hh;
    return l;
}

HWND w_slider(int id, int x, int y, int w, int h)
{
    HWND s = ctl("BUTTON", "", BS_OWNERDRAW | WS_TABSTOP, 0, id, x, y, w, h, f_ui);
    if (th_widget* r = th_add(s, TH_SLIDER, x, y, w, h)) r->progress = 0;
    if (s && slider_proc)
        slider_orig = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(s, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(slider_proc)));
    return s;
}

namespace {

// A scratch DIB the combo faces are composed in, grown as needed and kept.
// Text drawn straight into a window DC goes through the display driver, and
// under Wine every font selected there rereads the X resource files: a face
// composed here reaches the screen in one copy instead.
HDC face_dc(int width, int height)
{
    static HDC dc = CreateCompatibleDC(nullptr);
    static gdi_handle<HBITMAP> dib;
    static int have_w, have_h;
    if (!dc) return nullptr;
    if (width > have_w || height > have_h) {
        int w = std::max(width, have_w), h = std::max(height, have_h);
        void* bits = nullptr;
        HBITMAP grown = th_dib(dc, w, h, &bits);
        if (!grown) return nullptr;
        SelectObject(dc, grown);  // the smaller one is no longer selected
        dib.reset(grown);
        have_w = w;
        have_h = h;
    }
    return dc;
}

} // namespace

namespace {

// What a closed box's face shows, as read from its window.
struct face_facts {
    HWND w = nullptr;
    int width = 0, height = 0;  // of its client area
    POINT at{0, 0};             // its client area's origin in the main window
    bool enabled = true;
    char text[TEXT_MAX] = "";   // the selected item's
};

face_facts read_face(HWND w)
{
    face_facts f;
    f.w = w;
    RECT cr;
    GetClientRect(w, &cr);
    f.width = cr.right, f.height = cr.bottom;
    MapWindowPoints(w, wnd, &f.at, 1);
    f.enabled = IsWindowEnabled(w) != 0;
    item_text(w, static_cast<int>(SendMessageA(w, CB_GETCURSEL, 0, 0)), f.text);
    return f;
}

// A closed box's face drawn into dc with its top at y: the frame behind it
// (or the field colour without a frame) and the selected item's text, then
// the drop-down chevron. Two steps, so that a tick drawing every box's face
// switches fonts twice, not twice per box: under Wine each font selected into
// a DC above the display driver rereads the X resource files.
void face_text(const face_facts& f, HDC dc, int y)
{
    RECT box{0, y, f.width, y + f.height};
    if (fr && fr_dc) BitBlt(dc, 0, y, f.width, f.height, fr_dc, f.at.x, f.at.y, SRCCOPY);
    else FillRect(dc, &box, th_field_br);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, gdi(th_contrast ? (f.enabled ? th_contrast->text : th_contrast->gray)
                                     : f.enabled ? 0xE8E1FA : 0x8278A0));
    RECT tr{scaled(12), y, f.width - scaled(34), y + f.height};
    DrawTextA(dc, f.text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void face_chevron(const face_facts& f, HDC dc, int y)
{
    SetTextColor(dc, gdi(th_contrast ? (f.enabled ? th_contrast->text : th_contrast->gray)
                                     : f.enabled ? 0xC8BAF5 : 0x6E638C));
    RECT chevron{f.width - scaled(34), y, f.width - scaled(8), y + f.height};
    DrawTextW(dc, icon_font ? L"\xE70D" : L"\x25BE", 1, &chevron, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

HFONT chevron_font() { return icon_font ? f_icon : f_ui; }

} // namespace

void combo_paint(HWND w, HDC screen)
{
    face_facts f = read_face(w);
    HDC face = face_dc(f.width, f.height);
    HDC dc = face ? face : screen;
    HGDIOBJ old = SelectObject(dc, f_ui);
    face_text(f, dc, 0);
    SelectObject(dc, chevron_font());
    face_chevron(f, dc, 0);
    if (face) BitBlt(screen, 0, 0, f.width, f.height, face, 0, 0, SRCCOPY);
    else SelectObject(dc, old);  // the scratch DC keeps its fonts: it is ours alone
}

int combo_drawitem(const DRAWITEMSTRUCT* d)
{
    if (d->CtlType != ODT_COMBOBOX) return 0;
    if (d->itemState & ODS_COMBOBOXEDIT) {
        combo_paint(d->hwndItem, d->hDC);
        return 1;
    }
    if (static_cast<int>(d->itemID) == -1) return 1;
    bool selected = d->itemState & ODS_SELECTED;
    const th_contrast_colours* p = th_contrast;
    u32 body = p ? (selected ? p->highlight : p->window) : selected ? 0x5C38A8 : 0x181034;
    u32 ink = p ? (selected ? p->highlight_text : p->text) : selected ? 0xFFFFFF : 0xE8E1FA;
    gdi_handle<HBRUSH> fill(CreateSolidBrush(gdi(body)));
    FillRect(d->hDC, &d->rcItem, fill.get());
    char text[TEXT_MAX];
    item_text(d->hwndItem, static_cast<int>(d->itemID), text);
    SetBkMode(d->hDC, TRANSPARENT);
    SetTextColor(d->hDC, gdi(ink));
    HGDIOBJ old = SelectObject(d->hDC, f_ui);
    RECT r = d->rcItem;
    r.left += scaled(12);
    r.right -= scaled(8);
    DrawTextA(d->hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(d->hDC, old);
    return 1;
}

void th_tick_combos(HDC window_dc)
{
    // Painted at once rather than by a paint message each: the faces are
    // composed one under the other in the scratch DIB, then copied to their
    // places through the main window's DC of the tick (a DC of each box's own
    // would cost a round of the display driver's set-up every frame). What
    // each box shows is read again only after a change (th_changes); the
    // frame behind the faces moves at every tick.
    static face_facts shown[MAX_COMBOS];
    static int n, width, height;
    static unsigned read_at;
    if (read_at != th_changes()) {
        read_at = th_changes();
        n = width = height = 0;
        for (int i = 0; i < nth_combo; i++) {
            if (!IsWindowVisible(th_combo[i])) continue;
            shown[n] = read_face(th_combo[i]);
            width = std::max(width, shown[n].width);
            height += shown[n++].height;
        }
    }
    if (n == 0) return;
    HDC face = face_dc(width, height);
    if (!face) {
        for (int i = 0; i < n; i++)
            if (HDC dc = GetDC(shown[i].w)) {
                combo_paint(shown[i].w, dc);
                ReleaseDC(shown[i].w, dc);
            }
        return;
    }
    SelectObject(face, f_ui);
    for (int i = 0, top = 0; i < n; top += shown[i++].height) face_text(shown[i], face, top);
    SelectObject(face, chevron_font());
    for (int i = 0, top = 0; i < n; top += shown[i++].height) face_chevron(shown[i], face, top);
    for (int i = 0, top = 0; i < n; top += shown[i++].height)
        BitBlt(window_dc, shown[i].at.x, shown[i].at.y, shown[i].width, shown[i].height, face, 0, top, SRCCOPY);
}

void (*status_shown)(const char* text, int error);

void set_status(HWND label, const char* text, int error)
{
    // A null window would invalidate every window of the desktop.
    if (!label) return;
    if (status_shown) status_shown(text, error);
    SetWindowLongPtrA(label, GWLP_USERDATA, error ? 1 : 0);
    SetWindowTextA(label, text);
    InvalidateRect(label, nullptr, TRUE);
    th_acc_name_changed(label);  // a screen reader says the new text
}
