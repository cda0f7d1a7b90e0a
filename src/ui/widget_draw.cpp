// The looks of every widget kind. Lengths are given at 96 dpi and scaled with
// th_px; thicknesses and one-pixel insets stay as they are.
//
// Index: shared pieces | kinds 0-3 (buttons, check box) | 8 progress | 9 field
// frame | 12 slider | pass 1 layout | page title masks
#include "ui/widget_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "ui/shape_plans.h"

namespace {

constexpr u32 WHITE = 0xFFFFFF;
constexpr u32 RING = 0xFFE6B4;
constexpr u32 DISABLED_TEXT = 0x786E96;

// Rounds an opacity to the 8-bit weight th_blend takes: 0.35 gives 90, and 1 gives 256, which is
// above 255 and so replaces the pixel outright. Opacities below about 0.002 round to 0 and draw
// nothing.
inline int weight8(float a) { return static_cast<int>(a * 256 + 0.5f); }

struct box {
    float x, y, w, h;
};
// Right and bottom are exclusive, so the width is simply right - left. The results are whole
// numbers, which keeps straight edges on pixel boundaries.
box rect_of(const th_view& v)
{
    return {static_cast<float>(v.left), static_cast<float>(v.top), static_cast<float>(v.right - v.left),
            static_cast<float>(v.bottom - v.top)};
}

// Equal colours give a flat fill; otherwise the gradient runs from left to right unless vertical
// is set.
void fill(box b, float r, u32 c0, u32 c1, float alpha, int vertical = 0) { rr_fill(b.x, b.y, b.w, b.h, r, c0, c1, vertical, alpha); }
void edge(box b, float r, float thick, u32 c0, u32 c1, float alpha) { rr_border(b.x, b.y, b.w, b.h, r, thick, c0, c1, alpha); }
void glow(box b, float r, float spread, u32 c, float strength) { rr_glow(b.x, b.y, b.w, b.h, r, spread, c, strength); }

// The keyboard focus ring: the shape grown by i pixels on every side.
void focus_ring(box b, float r, float i) { edge({b.x - i, b.y - i, b.w + 2 * i, b.h + 2 * i}, r + i, 1.5f, RING, RING, 0.8f); }

// The top half sheen of the fire-coloured shapes.
void gloss(box b, float r, float alpha) { fill({b.x + 1, b.y + 1, b.w - 2, b.h / 2}, r - 1, WHITE, WHITE, alpha); }

// ---------------------------------------------------------------- kinds 0-3

void nav_button(const th_view& v, box b)
{
    float r = th_px(10);
    // Being on wins over hover, so a selected button looks the same under the cursor. With
    // neither, only a possible focus ring is drawn and the backdrop shows through.
    if (v.on) {
        // rr_glow draws only outside the shape's outline, so the slightly translucent fill that
        // follows does not pick up the glow's colour from beneath.
        glow(b, r, th_px(12), 0xFF6E28, 0.25f);
        fill(b, r, 0xFFA032, 0xD6303C, 0.92f);
        gloss(b, r, 0.08f);
    } else if (v.state & TH_HOVER) {
        fill(b, r, WHITE, WHITE, v.state & TH_PRESSED ? 0.12f : 0.07f);
    }
    if (v.state & TH_FOCUS) focus_ring(b, r, th_px(2));
}

void primary_button(const th_view& v, box b, double t)
{
    float r = th_px(10);
    // A disabled button uses neither t nor hover: it has no glow, no pulse and no gloss.
    if (!(v.state & TH_ENABLED)) {
        fill(b, r, 0x3C2D5A, 0x3C2D5A, 0.7f);
        edge(b, r, 1, 0x9682C8, 0x9682C8, 0.25f);
    } else {
        bool hover = v.state & TH_HOVER, pressed = v.state & TH_PRESSED;
        // At rest the glow breathes with t: the sine is mapped to 0..1, so the strength runs
        // between 0.18 and 0.30, one cycle taking 2 pi / 2.2, about 2.9 seconds. Hover replaces
        // the pulse with a steady, wider and stronger glow.
        if (hover)
            glow(b, r, th_px(18), 0xFF7828, 0.55f);
        else
            glow(b, r, th_px(12), 0xFF7828, static_cast<float>(0.18 + 0.12 * (0.5 + 0.5 * std::sin(2.2 * t))));
        // Pressed has to be tested before hover: th_state_of sets TH_PRESSED only together with
        // TH_HOVER, so in the other order the pressed colours would not be reached.
        if (pressed)
            fill(b, r, 0xE18C28, 0xBE281E, 1);
        else if (hover)
            fill(b, r, 0xFFC450, 0xF55032, 1);
        else
            fill(b, r, 0xFFB232, 0xE83A28, 1);
        // The sheen goes over the fill and the edge over both, since each call blends onto what is
        // already in the frame.
        gloss(b, r, 0.1f);
        edge(b, r, 1, 0xFFE6A0, 0xFF7850, 0.55f);
    }
    if (v.state & TH_FOCUS) focus_ring(b, r, th_px(3));
}

void secondary_button(const th_view& v, box b)
{
    float r = th_px(9);
    bool enabled = v.state & TH_ENABLED, hover = v.state & TH_HOVER;
    // Tested from the strongest condition down, as pressed implies hover: disabled 0.03, pressed
    // 0.16, hover 0.12, at rest 0.07.
    float wash = !enabled ? 0.03f : v.state & TH_PRESSED ? 0.16f : hover ? 0.12f : 0.07f;
    fill(b, r, WHITE, WHITE, wash);
    if (hover)
        edge(b, r, 1, 0xFFC878, 0xFF8C5A, 0.75f);
    else
        edge(b, r, 1, 0xBEAAFF, 0x8C6EE6, enabled ? 0.4f : 0.15f);
    if (v.state & TH_FOCUS) focus_ring(b, r, th_px(3));
}

void check_box(const th_view& v, box b)
{
    float l = th_px(20), r = th_px(6);
    // The square sits at the left end of the view, centred vertically; the label starts further
    // right, at th_px(30) in th_label_layout. A view 30 high at 96 dpi puts the 20-pixel square 5
    // pixels down.
    box k{b.x + 1, b.y + (b.h - l) / 2, l, l};
    bool hover = v.state & TH_HOVER;
    if (v.on) {
        glow(k, r, th_px(8), 0xFF7828, 0.25f);
        fill(k, r, 0xFFB232, 0xE83A28, v.state & TH_ENABLED ? 1.0f : 0.4f);
        // The tick is two strokes sharing the point (0.43, 0.7) of the square. At 96 dpi they run
        // (5.2, 10.4) to (8.6, 14) to (15.2, 6.4), 2.5 pixels wide. th_line rounds its ends, so
        // the shared point shows no notch, and both strokes must use the same width and colour.
        float lw = th_px(2) + 0.5f;
        th_line(k.x + 0.26f * l, k.y + 0.52f * l, k.x + 0.43f * l, k.y + 0.7f * l, lw);
        th_line(k.x + 0.43f * l, k.y + 0.7f * l, k.x + 0.76f * l, k.y + 0.32f * l, lw);
    } else {
        fill(k, r, WHITE, WHITE, hover ? 0.1f : 0.05f);
        if (hover)
            edge(k, r, 1.3f, 0xFFC878, 0xFF8C5A, 0.7f);
        else
            edge(k, r, 1.3f, 0xBEAAFF, 0x8C6EE6, 0.7f);
    }
    if (v.state & TH_FOCUS) {
        float i = th_px(3);
        // Not focus_ring, because the corner radius is set directly: 8 at 96 dpi, where focus_ring
        // would make it 6 + 3 = 9.
        edge({k.x - i, k.y - i, l + 2 * i, l + 2 * i}, th_px(8), 1.5f, RING, RING, 0.8f);
    }
}

// ---------------------------------------------------------------- kind 8

void progress_bar(const th_view& v, box b, double t, bool building)
{
    // Half the height as radius turns both ends into half circles.
    float r = b.h / 2;
    fill(b, r, WHITE, WHITE, 0.08f);
    // Progress counts in thousandths and is clamped first, so out-of-range values show as an empty
    // or a full bar. A value of 250 on a bar 400 wide fills 100 pixels.
    float done = std::clamp(v.progress, 0, 1000) * b.w / 1000;
    if (done < b.h) return;  // narrower than a pill's ends: only the track
    box bar{b.x, b.y, done, b.h};
    glow(bar, r, th_px(8), 0xFF7828, 0.3f);
    fill(bar, r, 0xFFCD5A, 0xE83A28, 1);
    // The rr_ functions test fr themselves, but the sweep below writes to the frame directly and
    // needs its own test.
    if (!building || !fr) return;

    // A soft white band sweeping across the filled part.
    double turns = 0.45 * t;
    // The whole turns are removed while the value is still a double. Converting a large t to float
    // first would lose the fraction and make the sweep jerk after a long run. One sweep takes 1 /
    // 0.45, about 2.2 seconds.
    float phase = static_cast<float>(turns - std::floor(turns));
    float band = th_px(60);
    // At phase 0 the band lies just left of the bar and at phase 1 just past its filled end, so
    // the jump back to 0 is not seen. With 200 pixels filled and a band of 60 it travels 260.
    float bx = phase * (band + done) + b.x - band;
    // These bounds keep the direct writes inside the frame; th_clip also truncates, so the first
    // column may lie a fraction before the band.
    int r0 = th_clip(b.y, 0, fh), r1 = th_clip(b.y + b.h, 0, fh);
    int c0 = th_clip(std::max(b.x, bx), 0, fw), c1 = th_clip(std::min(bx + band, b.x + done), 0, fw);
    for (int row = r0; row < r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        for (int col = c0; col < c1; col++) {
            // Only pixels whose centre is inside the filled shape are touched, which keeps the
            // band out of the rounded corners.
            if (!(rr_dist(col + 0.5f, row + 0.5f, bar.x, bar.y, bar.w, bar.h, r) < 0)) continue;
            // The squared sine goes from 0 up to 1 in the middle and back to 0, so the band has no
            // hard sides; its peak weight is 0.35, or 90 of 256. Squaring also keeps the weight
            // from going negative at the truncated first column.
            float s = std::sin((col - bx) / band * 3.14159f);
            th_blend(line + col, WHITE, weight8(0.35f * s * s));
        }
    }
}

// ---------------------------------------------------------------- kind 9

// The frame's opaque body, left out under the native control inside it: the
// same pixels as one fill, drawn as the bands around the hole.
void field_body(const th_view& v, box b, float r, u32 colour = 0x181034)
{
    // Without a hole, one unclipped fill does the whole body.
    if (v.hole_right <= v.hole_left || v.hole_bottom <= v.hole_top) {
        fill(b, r, colour, colour, 1);
        return;
    }
    // Above, below, left and right of the hole. The bands must not overlap: an anti-aliased edge
    // pixel blended twice would come out too strong. The side bands therefore cover only the
    // hole's own rows. The 1 << 30 limits are cut down to the frame by shape_box.
    const th_rect bands[4] = {
        {0, 0, 1 << 30, v.hole_top},
        {0, v.hole_bottom, 1 << 30, 1 << 30},
        {0, v.hole_top, v.hole_left, v.hole_bottom},
        {v.hole_right, v.hole_top, 1 << 30, v.hole_bottom},
    };
    for (const th_rect& band : bands) {
        // The clip is module state that rr_fill reads when it computes its bounding box, and it is
        // also part of the shape's plan key.
        th_shape_clip = band;
        fill(b, r, colour, colour, 1);
    }
    // Has to be put back before returning, or the fills and borders drawn afterwards would be cut
    // to the last band.
    th_shape_clip = TH_NO_CLIP;
}

void field_frame(const th_view& v, box b)
{
    float r = th_px(9);
    field_body(v, b, r);
    if (v.state & TH_FOCUS)
        edge(b, r, 1.5f, 0xFFBE5A, 0xFF6E46, 0.9f);
    else
        edge(b, r, 1, 0xAA96F0, 0x785AD2, 0.35f);
    // For a field, on is not a flag but the height of the header in pixels; 0 means there is no
    // header.
    if (v.on == 0) return;
    float hh = static_cast<float>(v.on);
    fill({b.x + 1, b.y + 1, b.w - 2, hh}, r - 1, WHITE, WHITE, 0.05f);
    // Separator under the header: a quarter of the way towards the edge violet.
    int row = static_cast<int>(b.y + hh);
    // The separator is written straight into the frame, so the row and the columns below are
    // limited to it by hand.
    if (!fr || row < 0 || row >= fh) return;
    // The inset of 10 at 96 dpi is larger than the corner radius of 9, so the line stays clear of
    // the rounded corners.
    int c0 = std::max(static_cast<int>(b.x) + th_px(10), 0), c1 = std::min(static_cast<int>(b.x + b.w) - th_px(10), fw);
    u32* line = fr + static_cast<std::size_t>(row) * fw;
    for (int col = c0; col < c1; col++) {
        u32 p = line[col], out = 0;
        // Each channel moves a quarter of its distance to the target: 24 towards 170 becomes 24 +
        // (146 >> 2) = 60. The difference is signed, so a brighter channel moves down instead. The
        // result stays between the two values, so it cannot spill into the next channel.
        for (int sh = 0; sh <= 16; sh += 8) {
            int ch = static_cast<int>(p >> sh & 255), target = static_cast<int>(0xAA96F0u >> sh & 255);
            out |= static_cast<u32>(ch + ((target - ch) >> 2)) << sh;
        }
        line[col] = out;
    }
}

// ---------------------------------------------------------------- kind 12

void slider(const th_view& v, box b)
{
    float tk = th_px(6), kr = th_px(9);
    bool enabled = v.state & TH_ENABLED;
    // The track is shortened by the knob's radius at both ends, so the knob stays within the view
    // at 0 and at 1000.
    box track{b.x + kr, b.y + (b.h - tk) / 2, b.w - 2 * kr, tk};
    fill(track, tk / 2, WHITE, WHITE, 0.1f);
    // The knob's centre travels b.w - 2 * kr. In a view 218 wide at 96 dpi that is 200 pixels, so
    // a value of 250 puts the centre 9 + 50 = 59 from the left edge.
    float cx = b.x + kr + std::clamp(v.progress, 0, 1000) * (b.w - 2 * kr) / 1000;
    // Below one pixel the filled part is left out; its glow would otherwise show at the zero
    // position.
    if (cx - (b.x + kr) >= 1) {
        box done{track.x, track.y, cx - track.x, tk};
        glow(done, tk / 2, th_px(6), 0xFF7828, enabled ? 0.25f : 0.08f);
        fill(done, tk / 2, 0xFFCD5A, 0xE83A28, enabled ? 1.0f : 0.4f);
    }
    // The knob comes after the track and its filled part because it has to cover the point where
    // the two meet.
    box knob{cx - kr, b.y + b.h / 2 - kr, 2 * kr, 2 * kr};
    if (v.state & (TH_HOVER | TH_FOCUS)) glow(knob, kr, th_px(8), 0xFFA03C, 0.35f);
    fill(knob, kr, 0xFFFAF0, 0xFFD6AA, enabled ? 1.0f : 0.5f, 1);
    edge(knob, kr, 1, 0xFFAA50, 0xE85A28, 0.8f);
    if (v.state & TH_FOCUS) focus_ring(knob, kr, th_px(3));
}

// ---------------------------------------------------------------- high contrast

// Every kind flat in the system's colours: a shape is a fill and an edge,
// what is on is the highlight colour, the focus a solid ring of the text colour.
void contrast_shapes(const th_view& v, box b, const th_contrast_colours& p)
{
    bool enabled = v.state & TH_ENABLED, hover = v.state & TH_HOVER, focus = v.state & TH_FOCUS;
    // Disabled comes before hover, so gray wins whatever the other state bits say.
    u32 line = !enabled ? p.gray : hover ? p.hot : p.text;
    auto ring = [&](box k, float r, float i) {
        edge({k.x - i, k.y - i, k.w + 2 * i, k.h + 2 * i}, r + i, 2, p.text, p.text, 1);
    };
    switch (v.kind) {
    case TH_NAV: {
        float r = th_px(10);
        if (v.on)
            fill(b, r, p.highlight, p.highlight, 1);
        else if (hover)
            edge(b, r, 1.5f, p.hot, p.hot, 1);
        if (focus) ring(b, r, th_px(2));
        break;
    }
    case TH_PRIMARY:
    case TH_SECONDARY: {
        float r = th_px(v.kind == TH_PRIMARY ? 10 : 9);
        fill(b, r, p.face, p.face, 1);
        edge(b, r, v.kind == TH_PRIMARY || hover ? 2.0f : 1.0f, line, line, 1);
        if (focus) ring(b, r, th_px(3));
        break;
    }
    case TH_CHECK: {
        float l = th_px(20), r = th_px(4);
        box k{b.x + 1, b.y + (b.h - l) / 2, l, l};
        // The body shows on and off by colour alone, and the tick is drawn in highlight_text to
        // stand out on it.
        u32 body = v.on ? (enabled ? p.highlight : p.gray) : p.window;
        fill(k, r, body, body, 1);
        edge(k, r, 1.5f, line, line, 1);
        if (v.on) {
            float lw = th_px(2) + 0.5f;
            th_line(k.x + 0.26f * l, k.y + 0.52f * l, k.x + 0.43f * l, k.y + 0.7f * l, lw, p.highlight_text);
            th_line(k.x + 0.43f * l, k.y + 0.7f * l, k.x + 0.76f * l, k.y + 0.32f * l, lw, p.highlight_text);
        }
        if (focus) ring(k, r, th_px(3));
        break;
    }
    case TH_PROGRESS: {
        float r = b.h / 2;
        fill(b, r, p.window, p.window, 1);
        edge(b, r, 1, p.text, p.text, 1);
        float done = std::clamp(v.progress, 0, 1000) * b.w / 1000;
        // The same lower limit as in progress_bar: a part narrower than the bar's height is not
        // drawn. There is no moving band in this look.
        if (done >= b.h) fill({b.x, b.y, done, b.h}, r, p.highlight, p.highlight, 1);
        break;
    }
    case TH_FIELD: {
        float r = th_px(9);
        field_body(v, b, r, p.window);
        edge(b, r, focus ? 2.0f : 1.0f, focus ? p.highlight : p.text, focus ? p.highlight : p.text, 1);
        if (v.on > 0) {
            float hh = static_cast<float>(v.on);
            // With whole coordinates, a height of 1 and radius 0, the row's centre is 0.5 inside
            // the shape. That gives coverage 1 there and 0 on the rows next to it: one crisp line.
            fill({b.x + th_px(10), b.y + hh, b.w - 2 * th_px(10), 1}, 0, p.text, p.text, 1);
        }
        break;
    }
    case TH_SLIDER: {
        float tk = th_px(6), kr = th_px(9);
        box track{b.x + kr, b.y + (b.h - tk) / 2, b.w - 2 * kr, tk};
        fill(track, tk / 2, p.window, p.window, 1);
        edge(track, tk / 2, 1, p.text, p.text, 1);
        float cx = b.x + kr + std::clamp(v.progress, 0, 1000) * (b.w - 2 * kr) / 1000;
        if (cx - track.x >= 1) fill({track.x, track.y, cx - track.x, tk}, tk / 2, enabled ? p.highlight : p.gray,
                                    enabled ? p.highlight : p.gray, 1);
        box knob{cx - kr, b.y + b.h / 2 - kr, 2 * kr, 2 * kr};
        fill(knob, kr, p.face, p.face, 1);
        edge(knob, kr, 1.5f, line, line, 1);
        if (focus) ring(knob, kr, th_px(3));
        break;
    }
    default: break;  // text kinds and the title draw in pass 1
    }
}

// The positions and flags repeat those of th_label_layout, so a change to the geometry has to be
// made in both. The title is the exception: it gets a text part only here, because contrast_shapes
// draws no title masks.
th_label_plan contrast_labels(const th_view& v, int text_width, const th_contrast_colours& p)
{
    th_label_plan out;
    bool enabled = v.state & TH_ENABLED;
    auto part = [&](int l, int r, u32 colour, unsigned flags) {
        return th_text_part{true, l, v.top, r, v.bottom, colour, flags};
    };
    u32 text = enabled ? p.text : p.gray;
    switch (v.kind) {
    case TH_NAV: {
        // An item that is on lies on the highlight fill, so its text takes the matching
        // highlight_text even when disabled.
        u32 c = v.on ? p.highlight_text : text;
        if (v.state & TH_ICON) out.icon = part(v.left + th_px(16), v.left + th_px(44), c, 0x24);
        out.text = part(v.left + th_px(48), v.right - th_px(8), c, 0x24);
        break;
    }
    case TH_PRIMARY: {
        u32 c = enabled ? p.face_text : p.gray;
        if (!(v.state & TH_ICON)) {
            out.text = part(v.left, v.right, c, 0x25);
            break;
        }
        int g = th_px(28);
        int gx = v.left + (v.right - v.left - (text_width + g)) / 2;
        out.icon = part(gx, gx + g, c, 0x24);
        out.text = part(gx + g, v.right, c, 0x24);
        break;
    }
    case TH_SECONDARY: out.text = part(v.left, v.right, enabled ? p.face_text : p.gray, 0x25); break;
    case TH_CHECK: out.text = part(v.left + th_px(30), v.right, text, 0x24); break;
    case TH_TITLE: out.text = part(v.left + th_px(6), v.right, text, 0x24); break;
    case TH_CAPTION:
    case TH_STATUS: out.text = part(v.left, v.right, text, 0x10); break;
    case TH_HINT: out.text = part(v.left, v.right, text, WRAPPED_CUT); break;
    case TH_HEADER: out.text = part(v.left, v.right, text, 0x24); break;
    default: break;
    }
    return out;
}

} // namespace

// Null selects the normal look. When set, both th_draw_shapes and th_label_layout read it on each
// call, so it must stay valid and should not change between the two passes of a frame. Nothing
// here frees it.
const th_contrast_colours* th_contrast;

// The bits build on each other: hover needs enabled, and pressed needs hover. The drawing code
// relies on this when it tests pressed first or only inside a hover branch.
unsigned th_state_of(int kind, const th_window_facts& f)
{
    unsigned s = 0;
    if (f.enabled) s |= TH_ENABLED;
    if (f.enabled && f.under_cursor) s |= TH_HOVER;
    if ((s & TH_HOVER) && f.pushed) s |= TH_PRESSED;
    // A field also counts as focused when its child has the focus, and it ignores
    // focus_cues_hidden. The other kinds show the focus only while the cues are not hidden.
    bool focus = kind == TH_FIELD ? f.has_focus || f.child_has_focus : f.has_focus && !f.focus_cues_hidden;
    if (focus) s |= TH_FOCUS;
    if (f.error) s |= TH_ERROR;
    if (f.icon) s |= TH_ICON;
    return s;
}

void th_draw_shapes(const th_view& v, double t, bool building)
{
    box b = rect_of(v);
    if (th_contrast) {
        contrast_shapes(v, b, *th_contrast);
        return;
    }
    switch (v.kind) {
    case TH_NAV: nav_button(v, b); break;
    case TH_PRIMARY: primary_button(v, b, t); break;
    case TH_SECONDARY: secondary_button(v, b); break;
    case TH_CHECK: check_box(v, b); break;
    case TH_TITLE:
        // Without a prepared cache the title is skipped, so th_title_prepare must have succeeded
        // beforehand.
        if (v.title && v.title->glyph) th_title_draw(*v.title, v.left, v.top);
        break;
    case TH_PROGRESS: progress_bar(v, b, t, building); break;
    case TH_FIELD: field_frame(v, b); break;
    case TH_SLIDER: slider(v, b); break;
    default: break;  // text kinds draw only in pass 1
    }
}

// ---------------------------------------------------------------- pass 1

th_label_plan th_label_layout(const th_view& v, int text_width)
{
    // text_width matters only for a primary button with an icon; for the other kinds its value has
    // no effect.
    if (th_contrast) return contrast_labels(v, text_width, *th_contrast);
    th_label_plan p;
    bool enabled = v.state & TH_ENABLED;
    auto part = [&](int l, int r, u32 colour, unsigned flags) {
        return th_text_part{true, l, v.top, r, v.bottom, colour, flags};
    };
    switch (v.kind) {
    case TH_NAV: {
        if (v.state & TH_ICON) p.icon = part(v.left + th_px(16), v.left + th_px(44), v.on ? WHITE : 0xFFB45A, 0x24);
        u32 c = v.on ? WHITE : v.state & TH_HOVER ? 0xFFE1B4 : 0xCDC3EB;
        p.text = part(v.left + th_px(48), v.right - th_px(8), c, 0x24);
        break;
    }
    case TH_PRIMARY: {
        u32 c = enabled ? WHITE : 0x8C80AA;
        if (!(v.state & TH_ICON)) {
            p.text = part(v.left, v.right, c, 0x25);
            break;
        }
        // Icon and text centred as one group.
        int g = th_px(28);
        // In a button 200 wide with a text of 100 at 96 dpi, the group measures 128, so the icon
        // starts at 36 and the text at 64.
        int gx = v.left + (v.right - v.left - (text_width + g)) / 2;
        p.icon = part(gx, gx + g, c, 0x24);
        p.text = part(gx + g, v.right, c, 0x24);
        break;
    }
    case TH_SECONDARY: p.text = part(v.left, v.right, enabled ? 0xF0EAFF : DISABLED_TEXT, 0x25); break;
    case TH_CHECK: p.text = part(v.left + th_px(30), v.right, enabled ? 0xE8E1FA : DISABLED_TEXT, 0x24); break;
    case TH_CAPTION: p.text = part(v.left, v.right, enabled ? 0xE8E1FA : DISABLED_TEXT, 0x10); break;
    // Wrapped; a text longer than the box ends in "..." on its last whole line.
    case TH_HINT: p.text = part(v.left, v.right, enabled ? 0xACA0D0 : DISABLED_TEXT, WRAPPED_CUT); break;
    case TH_STATUS: {
        // Disabled hides the error colour, since TH_ERROR can be set on a disabled view too.
        u32 c = !enabled ? DISABLED_TEXT : v.state & TH_ERROR ? 0xFF786E : 0xFFCD64;
        p.text = part(v.left, v.right, c, 0x10);
        break;
    }
    case TH_HEADER: p.text = part(v.left, v.right, enabled ? 0xA091CD : DISABLED_TEXT, 0x24); break;
    default: break;  // shapes only
    }
    return p;
}

// ---------------------------------------------------------------- page title

void th_title_dilate(const unsigned char* glyph, unsigned char* outline, int w, int h, int radius)
{
    // Each outline pixel becomes the largest glyph value found within the radius, scaled by that
    // offset's weight. The output has the same size as the glyph, so lettering closer than the
    // radius to the mask's border gets a cut-off outline.
    const int R = std::max(radius, 0), side = 2 * R + 1;
    // Weight of each offset: 1 well inside the radius, a fraction across its
    // anti-aliased edge, 0 beyond.
    auto* weight = new (std::nothrow) float[static_cast<std::size_t>(side) * side];
    if (!weight) {
        // Without memory for the weights the outline equals the lettering: the title loses its rim
        // but can still be drawn.
        std::memcpy(outline, glyph, static_cast<std::size_t>(w) * h);
        return;
    }
    for (int dy = -R; dy <= R; dy++)
        for (int dx = -R; dx <= R; dx++) {
            // e is the offset's distance past the radius. With R = 3, offset (2, 1) gives e =
            // -0.76 and weight 1, (3, 0) gives 0 and 0.5, and (3, 2) gives 0.61 and 0.
            float e = std::sqrt(static_cast<float>(dx * dx + dy * dy)) - R;
            weight[(dy + R) * side + dx + R] = e <= -0.5f ? 1.0f : e <= 0.5f ? 0.5f - e : 0.0f;
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int best = 0;
            for (int dy = -R; dy <= R; dy++) {
                int sy = y + dy;
                if (sy < 0 || sy >= h) continue;
                const unsigned char* row = glyph + static_cast<std::size_t>(sy) * w;
                // Points at the middle of the weight row, so that it can be indexed with dx from
                // -R to R.
                const float* wr = weight + (dy + R) * side + R;
                for (int dx = std::max(-R, -x); dx <= R && x + dx < w; dx++) {
                    int g = row[x + dx];
                    if (g == 0 || wr[dx] == 0) continue;
                    // Full weight passes the value through unchanged; partial weights truncate, so
                    // the result stays within a byte.
                    int o = wr[dx] >= 1 ? g : static_cast<int>(g * wr[dx]);
                    best = std::max(best, o);
                }
                if (best > 254) break;  // nothing can beat full coverage
            }
            outline[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(best);
        }
    delete[] weight;
}

bool th_title_prepare(th_title_cache& c, const char* text, int w, int h, th_title_raster raster, void* ctx)
{
    // Zero-filled and one longer than the copy limit, so it stays terminated however long the text
    // is. A null text counts as an empty one. The cache stores and compares this cut form, so
    // texts that differ only after the limit share one entry.
    char cut[TH_TITLE_CHARS + 1] = {};
    if (text) std::strncpy(cut, text, TH_TITLE_CHARS);
    if (c.glyph && c.w == w && c.h == h && std::strcmp(c.text, cut) == 0) return true;

    // The old masks are dropped before anything can fail. A failed build thus leaves an empty
    // cache, which th_title_draw skips, rather than the previous title's picture.
    c.glyph.reset();
    c.outline.reset();
    c.reach.reset();
    c.text[0] = 0;
    c.w = c.h = 0;
    if (w <= 0 || h <= 0 || !raster) return false;
    std::size_t n = static_cast<std::size_t>(w) * h;
    // The masks start zeroed, so raster has to write only the pixels that carry ink.
    std::unique_ptr<unsigned char[]> glyph(new (std::nothrow) unsigned char[n]()), outline(new (std::nothrow) unsigned char[n]());
    std::unique_ptr<int[]> reach(new (std::nothrow) int[2 * static_cast<std::size_t>(h)]);
    // The order matters: raster runs only once all three buffers exist.
    if (!glyph || !outline || !reach || !raster(cut, w, h, glyph.get(), ctx)) return false;
    th_title_dilate(glyph.get(), outline.get(), w, h, th_px(3));
    // Most of a title's mask is empty; each frame visits only the inked part of a row.
    for (int y = 0; y < h; y++) {
        const unsigned char* o = outline.get() + static_cast<std::size_t>(y) * w;
        // Half-open range of the row: ink in columns 5 to 9 gives 5 and 10, and an empty row gives
        // w and w, which draws nothing. It is measured on the outline, which at a radius of 1 or
        // more also covers the glyph's ink, so one range serves both masks.
        int first = 0, last = w;
        while (first < w && o[first] == 0) first++;
        while (last > first && o[last - 1] == 0) last--;
        reach[2 * y] = first, reach[2 * y + 1] = last;
    }
    c.glyph = std::move(glyph);
    c.outline = std::move(outline);
    c.reach = std::move(reach);
    // Copies the whole buffer with its terminator, so c.text must hold at least TH_TITLE_CHARS + 1
    // bytes.
    std::memcpy(c.text, cut, sizeof cut);
    c.w = w, c.h = h;
    c.builds++;
    return true;
}

u32 th_title_row_colour(int sy, int h)
{
    // Two gradients meet at mid-height, and th_mix holds the end colours outside its range. With h
    // = 100 the top colour lasts to row 18, row 34 is halfway to the middle colour, row 50 has
    // reached it, and from row 80 on the bottom colour holds.
    float t = static_cast<float>(sy) / h;
    if (t < 0.5f) return th_mix(0xFFEC46, 0xFF8C14, (t - 0.18f) / 0.32f);
    return th_mix(0xFF8C14, 0xE81818, (t - 0.5f) / 0.3f);
}

void th_title_draw(const th_title_cache& c, int left, int top)
{
    if (!fr || !c.glyph || !c.outline || !c.reach) return;
    // The same scaled length that th_title_prepare passes as the outline's radius.
    const int R = th_px(3), w = c.w, h = c.h;
    // Weights by mask value: the shadow's towards black, the outline's
    // towards its dark colour, the lettering's towards its row's colour.
    unsigned short shadow[256], dark[256], letter[256];
    // Worked out once per call instead of per pixel. A full mask value of 255 gives weight 115 for
    // the shadow and 256 for the outline and the lettering.
    for (int o = 0; o < 256; o++) {
        shadow[o] = static_cast<unsigned short>(std::min(weight8(o / 255.0f * 0.45f), 256));
        dark[o] = static_cast<unsigned short>(std::min(weight8(o / 255.0f), 256));
        letter[o] = static_cast<unsigned short>(weight8(o / 255.0f));
    }
    // Scratch for one row, indexed by mask column. If it cannot be allocated, the title is left
    // out of this frame.
    std::unique_ptr<unsigned short[]> weights(new (std::nothrow) unsigned short[static_cast<std::size_t>(w)]);
    if (!weights) return;
    // One row's run of a mask as weights, then blended towards colour.
    auto blend = [&](u32* line, const unsigned char* mask, int from, int to, const unsigned short* table, u32 colour) {
        if (from >= to) return;
        for (int sx = from; sx < to; sx++) weights[sx] = table[mask[sx]];
        th_blend_run_weights(line + from, to - from, colour, weights.get() + from);
    };
    // Only the part of the title inside the frame.
    int x0 = std::max(0, -left), x1 = std::min(w, fw - left);
    // left and top may be negative: with top = -20 the first row drawn is mask row 20.
    int y0 = std::max(0, -top), y1 = std::min(h, fh - top);
    // Drop shadow first, offset down and right by the outline radius. Mask
    // value 0 blends with weight 0, which leaves the pixel as it is, so the
    // runs need no test per pixel.
    int sx0 = std::max(0, -(left + R)), sx1 = std::min(w - R, fw - (left + R));
    // The mask's last R rows and columns cast no shadow, which keeps it inside the title's own w
    // by h box. The lower bound also keeps top + sy + R from going negative before the cast to
    // size_t.
    for (int sy = std::max(0, -(top + R)); sy < std::min(h - R, fh - (top + R)); sy++) {
        const unsigned char* o = c.outline.get() + static_cast<std::size_t>(sy) * w;
        u32* line = fr + static_cast<std::size_t>(top + sy + R) * fw + left + R;
        blend(line, o, std::max(sx0, c.reach[2 * sy]), std::min(sx1, c.reach[2 * sy + 1]), shadow, 0);
    }
    // Dark outline, then the lettering in its row's colour: each pixel gets
    // the outline's blend before the lettering's.
    for (int sy = y0; sy < y1; sy++) {
        const unsigned char* o = c.outline.get() + static_cast<std::size_t>(sy) * w;
        const unsigned char* m = c.glyph.get() + static_cast<std::size_t>(sy) * w;
        // With a negative left this points before the row's start; from is then at least -left,
        // which brings the writes back inside the row.
        u32* line = fr + static_cast<std::size_t>(top + sy) * fw + left;
        int from = std::max(x0, c.reach[2 * sy]), to = std::min(x1, c.reach[2 * sy + 1]);
        blend(line, o, from, to, dark, 0x08040C);
        blend(line, m, from, to, letter, th_title_row_colour(sy, h));
    }
}
