// The widget registry and the per-frame reading of each control's state.
#include "ui/widget_registry.h"

#include <algorithm>
#include <cstring>

#include "core/handles.h"
#include "ui/accessible.h"

th_widget thw[TH_MAX_WIDGETS];
int nthw;
int (*th_build_running)();
void (*th_tick_combos_fn)(HDC window_dc);
bool th_finding_pointer;

namespace {

// The last view of each record; shown = false for hidden windows. Read again
// only when th_changes() moved since (see gather_all).
th_view views[TH_MAX_WIDGETS];
bool shown[TH_MAX_WIDGETS];
RECT native[TH_MAX_WIDGETS];  // field frames: the native control's rectangle in the window
unsigned changes = 1, gathered;
HWND lit;  // the control drawn under the pointer, if any
th_title_cache title;  // one title is shown at a time

// The title lettering as coverage: white text on black in a DIB of its own,
// green channel read back.
bool gdi_title_raster(const char* text, int w, int h, unsigned char* glyph, void* ctx)
{
    HDC dc = CreateCompatibleDC(fr_dc);
    if (!dc) return false;
    void* bits = nullptr;
    gdi_handle<HBITMAP> dib(th_dib(dc, w, h, &bits));
    bool ok = dib && bits;
    if (ok) {
        std::memset(bits, 0, static_cast<std::size_t>(w) * h * 4);
        HGDIOBJ old_bmp = SelectObject(dc, dib.get());
        HGDIOBJ old_font = SelectObject(dc, static_cast<HFONT>(ctx));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT r{th_px(6), 0, w, h};
        DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        GdiFlush();
        const u32* p = static_cast<const u32*>(bits);
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; i++) glyph[i] = static_cast<unsigned char>(p[i] >> 8);
        SelectObject(dc, old_font);
        SelectObject(dc, old_bmp);
    }
    DeleteDC(dc);
    return ok;
}

th_view gather(const th_widget& wd, HWND under_cursor, HWND focus)
{
    HWND w = wd.hwnd;
    th_window_facts f;
    f.enabled = IsWindowEnabled(w) != 0;
    f.under_cursor = under_cursor == w;
    // Only buttons can be pushed; the other kinds are not asked.
    if (f.enabled && f.under_cursor && wd.kind <= TH_CHECK)
        f.pushed = (SendMessageA(w, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    f.has_focus = focus == w;
    if (f.has_focus && wd.kind != TH_FIELD)
        f.focus_cues_hidden = (SendMessageA(w, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    if (wd.kind == TH_FIELD) f.child_has_focus = focus && GetParent(focus) == w;
    f.icon = wd.icon != 0;

    th_view v;
    v.kind = wd.kind;
    v.left = wd.rect.left, v.top = wd.rect.top, v.right = wd.rect.right, v.bottom = wd.rect.bottom;
    v.on = wd.on;
    v.progress = wd.progress;
    v.state = th_state_of(wd.kind, f);
    if (wd.kind == TH_FIELD) {
        RECT& r = native[&wd - thw];
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
        // The native control paints its own background; a combo box shows
        // the frame through, so its frame stays filled.
        char cls[16] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (lstrcmpiA(cls, "ComboBox") != 0)
            v.hole_left = r.left, v.hole_top = r.top, v.hole_right = r.right, v.hole_bottom = r.bottom;
    }
    if (wd.kind == TH_TITLE) {
        char text[TH_TITLE_CHARS + 1];
        if (GetWindowTextA(w, text, sizeof text) <= 0) text[0] = 0;
        HFONT font = th_font_title ? th_font_title : th_text_font(wd.font);
        // Without masks (no memory) the title is left out of this frame.
        if (th_title_prepare(title, text, v.right - v.left, v.bottom - v.top, gdi_title_raster, font)) v.title = &title;
    }
    return v;
}

HWND window_under_pointer()
{
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return nullptr;
    th_finding_pointer = true;
    HWND w = WindowFromPoint(cursor);
    th_finding_pointer = false;
    return w;
}

// What the frames show of the controls (shown, enabled, pushed, focused,
// under the pointer, the title's text) changes only when a message is handled
// or code changes it, never by the passing of time. Reading it is a round of
// window-manager calls per control (and a query of the pointer), far more
// than drawing the frame, so it is read again only after th_widgets_changed.
void gather_all()
{
    // A pointer that leaves a lit control for outside the window sends no
    // message (asking for one would have Wine poll the pointer every 10 ms),
    // so while something is lit the pointer is looked at every frame.
    if (gathered == changes && lit && window_under_pointer() != lit) th_widgets_changed();
    if (gathered == changes) return;
    gathered = changes;
    HWND under = window_under_pointer();
    lit = nullptr;
    HWND focus = GetFocus();
    for (int i = 0; i < nthw; i++) {
        shown[i] = IsWindowVisible(thw[i].hwnd) != 0;
        if (shown[i]) views[i] = gather(thw[i], under, focus);
        if (shown[i] && (views[i].state & TH_HOVER)) lit = thw[i].hwnd;
    }
}

// Width of a primary button's text (at most 63 characters) in its font.
int text_width(const th_widget& wd)
{
    char text[64];
    int n = GetWindowTextA(wd.hwnd, text, sizeof text);
    if (n <= 0) return 0;
    SIZE s{};
    th_use_font(th_text_font(wd.font));
    GetTextExtentPoint32A(fr_dc, text, n, &s);
    return s.cx;
}

// The text pass: the labels one font at a time, then every icon. Under Wine
// each font selected into the frame's DC rereads the X resource files, so
// the fonts are switched a few times a frame instead of at every widget.
// Widgets' texts do not overlap, so the order among them does not show.
void draw_texts()
{
    static th_label_plan plans[TH_MAX_WIDGETS];
    HFONT fonts[TH_MAX_WIDGETS];
    int nfonts = 0;
    for (int i = 0; i < nthw; i++) {
        if (!shown[i]) continue;
        HFONT f = th_text_font(thw[i].font);
        if (std::find(fonts, fonts + nfonts, f) == fonts + nfonts) fonts[nfonts++] = f;
    }
    for (int k = 0; k < nfonts; k++) {
        for (int i = 0; i < nthw; i++) {
            const th_widget& wd = thw[i];
            if (!shown[i] || th_text_font(wd.font) != fonts[k]) continue;
            const th_view& v = views[i];
            bool measured = v.kind == TH_PRIMARY && (v.state & TH_ICON);
            th_label_plan& p = plans[i];
            p = th_label_layout(v, measured ? text_width(wd) : 0);
            if (p.text.draw)
                th_text(wd.hwnd, wd.font, {p.text.left, p.text.top, p.text.right, p.text.bottom}, p.text.colour,
                        p.text.flags);
        }
    }
    for (int i = 0; i < nthw; i++) {
        const th_label_plan& p = plans[i];
        if (shown[i] && p.icon.draw)
            th_glyph(static_cast<wchar_t>(thw[i].icon), {p.icon.left, p.icon.top, p.icon.right, p.icon.bottom},
                     p.icon.colour);
    }
}

// After a tick the new frame goes to the screen in one copy through a DC of
// the window that does not leave out its children: the drawn controls show
// that same frame, so they are covered with it at once, without a paint
// message or a DC each (under Wine every window DC handed out costs a round
// of the display driver's set-up). The native controls (fields, lists, combo
// boxes) are left out; then the combo boxes' faces, made from the new frame,
// go over their boxes through the same DC.
void present()
{
    HDC dc = GetDCEx(wnd, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
    if (dc) {
        // Every native control has a field frame in the registry; the
        // window list itself is not walked (a server call per child).
        for (int i = 0; i < nthw; i++) {
            if (thw[i].kind != TH_FIELD || !shown[i]) continue;
            const RECT& r = native[i];
            ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        }
        RECT client;
        GetClientRect(wnd, &client);
        BitBlt(dc, 0, 0, client.right, client.bottom, fr_dc, 0, 0, SRCCOPY);
        SelectClipRgn(dc, nullptr);
        if (th_tick_combos_fn) th_tick_combos_fn(dc);
        ReleaseDC(wnd, dc);
    }
}

} // namespace

void th_widgets(double t, int pass)
{
    if (!fr) return;
    if (pass == 0) {
        gather_all();  // the text pass and the copy to the screen reuse it
        bool building = !th_still && th_build_running && th_build_running();  // the shine is motion
        for (int i = 0; i < nthw; i++) {
            if (!shown[i]) continue;
            views[i].on = thw[i].on;  // the records' own state is always current
            views[i].progress = thw[i].progress;
            if (thw[i].kind == TH_STATUS) {  // so is a status line's colour, which callers set directly
                bool error = GetWindowLongPtrA(thw[i].hwnd, GWLP_USERDATA) != 0;
                views[i].state = error ? views[i].state | TH_ERROR : views[i].state & ~TH_ERROR;
            }
            th_draw_shapes(views[i], t, building);
        }
        return;
    }
    draw_texts();
}

th_widget* th_add(HWND w, int kind, int x, int y, int width, int height)
{
    if (!w || nthw >= TH_MAX_WIDGETS) return nullptr;
    th_widget* r = &thw[nthw++];
    *r = th_widget{};
    r->hwnd = w;
    r->kind = kind;
    r->rect = {x, y, x + width, y + height};
    shown[r - thw] = false;  // not drawn before its first gathering
    th_acc_attach(w);
    th_widgets_changed();
    th_widgets_fn = th_widgets;
    th_present_fn = present;
    return r;
}

void th_widgets_changed() { changes++; }

int th_pointer_watch()
{
    if (!lit) return 0;
    if (window_under_pointer() != lit) th_widgets_changed();
    return 1;
}

unsigned th_drawn_state(HWND w)
{
    for (int i = 0; i < nthw; i++)
        if (thw[i].hwnd == w && thw[i].kind != TH_FIELD) return shown[i] ? views[i].state : 0;
    return 0;
}

unsigned th_changes() { return changes; }

int th_text_fit(HWND w, SIZE* need, SIZE* room)
{
    const th_widget* r = th_find(w);
    if (!r || !fr_dc) return 0;
    th_view v;
    v.kind = r->kind == TH_TITLE && !th_contrast ? TH_CAPTION : r->kind;  // the title's box, as plain text
    v.left = r->rect.left, v.top = r->rect.top, v.right = r->rect.right, v.bottom = r->rect.bottom;
    v.on = r->on;
    v.state = TH_ENABLED | (r->icon ? static_cast<unsigned>(TH_ICON) : 0u);
    char text[2048];
    int n = GetWindowTextA(w, text, sizeof text);
    if (n <= 0) return 0;
    HFONT font = r->kind == TH_TITLE && th_font_title ? th_font_title : th_text_font(r->font);
    th_use_font(font);
    SIZE whole{};
    GetTextExtentPoint32A(fr_dc, text, n < 63 ? n : 63, &whole);
    th_label_plan p = th_label_layout(v, static_cast<int>(whole.cx));
    if (r->kind == TH_TITLE) p.text = th_text_part{true, v.left + th_px(6), v.top, v.right, v.bottom, 0, 0x24};
    if (!p.text.draw) return 0;
    room->cx = p.text.right - p.text.left;
    room->cy = p.text.bottom - p.text.top;
    RECT m{0, 0, room->cx, 0};
    bool wrapped = (p.text.flags & 0x10) != 0;  // DT_WORDBREAK
    DrawTextA(fr_dc, text, -1, &m, DT_CALCRECT | DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE));
    need->cx = m.right - m.left;
    need->cy = m.bottom - m.top;
    return 1;
}

th_widget* th_find(HWND w)
{
    if (!w) return nullptr;
    for (int i = 0; i < nthw; i++)
        if (thw[i].hwnd == w && thw[i].kind != TH_FIELD) return &thw[i];
    return nullptr;
}

int th_on(HWND w)
{
    th_widget* r = th_find(w);
    return r && r->on ? 1 : 0;
}

void th_set_on(HWND w, int value)
{
    if (th_widget* r = th_find(w)) {
        bool changed = (r->on != 0) != (value != 0);
        r->on = value;
        if (changed) th_acc_state_changed(w);
    }
    if (w) InvalidateRect(w, nullptr, FALSE);  // a null window would mean every window on the desktop
}

void th_progress(HWND w, int value)
{
    th_widget* r = th_find(w);
    if (!r) return;
    int before = r->progress;
    r->progress = std::clamp(value, 0, 1000);
    if ((before + 5) / 10 != (r->progress + 5) / 10) th_acc_value_changed(w);  // as its value reads, in percent
}

int th_drawitem(const DRAWITEMSTRUCT* d)
{
    if (!fr || !d || !th_find(d->hwndItem)) return 0;
    POINT origin{0, 0};
    MapWindowPoints(d->hwndItem, wnd, &origin, 1);
    const RECT& r = d->rcItem;
    BitBlt(d->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, fr_dc, origin.x + r.left, origin.y + r.top, SRCCOPY);
    return 1;
}

int th_is_clickable(HWND w)
{
    th_widget* r = th_find(w);
    return r && r->kind >= TH_NAV && r->kind <= TH_CHECK && IsWindowEnabled(w) ? 1 : 0;
}
