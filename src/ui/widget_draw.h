// The looks of every widget kind, drawn into the frame (fr) from a small
// view of each widget that the window side gathers once per frame. Free of
// <windows.h>, so that it is built and tested natively as well.
//
//   th_view             what one widget looks like this frame
//   th_draw_shapes      pass 0: bodies, glows, edges, ticks, bars, focus rings
//   th_label_layout     pass 1: where the icon and the text go, in what colour
//   th_title_cache      the page title's glyph and outline masks, rebuilt on change
#pragma once
#include <cstddef>
#include <memory>

#include "ui/theme_pixels.h"

// Widget kinds; the numbers are what the control wrappers pass to th_add.
enum th_kind : int {
    TH_NAV = 0,        // navigation or tab button with icon; on marks the current page
    TH_PRIMARY = 1,    // fire-gradient action button, optional icon
    TH_SECONDARY = 2,  // glass button with a violet edge
    TH_CHECK = 3,      // rounded box with a tick, text to its right
    TH_CAPTION = 4,    // wrapped label
    TH_TITLE = 5,      // outlined fire-gradient page title
    TH_HINT = 6,       // wrapped, muted text
    TH_STATUS = 7,     // amber, or red when the window's user data is non-zero
    TH_PROGRESS = 8,   // pill-shaped bar
    TH_FIELD = 9,      // frame behind a native edit, combo box or list view
    TH_HEADER = 10,    // single-line section or column header
    TH_SLIDER = 12,    // horizontal slider
};

// State bits of a view.
enum : unsigned {
    TH_ENABLED = 1,
    TH_HOVER = 2,     // enabled and under the cursor
    TH_PRESSED = 4,   // hovered and pushed
    TH_FOCUS = 8,     // keyboard focus and the UI state shows focus (kind 9: it or its child has focus)
    TH_ERROR = 16,    // status line in the error colour
    TH_ICON = 32,     // kinds 0 and 1: an icon glyph is set
};

struct th_title_cache;

// High contrast: the system's colours (0x00RRGGBB), which the window side
// reads from the system. While th_contrast is set every kind is drawn flat
// in them, without glows, gradients, art or motion, and the page title is
// plain text; null is the launcher's own look.
struct th_contrast_colours {
    u32 window, text;            // the background and its text
    u32 face, face_text;         // buttons
    u32 highlight, highlight_text;  // what is on, selected or filled
    u32 gray;                    // disabled text and edges
    u32 hot;                     // the hovered control's edge
};
extern const th_contrast_colours* th_contrast;

// What the window side reads of a widget's window each frame.
struct th_window_facts {
    bool enabled = true;
    bool under_cursor = false;       // the window under the cursor is this one
    bool pushed = false;             // the button reports itself pushed
    bool has_focus = false;          // it has the keyboard focus
    bool child_has_focus = false;    // a child of it has (an edit inside a framed control)
    bool focus_cues_hidden = false;  // the UI state hides focus cues (no keyboard use yet)
    bool error = false;              // status line: the window's user data is non-zero
    bool icon = false;               // an icon glyph is set
};
// The state bits of a widget of that kind: hover only when enabled, pressed
// only when hovered, and the focus ring only once the keyboard was used
// (a field frame shows focus whenever it or its edit has it).
unsigned th_state_of(int kind, const th_window_facts& f);

// One widget as it looks this frame. Rect in frame pixels, right and bottom
// exclusive.
struct th_view {
    int kind = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int on = 0;        // kinds 0, 3: selected / checked; kind 9: header height in pixels
    int progress = 0;  // kinds 8, 12: 0..1000
    unsigned state = TH_ENABLED;
    const th_title_cache* title = nullptr;  // kind 5: its masks, when ready
    // Kind 9: the native control inside, which paints its own background, so
    // the frame's body need not be filled there. Empty: fill it all.
    int hole_left = 0, hole_top = 0, hole_right = 0, hole_bottom = 0;
};

// Pass 0 of one widget at animation time t (seconds). building: a game build
// runs, so a progress bar shows its moving shine. Text kinds draw nothing here.
void th_draw_shapes(const th_view& v, double t, bool building);

// Pass 1 of one widget: a text or glyph to draw with GDI, or nothing.
// DrawText flags of wrapped text that may not fit: word breaks, no half
// line at the bottom, and "..." at the end of the last whole line.
constexpr unsigned WRAPPED_CUT = 0x10 | 0x2000 | 0x8000;

struct th_text_part {
    bool draw = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    u32 colour = 0;
    unsigned flags = 0;  // DrawText flags: 0x24 single line left, 0x25 centred, 0x10 wrapped, WRAPPED_CUT
};
struct th_label_plan {
    th_text_part icon, text;
};
// text_width: width of the widget's text in its font, needed only by a
// primary button with an icon (icon and text are centred as one group).
th_label_plan th_label_layout(const th_view& v, int text_width);

// ---- page title ----
constexpr int TH_TITLE_CHARS = 127;

// Draws text white on black into glyph (w x h bytes, zeroed, row stride w),
// using the green channel of the rendering as coverage. false on failure.
using th_title_raster = bool (*)(const char* text, int w, int h, unsigned char* glyph, void* ctx);

struct th_title_cache {
    char text[TH_TITLE_CHARS + 1] = {};
    int w = 0, h = 0;
    std::unique_ptr<unsigned char[]> glyph, outline;  // w x h each
    std::unique_ptr<int[]> reach;  // per row: first and one past the last column with outline
    int builds = 0;  // how often the masks were made
};

// Makes the masks ready for text (cut at 127 characters) at w x h: rebuilt
// only when the text or the size differs from the cached one. false when they
// cannot be made (no memory, rasteriser failed): the title is then skipped
// this frame and tried again on the next.
bool th_title_prepare(th_title_cache& c, const char* text, int w, int h, th_title_raster raster, void* ctx);
// The outline: the glyph mask grown by radius pixels with an anti-aliased edge.
void th_title_dilate(const unsigned char* glyph, unsigned char* outline, int w, int h, int radius);
// Shadow, outline and gradient lettering at (left, top) of the frame.
void th_title_draw(const th_title_cache& c, int left, int top);
// The lettering's colour on mask row sy of a title h rows high.
u32 th_title_row_colour(int sy, int h);
