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

} // namespace

float rr_dist(float px, float py, float x, float y, float w, float h, float r)
{
    float qx = std::fabs(px - (x + w / 2)) - (w / 2 - r);
    float qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

void th_blend(u32* px, u32 colour, int a)
{
    if (a <= 0) return;
    if (a > 255) {
        *px = colour & 0xFFFFFF;
        return;
    }
    u32 d = *px;
    int out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int dc = static_cast<int>(d >> sh & 255), sc = static_cast<int>(colour >> sh & 255);
        out |= (dc + ((sc - dc) * a >> 8)) << sh;  // arithmetic shift: rounds towards minus infinity
    }
    *px = static_cast<u32>(out);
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

void rr_fill(float x, float y, float w, float h, float radius, u32 c0, u32 c1, int vertical, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    bool solid = c0 == c1;
    for (int row = b.r0; row < b.r1; row++) {
        u32 rowc = solid ? c0 : vertical ? th_mix(c0, c1, (row + 0.5f - y) / h) : 0;
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        for (int col = b.c0; col < b.c1; col++) {
            float c = 0.5f - rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, radius);
            if (!(c > 0)) continue;
            float wgt = c > 1 ? alpha : c * alpha;
            u32 colour = solid || vertical ? rowc : th_mix(c0, c1, (col + 0.5f - x) / w);
            th_blend(line + col, colour, weight8(wgt));
        }
    }
}

void rr_border(float x, float y, float w, float h, float radius, float thickness, u32 c0, u32 c1, float alpha)
{
    if (!fr) return;
    box b = shape_box(x, y, w, h);
    for (int row = b.r0; row < b.r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        for (int col = b.c0; col < b.c1; col++) {
            float d = rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, radius);
            if (d < -thickness - 1 || d > 1 || d != d) continue;
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + thickness));
            if (cov <= 0) continue;
            u32 colour = c0 == c1 ? c0 : th_mix(c0, c1, ((col - x) / w + (row - y) / h) / 2);
            th_blend(line + col, colour, weight8(cov * alpha));
        }
    }
}

void rr_glow(float x, float y, float w, float h, float radius, float spread, u32 colour, float strength)
{
    if (!fr || !(spread > 0)) return;
    int r0 = th_clip(std::trunc(y - spread) - 1, 0, fh), r1 = th_clip(std::trunc(y + h + spread) + 1, 0, fh);
    int c0 = th_clip(std::trunc(x - spread) - 1, 0, fw), c1 = th_clip(std::trunc(x + w + spread) + 1, 0, fw);
    float cr = (colour >> 16 & 255) * strength, cg = (colour >> 8 & 255) * strength, cb = (colour & 255) * strength;
    auto add = [](u32 ch, float v) {
        float s = ch + v;
        return static_cast<u32>(s >= 255 ? 255 : s <= 0 ? 0 : static_cast<int>(s));
    };
    for (int row = r0; row < r1; row++) {
        u32* line = fr + static_cast<std::size_t>(row) * fw;
        for (int col = c0; col < c1; col++) {
            float d = rr_dist(col + 0.5f, row + 0.5f, x, y, w, h, radius);
            if (!(d > 0) || d >= spread) continue;
            float f = (1 - d / spread) * (1 - d / spread);
            u32 p = line[col];
            line[col] = add(p >> 16 & 255, cr * f) << 16 | add(p >> 8 & 255, cg * f) << 8 | add(p & 255, cb * f);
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
