// The renderer's window side: the frame as a DIB section, paint, tick, GDI
// text into the frame, the embedded brand font and dark mode.
#pragma once
#include <windows.h>

#include "ui/theme_pixels.h"

extern HWND wnd;               // the main window, which the frame is painted into
extern HDC fr_dc;              // memory DC with the frame selected
extern HBRUSH th_field_br;     // #181034, backs edits, lists and combo faces
extern unsigned long long th_t0;
extern double th_last;         // t of the previous frame
extern double th_ms;           // smoothed render time
extern int th_stats;           // 1: print the statistics line
extern long th_frames;         // frames rendered so far (also the still window's redraws)

// The animation clock in seconds; by default the tick count since the frame
// was made. Tests and benchmarks may replace it.
extern double (*th_clock)();

// Fonts the renderer writes with; the control module sets them once its fonts
// exist. Until then a small UI font of the renderer's own is used.
extern HFONT th_font_ui, th_font_small, th_font_icon, th_font_title;
// The font th_text writes with: font, else the UI font, else the renderer's own.
HFONT th_text_font(HFONT font);
// Selects font into the frame's DC unless it is there already. Fonts stay
// selected between draws: under Wine every selection goes down to the display
// driver, which rereads the X resource files each time.
void th_use_font(HFONT font);
// Widget drawing (pass 0 shapes, 1 text), and the showing of a new frame after
// a tick with its drawn child controls; null until the widget module installs
// them (without it a tick invalidates the window and its paint shows the frame).
extern void (*th_widgets_fn)(double t, int pass);
extern void (*th_present_fn)();

// What the system asks of the window's looks: high contrast
// (SPI_GETHIGHCONTRAST) and "Show animations in Windows"
// (SPI_GETCLIENTAREAANIMATION). The query may be replaced (Wine keeps both
// per process and has no SPI_SETHIGHCONTRAST, so its tests cannot set them
// from outside).
struct th_system_looks {
    bool high_contrast = false;
    bool animations = true;
};
extern th_system_looks (*th_looks_query)();
// Asks the query again and takes what it says: the high-contrast palette from
// the system's colours (th_contrast), and th_still. 1 when the looks changed
// (the window then repaints its controls), 0 when they are as they were.
int th_looks_refresh();
// The backdrop stands: drawn once (flat in high contrast), and frames are
// rendered only when what the controls show changed, never for motion.
extern bool th_still;
// After a tick of a still window: 1 while the window still needs ticks to see
// a change that sends no message (the pointer leaving a lit control).
int th_still_watch();

// Creates the frame at the screen's dpi. 0; -1 when a working buffer cannot be
// allocated. If only the DIB cannot be made, fr stays null and the window
// shows nothing drawn (0).
int th_frame_make(int width, int height);
// Builds the static backdrop for sidebar width sb with the banner from
// resource 2. 0, or -1 when memory runs out.
int th_layout(int sb);
void th_render();
void th_tick();
void th_paint(HWND w);

void th_text(HWND w, HFONT font, RECT r, u32 colour, UINT flags);
void th_glyph(wchar_t code, RECT r, u32 colour);
int th_load_font();
// Raw bytes of an RCDATA resource of this executable (resource_ids.h), or null
// with *size 0.
const unsigned char* th_resource(int id, DWORD* size);
void th_dark_title(HWND w);
int th_dark(HWND w, const wchar_t* theme);
void th_list_colors(HWND list);

// The registered message the main window answers with th_frames.
UINT th_frames_msg();
// The performance counter's value when the window first showed a frame, 0
// before; and the registered message the main window answers with it (for
// the start-up benchmark, which reads the moment from outside).
extern long long th_first_paint;
UINT th_first_paint_msg();

// A 32-bit top-down DIB section of width x height made for dc, with its
// pixels in *bits; null (and *bits null) when there is no memory for it.
HBITMAP th_dib(HDC dc, int width, int height, void** bits);
