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

// The banner resampled into the sidebar: the horizontal pass is done for
// every art row up front, the vertical one row by row as the overlay is built.
struct banner {
    int ox = 0, oy = 0, dw = 0, dh = 0, ah = 0;
    std::vector<double> across;  // art rows x dw columns x B, G, R, A
    taps ty;
};

int banner_prepare(const art& a, int sb, banner* bn)
{
    int b = th_px(32);
    int dw = sb - b;
    if (dw <= 0) return 0;
    int dh = static_cast<int>(static_cast<long long>(dw) * a.h / a.w);
    if (dh <= 0) return 0;
    taps tx;
    try {
        tx = make_taps(dw, a.w);
        bn->ty = make_taps(dh, a.h);
        bn->across.assign(static_cast<std::size_t>(a.h) * dw * 4, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    bn->ox = b / 2, bn->oy = th_px(14), bn->dw = dw, bn->dh = dh, bn->ah = a.h;
    for (int y = 0; y < a.h; y++)
        for (int c = 0; c < dw; c++) {
            double* out = &bn->across[(static_cast<std::size_t>(y) * dw + c) * 4];
            for (int k = 0; k < tx.k; k++) {
                int x = tx.first[c] + k;
                double wt = tx.w[static_cast<std::size_t>(c) * tx.k + k];
                if (wt == 0 || x < 0 || x >= a.w) continue;
                const unsigned char* p = a.px + (static_cast<std::size_t>(y) * a.w + x) * 4;
                for (int ch = 0; ch < 4; ch++) out[ch] += wt * p[ch];
            }
        }
    return 0;
}

// The banner over frame row `row` of the row buffers om / oa.
void banner_row(const banner& bn, int row)
{
    int r = row - bn.oy;
    if (bn.dw <= 0 || r < 0 || r >= bn.dh) return;
    for (int c = 0; c < bn.dw; c++) {
        int col = bn.ox + c;
        if (col < 0 || col >= fw) continue;
        double sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < bn.ty.k; k++) {
            int y = bn.ty.first[r] + k;
            double wt = bn.ty.w[static_cast<std::size_t>(r) * bn.ty.k + k];
            if (wt == 0 || y < 0 || y >= bn.ah) continue;
            const double* in = &bn.across[(static_cast<std::size_t>(y) * bn.dw + c) * 4];
            for (int ch = 0; ch < 4; ch++) sum[ch] += wt * in[ch];
        }
        // Premultiplied "over": sums are B, G, R, A of the 16 sub-samples.
        float k = static_cast<float>(1 - (sum[3] / 16) / 255);
        om[col] *= k;
        float* p = oa + 3 * col;
        p[0] = p[0] * k + static_cast<float>(sum[2] / 16);
        p[1] = p[1] * k + static_cast<float>(sum[1] / 16);
        p[2] = p[2] * k + static_cast<float>(sum[0] / 16);
    }
}

// The content panel on row y: a dark glass body with a gradient rim. The
// distance to the panel's edge changes by at most one per pixel, so from a
// pixel well outside or deep inside the next ones are known without
// measuring: outside they are skipped, deep inside they all get the body.
void panel_row(int y, int x0, float px, float py, float pw, float ph, float rad)
{
    constexpr float slack = 0.01f;  // far above the float error of the distance
    for (int x = x0; x < fw; x++) {
        float d = rr_dist(x + 0.5f, y + 0.5f, px, py, pw, ph, rad);
        float edge = 0.5f - d, inner = 0.5f - (d + 1);
        if (!(edge >= 0)) {
            if (d > 1.5f + slack) x += static_cast<int>(d - 0.5f - slack);
            continue;
        }
        if (d < -1.5f - slack) {
            int last = std::min(fw - 1, x + static_cast<int>(-1.5f - slack - d));
            for (; x <= last; x++) ov_px_in(x, 10, 6, 26, 0.62f);
            x--;
            continue;
        }
        ov_px(x, 10, 6, 26, 0.62f * std::min(edge, 1.0f));
        float rw = std::clamp(edge, 0.0f, 1.0f) - std::clamp(inner, 0.0f, 1.0f);
        if (rw <= 0) continue;
        float s = ((x - px) / pw + (y - py) / ph) / 2;
        if (s < 0) ov_px(x, 255, 190, 90, rw * 0.32f);
        else if (s > 1) ov_px(x, 155, 130, 240, rw * 0.14f);
        else ov_px(x, 255 - 100 * s, 190 - 60 * s, 90 + 150 * s, rw * (0.32f - 0.18f * s));
    }
}

// Runs of equal multiplier and colour, grown as the rows are converted.
struct run_list {
    th_ov_run* v = nullptr;
    std::size_t n = 0, cap = 0;
    bool push(const th_ov_run& r)
    {
        if (n == cap) {
            std::size_t c = cap ? 2 * cap : 4096;
            auto* p = static_cast<th_ov_run*>(std::realloc(v, c * sizeof(th_ov_run)));
            if (!p) return false;
            v = p, cap = c;
        }
        v[n++] = r;
        return true;
    }
};

// Row y of om / oa into ov_m / ov_a, and into runs.
bool convert_row(int y, run_list& runs)
{
    std::size_t base = static_cast<std::size_t>(y) * fw;
    u32 m = 0, a = 0;
    for (int x = 0; x < fw; x++) {
        // Long stretches of a row are equal: convert only where it changes.
        if (x > 0 && std::memcmp(om + x, om + x - 1, sizeof *om) == 0 && std::memcmp(oa + 3 * x, oa + 3 * x - 3, 3 * sizeof *oa) == 0) {
            runs.v[runs.n - 1].len++;
        } else {
            // om stays within 0..1 and oa within 0..255 (+ rounding): plain
            // conversions truncate exactly like trunc there.
            int mi = std::clamp(static_cast<int>(om[x] * 256 + 0.5f), 0, 256);
            // Keep every channel of scene * m + a within a byte, so that art
            // whose colour exceeds its alpha cannot carry into the next channel.
            int room = 255 - (255 * mi >> 8);
            u32 c[3];
            for (int k = 0; k < 3; k++) c[k] = static_cast<u32>(std::clamp(static_cast<int>(oa[3 * x + k] + 0.5f), 0, room));
            m = static_cast<u32>(mi), a = c[0] << 16 | c[1] << 8 | c[2];
            if (x > 0 && runs.v[runs.n - 1].m == m && runs.v[runs.n - 1].a == a) runs.v[runs.n - 1].len++;
            else if (!runs.push({x, 1, m, a})) return false;
        }
        ov_m[base + x] = static_cast<u16>(m);
        ov_a[base + x] = a;
    }
    return true;
}

} // namespace

int th_overlay_build(int sb, const unsigned char* banner_data, std::size_t banner_size)
{
    if (!fr) return -1;
    // The overlay is built one frame row at a time in om / oa (a row each),
    // then converted; every layer below only looks at its own row.
    std::vector<float> m_row, a_row;
    banner bn;
    art a = parse_art(banner_data, banner_size);
    try {
        m_row.resize(fw), a_row.resize(3 * static_cast<std::size_t>(fw));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (a.w && banner_prepare(a, sb, &bn) != 0) return -1;
    th_sb = sb;
    int side = std::clamp(sb, 0, fw);
    float px = static_cast<float>(sb + th_px(16)), py = static_cast<float>(th_px(16));
    float pw = static_cast<float>(fw - sb - th_px(32)), ph = static_cast<float>(fh - th_px(32));
    float rad = static_cast<float>(th_px(18));

    run_list runs;
    std::vector<int> rows(static_cast<std::size_t>(fh) + 1);
    om = m_row.data(), oa = a_row.data();
    bool ok = true;
    for (int y = 0; y < fh && ok; y++) {
        std::fill(m_row.begin(), m_row.end(), 1.0f);
        std::fill(a_row.begin(), a_row.end(), 0.0f);
        // Sidebar veil, darker towards the bottom.
        float veil = 0.5f + 0.1f * y / fh;
        for (int x = 0; x < side; x++) ov_px_in(x, 6, 3, 16, veil);
        // Divider, a warm hairline fading downwards.
        if (sb >= 1 && sb <= fw) ov_px(sb - 1, 255, 190, 110, 0.05f + 0.22f * (1 - static_cast<float>(y) / fh));
        if (pw > 0 && ph > 0 && y + 0.5f > py - 2 && y + 0.5f < py + ph + 2) panel_row(y, std::max(0, sb), px, py, pw, ph, rad);
        banner_row(bn, y);
        rows[y] = static_cast<int>(runs.n);
        ok = convert_row(y, runs);
    }
    om = oa = nullptr;
    if (!ok) {
        std::free(runs.v);
        return -1;
    }
    rows[fh] = static_cast<int>(runs.n);
    return th_overlay_take_runs(runs.v, rows.data());
}
