// Widget looks as pixel probes: each expected colour is worked out here from
// the blend and mix rules and the widget's colours, not read from a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pixel_rules.h"
#include "ui/widget_draw.h"

namespace {

constexpr u32 BG = 0x203040;

using pixel_rules::blend;
using pixel_rules::mix;
using pixel_rules::w8;

// A frame of its own, filled with BG, at 96 dpi.
struct frame : ::testing::Test {
    std::vector<u32> px;
    u32* saved_fr = fr;
    int saved_w = fw, saved_h = fh, saved_dpi = th_dpi;
    frame() : px(240 * 160, BG)
    {
        fr = px.data(), fw = 240, fh = 160, th_dpi = 96;
    }
    ~frame() override { fr = saved_fr, fw = saved_w, fh = saved_h, th_dpi = saved_dpi; }
    u32 at(int x, int y) const { return px[static_cast<std::size_t>(y) * fw + x]; }
    void clear() { std::fill(px.begin(), px.end(), BG); }
    static th_view view(int kind, int l, int t, int r, int b, unsigned state = TH_ENABLED, int on = 0, int progress = 0)
    {
        th_view v;
        v.kind = kind, v.left = l, v.top = t, v.right = r, v.bottom = b, v.state = state, v.on = on, v.progress = progress;
        return v;
    }
};

// ---------------------------------------------------------------- buttons

TEST_F(frame, PrimaryButtonBodyEndsAndGlowFollowTheState)
{
    // Button (60, 50) 120 x 40. Probes on row 75: below the gloss (rows 51
    // to 70) and above the rounded corners, where the edge stays one pixel.
    struct {
        unsigned state;
        u32 left, right;   // gradient ends; probed at columns 61 and 178
        bool near_glow;    // 8 px outside the left edge: every enabled glow reaches
        bool far_glow;     // 15 px outside: only the hover glow (18 px) reaches
    } cases[] = {
        {0, 0, 0, false, false},  // disabled: flat body, no glow
        {TH_ENABLED, 0xFFB232, 0xE83A28, true, false},
        {TH_ENABLED | TH_HOVER, 0xFFC450, 0xF55032, true, true},
        {TH_ENABLED | TH_HOVER | TH_PRESSED, 0xE18C28, 0xBE281E, true, true},
    };
    for (auto c : cases) {
        clear();
        th_draw_shapes(view(TH_PRIMARY, 60, 50, 180, 90, c.state), 0.0, false);
        if (c.state == 0) {
            u32 body = blend(BG, 0x3C2D5A, w8(0.7f));
            EXPECT_EQ(at(61, 75), body);
            EXPECT_EQ(at(178, 75), body);
        } else {
            EXPECT_EQ(at(61, 75), mix(c.left, c.right, 1.5f / 120)) << c.state;
            EXPECT_EQ(at(178, 75), mix(c.left, c.right, 118.5f / 120)) << c.state;
        }
        EXPECT_EQ(at(52, 70) != BG, c.near_glow) << c.state;
        EXPECT_EQ(at(45, 70) != BG, c.far_glow) << c.state;
    }
}

TEST_F(frame, DisabledPrimaryButtonIgnoresHoverWhenTheStateIsGathered)
{
    th_window_facts f;
    f.enabled = false, f.under_cursor = true, f.pushed = true;
    unsigned s = th_state_of(TH_PRIMARY, f);
    EXPECT_EQ(s & (TH_ENABLED | TH_HOVER | TH_PRESSED), 0u);
    th_draw_shapes(view(TH_PRIMARY, 60, 50, 180, 90, s), 0.0, false);
    EXPECT_EQ(at(45, 70), BG);
    EXPECT_EQ(th_label_layout(view(TH_PRIMARY, 60, 50, 180, 90, s), 0).text.colour, 0x8C80AAu);
}

TEST_F(frame, FocusRingOnlyWhenTheUiStateShowsFocus)
{
    struct {
        bool has_focus, cues_hidden, ring;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}, {false, true, false}};
    for (auto c : cases) {
        clear();
        th_window_facts f;
        f.has_focus = c.has_focus, f.focus_cues_hidden = c.cues_hidden;
        // Secondary button (60, 50) 120 x 40: the ring lies 3 px outside it.
        th_draw_shapes(view(TH_SECONDARY, 60, 50, 180, 90, th_state_of(TH_SECONDARY, f)), 0.0, false);
        EXPECT_EQ(at(57, 70), c.ring ? blend(BG, 0xFFE6B4, w8(0.8f)) : BG) << c.has_focus << c.cues_hidden;
    }
    // A field frame shows focus when it or the edit inside it has it, cues or not.
    th_window_facts f;
    f.child_has_focus = true, f.focus_cues_hidden = true;
    EXPECT_TRUE(th_state_of(TH_FIELD, f) & TH_FOCUS);
    EXPECT_FALSE(th_state_of(TH_CHECK, f) & TH_FOCUS);
}

TEST_F(frame, CheckBoxTickOnlyWhenChecked)
{
    // Check box at (40, 60) 150 x 24: the 20 px box is at (41, 62); the tick's
    // corner is at (41 + 8.6, 62 + 14).
    for (int checked : {0, 1}) {
        clear();
        th_draw_shapes(view(TH_CHECK, 40, 60, 190, 84, TH_ENABLED, checked), 0.0, false);
        u32 corner = at(50, 75);
        u32 inside = at(57, 66);  // box interior away from the tick
        if (checked) {
            EXPECT_EQ(corner, 0xFFFFFFu);
            EXPECT_EQ(inside, mix(0xFFB232, 0xE83A28, (57.5f - 41) / 20));
        } else {
            EXPECT_EQ(corner, blend(BG, 0xFFFFFF, w8(0.05f)));
            EXPECT_EQ(inside, blend(BG, 0xFFFFFF, w8(0.05f)));
        }
        int white = 0;
        for (int y = 62; y < 82; y++)
            for (int x = 41; x < 61; x++) white += at(x, y) == 0xFFFFFF;
        EXPECT_EQ(white > 10, checked == 1);
    }
}

// ---------------------------------------------------------------- text

TEST(WidgetText, StatusColourFollowsTheErrorFlagAndEnabled)
{
    struct {
        bool enabled, error;
        u32 colour;
    } cases[] = {{true, false, 0xFFCD64}, {true, true, 0xFF786E}, {false, true, 0x786E96}, {false, false, 0x786E96}};
    th_dpi = 96;
    for (auto c : cases) {
        th_window_facts f;
        f.enabled = c.enabled, f.error = c.error;
        th_view v;
        v.kind = TH_STATUS, v.left = 10, v.top = 20, v.right = 300, v.bottom = 60, v.state = th_state_of(TH_STATUS, f);
        th_label_plan p = th_label_layout(v, 0);
        EXPECT_TRUE(p.text.draw);
        EXPECT_FALSE(p.icon.draw);
        EXPECT_EQ(p.text.colour, c.colour) << c.enabled << c.error;
        EXPECT_EQ(p.text.flags, 0x10u);
        EXPECT_EQ(p.text.right, 300);
    }
}

TEST(WidgetText, PrimaryButtonCentresIconAndTextAsOneGroup)
{
    th_dpi = 144;
    th_view v;
    v.kind = TH_PRIMARY, v.left = 100, v.top = 0, v.right = 301, v.bottom = 60, v.state = TH_ENABLED | TH_ICON;
    th_label_plan p = th_label_layout(v, 80);
    int g = 42;  // 28 px at 144 dpi
    int gx = 100 + (201 - (80 + g)) / 2;
    EXPECT_EQ(p.icon.left, gx);
    EXPECT_EQ(p.icon.right, gx + g);
    EXPECT_EQ(p.text.left, gx + g);
    EXPECT_EQ(p.text.flags, 0x24u);
    v.state = TH_ENABLED;
    p = th_label_layout(v, 80);
    EXPECT_FALSE(p.icon.draw);
    EXPECT_EQ(p.text.left, 100);
    EXPECT_EQ(p.text.flags, 0x25u);
    th_dpi = 96;
}

// ---------------------------------------------------------------- progress, field, slider

TEST_F(frame, ProgressBarTrackFillAndShine)
{
    // Bar (20, 100) 200 x 20; probes on its middle row 110.
    u32 track = blend(BG, 0xFFFFFF, w8(0.08f));
    for (int p : {0, 99}) {  // 99: 19.8 px, narrower than high
        clear();
        th_draw_shapes(view(TH_PROGRESS, 20, 100, 220, 120, TH_ENABLED, 0, p), 0.0, false);
        EXPECT_EQ(at(30, 110), track) << p;
        EXPECT_EQ(at(120, 110), track) << p;
        EXPECT_EQ(at(20 + 10, 97), BG) << p;  // no glow above
    }
    clear();
    th_draw_shapes(view(TH_PROGRESS, 20, 100, 220, 120, TH_ENABLED, 0, 500), 0.0, false);
    u32 filled = mix(0xFFCD5A, 0xE83A28, (70.5f - 20) / 100);
    EXPECT_EQ(at(70, 110), filled);
    EXPECT_EQ(at(170, 110), track);
    EXPECT_NE(at(70, 97), BG);  // the glow

    // While a build runs, a band sweeps over the filled part: at t = 1/0.9 the
    // phase is 0.5, so the band starts at 20 + 0.5 * 160 - 60 = 40.
    double t = 1 / 0.9;
    clear();
    th_draw_shapes(view(TH_PROGRESS, 20, 100, 220, 120, TH_ENABLED, 0, 500), t, true);
    float s = std::sin((70 - 40.0f) / 60 * 3.14159f);
    EXPECT_EQ(at(70, 110), blend(filled, 0xFFFFFF, w8(0.35f * s * s)));
    EXPECT_EQ(at(170, 110), track);  // the shine stays on the filled part
}

TEST_F(frame, FieldFrameHeaderStripAndSeparator)
{
    // Frame (10, 10) 180 x 100; a list view's header of 30 px, an edit's none.
    for (int header : {0, 30}) {
        clear();
        th_draw_shapes(view(TH_FIELD, 10, 10, 190, 110, TH_ENABLED, header), 0.0, false);
        u32 strip = blend(0x181034, 0xFFFFFF, w8(0.05f));
        u32 sep = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
            int ch = strip >> sh & 255, target = 0xAA96F0 >> sh & 255;
            sep |= static_cast<u32>(ch + ((target - ch) >> 2)) << sh;
        }
        EXPECT_EQ(at(100, 20), header ? strip : 0x181034u) << header;
        EXPECT_EQ(at(100, 40), header ? sep : 0x181034u) << header;
        EXPECT_EQ(at(20, 40), header ? sep : 0x181034u) << header;    // first separator column: x + 10
        EXPECT_EQ(at(19, 40), header ? strip : 0x181034u) << header;  // just before it
        EXPECT_EQ(at(179, 40), header ? sep : 0x181034u) << header;   // last: x + w - 10 - 1
        EXPECT_EQ(at(180, 40), header ? strip : 0x181034u) << header;
        EXPECT_EQ(at(100, 60), 0x181034u) << header;                   // the list itself
    }
}

// Under the native control inside a frame nothing is filled (it paints its
// own background); everywhere else the pixels are those of a full frame.
TEST_F(frame, FieldFrameLeavesTheNativeControlsPlaceAlone)
{
    th_view full = view(TH_FIELD, 10, 10, 190, 110, TH_ENABLED, 30);
    th_draw_shapes(full, 0.0, false);
    std::vector<u32> whole = px;
    clear();
    th_view holed = full;
    holed.hole_left = 16, holed.hole_top = 43, holed.hole_right = 184, holed.hole_bottom = 104;
    th_draw_shapes(holed, 0.0, false);
    for (int y = 0; y < fh; y++)
        for (int x = 0; x < fw; x++) {
            bool inside = x >= 16 && x < 184 && y >= 43 && y < 104;
            ASSERT_EQ(at(x, y), inside ? BG : whole[static_cast<std::size_t>(y) * fw + x]) << x << "," << y;
        }
    EXPECT_EQ(th_shape_clip.left, TH_NO_CLIP.left);  // the clip is given back
    EXPECT_EQ(th_shape_clip.bottom, TH_NO_CLIP.bottom);
}

TEST_F(frame, SliderKnobPosition)
{
    // Slider (20, 60) 218 x 24: the track runs from 29 to 229, so the knob
    // centre is 29 + progress / 5; its middle row is 72.
    float ky = 72 - 9;
    u32 knob_mid = mix(0xFFFAF0, 0xFFD6AA, (72.5f - ky) / 18);
    for (int p : {0, 500, 1000}) {
        clear();
        th_draw_shapes(view(TH_SLIDER, 20, 60, 238, 84, TH_ENABLED, 0, p), 0.0, false);
        int cx = 29 + p / 5;
        EXPECT_EQ(at(cx, 72), knob_mid) << p;
        EXPECT_EQ(at(cx - 6, 72), knob_mid) << p;
        EXPECT_EQ(at(cx + 6, 72), knob_mid) << p;
        EXPECT_NE(at(cx - 12, 72), knob_mid) << p;
        EXPECT_NE(at(cx + 12, 72), knob_mid) << p;
        if (p == 500) {
            EXPECT_EQ(at(60, 72), mix(0xFFCD5A, 0xE83A28, (60.5f - 29) / 100));  // filled part
            EXPECT_EQ(at(180, 72), blend(BG, 0xFFFFFF, w8(0.1f)));              // empty track
        }
    }
}

// ---------------------------------------------------------------- page title

// Stands in for GDI: a solid block of full coverage, columns 20..39, rows 2..37.
struct block_raster {
    int calls = 0;
    static bool draw(const char*, int w, int h, unsigned char* glyph, void* ctx)
    {
        auto* self = static_cast<block_raster*>(ctx);
        self->calls++;
        for (int y = 2; y < 38 && y < h; y++)
            for (int x = 20; x < 40 && x < w; x++) glyph[y * w + x] = 255;
        return true;
    }
};

TEST_F(frame, PageTitleOutlineShadowAndGradientRows)
{
    block_raster r;
    th_title_cache c;
    ASSERT_TRUE(th_title_prepare(c, "Setup", 60, 40, block_raster::draw, &r));
    // The outline grows the block by 3 px with a soft last pixel.
    struct { int x, value; } outline[] = {{19, 255}, {18, 255}, {17, 127}, {16, 0}, {40, 255}, {42, 127}, {43, 0}};
    for (auto o : outline) EXPECT_EQ(c.outline[20 * 60 + o.x], o.value) << o.x;

    th_title_draw(c, 100, 50);
    EXPECT_EQ(at(100 + 18, 50 + 20), 0x08040Cu);  // outline
    // Lettering rows: yellow at the top, orange in the middle, red at the bottom.
    EXPECT_EQ(at(130, 50 + 4), 0xFFEC46u);
    EXPECT_EQ(at(130, 50 + 10), mix(0xFFEC46, 0xFF8C14, (10 / 40.0f - 0.18f) / 0.32f));
    EXPECT_EQ(at(130, 50 + 20), 0xFF8C14u);
    EXPECT_EQ(at(130, 50 + 26), mix(0xFF8C14, 0xE81818, (26 / 40.0f - 0.5f) / 0.3f));
    EXPECT_EQ(at(130, 50 + 34), 0xE81818u);
    // The shadow falls 3 px down and right of the outline.
    EXPECT_EQ(at(100 + 43, 50 + 23), blend(BG, 0, w8(0.45f)));
    EXPECT_EQ(at(100 + 46, 50 + 23), BG);
}

TEST(PageTitle, MasksRebuiltOnlyWhenTextOrSizeChanges)
{
    th_dpi = 96;
    block_raster r;
    th_title_cache c;
    std::string long_a(200, 'a'), long_b = long_a;
    long_b[150] = 'b';  // differs only past the 127 characters kept
    struct {
        const char* text;
        int w, builds;
    } steps[] = {
        {"Setup", 60, 1}, {"Setup", 60, 1}, {"Play offline", 60, 2}, {"Play offline", 60, 2},
        {"Play offline", 61, 3}, {"Setup", 61, 4}, {long_a.c_str(), 61, 5}, {long_b.c_str(), 61, 5},
    };
    for (auto s : steps) {
        ASSERT_TRUE(th_title_prepare(c, s.text, s.w, 40, block_raster::draw, &r));
        EXPECT_EQ(r.calls, s.builds) << s.text;
        EXPECT_EQ(c.builds, s.builds);
    }
    EXPECT_EQ(std::strlen(c.text), 127u);

    // A rasteriser that fails leaves no masks; the next frame tries again.
    auto fail = [](const char*, int, int, unsigned char*, void* ctx) {
        static_cast<block_raster*>(ctx)->calls++;
        return false;
    };
    int before = r.calls;
    EXPECT_FALSE(th_title_prepare(c, "Online", 60, 40, fail, &r));
    EXPECT_EQ(c.glyph, nullptr);
    EXPECT_FALSE(th_title_prepare(c, "Online", 60, 40, fail, &r));
    EXPECT_EQ(r.calls, before + 2);
    EXPECT_TRUE(th_title_prepare(c, "Online", 60, 40, block_raster::draw, &r));
    EXPECT_FALSE(th_title_prepare(c, "Online", 0, 40, block_raster::draw, &r));
}

// ---------------------------------------------------------------- clipping

TEST_F(frame, EveryKindStaysNearItsRectAndClipsAtTheFrameEdges)
{
    block_raster r;
    th_title_cache title;
    ASSERT_TRUE(th_title_prepare(title, "T", 60, 40, block_raster::draw, &r));
    const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    const unsigned states[] = {0, TH_ENABLED, TH_ENABLED | TH_HOVER | TH_PRESSED | TH_FOCUS};
    // Hanging off each corner of the frame, and in the middle.
    const int places[][2] = {{-40, -20}, {200, 130}, {-40, 130}, {200, -20}, {90, 60}};
    for (int k : kinds)
        for (unsigned s : states)
            for (auto pl : places) {
                clear();
                th_view v = view(k, pl[0], pl[1], pl[0] + 60, pl[1] + 40, s, 30, 700);
                v.title = &title;
                th_draw_shapes(v, 2.0, true);
                // Nothing reaches further than the widest glow (18 px) plus a pixel.
                for (int y = 0; y < fh; y++)
                    for (int x = 0; x < fw; x++) {
                        bool near = x >= v.left - 20 && x < v.right + 20 && y >= v.top - 20 && y < v.bottom + 20;
                        if (!near) {
                            ASSERT_EQ(at(x, y), BG) << k << " " << s << " at " << x << "," << y;
                        }
                    }
            }
}

} // namespace

namespace {

// High contrast: every kind flat in the given system colours, no glow, and
// the texts (also the page title's) in the text colour.
TEST_F(frame, HighContrastDrawsEveryKindInTheSystemColours)
{
    const th_contrast_colours sys{0xFFFFFF, 0x000000, 0xF0F0F0, 0x101010, 0x3399FF, 0xFFFFFE, 0x808080, 0x0066CC};
    th_contrast = &sys;
    struct probe {
        th_view v;
        int x, y;
        u32 want;
    };
    const probe probes[] = {
        {view(TH_NAV, 20, 20, 140, 60, TH_ENABLED, 1), 80, 40, sys.highlight},        // the current page
        {view(TH_PRIMARY, 20, 20, 140, 60), 80, 40, sys.face},                        // a button's face
        {view(TH_PRIMARY, 20, 20, 140, 60), 80, 20, sys.text},                        // its edge
        {view(TH_PRIMARY, 20, 20, 140, 60), 80, 12, BG},                              // and no glow around it
        {view(TH_CHECK, 20, 20, 140, 50, TH_ENABLED, 1), 23, 35, sys.highlight},      // a switch that is on
        {view(TH_CHECK, 20, 20, 140, 50, TH_ENABLED, 0), 23, 35, sys.window},         // and one that is off
        {view(TH_PROGRESS, 20, 20, 220, 40, TH_ENABLED, 0, 500), 100, 30, sys.highlight},
        {view(TH_PROGRESS, 20, 20, 220, 40, TH_ENABLED, 0, 500), 180, 30, sys.window},
        {view(TH_FIELD, 20, 20, 220, 60), 100, 40, sys.window},
    };
    for (const probe& p : probes) {
        clear();
        th_draw_shapes(p.v, 1.0, true);
        EXPECT_EQ(at(p.x, p.y), p.want) << "kind " << p.v.kind << " at " << p.x << "," << p.y;
    }
    struct label {
        th_view v;
        u32 colour;
    };
    const label labels[] = {
        {view(TH_TITLE, 0, 0, 200, 50), sys.text},
        {view(TH_STATUS, 0, 0, 200, 50, TH_ENABLED | TH_ERROR), sys.text},
        {view(TH_HINT, 0, 0, 200, 50, 0), sys.gray},
        {view(TH_SECONDARY, 0, 0, 200, 50), sys.face_text},
        {view(TH_NAV, 0, 0, 200, 50, TH_ENABLED, 1), sys.highlight_text},
    };
    for (const label& l : labels) {
        th_label_plan plan = th_label_layout(l.v, 0);
        EXPECT_TRUE(plan.text.draw) << l.v.kind;
        EXPECT_EQ(plan.text.colour, l.colour) << l.v.kind;
    }
    th_contrast = nullptr;
    EXPECT_FALSE(th_label_layout(view(TH_TITLE, 0, 0, 200, 50), 0).text.draw) << "the own look draws the title as shapes";
}

} // namespace
