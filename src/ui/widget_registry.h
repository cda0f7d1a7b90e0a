// The widget registry: every themed control of the window with its kind, a
// rectangle and a little state, drawn into the frame on every render. The
// looks themselves are in widget_draw.h; this is the window side, which reads
// each control's state once per frame and draws the text with GDI.
#pragma once
#include <windows.h>

#include "ui/theme.h"
#include "ui/widget_draw.h"

// One registered control. Records are never removed; registration order is
// drawing order.
struct th_widget {
    HWND hwnd;
    int kind;      // th_kind
    int on;        // kinds 0, 3: selected / checked; kind 9: header strip height in pixels (0 = none)
    int progress;  // kinds 8, 12: 0..1000
    u16 icon;      // kinds 0, 1: glyph of the icon font, 0 = none
    HFONT font;    // null: the UI font
    RECT rect;     // client coordinates of the main window
};

constexpr int TH_MAX_WIDGETS = 128;
extern th_widget thw[TH_MAX_WIDGETS];
extern int nthw;

// Set by the window: 1 while a game build runs (the progress bar's shine).
// Null: never.
extern int (*th_build_running)();
// Set by the combo box module: repaints the owner-drawn combo boxes after a
// tick, through window_dc (a DC of the main window that may draw over them).
extern void (*th_tick_combos_fn)(HDC window_dc);

// True while the registry asks which window is under the pointer: the hit
// tests that sends are its own question, not a change (a pointer moving is).
extern bool th_finding_pointer;

// Registers a control; the record (zeroed but for hwnd, kind and rect) or null
// when 128 exist already or w is null: the control then works but is not
// drawn. The first registration hands the renderer its widget hooks.
th_widget* th_add(HWND w, int kind, int x, int y, int width, int height);
// The first record of w that is not a field frame (kind 9), or null.
th_widget* th_find(HWND w);
// 1 when w has a record whose on field is non-zero, else 0.
int th_on(HWND w);
// Stores value in the record's on field (if any) and in every case
// invalidates w, so that it repaints from the next frame.
void th_set_on(HWND w, int value);
// Stores value clamped to 0..1000 (if there is a record); the next tick shows it.
void th_progress(HWND w, int value);
// WM_DRAWITEM of a registered control: copies its part of the frame into it.
// 1 when done; 0 without frame or record (pass the message on).
int th_drawitem(const DRAWITEMSTRUCT* d);
// 1 when w is a registered, enabled button or check box (hand cursor).
int th_is_clickable(HWND w);
// Draws every visible widget: pass 0 shapes, pass 1 text and icons.
void th_widgets(double t, int pass);
// What the controls show (shown, enabled, pushed, focused, under the
// pointer) is read again at the next frame, not before: the window calls this
// for every message it handles but the animation's tick, and code that
// changes controls during that tick calls it too.
void th_widgets_changed();
// A still window's tick: while a control is drawn lit, looks whether the
// pointer left it (no message says so) and counts that as a change. 1 while
// something is lit (the window keeps ticking), else 0.
int th_pointer_watch();
// How many times th_widgets_changed was called: whoever polls what the
// pointer or the controls do compares it with the count it last saw.
unsigned th_changes();
// The state bits (TH_ENABLED, TH_HOVER...) w was last drawn with; 0 when it
// is not drawn.
unsigned th_drawn_state(HWND w);
// What w's text needs, as it is drawn now (its font, its flags): need is its
// measured size (for wrapped text the height at the room's width), room the
// box it is drawn in. 0 when w draws no text.
int th_text_fit(HWND w, SIZE* need, SIZE* room);
