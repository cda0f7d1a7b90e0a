// The window's fonts and the wrappers that create its native controls: each
// creates one child of the main window, gives it its font, enters it in the
// page being built and registers it with the renderer under its widget kind.
// Positions and sizes passed in are device pixels; the paddings the wrappers
// add are at 96 dpi and scaled.
#pragma once
#include <windows.h>

extern int dpi;  // the screen's vertical dpi, read once at start-up (96 until then)
int scaled(int px);  // MulDiv(px, dpi, 96)

// The eight fonts (never freed) and the height of an edit line.
extern HFONT f_ui, f_small, f_mono, f_title, f_brand, f_big, f_btn, f_icon;
extern int ui_h;

// Installs the embedded brand font, creates the eight fonts at `dpi` and
// measures ui_h. Once, before any control exists.
void make_fonts();
// A font of that face, height at 96 dpi, weight and quality (4 antialiased, 5 ClearType).
HFONT mkfont(const char* face, int height, int weight, int quality);

// Called with every control ctl creates, so the page being built can list it.
// Null: the control belongs to no page.
extern void (*ctl_added)(HWND w);
// While set, ctl makes its controls hidden (pages made while the window is
// already on the screen, shown when their page is).
extern bool ctl_hidden;

// CreateWindowExA as a child of wnd (visible), its id and font set; the handle,
// null when creation failed.
HWND ctl(const char* cls, const char* text, DWORD style, DWORD ex, int id, int x, int y, int w, int h, HFONT font);
// An owner-drawn button of kind 0 to 3, with an icon glyph of f_icon (0: none).
HWND w_button(const char* text, int kind, int id, int x, int y, int w, int h, HFONT font, wchar_t icon);
// An owner-drawn label of kind 4, 5, 6, 7, 8 or 10.
HWND w_label(const char* text, int kind, int id, int x, int y, int w, int h, HFONT font);
// An edit centred in the rectangle, which becomes its field frame. extra: 0 or ES_PASSWORD.
HWND w_edit(DWORD extra, int id, int x, int y, int w, int h);
// An owner-drawn drop-down list; h is its height dropped down.
HWND w_combo(int id, int x, int y, int w, int h);
// A report list view with its own drawn column headers (titles, widths in percent).
HWND w_list(int id, int x, int y, int w, int h, int ncols, const char* const* titles, const int* percent);
// An owner-drawn slider (kind 12); its behaviour is installed through slider_proc.
HWND w_slider(int id, int x, int y, int w, int h);
// The slider's window procedure, set by its module; null keeps the button's own.
extern WNDPROC slider_proc;
extern WNDPROC slider_orig;  // the procedure slider_proc forwards to

// Combo boxes: WM_DRAWITEM of a combo box (1 when handled), the closed box's
// paint, and the repaint of the listed boxes after each animation tick.
int combo_drawitem(const DRAWITEMSTRUCT* d);
void combo_paint(HWND w, HDC dc);
void th_tick_combos(HDC window_dc);
// Item heights a combo box answers WM_MEASUREITEM with: -1 the selection field.
int combo_item_height(int item);

// A status line's text and error flag (user data), repainted by the renderer.
void set_status(HWND label, const char* text, int error);
// Told every status text set_status shows (the launcher's log keeps the failures); may stay null.
extern void (*status_shown)(const char* text, int error);
