// The static backdrop: sidebar veil, divider, content panel and banner art,
// rendered once into the overlay that every frame's composite applies.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// The 4 x 4 bilinear sub-samples of a destination pixel add up to one weight
// per source texel that is a product of a column and a row weight, so the
// resample runs as two one-dimensional passes. For each destination index
// (column or row) the weights cover k texels from first[i].
struct taps {
    std::vector<int> first;
    std::vector<double> w;
    int k = 0;
};

taps make_taps(int dst, int src)
{
    taps t;
    t.k = static_cast<int>(0.75 * src / dst) + 3;
    t.first.resize(dst);
    t.w.assign(static_cast<std::size_t>(dst) * t.k, 0.0);
    for (int i = 0; i < dst; i++) {
        int f = static_cast<int>(std::floor((0.125 + i) * src / dst - 0.5));
        t.first[i] = f;
        for (int s = 0; s < 4; s++) {
            double X = ((s + 0.5) / 4 + i) * src / dst - 0.5;
            int x0 = static_cast<int>(std::floor(X));
            double fx = X - x0;
            for (int e = 0; e < 2; e++) {
                int x = x0 + e, at = x - f;
                if (x < 0 || x >= src || at < 0 || at >= t.k) continue;  // outside the image: 0
                t.w[static_cast<std::size_t>(i) * t.k + at] += e ? fx : 1 - fx;
            }
        }
    }
    return t;
}

int draw_banner(const art& a, int sb)
{
    int b = th_px(32);
    int dw = sb - b;
    if (dw <= 0) return 0;
    int dh = static_cast<int>(static_cast<long long>(dw) * a.h / a.w);
    if (dh <= 0) return 0;
    int ox = b / 2, oy = th_px(14);
    std::vector<double> across;  // a.h rows x dw columns x B, G, R, A
    taps tx, ty;
    try {
        tx = make_taps(dw, a.w);
        ty = make_taps(dh, a.h);
        across.assign(static_cast<std::size_t>(a.h) * dw * 4, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int y = 0; y < a.h; y++)
        for (int c = 0; c < dw; c++) {
            double* out = &across[(static_cast<std::size_t>(y) * dw + c) * 4];
            for (int k = 0; k < tx.k; k++) {
                int x = tx.first[c] + k;
                double wt = tx.w[static_cast<std::size_t>(c) * tx.k + k];
                if (wt == 0 || x < 0 || x >= a.w) continue;
                const unsigned char* p = a.px + (static_cast<std::size_t>(y) * a.w + x) * 4;
                for (int ch = 0; ch < 4; ch++) out[ch] += wt * p[ch];
            }
        }
    for (int r = 0; r < dh; r++) {
        int row = oy + r;
        if (row < 0 || row >= fh) continue;
        for (int c = 0; c < dw; c++) {
            int col = ox + c;
            if (col < 0 || col >= fw) continue;
            double sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < ty.k; k++) {
                int y = ty.first[r] + k;
                double wt = ty.w[static_cast<std::size_t>(r) * ty.k + k];
                if (wt == 0 || y < 0 || y >= a.h) continue;
                const double* in = &across[(static_cast<std::size_t>(y) * dw + c) * 4];
                for (int ch = 0; ch < 4; ch++) sum[ch] += wt * in[ch];
            }
            std::size_t i = static_cast<std::size_t>(row) * fw + col;
            // Premultiplied "over": sums are B, G, R, A of the 16 sub-samples.
            float k = static_cast<float>(1 - (sum[3] / 16) / 255);
            om[i] *= k;
            float* p = oa + 3 * i;
            p[0] = p[0] * k + static_cast<float>(sum[2] / 16);
            p[1] = p[1] * k + static_cast<float>(sum[1] / 16);
            p[2] = p[2] * k + static_cast<float>(sum[0] / 16);
        }
    }
    return 0;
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
    if (a.w && draw_banner(a, sb) != 0) {
        std::free(om), std::free(oa);
        om = oa = nullptr;
        return -1;
    }

    // om stays within 0..1 and oa within 0..255 (+ rounding): plain
    // conversions truncate exactly like trunc there.
    for (std::size_t i = 0; i < n; i++) {
        int m = std::clamp(static_cast<int>(om[i] * 256 + 0.5f), 0, 256);
        ov_m[i] = static_cast<u16>(m);
        // Keep every channel of scene * m + a within a byte, so that art whose
        // colour exceeds its alpha cannot carry into the next channel.
        int room = 255 - (255 * m >> 8);
        u32 c[3];
        for (int k = 0; k < 3; k++) c[k] = static_cast<u32>(std::clamp(static_cast<int>(oa[3 * i + k] + 0.5f), 0, room));
        ov_a[i] = c[0] << 16 | c[1] << 8 | c[2];
    }
    std::free(om), std::free(oa);
    om = oa = nullptr;
    return th_overlay_runs();
}
