// The static backdrop: sidebar veil, divider, content panel and banner art,
// rendered once into the overlay that every frame's composite applies.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/theme_pixels.h"

namespace {

u32 le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

struct art {
    const unsigned char* px;  // B, G, R, A rows
    int w, h;
};

// The art resource, or w = 0 when it is absent or malformed.
art parse_art(const unsigned char* data, std::size_t size)
{
    if (!data || size < 8) return {};
    u32 w = le32(data), h = le32(data + 4);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return {};
    if ((size - 8) / 4 / w < h) return {};
    return {data + 8, static_cast<int>(w), static_cast<int>(h)};
}

// Adds the bilinear sample of the four channels at (X, Y); texels outside are 0.
void sample(const art& a, double X, double Y, double sum[4])
{
    double fx0 = std::floor(X), fy0 = std::floor(Y);
    int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    double fx = X - fx0, fy = Y - fy0;
    const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    for (int k = 0; k < 4; k++) {
        int x = x0 + (k & 1), y = y0 + (k >> 1);
        if (x < 0 || y < 0 || x >= a.w || y >= a.h) continue;
        const unsigned char* p = a.px + (static_cast<std::size_t>(y) * a.w + x) * 4;
        for (int c = 0; c < 4; c++) sum[c] += wt[k] * p[c];
    }
}

void draw_banner(const art& a, int sb)
{
    int b = th_px(32);
    int dw = sb - b;
    if (dw <= 0) return;
    int dh = static_cast<int>(static_cast<long long>(dw) * a.h / a.w);
    if (dh <= 0) return;
    int ox = b / 2, oy = th_px(14);
    for (int r = 0; r < dh; r++) {
        int row = oy + r;
        if (row < 0 || row >= fh) continue;
        for (int c = 0; c < dw; c++) {
            int col = ox + c;
            if (col < 0 || col >= fw) continue;
            double sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < 4; sy++) {
                double Y = ((sy + 0.5) / 4 + r) * a.h / dh - 0.5;
                for (int sx = 0; sx < 4; sx++) sample(a, ((sx + 0.5) / 4 + c) * a.w / dw - 0.5, Y, sum);
            }
            std::size_t i = static_cast<std::size_t>(row) * fw + col;
            // Premultiplied "over": sums are B, G, R, A.
            float k = static_cast<float>(1 - (sum[3] / 16) / 255);
            om[i] *= k;
            float* p = oa + 3 * i;
            p[0] = p[0] * k + static_cast<float>(sum[2] / 16);
            p[1] = p[1] * k + static_cast<float>(sum[1] / 16);
            p[2] = p[2] * k + static_cast<float>(sum[0] / 16);
        }
    }
}

} // namespace

int th_overlay_build(int sb, const unsigned char* banner, std::size_t banner_size)
{
    if (!fr) return -1;
    std::size_t n = static_cast<std::size_t>(fw) * fh;
    om = static_cast<float*>(std::malloc(n * sizeof(float)));
    oa = static_cast<float*>(std::calloc(3 * n, sizeof(float)));
    if (!om || !oa) {
        std::free(om), std::free(oa);
        om = oa = nullptr;
        return -1;
    }
    std::fill(om, om + n, 1.0f);
    th_sb = sb;
    int side = std::clamp(sb, 0, fw);

    for (int y = 0; y < fh; y++) {
        float a = 0.5f + 0.1f * y / fh;
        for (int x = 0; x < side; x++) ov_px(y * fw + x, 6, 3, 16, a);
    }
    if (sb >= 1 && sb <= fw)
        for (int y = 0; y < fh; y++) ov_px(y * fw + sb - 1, 255, 190, 110, 0.05f + 0.22f * (1 - static_cast<float>(y) / fh));

    float px = static_cast<float>(sb + th_px(16)), py = static_cast<float>(th_px(16));
    float pw = static_cast<float>(fw - sb - th_px(32)), ph = static_cast<float>(fh - th_px(32));
    float rad = static_cast<float>(th_px(18));
    if (pw > 0 && ph > 0)
        for (int y = 0; y < fh; y++)
            for (int x = std::max(0, sb); x < fw; x++) {
                float d = rr_dist(x + 0.5f, y + 0.5f, px, py, pw, ph, rad);
                float edge = 0.5f - d, inner = 0.5f - (d + 1);
                if (!(edge >= 0)) continue;
                int i = y * fw + x;
                ov_px(i, 10, 6, 26, 0.62f * std::min(edge, 1.0f));
                float rw = std::clamp(edge, 0.0f, 1.0f) - std::clamp(inner, 0.0f, 1.0f);
                if (rw <= 0) continue;
                float s = ((x - px) / pw + (y - py) / ph) / 2;
                if (s < 0) ov_px(i, 255, 190, 90, rw * 0.32f);
                else if (s > 1) ov_px(i, 155, 130, 240, rw * 0.14f);
                else ov_px(i, 255 - 100 * s, 190 - 60 * s, 90 + 150 * s, rw * (0.32f - 0.18f * s));
            }

    art a = parse_art(banner, banner_size);
    if (a.w) draw_banner(a, sb);

    for (std::size_t i = 0; i < n; i++) {
        u32 m = static_cast<u32>(std::clamp(std::trunc(om[i] * 256 + 0.5f), 0.0f, 256.0f));
        ov_m[i] = static_cast<u16>(m);
        // Keep every channel of scene * m + a within a byte, so that art whose
        // colour exceeds its alpha cannot carry into the next channel.
        float room = static_cast<float>(255 - (255 * m >> 8));
        u32 c[3];
        for (int k = 0; k < 3; k++) c[k] = static_cast<u32>(std::clamp(std::trunc(oa[3 * i + k] + 0.5f), 0.0f, room));
        ov_a[i] = c[0] << 16 | c[1] << 8 | c[2];
    }
    std::free(om), std::free(oa);
    om = oa = nullptr;
    return th_overlay_runs();
}
