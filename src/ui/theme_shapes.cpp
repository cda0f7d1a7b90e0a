// Drawing primitives on the frame (anti-aliased rounded rectangles, glow,
// line) and the one pixel operation of the static overlay.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ui/shape_plans.h"
#include "ui/theme_pixels.h"

float* om;
float* oa;

th_rect th_shape_clip = TH_NO_CLIP;

namespace {

inline int weight8(float a) { return static_cast<int>(a * 256 + 0.5f); }

inline float clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

// Bounding box of a shape with one pixel of margin, clipped to the frame.
struct box {
    int r0, r1, c0, c1;
};
box shape_box(float x, float y, float w, float h)
{
    const th_rect& c = th_shape_clip;
    return {th_clip(std::floor(y) - 1, std::max(c.top, 0), std::min(c.bottom, fh)),
            th_clip(std::ceil(y + h) + 1, std::max(c.top, 0), std::min(c.bottom, fh)),
            th_clip(std::floor(x) - 1, std::max(c.left, 0), std::min(c.right, fw)),
            th_clip(std::ceil(x + w) + 1, std::max(c.left, 0), std::min(c.right, fw))};
}

// What a shape's rows have in common. With qx and qy as rr_dist computes
// them: on a row above or below the straight sides (qy > 0) the distance is
// the same in every column of the flat top or bottom (qx <= 0); on a row
// beside them (qy <= 0) the distance of a column outside that flat part
// (qx > 0) is sqrt(qx * qx) - r whatever the row, and the flat part itself is
// at least r inside. So each such distance is worked out once per call.
constexpr int CACHED = 2048;  // columns; wider shapes take the plain way
struct shape_rows {
    float x, y, w, h, r;
    int c0, c1;
    int s0, s1;  // the flat columns [s0, s1)
    bool side_ready = false;
    float side[CACHED];  // distances on rows beside the straight sides, from c0

    shape_rows(float x_, float y_, float w_, float h_, float r_, int c0_, int c1_)
        : x(x_), y(y_), w(w_), h(h_), r(r_), c0(c0_), c1(c1_), s0(c1_), s1(c1_)
    {
        for (int col = c0; col < c1; col++)
            if (std::fabs(col + 0.5f - (x + w / 2)) - (w / 2 - r) <= 0) {
                if (s0 == c1) s0 = col;
                s1 = col + 1;
            }
    }
    float dist(int col, float py) const { return rr_dist(col + 0.5f, py, x, y, w, h, r); }
    // 1: above or below the straight sides with a flat part; 2: beside them,
    // with the column distances at hand; 0: neither (tested pixel by pixel).
    int kind(float py)
    {
        float qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
        if (qy > 0) return s0 < s1 ? 1 : 0;
        if (!(qy <= 0) || c1 - c0 > CACHED) return 0;
        if (!side_ready) {
            for (int col = c0; col < s0; col++) side[col - c0] = dist(col, py);
            for (int col = s1; col < c1; col++) side[col - c0] = dist(col, py);
            side_ready = true;
        }
        return 2;
    }
};

// The key of a shape's plan: its primitive, values and colours, the clip
// and the frame it is drawn on.
enum plan_shape : int { PLAN_FILL, PLAN_BORDER, PLAN_GLOW };
th_plan_key plan_key(plan_shape shape, std::initializer_list<float> values, u32 c0, u32 c1, u32 flags)
{
    th_plan_key k{};
    std::copy(values.begin(), values.end(), k.v);
    k.shape = shape, k.c0 = c0, k.c1 = c1, k.flags = flags;
    k.clip = th_shape_clip;
    k.width = fw, k.height = fh, k.frame = fr;
    return k;
}

} // namespace

float rr_dist(float px, float py, float x, float y, float w, float h, float r)
{
    float qx = std::fabs(px - (x + w / 2)) - (w / 2 - r);
    float qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// The shapes are convex and rr_dist, as computed, only falls and then rises
// along a row: so on rows tested pixel by pixel the pixels that are fully
// inside (fill), deep inside (border) or inside at all (glow) form one run,
// which the loops find by working in from both ends of the row and then
// handle as a whole. With the distances that shape_rows shares between rows,
// most rows cost only their few edge pixels. All of it gives exactly the
// pixels that testing every pixel gives.
void rr_fill(float x, float y, float w, float h, float radius, u32 c0, u32 c1, int vertical, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    if (b.r0 >= b.r1 || b.c0 >= b.c1) return;
    th_pen pen;
    if (th_plan_begin(plan_key(PLAN_FILL, {x, y, w, h, radius, alpha}, c0, c1, static_cast<u32>(vertical)), &pen)) return;
    bool solid = c0 == c1, across = !solid && !vertical;
    const int full = weight8(alpha);
    // A horizontal gradient's colour depends on the column only: kept per column.
    u32 column_colour[CACHED];
    bool cached = across && b.c1 - b.c0 <= CACHED;
    if (cached)
        for (int col = b.c0; col < b.c1; col++) column_colour[col - b.c0] = th_mix(c0, c1, (col + 0.5f - x) / w);
    // Columns [from, to) of a row at one weight. A few edge pixels go one by
    // one, so that a plan keeps a row's edge as one run of single pixels.
    auto span = [&](u32* line, int from, int to, u32 rowc, int a) {
        if (a <= 0 || from >= to) return;
        if (cached && to - from >= 4)
            pen.blend_colours(line + from, to - from, column_colour + (from - b.c0), a);
        else if (across)
            for (int col = from; col < to; col++)
                pen.blend(line + col, cached ? column_colour[col - b.c0] : th_mix(c0, c1, (col + 0.5f - x) / w), a);
        else if (to - from >= 4)
            pen.blend_run(line + from, to - from, rowc, a);
        else
            for (int col = from; col < to; col++) pen.blend(line + col, rowc, a);
    };
    auto weight_of = [&](float c) { return c > 1 ? full : c > 0 ? weight8(c * alpha) : 0; };
    shape_rows sr(x, y, w, h, radius, b.c0, b.c1);
    int inner0 = -1, inner1 = -1;  // the fully covered columns of the rows beside the straight sides
    for (int row = b.r0; row < b.r1; row++) {
        u32 rowc = solid ? c0 : vertical ? th_mix(c0, c1, (row + 0.5f - y) / h) : 0;
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        float py = row + 0.5f;
        auto one = [&](int col, float d) { span(line, col, col + 1, rowc, weight_of(0.5f - d)); };
        int kind = sr.kind(py);
        if (kind == 1) {
            for (int col = b.c0; col < sr.s0; col++) one(col, sr.dist(col, py));
            span(line, sr.s0, sr.s1, rowc, weight_of(0.5f - sr.dist(sr.s0, py)));
            for (int col = sr.s1; col < b.c1; col++) one(col, sr.dist(col, py));
            continue;
        }
        if (kind == 2 && radius > 0.5f) {  // the flat part is then fully covered
            if (inner0 < 0) {
                // So are the side columns next to it that are at least a
                // pixel inside: with it, one run on every such row.
                auto covered = [&](int col) { return 0.5f - sr.side[col - b.c0] > 1; };
                inner0 = sr.s0, inner1 = sr.s1;
                while (inner0 > b.c0 && covered(inner0 - 1)) inner0--;
                while (inner1 < b.c1 && covered(inner1)) inner1++;
            }
            for (int col = b.c0; col < inner0; col++) one(col, sr.side[col - b.c0]);
            span(line, inner0, inner1, rowc, full);
            for (int col = inner1; col < b.c1; col++) one(col, sr.side[col - b.c0]);
            continue;
        }
        // One pixel with coverage c; false when it is fully covered.
        auto edge = [&](int col) {
            float c = 0.5f - sr.dist(col, py);
            if (c > 1) return false;
            span(line, col, col + 1, rowc, weight_of(c));
            return true;
        };
        int in0 = b.c0;
        while (in0 < b.c1 && edge(in0)) in0++;
        if (in0 == b.c1) continue;
        int in1 = b.c1 - 1;
        while (in1 > in0 && edge(in1)) in1--;
        span(line, in0, in1 + 1, rowc, full);  // fully covered
    }
    th_plan_end(&pen);
}

void rr_border(float x, float y, float w, float h, float radius, float thickness, u32 c0, u32 c1, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    if (b.r0 >= b.r1 || b.c0 >= b.c1) return;
    th_pen pen;
    if (th_plan_begin(plan_key(PLAN_BORDER, {x, y, w, h, radius, thickness, alpha}, c0, c1, 0), &pen)) return;
    const float deep = -thickness - 1;
    shape_rows sr(x, y, w, h, radius, b.c0, b.c1);
    // The column's part of the diagonal gradient, (col - x) / w.
    float across[CACHED];
    bool cached = c0 != c1 && b.c1 - b.c0 <= CACHED;
    if (cached)
        for (int col = b.c0; col < b.c1; col++) across[col - b.c0] = (col - x) / w;
    for (int row = b.r0; row < b.r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        float py = row + 0.5f;
        float down = (row - y) / h;
        // One pixel of the outline at distance d; false when it lies deeper
        // inside than the band.
        auto at = [&](int col, float d) {
            if (d < deep) return false;
            if (d > 1 || d != d) return true;
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + thickness));
            if (cov <= 0) return true;
            u32 colour = c0 == c1 ? c0 : th_mix(c0, c1, ((cached ? across[col - b.c0] : (col - x) / w) + down) / 2);
            pen.blend(line + col, colour, weight8(cov * alpha));
            return true;
        };
        auto pixel = [&](int col) { return at(col, sr.dist(col, py)); };
        int kind = sr.kind(py);
        if (kind == 1) {
            for (int col = b.c0; col < sr.s0; col++) pixel(col);
            // The flat part: one distance, so one weight.
            float d = sr.dist(sr.s0, py);
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + thickness));
            if (!(d < deep) && !(d > 1) && d == d && cov > 0) {
                int a = weight8(cov * alpha);
                for (int col = sr.s0; col < sr.s1; col++)
                    pen.blend(line + col, c0 == c1 ? c0 : th_mix(c0, c1, ((cached ? across[col - b.c0] : (col - x) / w) + down) / 2), a);
            }
            for (int col = sr.s1; col < b.c1; col++) pixel(col);
            continue;
        }
        if (kind == 2 && radius > thickness + 1) {  // the flat part is then deeper than the band
            for (int col = b.c0; col < sr.s0; col++) at(col, sr.side[col - b.c0]);
            for (int col = sr.s1; col < b.c1; col++) at(col, sr.side[col - b.c0]);
            continue;
        }
        int in0 = b.c0;
        while (in0 < b.c1 && pixel(in0)) in0++;
        if (in0 == b.c1) continue;
        for (int col = b.c1 - 1; col > in0 && pixel(col); col--) {
        }
    }
    th_plan_end(&pen);
}

void rr_glow(float x, float y, float w, float h, float radius, float spread, u32 colour, float strength)
{
    if (!fr || !(spread > 0)) return;
    int r0 = th_clip(std::trunc(y - spread) - 1, 0, fh), r1 = th_clip(std::trunc(y + h + spread) + 1, 0, fh);
    int c0 = th_clip(std::trunc(x - spread) - 1, 0, fw), c1 = th_clip(std::trunc(x + w + spread) + 1, 0, fw);
    if (r0 >= r1 || c0 >= c1) return;
    th_pen pen;
    if (th_plan_begin(plan_key(PLAN_GLOW, {x, y, w, h, radius, spread, strength}, colour, 0, 0), &pen)) return;
    float cr = (colour >> 16 & 255) * strength, cg = (colour >> 8 & 255) * strength, cb = (colour & 255) * strength;
    shape_rows sr(x, y, w, h, radius, c0, c1);
    float side_k[CACHED];  // the glow's factor beside the straight sides, -1 where it draws nothing
    bool side_ready = false;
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
            int nr, ng, nb;
            if (to - from > 8 && th_whole_add(vr, &nr) && th_whole_add(vg, &ng) && th_whole_add(vb, &nb)) {
                pen.add(line + from, to - from, nr, ng, nb);
                return true;
            }
            for (int col = from; col < to; col++) pen.add_float(line + col, vr, vg, vb);
            return true;
        };
        auto pixel = [&](int col) { return at(col, col + 1, sr.dist(col, py)); };
        int kind = sr.kind(py);
        if (kind == 1) {
            for (int col = c0; col < sr.s0; col++) pixel(col);
            at(sr.s0, sr.s1, sr.dist(sr.s0, py));
            for (int col = sr.s1; col < c1; col++) pixel(col);
            continue;
        }
        if (kind == 2 && radius >= 0) {  // the flat part is then inside
            if (!side_ready) {
                for (int col = c0; col < c1; col++) {
                    float d = col < sr.s0 || col >= sr.s1 ? sr.side[col - c0] : 0;
                    side_k[col - c0] = d > 0 && d < spread ? (1 - d / spread) * (1 - d / spread) : -1;
                }
                side_ready = true;
            }
            auto side = [&](int from, int to) {
                for (int col = from; col < to; col++) {
                    float k = side_k[col - c0];
                    if (k >= 0) pen.add_float(line + col, cr * k, cg * k, cb * k);
                }
            };
            side(c0, sr.s0);
            side(sr.s1, c1);
            continue;
        }
        int in0 = c0;
        while (in0 < c1 && pixel(in0)) in0++;
        if (in0 == c1) continue;
        for (int col = c1 - 1; col > in0 && pixel(col); col--) {
        }
    }
    th_plan_end(&pen);
}

void th_line(float x0, float y0, float x1, float y1, float width, u32 colour)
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
            th_blend(line + col, colour, a);
        }
    }
}

void ov_px(int i, float r, float g, float b, float a)
{
    if (om && oa && i >= 0 && i < fw * fh) ov_px_in(i, r, g, b, a);
}
