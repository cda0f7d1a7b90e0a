// The renderer's window side.
#include "ui/theme.h"

#include "ui/resource_ids.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/handles.h"
#include "core/library.h"
#include "ui/widget_registry.h"

// Draws each frame into a 32-bit bitmap selected into a memory DC, lets GDI write text into the
// same pixels, and copies them to the window on paint. th_frame_make has to run first; while fr is
// null, ticks, rendering and text do nothing. A tick calls th_render, which lays down the backdrop
// and then the two widget passes, after which th_present_fn or an invalidation shows the result.
// th_looks_refresh picks moving, still or high-contrast drawing through th_still and th_contrast.
// When still, th_changes() is compared with rendered_at to decide whether a frame is due.
HWND wnd;
HDC fr_dc;
HBRUSH th_field_br;
unsigned long long th_t0;
double th_last;
double th_ms;
int th_stats;
long th_frames;
HFONT th_font_ui, th_font_small, th_font_icon, th_font_title;
void (*th_widgets_fn)(double, int);
void (*th_present_fn)();

namespace {

gdi_handle<HFONT> own_font;  // fallback for text before the control fonts exist
HFONT frame_font;           // the font selected into fr_dc (see th_use_font)
// Owns the brush; th_field_br is only a borrowed copy of the handle.
gdi_handle<HBRUSH> field_brush;
gdi_handle<HBITMAP> frame_dib;

// Window attributes of the desktop window manager. Dark mode had number 19
// before Windows 10 20H1; the colours need Windows 11.
constexpr DWORD DWM_DARK_MODE = 20, DWM_DARK_MODE_OLD = 19;
constexpr DWORD DWM_BORDER_COLOUR = 34, DWM_CAPTION_COLOUR = 35, DWM_TEXT_COLOUR = 36;

// The still backdrop: the scene of the moment the window became still,
// composited once and copied under the widgets of each redraw.
std::vector<u32> still_scene;
double still_t = -1;  // its time; -1: not drawn yet
unsigned rendered_at;  // th_changes() of the last frame
// th_contrast points here while high contrast is on, so the palette must outlive every frame.
th_contrast_colours contrast_palette;

// A COLORREF holds red in its low byte while a frame pixel holds it in bits 16 to 23, so the ends
// swap: 0x001E070C becomes 0x0C071E.
u32 system_colour(int index)
{
    COLORREF c = GetSysColor(index);
    return static_cast<u32>(GetRValue(c)) << 16 | static_cast<u32>(GetGValue(c)) << 8 | GetBValue(c);
}

// A query that fails leaves the struct's default standing: no high contrast, animations on.
th_system_looks system_looks()
{
    th_system_looks l;
    HIGHCONTRASTA hc{};
    hc.cbSize = sizeof hc;
    if (SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0)) l.high_contrast = (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
    BOOL animations = TRUE;
    if (SystemParametersInfoA(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) l.animations = animations != FALSE;
    return l;
}

double tick_clock() { return static_cast<double>(GetTickCount64() - th_t0) / 1000.0; }

// The reverse of system_colour: frame order back to COLORREF, needed for every palette colour
// handed to GDI.
COLORREF gdi(u32 c) { return RGB(c >> 16 & 255, c >> 8 & 255, c & 255); }

} // namespace

double (*th_clock)() = tick_clock;
th_system_looks (*th_looks_query)() = system_looks;
bool th_still;

int th_looks_refresh()
{
    th_system_looks l = th_looks_query();
    th_contrast_colours p{system_colour(COLOR_WINDOW),    system_colour(COLOR_WINDOWTEXT),    system_colour(COLOR_BTNFACE),
                 system_colour(COLOR_BTNTEXT),   system_colour(COLOR_HIGHLIGHT),     system_colour(COLOR_HIGHLIGHTTEXT),
                 system_colour(COLOR_GRAYTEXT),  system_colour(COLOR_HOTLIGHT)};
    // High contrast implies still, so th_render has to test th_contrast before th_still.
    bool still = l.high_contrast || !l.animations;
    // The palette counts only in high contrast; otherwise a change of system colours alone is no
    // change of looks.
    bool same = still == th_still && (th_contrast != nullptr) == l.high_contrast &&
                (!l.high_contrast || memcmp(&p, &contrast_palette, sizeof p) == 0);
    if (same) return 0;
    contrast_palette = p;
    th_contrast = l.high_contrast ? &contrast_palette : nullptr;
    th_still = still;
    still_t = -1;  // the standing backdrop is drawn again, at the moment of the change
    th_widgets_changed();
    return 1;
}

int th_still_watch()
{
    // Watched before th_changes() is read, so a change registered here already counts in this
    // call's answer.
    int lit = th_pointer_watch();
    return lit || th_changes() != rendered_at ? 1 : 0;
}

// Each step runs only if the one before succeeded. The bytes belong to the loaded module, so the
// caller must neither free nor write them.
const unsigned char* th_resource(int id, DWORD* size)
{
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
    HGLOBAL g = r ? LoadResource(nullptr, r) : nullptr;
    const void* p = g ? LockResource(g) : nullptr;
    *size = p ? SizeofResource(nullptr, r) : 0;
    return static_cast<const unsigned char*>(p);
}

int th_frame_make(int width, int height)
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    if (dpi <= 0) dpi = 96;

    fw = width, fh = height;
    fr_dc = CreateCompatibleDC(nullptr);
    // A new DC starts with a stock font; a remembered handle would make th_use_font skip a
    // selection that is needed.
    frame_font = nullptr;
    void* bits = nullptr;
    HBITMAP dib = fr_dc ? th_dib(fr_dc, width, height, &bits) : nullptr;
    field_brush.reset(CreateSolidBrush(RGB(0x18, 0x10, 0x34)));
    th_field_br = field_brush.get();
    th_t0 = GetTickCount64();
    frame_dib.reset(dib);
    if (!dib || !bits) return 0;  // no frame: the window simply shows nothing drawn
    SelectObject(fr_dc, dib);
    SetBkMode(fr_dc, TRANSPARENT);
    // A negative height asks for character height rather than cell height: 12 pixels at 96 dpi, 18
    // at 144.
    own_font.reset(CreateFontA(-MulDiv(12, dpi, 96), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, "Segoe UI"));
    if (th_scene_make(static_cast<u32*>(bits), width, height, dpi) != 0) return -1;
    return 0;
}

int th_layout(int sb)
{
    if (!fr) return 0;
    DWORD size = 0;
    const unsigned char* art = th_resource(RES_BANNER, &size);
    return th_overlay_build(sb, art, size);
}

void th_render()
{
    if (!fr) return;
    LARGE_INTEGER q0, q1, qf;
    QueryPerformanceCounter(&q0);
    double t = th_clock();
    float dt = th_step(t, th_last);
    th_last = t;
    GdiFlush();  // GDI must be done with the bits before they are written
    if (th_contrast) {
        // No art: the system's window colour, and a line where the sidebar ends.
        std::fill(fr, fr + static_cast<std::size_t>(fw) * fh, th_contrast->window);
        // The line is the sidebar's last column, th_sb - 1, so the width must lie in 1..fw to stay
        // inside the row.
        if (th_sb > 0 && th_sb <= fw)
            for (int y = 0; y < fh; y++) fr[static_cast<std::size_t>(y) * fw + th_sb - 1] = th_contrast->text;
        // Keeps the widgets' time current when t is replaced by still_t below. No scene is stored
        // here; th_looks_refresh resets the time to -1 when high contrast ends.
        still_t = t;
    } else if (th_still) {
        std::size_t n = static_cast<std::size_t>(fw) * fh;
        if (still_t < 0 || still_scene.size() != n) {
            th_scene_render(t, dt);
            // Copied before the widgets draw, so that later frames start from a bare backdrop.
            still_scene.assign(fr, fr + n);
            still_t = t;
        } else {
            std::copy(still_scene.begin(), still_scene.end(), fr);
        }
    } else {
        th_scene_render(t, dt);
    }
    if (th_still) t = still_t;  // the widgets' own motion (a breathing glow) stands too
    // Read before the widgets draw: a change made while they draw leaves the counts different, and
    // the next tick renders again.
    rendered_at = th_changes();
    if (th_widgets_fn) {
        th_widgets_fn(t, 0);
        th_widgets_fn(t, 1);
    }
    QueryPerformanceCounter(&q1);
    QueryPerformanceFrequency(&qf);
    double ms = static_cast<double>(q1.QuadPart - q0.QuadPart) * 1000.0 / static_cast<double>(qf.QuadPart);
    // A running average: from 5 ms, one frame of 15 ms moves it to 0.1 * 15 + 0.9 * 5 = 6 ms. The
    // statistics line itself is not timed.
    th_ms = 0.1 * ms + 0.9 * th_ms;
    if (th_stats) {
        char line[64];
        th_stats_text(line, sizeof line, th_ms, fw, fh);
        th_use_font(th_font_small ? th_font_small : own_font.get());
        SetTextColor(fr_dc, RGB(255, 255, 255));
        RECT r{th_px(8), fh - th_px(22), th_px(300), fh};
        DrawTextA(fr_dc, line, -1, &r, DT_SINGLELINE);
    }
    GdiFlush();  // the text GDI drew must be in the bits before anyone copies them
    th_frames++;
}

void th_tick()
{
    // th_last stands still while the window is hidden or minimised, so th_step is given the whole
    // gap on the next frame.
    if (!fr || !wnd || IsIconic(wnd) || !IsWindowVisible(wnd)) return;
    // Still: a frame only when what the controls show may have changed.
    if (th_still && th_changes() == rendered_at) return;
    th_render();
    if (th_present_fn) th_present_fn();
    else InvalidateRect(wnd, nullptr, FALSE);
}

long long th_first_paint;

UINT th_first_paint_msg()
{
    static UINT msg = RegisterWindowMessageA("CorvaneFirstPaint");
    return msg;
}

void th_paint(HWND w)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a frame; they validate the region, and without that
    // Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(w, &ps);
    if (fr && dc) {
        const RECT& r = ps.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, fr_dc, r.left, r.top, SRCCOPY);
        if (!th_first_paint) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            th_first_paint = now.QuadPart;
        }
    }
    EndPaint(w, &ps);
}

HFONT th_text_font(HFONT font) { return font ? font : th_font_ui ? th_font_ui : own_font.get(); }

// Fonts must go into fr_dc through here only, since a direct SelectObject would leave frame_font
// out of date.
void th_use_font(HFONT font)
{
    if (!fr_dc || font == frame_font) return;
    SelectObject(fr_dc, font);
    frame_font = font;
}

void th_text(HWND w, HFONT font, RECT r, u32 colour, UINT flags)
{
    if (!fr) return;
    char text[2048];
    // Text beyond 2047 bytes is cut to fit the buffer; an empty text or a failed read draws
    // nothing.
    if (GetWindowTextA(w, text, sizeof text) <= 0) return;
    th_use_font(th_text_font(font));
    SetTextColor(fr_dc, gdi(colour));
    DrawTextA(fr_dc, text, -1, &r, flags | DT_NOPREFIX);
}

void th_glyph(wchar_t code, RECT r, u32 colour)
{
    if (!fr || code == 0) return;
    th_use_font(th_font_icon ? th_font_icon : own_font.get());
    SetTextColor(fr_dc, gdi(colour));
    // The length 1 is passed because a single wchar_t has no terminator.
    DrawTextW(fr_dc, &code, 1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

int th_load_font()
{
    DWORD size = 0;
    const unsigned char* data = th_resource(RES_FONT, &size);
    if (!data || size == 0) return 0;
    DWORD count = 0;
    // The font is visible to this process only, and Windows removes it when the process ends, so
    // the handle is not kept.
    HANDLE h = AddFontMemResourceEx(const_cast<unsigned char*>(data), size, nullptr, &count);
    return h && count > 0 ? 1 : 0;
}

void th_dark_title(HWND w)
{
    using set_attr = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    auto set = load_function<set_attr>({"dwmapi.dll"}, "DwmSetWindowAttribute");
    if (!set) return;
    // High contrast: the system's own title bar (the default colour is all ones).
    DWORD on = th_contrast ? 0 : 1;
    // The older number is tried only when the system rejects the newer one.
    if (FAILED(set(w, DWM_DARK_MODE, &on, sizeof on))) set(w, DWM_DARK_MODE_OLD, &on, sizeof on);
    // COLORREFs: #0C071E caption, #E8E1FA text, #3C245A border.
    DWORD caption = 0x001E070C, text = 0x00FAE1E8, border = 0x005A243C;
    if (th_contrast) caption = text = border = 0xFFFFFFFF;
    set(w, DWM_CAPTION_COLOUR, &caption, sizeof caption);
    set(w, DWM_TEXT_COLOUR, &text, sizeof text);
    set(w, DWM_BORDER_COLOUR, &border, sizeof border);
}

int th_dark(HWND w, const wchar_t* theme)
{
    using set_theme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    static bool tried;  // a missing library is not looked for again
    static set_theme swt;
    if (!tried) {
        tried = true;
        swt = load_function<set_theme>({"uxtheme.dll"}, "SetWindowTheme");
    }
    // Returns the HRESULT, or 0 when the function is not available, which reads the same as S_OK.
    return swt ? static_cast<int>(swt(w, theme, nullptr)) : 0;
}

// The list and its text background get the same colour, or each label would sit in a box of its
// own. The dark one matches field_brush.
void th_list_colors(HWND list)
{
    if (th_contrast) {
        SendMessageA(list, LVM_SETBKCOLOR, 0, gdi(th_contrast->window));
        SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, gdi(th_contrast->window));
        SendMessageA(list, LVM_SETTEXTCOLOR, 0, gdi(th_contrast->text));
        th_dark(list, L"Explorer");
        return;
    }
    SendMessageA(list, LVM_SETBKCOLOR, 0, RGB(0x18, 0x10, 0x34));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, RGB(0x18, 0x10, 0x34));
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, RGB(0xE8, 0xE1, 0xFA));
    th_dark(list, L"DarkMode_Explorer");
}

HBITMAP th_dib(HDC dc, int width, int height, void** bits)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    // Four bytes per pixel leave no padding at the row ends, so row y starts at pixel y * width,
    // as th_render assumes.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
    if (!dib) *bits = nullptr;
    return dib;
}

// Windows gives every process that registers this name the same number, so another program can
// send the message.
UINT th_frames_msg()
{
    static UINT msg = RegisterWindowMessageA("CorvaneRenderedFrames");
    return msg;
}
