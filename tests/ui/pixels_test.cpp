// The renderer's pixel work: published numbers, primitive properties and effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "scene_fixture.h"
#include "ui/shape_plans.h"

namespace {

// Ordered comparisons with NaN are false, so it slips past a clamp or an early exit written the
// wrong way round. The tone map, mix, shape and disc tests feed it in for that reason.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------- published numbers

TEST(PublishedNumbers, GeneratorStartsWithTheKnownOutputsAndEmberZeroFollows)
{
    // The four outputs pin the generator for this seed; the positions of stars and embers follow
    // from its sequence.
    rng_s = 0x9E3779B9u;
    EXPECT_EQ(rng_next(), 0x510C4619u);
    EXPECT_EQ(rng_next(), 0xE02E553Eu);
    EXPECT_EQ(rng_next(), 0x7BB98F3Au);
    EXPECT_EQ(rng_next(), 0x0183A8B5u);

    scene s(980, 620);
    ASSERT_EQ(s.made, 0);
    // The low 24 bits of the first output, 0x510C4619, as a fraction of 2^24: 804377 / 16777216 =
    // 0.0479. Ember 0 uses that first output although four were drawn above, so the sequence has
    // restarted by the time the scene is made. Its x is 0.1908 * 492, about 93.9.
    float u = 0x0C4619 / 16777216.0f;
    EXPECT_NEAR(u, 0.0479f, 0.0001f);
    EXPECT_FLOAT_EQ(emb[0].x, (0.15f + 0.85f * u) * bw);
}

TEST(PublishedNumbers, NoiseTableSamples)
{
    scene s(980, 620);
    ASSERT_EQ(s.made, 0);
    // The table is indexed row * 128 + column. The tolerance is half a unit of the fourth decimal,
    // the precision of the expected values.
    EXPECT_NEAR(noise[0 * 128 + 0], 0.4429, 0.00005);
    EXPECT_NEAR(noise[5 * 128 + 17], 0.7143, 0.00005);
    EXPECT_NEAR(noise[64 * 128 + 64], 0.4063, 0.00005);
    // Bilinear lookups wrap in both directions.
    EXPECT_FLOAT_EQ(th_noise_sample(-128, 256), noise[0]);
    // Column -111 wraps to 17 and row 133 to 5. At whole coordinates the lookup gives the table
    // entry itself; at 16.5 it gives the plain mean of columns 16 and 17.
    EXPECT_FLOAT_EQ(th_noise_sample(17 - 128, 5 + 128), noise[5 * 128 + 17]);
    EXPECT_NEAR(th_noise_sample(16.5f, 5), (noise[5 * 128 + 16] + noise[5 * 128 + 17]) / 2, 1e-6);
}

TEST(PublishedNumbers, ToneMap)
{
    // The cases up to 190 pass through unchanged and brighter ones are squeezed below 255, so
    // highlights keep some difference: 255 gives 222 and 1000 gives 250. A negative value and NaN
    // give 0, and a huge one must still end as a valid byte.
    struct { float in; int out; } cases[] = {
        {100, 100}, {190, 190}, {255, 222}, {400, 239}, {1000, 250}, {-3, 0}, {0, 0}, {1e30f, 254}, {NaN, 0},
    };
    for (auto c : cases) EXPECT_EQ(th_tone(c.in), c.out) << c.in;
}

TEST(PublishedNumbers, GridSizes)
{
    // The background grid is half the frame plus two in each direction: 980 / 2 + 2 = 492 and 930
    // / 2 + 2 = 467.
    struct { int dpi, w, h, bw, bh; } cases[] = {{96, 980, 620, 492, 312}, {144, 1470, 930, 737, 467}};
    for (auto c : cases) {
        EXPECT_EQ(th_scale(980, c.dpi), c.w);
        EXPECT_EQ(th_scale(620, c.dpi), c.h);
        scene s(c.w, c.h, c.dpi);
        ASSERT_EQ(s.made, 0);
        EXPECT_EQ(bw, c.bw);
        EXPECT_EQ(bh, c.bh);
    }
}

TEST(PublishedNumbers, StatisticsLine)
{
    char buf[64];
    th_stats_text(buf, sizeof buf, 4.24, 980, 620);
    EXPECT_STREQ(buf, "4.2 ms a frame, 980x620");
}

// ---------------------------------------------------------------- overlay

struct overlay : ::testing::Test {
    scene s{980, 620};
    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * fw + x; }
    // The overlay holds a multiplier in 256ths and a packed colour to add for each pixel. 256 and
    // 0 together leave the background as it is, which is how the tests recognise a pixel the
    // overlay does not touch.
    bool identity(int x, int y) const { return ov_m[at(x, y)] == 256 && ov_a[at(x, y)] == 0; }
    // Builds banner bytes in the layout th_overlay_build reads: width and height as four
    // little-endian bytes each, then b, g, r, a for each pixel. A width of 440 is stored as B8 01
    // 00 00.
    static std::vector<unsigned char> art(int w, int h, unsigned char b, unsigned char g, unsigned char r, unsigned char a)
    {
        std::vector<unsigned char> v(8 + static_cast<std::size_t>(w) * h * 4);
        for (int k = 0; k < 4; k++) v[k] = static_cast<unsigned char>(w >> 8 * k), v[4 + k] = static_cast<unsigned char>(h >> 8 * k);
        for (std::size_t i = 8; i < v.size(); i += 4) v[i] = b, v[i + 1] = g, v[i + 2] = r, v[i + 3] = a;
        return v;
    }
};

TEST_F(overlay, DeepPanelPixelPanelBoundsAndDivider)
{
    ASSERT_EQ(th_overlay_build(260, nullptr, 0), 0);
    EXPECT_EQ(th_sb, 260);
    // 97 of 256 lets about 38 % of the background through, so the panel is about 62 % opaque here.
    EXPECT_EQ(ov_m[at(600, 300)], 97);
    EXPECT_EQ(ov_a[at(600, 300)], 0x060410u);

    // The panel spans (276, 16) to (964, 604); the margin around it is untouched.
    struct { int x, y; bool inside; } edges[] = {
        {276, 300, true}, {275, 300, false}, {963, 300, true}, {964, 300, false}, {600, 16, true},
        {600, 15, false}, {600, 603, true},  {600, 604, false}, {276, 16, false}, {290, 30, true},
    };
    // The corner pixel (276, 16) lies within the panel's rectangle yet stays untouched, because
    // the corners are rounded; (290, 30), 14 pixels further in on both axes, is covered.
    for (auto e : edges) EXPECT_EQ(!identity(e.x, e.y), e.inside) << e.x << "," << e.y;
    EXPECT_TRUE(identity(260, 300)) << "the margin between sidebar and panel";

    // Divider on column 259: warmer than the veil beside it, fading downwards.
    for (int y : {0, 300, 619}) {
        // Red is the top byte of the packed colour, so the shift by 16 compares red alone. Column
        // 258, right beside the divider, carries only the veil.
        EXPECT_GT(ov_a[at(259, y)] >> 16, ov_a[at(258, y)] >> 16) << y;
        EXPECT_LT(ov_m[at(258, y)], 256);
    }
    EXPECT_GT(ov_a[at(259, 0)] >> 16, ov_a[at(259, 619)] >> 16);
    // Veil: half opaque at the top, darker at the bottom.
    EXPECT_EQ(ov_m[at(100, 0)], 128);
    // A smaller multiplier lets less of the background through, so lower means darker.
    EXPECT_LT(ov_m[at(100, 619)], ov_m[at(100, 0)]);
}

TEST_F(overlay, BannerPixels)
{
    ASSERT_EQ(th_overlay_build(260, nullptr, 0), 0);
    // Copies of the overlay without a banner, since each later build replaces what ov_m and ov_a
    // hold. Comparing whole buffers also shows that a skipped banner left no partial rows behind.
    std::vector<u16> m0(ov_m, ov_m + fw * fh);
    std::vector<u32> a0(ov_a, ov_a + fw * fh);
    auto same_as_plain = [&] {
        return std::memcmp(m0.data(), ov_m, m0.size() * 2) == 0 && std::memcmp(a0.data(), ov_a, a0.size() * 4) == 0;
    };

    auto clear = art(440, 275, 0, 0, 0, 0);
    ASSERT_EQ(th_overlay_build(260, clear.data(), clear.size()), 0);
    EXPECT_TRUE(same_as_plain()) << "a transparent banner leaves the overlay unchanged";

    auto cut = art(440, 275, 40, 80, 120, 255);
    // The length must be at least 8 + width * height * 4; one byte less and the banner is left
    // out. The build still returns 0, as unusable art is not a failure of the overlay. Seven bytes
    // do not even hold the two sizes.
    ASSERT_EQ(th_overlay_build(260, cut.data(), cut.size() - 1), 0);
    EXPECT_TRUE(same_as_plain()) << "truncated art is skipped";
    ASSERT_EQ(th_overlay_build(260, cut.data(), 7), 0);
    EXPECT_TRUE(same_as_plain());

    // 228 is the sidebar's 260 less 16 on each side, and 275 * 228 / 440 = 142.5 is cut to 142.
    // The banner therefore covers columns 16 to 243 and rows 14 to 155; the samples lie just
    // inside and just outside those edges.
    ASSERT_EQ(th_overlay_build(260, cut.data(), cut.size()), 0);
    // 440 x 275 becomes 228 x 142 at (16, 14): inside it the art replaces the veil.
    for (auto [x, y] : {std::pair{17, 15}, {120, 80}, {242, 154}}) {
        // Fully opaque art leaves nothing of the background, so the multiplier is 0 and the added
        // colour is the art's own: r 120, g 80, b 40 is 0x785028.
        EXPECT_EQ(ov_m[at(x, y)], 0) << x << "," << y;
        EXPECT_EQ(ov_a[at(x, y)], 0x785028u) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{15, 80}, {244, 80}, {120, 13}, {120, 156}})
        EXPECT_EQ(ov_m[at(x, y)], m0[at(x, y)]) << x << "," << y;
}

TEST_F(overlay, ArtThatBreaksPremultiplicationCannotOverflowAChannel)
{
    auto bad = art(8, 8, 255, 255, 255, 0);  // colour above alpha
    ASSERT_EQ(th_overlay_build(260, bad.data(), bad.size()), 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(fw) * fh; i++) {
        // The most a channel may add when the background is at its brightest. With a multiplier of
        // 97, 255 * 97 >> 8 is 96, which leaves 159. A larger addend would push the sum past 255
        // and carry into the next channel of the packed pixel.
        u32 room = 255 - (255 * ov_m[i] >> 8);
        ASSERT_LE(ov_a[i] >> 16 & 255, room);
        ASSERT_LE(ov_a[i] >> 8 & 255, room);
        ASSERT_LE(ov_a[i] & 255, room);
    }
}

TEST(OverlayPixel, AlphaZeroKeepsAndAlphaOneReplaces)
{
    scene s(4, 4);
    // om has one float per pixel and oa three, so pixel 5 of this 4 by 4 frame is m[5] with a[15]
    // to a[17].
    std::vector<float> m(16, 1.0f), a(48, 0.0f);
    om = m.data(), oa = a.data();
    // Covers the pixel partly first, so that "kept" and "replaced" below can both be told from the
    // untouched state of 1 and 0.
    ov_px(5, 200, 100, 50, 0.3f);
    float m5 = m[5], a5[3] = {a[15], a[16], a[17]};
    ov_px(5, 9, 9, 9, 0);
    EXPECT_EQ(m[5], m5);
    EXPECT_EQ(a[15], a5[0]);
    EXPECT_EQ(a[17], a5[2]);
    ov_px(5, 10, 20, 30, 1);
    EXPECT_EQ(m[5], 0);
    EXPECT_EQ(a[15], 10);
    EXPECT_EQ(a[16], 20);
    EXPECT_EQ(a[17], 30);
    // The frame has pixels 0 to 15; a write for 16 or -1 would land outside the two vectors.
    ov_px(16, 1, 1, 1, 1);  // out of range: ignored
    ov_px(-1, 1, 1, 1, 1);
    // The globals point into local vectors, so they are reset before those are destroyed.
    om = oa = nullptr;
}

// ---------------------------------------------------------------- primitives

constexpr u32 BG = 0x203040;

// Starts as one flat colour, so a pixel that differs from BG was drawn by the primitive under
// test. s.px is the buffer the primitives draw into, and the tests refill it before each shape to
// keep one shape's pixels out of the next one's counts.
struct canvas : ::testing::Test {
    scene s{640, 480, 96, BG};
    std::vector<u32> before() const { return s.px; }
};

TEST_F(canvas, PillFlatRowsFullAndEndsAntialiased)
{
    struct { float x, y, w, h; } pills[] = {{10, 10, 60, 16}, {100, 40, 31, 9}, {200, 100, 300, 40}};
    for (auto p : pills) {
        std::fill(s.px.begin(), s.px.end(), BG);
        rr_fill(p.x, p.y, p.w, p.h, p.h / 2, 0xFFFFFF, 0xFFFFFF, 0, 1);
        int top = static_cast<int>(p.y), bottom = static_cast<int>(p.y + p.h) - 1;
        // Only the straight part between the two round ends. For the first pill that is columns 18
        // to 61, with row 10 as the top and row 25 as the bottom, and both rows must be fully
        // covered.
        for (int x = static_cast<int>(p.x + p.h / 2); x < static_cast<int>(p.x + p.w - p.h / 2); x++) {
            EXPECT_EQ(s.at(x, top), 0xFFFFFFu) << x;
            EXPECT_EQ(s.at(x, bottom), 0xFFFFFFu) << x;
            EXPECT_EQ(s.at(x, top - 1), BG);
            EXPECT_EQ(s.at(x, bottom + 1), BG);
        }
        int mid = static_cast<int>(p.y + p.h / 2);
        int partial = 0;
        for (int x = static_cast<int>(p.x) - 1; x <= static_cast<int>(p.x + p.w); x++)
            partial += s.at(x, top) != BG && s.at(x, top) != 0xFFFFFF;
        EXPECT_GE(partial, 2) << "both ends of the top row are blended";
        // A pixel's coverage is 0.5 minus the distance of its centre from the edge. These centres
        // lie at least half a pixel outside, so they get nothing.
        EXPECT_EQ(s.at(static_cast<int>(p.x) - 1, mid), BG);
        EXPECT_EQ(s.at(static_cast<int>(p.x + p.w), mid), BG);
    }
}

TEST_F(canvas, GradientEndsAreExactlyTheirColours)
{
    struct { float x, y, w, h; int vertical; } fills[] = {
        {10, 10, 600, 20, 0}, {2.75f, 40, 600.5f, 8, 0}, {20, 10, 30, 450, 1}, {100, 7.75f, 12, 460.5f, 1},
    };
    const u32 c0 = 0xFF8020, c1 = 0x2040E0;
    for (auto f : fills) {
        std::fill(s.px.begin(), s.px.end(), BG);
        rr_fill(f.x, f.y, f.w, f.h, 0, c0, c1, f.vertical, 1);
        float len = f.vertical ? f.h : f.w, org = f.vertical ? f.y : f.x;
        int n0 = 0, n1 = 0;
        for (int k = 0; k < (f.vertical ? fh : fw); k++) {
            float centre = k + 0.5f;
            // A pixel whose centre is closer than half a pixel to the edge is blended with the
            // background and cannot show the pure gradient colour.
            if (centre < org + 0.5f || centre > org + len - 0.5f) continue;  // inside the shape only
            u32 p = f.vertical ? s.at(static_cast<int>(f.x + f.w / 2), k) : s.at(k, static_cast<int>(f.y + f.h / 2));
            // The mix position is rounded to 256ths, so anything below 1/512 becomes weight 0 and
            // anything from 511/512 on becomes 256, both exact colours. For the 600-wide fill that
            // is 1.17 pixels: only column 10, with its centre 0.5 in, qualifies on the left and
            // only column 609 on the right.
            if (centre < org + len / 512) {
                EXPECT_EQ(p, c0) << k;
                n0++;
            }
            if (centre >= org + len - len / 512) {
                EXPECT_EQ(p, c1) << k;
                n1++;
            }
        }
        // Makes sure the loop did meet a pixel at each end; otherwise the colour checks could pass
        // by never running.
        EXPECT_GT(n0, 0);
        EXPECT_GT(n1, 0);
        u32 mid = f.vertical ? s.at(static_cast<int>(f.x + f.w / 2), static_cast<int>(f.y + f.h / 2))
                             : s.at(static_cast<int>(f.x + f.w / 2), static_cast<int>(f.y + f.h / 2));
        EXPECT_NE(mid, c0);
        EXPECT_NE(mid, c1);
    }
}

TEST_F(canvas, BorderLeavesTheDeepInteriorUntouched)
{
    struct { float x, y, w, h, r, th; } borders[] = {{20, 20, 200, 100, 10, 1}, {300, 50, 120, 120, 60, 1.5f}, {30.5f, 200.25f, 90, 40, 0, 3}};
    for (auto b : borders) {
        std::fill(s.px.begin(), s.px.end(), BG);
        rr_border(b.x, b.y, b.w, b.h, b.r, b.th, 0xFFBE5A, 0xFF6E46, 0.9f);
        int changed = 0;
        for (int y = 0; y < fh; y++)
            for (int x = 0; x < fw; x++) {
                float d = rr_dist(x + 0.5f, y + 0.5f, b.x, b.y, b.w, b.h, b.r);
                // rr_dist is negative inside the shape. A border of thickness 1 may change only
                // pixels with a distance from -1.5 up to 0.5: the line itself and half a pixel of
                // smoothing on both sides.
                if (d < -(b.th + 0.5f) || d >= 0.5f) {
                    ASSERT_EQ(s.at(x, y), BG) << x << "," << y;
                } else {
                    changed += s.at(x, y) != BG;
                }
            }
        // A loose lower bound: the 200 by 100 outline is nearly 600 pixels long, against the 300
        // asked for.
        EXPECT_GT(changed, static_cast<int>(b.w + b.h)) << "the outline is drawn";
    }
}

TEST_F(canvas, GlowOnlyOutsideWithinSpreadAndSaturates)
{
    struct { float x, y, w, h, r, spread; u32 colour; float strength; u32 bg; } glows[] = {
        {100, 100, 200, 60, 10, 12, 0xFF7828, 0.55f, BG}, {300, 300, 40, 40, 20, 8, 0xFFFFFF, 5, 0xF0E0D0},
    };
    for (auto g : glows) {
        std::fill(s.px.begin(), s.px.end(), g.bg);
        rr_glow(g.x, g.y, g.w, g.h, g.r, g.spread, g.colour, g.strength);
        int saturated = 0, brighter = 0;
        for (int y = 0; y < fh; y++)
            for (int x = 0; x < fw; x++) {
                float d = rr_dist(x + 0.5f, y + 0.5f, g.x, g.y, g.w, g.h, g.r);
                u32 p = s.at(x, y);
                // A glow belongs strictly between the edge and the spread; the shape's own
                // interior stays as it was, since the body is drawn separately.
                if (d <= 0 || d >= g.spread) {
                    ASSERT_EQ(p, g.bg) << x << "," << y;
                }
                for (int sh = 0; sh <= 16; sh += 8) ASSERT_GE(p >> sh & 255, g.bg >> sh & 255) << "never darkens";
                // A set top byte would mean that red overflowed instead of stopping at 255.
                ASSERT_EQ(p >> 24, 0u);
                saturated += p == 0xFFFFFF;
                brighter += p != g.bg;
            }
        EXPECT_GT(brighter, 0);
        // Only the second glow is strong enough to reach white. Its lowest background channel is
        // 0xD0 = 208 and needs 47 more; at strength 5 the glow adds up to 1275 times its falloff,
        // so a falloff of 0.037 is enough.
        if (g.strength > 1) {
            EXPECT_GT(saturated, 0);
        }
    }
}

TEST_F(canvas, LineTouchesOnlyItsWidthAndHasRoundEnds)
{
    struct { float x0, y0, x1, y1, w; } lines[] = {{10, 10, 200, 120, 2.5f}, {300, 50, 300, 300, 4}, {50, 400, 50, 400, 6}, {600, 470, 700, 520, 3}};
    for (auto l : lines) {
        std::fill(s.px.begin(), s.px.end(), BG);
        th_line(l.x0, l.y0, l.x1, l.y1, l.w);
        int white = 0;
        for (int y = 0; y < fh; y++)
            for (int x = 0; x < fw; x++) {
                float px = x + 0.5f, py = y + 0.5f, dx = l.x1 - l.x0, dy = l.y1 - l.y0;
                float len2 = dx * dx + dy * dy;
                // The nearest point of the segment, as a fraction of its length clamped to the
                // ends. The third line has no length: t is then 0 instead of a division by zero,
                // and the distance is measured to the single point, which draws a dot.
                float t = len2 > 0 ? std::clamp(((px - l.x0) * dx + (py - l.y0) * dy) / len2, 0.0f, 1.0f) : 0;
                float dist = std::hypot(px - l.x0 - t * dx, py - l.y0 - t * dy);
                // Half the width plus half a pixel of smoothing. The fourth line runs out of the
                // 640 by 480 frame, so it also exercises clipping.
                if (dist > l.w / 2 + 0.5f) {
                    ASSERT_EQ(s.at(x, y), BG) << x << "," << y;
                }
                white += s.at(x, y) == 0xFFFFFF;
            }
        EXPECT_GT(white, 0);
        // Round end: a pixel just past the end along the line is lit, one past the corner is not.
        if (l.x0 == l.x1 && l.y0 != l.y1) {
            // Applies to the vertical line that starts at (300, 50) with width 4. The centre of
            // (300, 49) is 0.71 from that end and is lit; the centre of (302, 48) is 2.9 away,
            // beyond the reach of 2.5, where a square end would come closer.
            EXPECT_NE(s.at(300, 50 - 1), BG);
            EXPECT_EQ(s.at(300 + 2, 50 - 2), BG);
        }
    }
}

TEST_F(canvas, ShapesOutsideTheFrameAreClipped)
{
    // Each shape lies wholly outside, or reaches in from an edge or corner.
    struct { float x, y, w, h; bool reaches_in; } where[] = {
        {-50, -50, 40, 40, false}, {700, 100, 50, 50, false}, {100, 500, 50, 50, false}, {-1e9f, 5, 10, 10, false},
        {NaN, 10, 10, 10, false},  {-20, -20, 60, 60, true},  {620, 460, 80, 80, true}, {-10, 200, 700, 30, true},
    };
    for (auto w : where) {
        auto changed = [&] { return std::count_if(s.px.begin(), s.px.end(), [](u32 p) { return p != BG; }); };
        using fn = void (*)(const decltype(w)&);
        // The four primitives behind one signature, so each position is tried with all of them.
        // The glow reaches 6 pixels past its shape, and the outside positions allow for that: the
        // first shape ends at -10, its glow at -4.
        fn draws[] = {
            [](const decltype(w)& v) { rr_fill(v.x, v.y, v.w, v.h, 8, 0xFFFFFF, 0x808080, 0, 1); },
            [](const decltype(w)& v) { rr_border(v.x, v.y, v.w, v.h, 8, 2, 0xFFFFFF, 0x808080, 1); },
            [](const decltype(w)& v) { rr_glow(v.x, v.y, v.w, v.h, 8, 6, 0xFFFFFF, 1); },
            [](const decltype(w)& v) { th_line(v.x, v.y, v.x + v.w, v.y + v.h, 3); },
        };
        for (fn draw : draws) {
            std::fill(s.px.begin(), s.px.end(), BG);
            draw(w);
            // The positions -1e9 and NaN must come out as an empty pixel range, before either can
            // turn into a bad index.
            EXPECT_EQ(changed() > 0, w.reaches_in) << w.x << "," << w.y;
        }
    }
}

// The shapes the straightforward way: every pixel of the bounding box tested
// on its own, as the rules say. The renderer skips the runs of a row it knows
// the answer for; the pixels must come out the same.
namespace every_pixel {

// Rounds an opacity to 256ths: 0.5 gives 128 and 1 gives 256, the weight at which the new colour
// replaces the old one entirely.
int w8(float a) { return static_cast<int>(a * 256 + 0.5f); }
float clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

void fill(float x, float y, float w, float h, float r, u32 c0, u32 c1, int vertical, float alpha)
{
    // One row and column more than the shape needs on each side, so smoothed edge pixels are not
    // missed; th_clip then keeps the range within the frame.
    int r0 = th_clip(std::floor(y) - 1, 0, fh), r1 = th_clip(std::ceil(y + h) + 1, 0, fh);
    int k0 = th_clip(std::floor(x) - 1, 0, fw), k1 = th_clip(std::ceil(x + w) + 1, 0, fw);
    for (int row = r0; row < r1; row++)
        for (int col = k0; col < k1; col++) {
            float c = 0.5f - rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, r);
            // Written as a negation so that NaN, for example from a NaN radius, is skipped too; c
            // <= 0 would let it through.
            if (!(c > 0)) continue;
            float wgt = c > 1 ? alpha : c * alpha;
            // The gradient is sampled at the pixel's centre, along one axis only, and is not
            // needed when both colours are equal.
            u32 colour = c0 == c1 ? c0 : th_mix(c0, c1, vertical ? (row + 0.5f - y) / h : (col + 0.5f - x) / w);
            th_blend(fr + static_cast<std::size_t>(row) * fw + col, colour, w8(wgt));
        }
}

void border(float x, float y, float w, float h, float r, float t, u32 c0, u32 c1, float alpha)
{
    int r0 = th_clip(std::floor(y) - 1, 0, fh), r1 = th_clip(std::ceil(y + h) + 1, 0, fh);
    int k0 = th_clip(std::floor(x) - 1, 0, fw), k1 = th_clip(std::ceil(x + w) + 1, 0, fw);
    for (int row = r0; row < r1; row++)
        for (int col = k0; col < k1; col++) {
            float d = rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, r);
            // d != d holds only for NaN, which the two range tests would let pass.
            if (d < -t - 1 || d > 1 || d != d) continue;
            // The coverage of the shape minus that of the same shape shrunk by t. With t = 1, a
            // distance of -0.5 gives 1 - 0 = 1, the middle of the line, while 0 and -1 both give
            // 0.5, its two edges.
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + t));
            if (cov <= 0) continue;
            // Averages the horizontal and vertical fractions, so the gradient runs diagonally. It
            // is measured from the pixel's corner, not its centre as in fill(); the comparison is
            // exact, so the half pixel matters.
            u32 colour = c0 == c1 ? c0 : th_mix(c0, c1, ((col - x) / w + (row - y) / h) / 2);
            th_blend(fr + static_cast<std::size_t>(row) * fw + col, colour, w8(cov * alpha));
        }
}

void glow(float x, float y, float w, float h, float r, float spread, u32 colour, float strength)
{
    // Rejects zero, negative and NaN spreads, before the division by spread below.
    if (!(spread > 0)) return;
    int r0 = th_clip(std::trunc(y - spread) - 1, 0, fh), r1 = th_clip(std::trunc(y + h + spread) + 1, 0, fh);
    int k0 = th_clip(std::trunc(x - spread) - 1, 0, fw), k1 = th_clip(std::trunc(x + w + spread) + 1, 0, fw);
    for (int row = r0; row < r1; row++)
        for (int col = k0; col < k1; col++) {
            float d = rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, r);
            if (!(d > 0) || d >= spread) continue;
            // Falls off with the square of the remaining distance: halfway through the spread a
            // quarter of the strength is left.
            float f = (1 - d / spread) * (1 - d / spread);
            u32& p = fr[static_cast<std::size_t>(row) * fw + col];
            u32 out = 0;
            for (int sh = 16; sh >= 0; sh -= 8) {
                // Light is added, not blended. Red 0x20 under a glow of red 0xFF with strength
                // 0.55, halfway out, becomes 32 + 255 * 0.55 * 0.25 = 67. The clamp on the next
                // line comes before the conversion to int, so strong glows stop at 255.
                float v = (p >> sh & 255) + (colour >> sh & 255) * strength * f;
                out |= static_cast<u32>(v >= 255 ? 255 : v <= 0 ? 0 : static_cast<int>(v)) << sh;
            }
            p = out;
        }
}

} // namespace every_pixel

TEST_F(canvas, ShapesDrawTheSamePixelsAsTestingEveryPixel)
{
    // Each row serves all three primitives: t is the border's thickness and, times 12, the glow's
    // spread, and alpha doubles as the glow's strength.
    struct { float x, y, w, h, r, t, alpha; u32 c0, c1; int vertical; } shapes[] = {
        {10, 10, 120, 40, 10, 1, 1, 0xFFB232, 0xE83A28, 0},       // button body
        {10.3f, 60.7f, 119.4f, 39.2f, 9.5f, 1.5f, 0.92f, 0xFFA032, 0xD6303C, 0},
        {300, 200, 624, 258, 9, 1, 1, 0x181034, 0x181034, 0},     // reaches past the right edge
        {40, 300, 18, 18, 9, 1.3f, 0.7f, 0xFFFAF0, 0xFFD6AA, 1},  // knob, vertical gradient
        {-30.5f, -12.25f, 100, 50, 25, 2, 0.5f, 0xFFFFFF, 0xFFFFFF, 0},
        {200, 100, 30, 8, 20, 1, 1, 0x808080, 0x101010, 0},       // radius above half the height
        {400, 50, 0.5f, 0.5f, 0, 1, 1, 0xFFFFFF, 0xFFFFFF, 0},    // smaller than a pixel
        {500, 400, 100, 60, 0, 3, 0.08f, 0xFFFFFF, 0xFFFFFF, 0},  // square corners
        {600, 10, 3000, 30, 12, 1, 1, 0xFFCD5A, 0xE83A28, 0},     // wider than the column cache
        {50, 50, 60, 30, 10, 1, 1, 0xFFFFFF, 0x000000, 0},
        {700, 300, 10, 30, 20, 1, 1, 0xFFFFFF, 0x000000, 1},      // radius above half of both sides
        {100, 350, 40, 40, NaN, 1, 1, 0xFFFFFF, 0x000000, 0},
        {260, 380, 50, 30, -3, 1, 0.6f, 0xFFFFFF, 0x000000, 0},    // negative radius
        {330, 380, 50, 30, 1.5f, 2, 0.6f, 0xFFFFFF, 0x000000, 0},  // radius within the border band
        {400.5f, 380.5f, 18, 18, 9, 1, 1, 0xFFFAF0, 0xFFD6AA, 1},   // a disc
        {150.5f, 420.5f, 80, 20.5f, 10.25f, 0.5f, 0.3f, 0x00FF00, 0xFF0000, 1},
    };
    std::vector<u32> expect;
    for (auto f : shapes) {
        struct { void (*fast)(const decltype(f)&); void (*plain)(const decltype(f)&); } pairs[] = {
            {[](const decltype(f)& v) { rr_fill(v.x, v.y, v.w, v.h, v.r, v.c0, v.c1, v.vertical, v.alpha); },
             [](const decltype(f)& v) { every_pixel::fill(v.x, v.y, v.w, v.h, v.r, v.c0, v.c1, v.vertical, v.alpha); }},
            {[](const decltype(f)& v) { rr_border(v.x, v.y, v.w, v.h, v.r, v.t, v.c0, v.c1, v.alpha); },
             [](const decltype(f)& v) { every_pixel::border(v.x, v.y, v.w, v.h, v.r, v.t, v.c0, v.c1, v.alpha); }},
            {[](const decltype(f)& v) { rr_glow(v.x, v.y, v.w, v.h, v.r, 12 * v.t, v.c0, v.alpha); },
             [](const decltype(f)& v) { every_pixel::glow(v.x, v.y, v.w, v.h, v.r, 12 * v.t, v.c0, v.alpha); }},
        };
        int which = 0;
        for (auto p : pairs) {
            // A textured background, so that blends of every weight show.
            for (std::size_t i = 0; i < s.px.size(); i++) s.px[i] = static_cast<u32>(i * 2654435761u) & 0xFFFFFF;
            // The plain version goes first and its result is kept as the expectation; the renderer
            // must then match it bit for bit, with no tolerance.
            p.plain(f);
            expect = s.px;
            // Drawn straight, then recorded as a plan and played, then played
            // from the kept plan.
            for (const char* how : {"drawn", "recorded", "played"}) {
                // Blends read the pixel beneath, so the same background is restored before each
                // pass; otherwise the second pass would draw on top of the first.
                for (std::size_t i = 0; i < s.px.size(); i++) s.px[i] = static_cast<u32>(i * 2654435761u) & 0xFFFFFF;
                p.fast(f);
                EXPECT_TRUE(s.px == expect) << "shape at " << f.x << "," << f.y << ", primitive " << which << ", " << how;
            }
            which++;
        }
    }
}

TEST_F(canvas, PlansKeptWhileTheShapeIsDrawnEveryFrame)
{
    // One animation frame: the plan cache is told that a new frame begins, then the shapes are
    // drawn. Whether a plan is kept depends on the shape coming back unchanged in the following
    // frame.
    auto frame = [](float strength, bool with_fill) {
        th_plans_next_frame();
        if (with_fill) rr_fill(20, 20, 120, 40, 10, 0xFFB232, 0xE83A28, 0, 1);
        rr_glow(20, 100, 120, 40, 10, 12, 0xFF7828, strength);
    };
    // Drops plans left by earlier drawing, so the counts below start from zero.
    th_plans_clear();
    frame(0.3f, true);
    EXPECT_EQ(th_plans_kept(), 0);  // drawn once: not yet worth keeping
    frame(0.3f, true);
    // Second frame with identical arguments: the fill and the glow are now both kept.
    EXPECT_EQ(th_plans_kept(), 2);
    frame(0.3f, true);
    EXPECT_EQ(th_plans_kept(), 2);
    // A glow whose strength changes every frame is never kept; the fill
    // goes after a frame without it.
    frame(0.31f, false);
    // Neither call repeats the strength before it, and the fill has been missing since the
    // previous frame, so both kept plans are gone and no new one has formed.
    frame(0.32f, false);
    EXPECT_EQ(th_plans_kept(), 0);
    frame(0.33f, false);
    EXPECT_EQ(th_plans_kept(), 0);
}

TEST(Blend, WeightsAndRounding)
{
    // Each channel is d + ((s - d) * a >> 8), and the shift rounds down. White over black at 128
    // gives 32640 >> 8 = 127; black over white gives 255 - 128 = 127 as well. Even weight 1 takes
    // 10 down to 9, because -10 >> 8 is -1.
    struct { u32 dst, src; int a; u32 out; } cases[] = {
        {0x102030, 0xFFFFFF, 0, 0x102030},   {0x102030, 0xFFFFFF, -5, 0x102030}, {0x102030, 0xA0B0C0, 256, 0xA0B0C0},
        {0x000000, 0xFFFFFF, 128, 0x7F7F7F}, {0xFFFFFF, 0x000000, 128, 0x7F7F7F}, {0x0A0A0A, 0x000000, 1, 0x090909},
    };
    for (auto c : cases) {
        u32 p = c.dst;
        th_blend(&p, c.src, c.a);
        EXPECT_EQ(p, c.out) << std::hex << c.dst << " " << c.src << " " << std::dec << c.a;
    }
    // Positions outside 0 to 1 give the nearer end colour, and NaN gives the first one. 0.5 is
    // weight 128, so red comes out as 0x7F, not 0x80.
    EXPECT_EQ(th_mix(0x000000, 0xFF0000, -0.1f), 0x000000u);
    EXPECT_EQ(th_mix(0x000000, 0xFF0000, 1.1f), 0xFF0000u);
    EXPECT_EQ(th_mix(0x000000, 0xFF0000, 0.5f), 0x7F0000u);
    EXPECT_EQ(th_mix(0x000000, 0xFF0000, NaN), 0x000000u);
}

// ---------------------------------------------------------------- effects

TEST(Effects, StarsAndFirstEmbersAreTheSameOnEveryStart)
{
    std::vector<th_star> s1;
    std::vector<th_ember> e1;
    {
        scene s(980, 620);
        // The stars and embers are globals that the next scene overwrites, so they are copied out
        // before the first scene ends.
        s1.assign(star, star + TH_STARS);
        e1.assign(emb, emb + TH_EMBERS);
    }
    scene s(980, 620);
    // Compared byte by byte: the same start must give identical values, not merely close ones.
    EXPECT_EQ(std::memcmp(s1.data(), star, sizeof star), 0);
    EXPECT_EQ(std::memcmp(e1.data(), emb, sizeof emb), 0);
    // Embers crowd nowhere in particular, stars towards the top.
    for (const th_star& st : star) {
        EXPECT_GE(st.x, 0);
        EXPECT_LT(st.x, bw);
        EXPECT_LT(st.y, 0.8f * bh);
    }
    for (const th_ember& e : emb) {
        EXPECT_GE(e.age, 0);
        EXPECT_LE(e.age, e.life);
        // y grows downwards, so a negative speed means rising; each ember climbs at least 10 grid
        // pixels a second.
        EXPECT_LE(e.vy, -10);
        EXPECT_GE(e.colour, 0);
        EXPECT_LE(e.colour, 2);
    }
}

TEST(Effects, EmberAboveTheTopIsRebornAtTheBottom)
{
    scene s(980, 620);
    th_sky(1.0);
    // The line is 6 above the top edge: -6.5 is past it, -5.5 is not.
    emb[3].y = -6.5f;
    emb[5].y = -5.5f;  // not yet past the line
    float y5 = emb[5].y, vy5 = emb[5].vy;
    th_effects(1.0, 0.033f);
    EXPECT_EQ(emb[3].age, 0.0f);
    // Rebirth puts the ember 4 below the bottom edge and the same step then moves it by its new
    // speed, so the check for leaving the top comes before the move. That is why ember 5 survives
    // this step even if the move takes it past the line.
    EXPECT_NEAR(emb[3].y, bh + 4 + emb[3].vy * 0.033f, 1e-3);
    EXPECT_NEAR(emb[5].y, y5 + vy5 * 0.033f, 1e-4);
    // An old ember dies too.
    emb[7].age = emb[7].life + 1;
    th_effects(1.033, 0.033f);
    EXPECT_EQ(emb[7].age, 0.0f);
    EXPECT_GT(emb[7].y, bh);
}

TEST(Effects, OnlyRibbonsWithSparkIntensitySpark)
{
    scene s(980, 620);
    const th_palette pal = {{200, 220, 255}, {110, 130, 255}, {120, 60, 220}, {40, 20, 90}};
    for (double t : {0.0, 3.7, 100.25}) {
        // The last argument is the spark intensity and the result the number of sparks: none at 0,
        // and 17 at 0.8 at each of the three times.
        EXPECT_EQ(ribbon(t, 0.57f * bw, 0.59f * bh, 0.46f * bh, 1.5f, 0.7f, 0.23f, 4, 2, 160, 3, 16, 0.08f, pal, 0), 0);
        EXPECT_EQ(ribbon(t, 0.62f * bw, 0.54f * bh, 0.36f * bh, 1.55f, 0.85f, 0.42f, 0, 2.8f, 260, 4, 16, 0.27f, pal, 0.8f), 17);
    }
}

TEST(Effects, FrameStepIsClamped)
{
    // A step of up to 0.1 second is used as it is. Half a second, or a clock that went backwards,
    // is replaced by the ordinary 0.033.
    struct { double t, last; float dt; } cases[] = {
        {1.0, 0.967, 0.033f}, {1.0, 0.95, 0.05f}, {5.0, 4.5, 0.033f}, {1.0, 2.0, 0.033f}, {0.5, 0.0, 0.033f}, {0.1, 0.0, 0.1f},
    };
    for (auto c : cases) EXPECT_NEAR(th_step(c.t, c.last), c.dt, 1e-6) << c.t << " " << c.last;

    // A long pause cannot teleport an ember.
    scene s(980, 620);
    th_sky(0);
    std::vector<th_ember> was(emb, emb + TH_EMBERS);
    th_effects(30.0, th_step(30.0, 0.0));
    for (int i = 0; i < TH_EMBERS; i++) {
        // A reborn ember jumps to the bottom on purpose and would break the distance limits below.
        if (emb[i].age == 0) continue;  // reborn
        // 30 seconds went by but the step is 0.033, so an ember moves at most about one grid
        // pixel. The factor 0.034 leaves a little room for rounding.
        EXPECT_LT(std::fabs(emb[i].y - was[i].y), 33 * 0.034f) << i;
        EXPECT_LT(std::fabs(emb[i].x - was[i].x), 13 * 0.034f) << i;
    }
}

TEST(Effects, DiscAddsAFallingBumpAndClips)
{
    scene s(100, 80);
    // Starts the three colour planes from zero, so what is found afterwards comes from the discs
    // alone. Each plane is th_plane floats long, with rows th_stride apart.
    std::fill(bgb, bgb + 3 * th_plane, 0.0f);
    th_disc(10.5f, 10.5f, 4, 100, 50, 25);
    // Pixel 10 has its centre at 10.5, exactly on the disc's centre, so it gets the full colour;
    // the second plane takes the second colour.
    EXPECT_FLOAT_EQ(bgb[10 * th_stride + 10], 100);
    EXPECT_FLOAT_EQ(bgb[th_plane + 10 * th_stride + 10], 50);
    // The weight is (1 - d*d / r*r) squared. Two pixels out with radius 4 it is 0.75 squared,
    // 56.25 of 100; at column 14 the distance equals the radius and nothing is left.
    EXPECT_NEAR(bgb[10 * th_stride + 12], 100 * std::pow(1 - 4 / 16.0, 2), 1e-4);
    EXPECT_EQ(bgb[10 * th_stride + 14], 0.0f);
    EXPECT_EQ(bgb[10 * th_stride + 15], 0.0f);
    float total = 0;
    for (std::size_t i = 0; i < 3 * th_plane; i++) total += bgb[i];
    th_disc(-30, -30, 10, 100, 100, 100);  // wholly outside
    th_disc(1e30f, NaN, 10, 100, 100, 100);
    th_disc(-2, 5, 0.1f, 100, 100, 100);   // raised to 0.7, still outside
    float after = 0;
    for (std::size_t i = 0; i < 3 * th_plane; i++) after += bgb[i];
    // Both sums add the same floats in the same order, so exact equality shows that the discs
    // outside added nothing.
    EXPECT_EQ(total, after);
    th_disc(0, 0, 6, 10, 10, 10);  // reaches in from the corner
    EXPECT_GT(bgb[0], 0);
    // A disc far larger than the grid covers it all with weight 1.
    float corner = bgb[th_plane - 1 - (th_stride - bw)], middle = bgb[10 * th_stride + 10];
    th_disc(10, 10, 1e30f, 1, 1, 1);
    // The last pixel of the first plane: its final float less the padding of stride - bw at the
    // end of the row.
    EXPECT_EQ(bgb[th_plane - 1 - (th_stride - bw)], corner + 1);
    EXPECT_EQ(bgb[10 * th_stride + 10], middle + 1);
}

TEST(Frame, NothingHappensWithoutAFrame)
{
    // With the scene freed, the drawing calls must return without touching memory and the overlay
    // build must report failure.
    th_scene_free();
    th_scene_render(1.0, 0.033f);
    rr_fill(0, 0, 10, 10, 2, 0xFFFFFF, 0xFFFFFF, 0, 1);
    th_line(0, 0, 5, 5, 1);
    EXPECT_EQ(th_overlay_build(260, nullptr, 0), -1);
    std::vector<u32> px(16);
    // A 1 by 1 frame and a missing pixel buffer are both refused, and the check on fr shows that a
    // refused call leaves no frame behind.
    EXPECT_EQ(th_scene_make(px.data(), 1, 1, 96), -1);
    EXPECT_EQ(th_scene_make(nullptr, 10, 10, 96), -1);
    EXPECT_EQ(fr, nullptr);
}

} // namespace
