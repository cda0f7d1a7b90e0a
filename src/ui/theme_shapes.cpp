// Drawing primitives on the frame (anti-aliased rounded rectangles, glow,
// line) and the one pixel operation of the static overlay.
#include <algorithm>
#include <cmath>

#include "ui/theme_pixels.h"

float* om;
float* oa;

namespace {

inline int weight8(float a) { return static_cast<int>(a * 256 + 0.5f); }

inline float clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

// Bounding box of a shape with one pixel of margin, clipped to the frame.
struct box {
    int r0, r1, c0, c1;
};
box shape_box(float x, float y, float w, float h)
{
    return {th_clip(std::floor(y) - 1, 0, fh), th_clip(std::ceil(y + h) + 1, 0, fh), th_clip(std::floor(x) - 1, 0, fw),
            th_clip(std::ceil(x + w) + 1, 0, fw)};
}

// The columns [s0, s1) of a box where the shape's flat top and bottom run:
// there qx <= 0 exactly as rr_dist computes it, so on any row with qy > 0
// rr_dist gives the same value in every one of them.
struct flat {
    int s0, s1;
};
flat flat_columns(int c0, int c1, float x, float w, float r)
{
    flat f{c1, c1};
    for (int col = c0; col < c1; col++)
        if (std::fabs(col + 0.5f - (x + w / 2)) - (w / 2 - r) <= 0) {
            if (f.s0 == c1) f.s0 = col;
            f.s1 = col + 1;
        }
    return f;
}
inline bool flat_row(float py, float y, float h, float r, flat f)
{
    return f.s0 < f.s1 && std::fabs(py - (y + h / 2)) - (h / 2 - r) > 0;
}

} // namespace

float rr_dist(float px, float py, float x, float y, float w, float h, float r)
{
    float qx = std::fabs(px - (x + w / 2)) - (w / 2 - r);
    float qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// dst + ((src - dst) * a >> 8) with the shift rounding down is the same as
// (dst * (256 - a) + src * a) >> 8, whose terms are never negative: so red
// and blue go through one multiply together, in 16-bit lanes that cannot
// carry into each other, and green through another.
inline u32 blend_in(u32 d, u32 src_rb, u32 src_g, u32 keep)
{
    return (((d & 0xFF00FF) * keep + src_rb) >> 8 & 0xFF00FF) | (((d & 0x00FF00) * keep + src_g) >> 8 & 0x00FF00);
}

void th_blend(u32* px, u32 colour, int a)
{
    if (a <= 0) return;
    if (a > 255) {
        *px = colour & 0xFFFFFF;
        return;
    }
    u32 k = static_cast<u32>(a);
    *px = blend_in(*px, (colour & 0xFF00FF) * k, (colour & 0x00FF00) * k, 256 - k);
}

u32 th_mix(u32 c0, u32 c1, float t)
{
    if (!(t >= 0)) return c0;
    if (t > 1) return c1;
    int k = weight8(t);
    if (k <= 0) return c0;
    if (k > 255) return c1;
    int out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int a = static_cast<int>(c0 >> sh & 255), b = static_cast<int>(c1 >> sh & 255);
        out |= (a + ((b - a) * k >> 8)) << sh;
    }
    return static_cast<u32>(out);
}

// The shapes are convex and rr_dist, as computed, only falls and then rises
// along a row: so the pixels of a row that are fully inside (fill), deep
// inside (border) or inside at all (glow) form one run, which the loops below
// find by working in from both ends of the row and then handle as a whole.
// On the rows above and below the straight sides the distance is the same
// all along the flat top or bottom, so it is computed once there. Both give
// exactly the pixels that testing every pixel gives, at the cost of the edges.
void rr_fill(float x, float y, float w, float h, float radius, u32 c0, u32 c1, int vertical, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    if (b.r0 >= b.r1 || b.c0 >= b.c1) return;
    bool solid = c0 == c1, across = !solid && !vertical;
    // A horizontal gradient's colour depends on the column only.
    constexpr int CACHED = 2048;
    u32 column_colour[CACHED];
    bool cached = across && b.c1 - b.c0 <= CACHED;
    if (cached)
        for (int col = b.c0; col < b.c1; col++) column_colour[col - b.c0] = th_mix(c0, c1, (col + 0.5f - x) / w);
    auto colour_at = [&](int col, u32 rowc) {
        if (!across) return rowc;
        return cached ? column_colour[col - b.c0] : th_mix(c0, c1, (col + 0.5f - x) / w);
    };
    // Columns [from, to) of a row at one weight.
    auto span = [&](u32* line, int from, int to, u32 rowc, int a) {
        if (a <= 0 || from >= to) return;
        if (across) {
            for (int col = from; col < to; col++) th_blend(line + col, colour_at(col, rowc), a);
        } else if (a > 255) {
            std::fill(line + from, line + to, rowc & 0xFFFFFF);
        } else {
            u32 k = static_cast<u32>(a), src_rb = (rowc & 0xFF00FF) * k, src_g = (rowc & 0x00FF00) * k;
            for (int col = from; col < to; col++) line[col] = blend_in(line[col], src_rb, src_g, 256 - k);
        }
    };
    auto weight_of = [&](float c) { return c > 1 ? weight8(alpha) : c > 0 ? weight8(c * alpha) : 0; };
    const flat f = flat_columns(b.c0, b.c1, x, w, radius);
    for (int row = b.r0; row < b.r1; row++) {
        u32 rowc = solid ? c0 : vertical ? th_mix(c0, c1, (row + 0.5f - y) / h) : 0;
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        float py = row + 0.5f;
        auto one = [&](int col) { span(line, col, col + 1, rowc, weight_of(0.5f - rr_dist(col + 0.5f, py, x, y, w, h, radius))); };
        if (flat_row(py, y, h, radius, f)) {
            for (int col = b.c0; col < f.s0; col++) one(col);
            span(line, f.s0, f.s1, rowc, weight_of(0.5f - rr_dist(f.s0 + 0.5f, py, x, y, w, h, radius)));
            for (int col = f.s1; col < b.c1; col++) one(col);
            continue;
        }
        // One pixel with coverage c; false when it is fully covered.
        auto edge = [&](int col) {
            float c = 0.5f - rr_dist(col + 0.5f, py, x, y, w, h, radius);
            if (c > 1) return false;
            span(line, col, col + 1, rowc, weight_of(c));
            return true;
        };
        int in0 = b.c0;
        while (in0 < b.c1 && edge(in0)) in0++;
        if (in0 == b.c1) continue;
        int in1 = b.c1 - 1;
        while (in1 > in0 && edge(in1)) in1--;
        span(line, in0, in1 + 1, rowc, weight8(alpha));  // fully covered
    }
}

void rr_border(float x, float y, float w, float h, float radius, float thickness, u32 c0, u32 c1, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    if (b.r0 >= b.r1 || b.c0 >= b.c1) return;
    const float deep = -thickness - 1;
    const flat f = flat_columns(b.c0, b.c1, x, w, radius);
    for (int row = b.r0; row < b.r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        float py = row + 0.5f;
        // One pixel of the outline at distance d; false when it lies deeper
        // inside than the band.
        auto at = [&](int col, float d) {
            if (d < deep) return false;
            if (d > 1 || d != d) return true;
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + thickness));
            if (cov <= 0) return true;
            u32 colour = c0 == c1 ? c0 : th_mix(c0, c1, ((col - x) / w + (row - y) / h) / 2);
            th_blend(line + col, colour, weight8(cov * alpha));
            return true;
        };
        auto pixel = [&](int col) { return at(col, rr_dist(col + 0.5f, py, x, y, w, h, radius)); };
        if (flat_row(py, y, h, radius, f)) {
            for (int col = b.c0; col < f.s0; col++) pixel(col);
            float d = rr_dist(f.s0 + 0.5f, py, x, y, w, h, radius);
            if (!(d < deep) && !(d > 1) && d == d)
                for (int col = f.s0; col < f.s1; col++) at(col, d);
            for (int col = f.s1; col < b.c1; col++) pixel(col);
            continue;
        }
        int in0 = b.c0;
        while (in0 < b.c1 && pixel(in0)) in0++;
        if (in0 == b.c1) continue;
        for (int col = b.c1 - 1; col > in0 && pixel(col); col--) {
        }
    }
}

void rr_glow(float x, float y, float w, float h, float radius, float spread, u32 colour, float strength)
{
    if (!fr || !(spread > 0)) return;
    int r0 = th_clip(std::trunc(y - spread) - 1, 0, fh), r1 = th_clip(std::trunc(y + h + spread) + 1, 0, fh);
    int c0 = th_clip(std::trunc(x - spread) - 1, 0, fw), c1 = th_clip(std::trunc(x + w + spread) + 1, 0, fw);
    if (r0 >= r1 || c0 >= c1) return;
    float cr = (colour >> 16 & 255) * strength, cg = (colour >> 8 & 255) * strength, cb = (colour & 255) * strength;
    auto add = [](u32 ch, float v) {
        float s = ch + v;
        return static_cast<u32>(s >= 255 ? 255 : s <= 0 ? 0 : static_cast<int>(s));
    };
    const flat f = flat_columns(c0, c1, x, w, radius);
    for (int row = r0; row < r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        float py = row + 0.5f;
        // Columns [from, to) of the glow at distance d; false inside the
        // shape, where it never draws.
        auto at = [&](int from, int to, float d) {
            if (d <= 0) return false;
            if (!(d < spread)) return true;
            float k = (1 - d / spread) * (1 - d / spread);
            float vr = cr * k, vg = cg * k, vb = cb * k;
            for (int col = from; col < to; col++) {
                u32 p = line[col];
                line[col] = add(p >> 16 & 255, vr) << 16 | add(p >> 8 & 255, vg) << 8 | add(p & 255, vb);
            }
            return true;
        };
        auto pixel = [&](int col) { return at(col, col + 1, rr_dist(col + 0.5f, py, x, y, w, h, radius)); };
        if (flat_row(py, y, h, radius, f)) {
            for (int col = c0; col < f.s0; col++) pixel(col);
            at(f.s0, f.s1, rr_dist(f.s0 + 0.5f, py, x, y, w, h, radius));
            for (int col = f.s1; col < c1; col++) pixel(col);
            continue;
        }
        int in0 = c0;
        while (in0 < c1 && pixel(in0)) in0++;
        if (in0 == c1) continue;
        for (int col = c1 - 1; col > in0 && pixel(col); col--) {
        }
    }
}

void th_line(float x0, float y0, float x1, float y1, float width)
{
    if (!fr) return;
    int r0 = th_clip(std::trunc(std::min(y0, y1) - width) - 1, 0, fh);
    int r1 = th_clip(std::trunc(std::max(y0, y1) + width) + 2, 0, fh);
    int c0 = th_clip(std::trunc(std::min(x0, x1) - width) - 1, 0, fw);
    int c1 = th_clip(std::trunc(std::max(x0, x1) + width) + 2, 0, fw);
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int row = r0; row < r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        for (int col = c0; col < c1; col++) {
            float px = col + 0.5f - x0, py = row + 0.5f - y0;
            // A zero-length segment is a round dot rather than a division by zero.
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
            float ex = px - t * dx, ey = py - t * dy;
            float c = 0.5f - (std::sqrt(ex * ex + ey * ey) - width / 2);
            if (!(c >= 0)) continue;
            int a = c > 1 ? 256 : weight8(c);
            th_blend(line + col, 0xFFFFFF, a);
        }
    }
}

void ov_px(int i, float r, float g, float b, float a)
{
    if (om && oa && i >= 0 && i < fw * fh) ov_px_in(i, r, g, b, a);
}
