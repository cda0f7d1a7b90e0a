// Frame grid, sky layer, tone map, upsample and composite.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/theme_pixels.h"

u32* fr;
int fw, fh;
int th_dpi = 96;
float th_k = 1.0f;
int th_sb;
int bw, bh;
std::size_t th_plane;
float* bgb;
float* bg_base;
float* bg_ga;
float* bg_gb;
u32* bg_hb;
float noise[128 * 128];
u32* ov_a;
u16* ov_m;

namespace {

u32* hrow;     // one vertically averaged half row, reused by the composite
int* sky_ix;    // per column: lattice index of the two noise samples
// The overlay as runs of equal multiplier and colour on each row: most of the
// backdrop is a few flat runs (veil, panel body, margins), so the composite
// reads two numbers per run instead of two tables per pixel.
struct ov_run {
    int x, len;
    u32 m, a;
};
ov_run* runs;
int* run_row;  // fh + 1 offsets into runs
float* sky_fx;  // per column: their fractions
float* sky_aur; // one row of noise values

template <class T> T* grab(std::size_t n) { return static_cast<T*>(std::calloc(n, sizeof(T))); }

void fill_static()
{
    for (int i = 0; i < bh; i++) {
        double h = static_cast<double>(i) / (bh - 1);
        double r0, g, b0;
        if (h <= 0.45) {
            double a = h / 0.45;
            r0 = 8 + 16 * a, g = 5 + 8 * a, b0 = 24 + 36 * a;
        } else if (h <= 0.8) {
            double a = (h - 0.45) / (0.8 - 0.45);
            r0 = 24 + 22 * a, g = 13 + 4 * a, b0 = 60 + 12 * a;
        } else {
            double a = (h - 0.8) / (1 - 0.8);
            r0 = 46 + 20 * a, g = 17 + 5 * a, b0 = 72 - 14 * a;
        }
        for (int j = 0; j < bw; j++) {
            std::size_t c = static_cast<std::size_t>(i) * bw + j;
            double u = static_cast<double>(j) / bw;
            bg_base[c] = static_cast<float>(r0 * (0.85 + 0.3 * u));
            bg_base[th_plane + c] = static_cast<float>(g);
            bg_base[2 * th_plane + c] = static_cast<float>(b0 * (1.1 - 0.2 * u));
            double qa = std::pow((j - 0.92 * bw) / (0.75 * bw), 2) + std::pow((i - 1.02 * bh) / (0.95 * bh), 2);
            bg_ga[c] = qa < 1 ? static_cast<float>((1 - qa) * (1 - qa)) : 0.0f;
            double qb = std::pow((j - 0.08 * bw) / (0.6 * bw), 2) + std::pow((i + 0.05 * bh) / (0.8 * bh), 2);
            bg_gb[c] = qb < 1 ? static_cast<float>((1 - qb) * (1 - qb)) : 0.0f;
        }
    }
}

double lattice(u32 ix, u32 iy, u32 m)
{
    u32 v = ((ix & m) * 0x165667B1u + (iy & m) * 0x27D4EB2Fu) ^ 0x5BD1E995u;
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    v ^= v >> 16;
    return (v & 0xFFFF) / 65535.0;
}

void fill_noise()
{
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double sum = 0, amps = 0, amp = 0.5;
            for (int f = 4; f <= 64; f *= 2, amp *= 0.5) {
                double X = x * f / 128.0, Y = y * f / 128.0;
                double ix = std::floor(X), iy = std::floor(Y);
                double fx = X - ix, fy = Y - iy;
                double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
                u32 m = static_cast<u32>(f - 1), xi = static_cast<u32>(ix), yi = static_cast<u32>(iy);
                double h00 = lattice(xi, yi, m), h10 = lattice(xi + 1, yi, m);
                double h01 = lattice(xi, yi + 1, m), h11 = lattice(xi + 1, yi + 1, m);
                sum += amp * (h00 + (h10 - h00) * sx + (h01 - h00) * sy + (h00 - h10 - h01 + h11) * sx * sy);
                amps += amp;
            }
            noise[y * 128 + x] = static_cast<float>(sum / amps);
        }
}

inline u32 avg(u32 a, u32 b) { return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F); }

} // namespace

int th_overlay_runs()
{
    std::size_t n = 0;
    for (int y = 0; y < fh; y++) {
        std::size_t base = static_cast<std::size_t>(y) * fw;
        for (int x = 0; x < fw; x++)
            n += x == 0 || ov_m[base + x] != ov_m[base + x - 1] || ov_a[base + x] != ov_a[base + x - 1];
    }
    auto* r = static_cast<ov_run*>(std::malloc(n * sizeof(ov_run)));
    auto* rows = static_cast<int*>(std::malloc((fh + 1) * sizeof(int)));
    if (!r || !rows) {
        std::free(r), std::free(rows);
        return -1;
    }
    std::free(runs), std::free(run_row);
    runs = r, run_row = rows;
    int k = 0;
    for (int y = 0; y < fh; y++) {
        run_row[y] = k;
        std::size_t base = static_cast<std::size_t>(y) * fw;
        for (int x = 0; x < fw; x++) {
            u32 m = ov_m[base + x], a = ov_a[base + x];
            if (x > 0 && m == runs[k - 1].m && a == runs[k - 1].a) runs[k - 1].len++;
            else runs[k++] = {x, 1, m, a};
        }
    }
    run_row[fh] = k;
    return 0;
}

int th_scale(int n, int dpi)
{
    // MulDiv(n, dpi, 96): rounded, halves away from zero.
    long long p = static_cast<long long>(n) * dpi;
    return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

void th_scene_free()
{
    std::free(bgb), std::free(bg_base), std::free(bg_ga), std::free(bg_gb), std::free(bg_hb);
    std::free(ov_a), std::free(ov_m), std::free(hrow), std::free(sky_ix), std::free(sky_fx);
    std::free(runs), std::free(run_row), std::free(sky_aur);
    sky_aur = nullptr;
    runs = nullptr;
    run_row = nullptr;
    sky_ix = nullptr;
    sky_fx = nullptr;
    bgb = bg_base = bg_ga = bg_gb = nullptr;
    bg_hb = ov_a = hrow = nullptr;
    ov_m = nullptr;
    fr = nullptr;
}

int th_scene_make(u32* frame, int width, int height, int dpi)
{
    th_scene_free();
    if (!frame || width < 2 || height < 2 || dpi <= 0) return -1;
    fw = width, fh = height;
    th_dpi = dpi;
    th_k = dpi / 96.0f;
    bw = fw / 2 + 2, bh = fh / 2 + 2;
    th_plane = static_cast<std::size_t>(bw) * bh;
    std::size_t px = static_cast<std::size_t>(fw) * fh;
    bgb = grab<float>(3 * th_plane);
    bg_base = grab<float>(3 * th_plane);
    bg_ga = grab<float>(th_plane);
    bg_gb = grab<float>(th_plane);
    bg_hb = grab<u32>(th_plane);
    ov_a = grab<u32>(px);
    ov_m = grab<u16>(px);
    hrow = grab<u32>(bw);
    sky_ix = grab<int>(2 * static_cast<std::size_t>(bw));
    sky_fx = grab<float>(2 * static_cast<std::size_t>(bw));
    sky_aur = grab<float>(bw);
    if (!bgb || !bg_base || !bg_ga || !bg_gb || !bg_hb || !ov_a || !ov_m || !hrow || !sky_ix || !sky_fx || !sky_aur) {
        th_scene_free();
        return -1;
    }
    std::fill(ov_m, ov_m + px, static_cast<u16>(256));
    if (th_overlay_runs() != 0) {
        th_scene_free();
        return -1;
    }
    fill_static();
    fill_noise();
    for (int i = 0; i < TH_EMBERS; i++) ember_spawn(i, 1);
    for (th_star& s : star) {
        float u1 = rng_u(), u2 = rng_u(), u3 = rng_u(), u4 = rng_u(), u5 = rng_u(), u6 = rng_u();
        s.x = u1 * bw;
        s.y = u2 * u3 * bh * 0.8f;
        s.speed = 0.4f + 1.6f * u4;
        s.phase = 6.28f * u5;
        s.size = (0.8f + 1.2f * u6) * th_k;
    }
    fr = frame;
    return 0;
}

float th_step(double t, double last)
{
    float dt = static_cast<float>(t - last);
    if (!(dt >= 0 && dt <= 0.1f)) dt = 0.033f;
    return dt;
}

int th_tone(float v)
{
    // The knee never reaches 255, even where float rounding would.
    if (v > 190) v = std::min(190 + 65 * (v - 190) / (v - 190 + 65), 254.99f);
    else if (!(v >= 0)) v = 0;
    return static_cast<int>(v);
}

float th_noise_sample(float x, float y)
{
    float fx0 = std::floor(x), fy0 = std::floor(y);
    int x0 = static_cast<int>(fx0) & 127, y0 = static_cast<int>(fy0) & 127;
    int x1 = (x0 + 1) & 127, y1 = (y0 + 1) & 127;
    float fx = x - fx0, fy = y - fy0;
    float a = noise[y0 * 128 + x0], b = noise[y0 * 128 + x1];
    float c = noise[y1 * 128 + x0], d = noise[y1 * 128 + x1];
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

static __attribute__((always_inline)) inline void th_sky_body(double t)
{
    if (!fr) return;
    float p1 = static_cast<float>(0.75 + 0.25 * std::sin(0.7 * t));
    float p2 = static_cast<float>(0.7 + 0.3 * std::sin(0.45 * t + 1.3));
    float s = 0.5f / th_k;
    // The table tiles every 128 samples: reduce the moving offsets in double
    // so that a launcher left open for days keeps its float precision.
    auto wrap = [](double v) { return static_cast<float>(v - 128.0 * std::floor(v / 128.0)); };
    float ax = wrap(3 * t), ay = wrap(1.2 * t);
    float bx = wrap(37 - 2.1 * t), by = wrap(11 + 0.7 * t);
    float gar = 150 * p1, gag = 82 * p1, gab = 18 * p1;
    float gbr = 22 * p2, gbg = 34 * p2, gbb = 120 * p2;
    // The column positions are the same on every row: split them into lattice
    // index and fraction once per frame.
    for (int j = 0; j < bw; j++) {
        float x1 = ax + j * s, x2 = bx + 1.9f * j * s;
        float f1 = std::floor(x1), f2 = std::floor(x2);
        sky_ix[j] = static_cast<int>(f1) & 127, sky_fx[j] = x1 - f1;
        sky_ix[bw + j] = static_cast<int>(f2) & 127, sky_fx[bw + j] = x2 - f2;
    }
    float* R = bgb;
    float* G = bgb + th_plane;
    float* B = bgb + 2 * th_plane;
    float lane1[129], lane2[129];
    for (int i = 0; i < bh; i++) {
        float w = 0.35f + 0.65f * i / bh;
        // Blend the two table rows each sample needs once for the whole row;
        // the bilinear lookup is then one blend along x (the same sum).
        auto blend_rows = [](float y, float* out) {
            float fy0 = std::floor(y);
            int y0 = static_cast<int>(fy0) & 127, y1 = (y0 + 1) & 127;
            float fy = y - fy0;
            const float* n0 = noise + y0 * 128;
            const float* n1 = noise + y1 * 128;
            for (int x = 0; x < 128; x++) out[x] = n0[x] + (n1[x] - n0[x]) * fy;
            out[128] = out[0];
        };
        blend_rows(ay + i * s, lane1);
        blend_rows(by + 1.9f * i * s, lane2);
        std::size_t row = static_cast<std::size_t>(i) * bw;
        // The lookups first (they cannot vectorise), then the arithmetic in
        // a loop that does.
        float* aur = sky_aur;
        for (int j = 0; j < bw; j++) {
            int i1 = sky_ix[j], i2 = sky_ix[bw + j];
            aur[j] = 0.6f * (lane1[i1] + (lane1[i1 + 1] - lane1[i1]) * sky_fx[j]) +
                     0.4f * (lane2[i2] + (lane2[i2 + 1] - lane2[i2]) * sky_fx[bw + j]);
        }
        for (int j = 0; j < bw; j++) {
            float v = (aur[j] - 0.42f) * (1 / 0.38f);
            v = v < 0 ? 0.0f : v;
            v = v > 1 ? 1.0f : v;
            float a = v * v * w;
            std::size_t c = row + j;
            R[c] = bg_base[c] + gar * bg_ga[c] + gbr * bg_gb[c] + 70 * a;
            G[c] = bg_base[th_plane + c] + gag * bg_ga[c] + gbg * bg_gb[c] + 30 * a;
            B[c] = bg_base[2 * th_plane + c] + gab * bg_ga[c] + gbb * bg_gb[c] + 105 * a;
        }
    }
}

static __attribute__((always_inline)) inline void th_tonemap_body()
{
    if (!fr) return;
    const float* R = bgb;
    const float* G = bgb + th_plane;
    const float* B = bgb + 2 * th_plane;
    auto tone = [](float v) {
        float k = std::min(190 + 65 * (v - 190) / (v - 190 + 65), 254.99f);
        v = v > 190 ? k : v;
        v = v > 0 ? v : 0;
        return static_cast<u32>(static_cast<int>(v));
    };
    for (std::size_t c = 0; c < th_plane; c++) bg_hb[c] = tone(R[c]) << 16 | tone(G[c]) << 8 | tone(B[c]);
}

static __attribute__((always_inline)) inline void th_composite_body()
{
    if (!fr) return;
    int pairs = fw / 2;
    for (int y = 0; y < fh; y++) {
        const u32* s0 = bg_hb + static_cast<std::size_t>(y >> 1) * bw;
        const u32* s1 = s0 + (y & 1) * bw;
        for (int x2 = 0; x2 <= pairs; x2++) hrow[x2] = avg(s0[x2], s1[x2]);
        std::size_t base = static_cast<std::size_t>(y) * fw;
        u32* out = fr + base;
        // Even columns take one cell, odd ones the mean of two.
        for (int x2 = 0; x2 < pairs; x2++) {
            out[2 * x2] = hrow[x2];
            out[2 * x2 + 1] = avg(hrow[x2], hrow[x2 + 1]);
        }
        if (fw & 1) out[fw - 1] = hrow[pairs];
        for (int k = run_row[y]; k < run_row[y + 1]; k++) {
            const ov_run& r = runs[k];
            u32* o = out + r.x;
            const u32 mm = r.m, a = r.a;
            const int len = r.len;  // a local, or every store would reload it
            if (mm == 256) {
                if (a)
                    for (int x = 0; x < len; x++) o[x] += a;
                continue;
            }
            for (int x = 0; x < len; x++) {
                // (ch * m) >> 8 per channel, red and blue in one multiply.
                u32 v = o[x];
                u32 rb = ((v & 0xFF00FF) * mm >> 8) & 0xFF00FF;
                u32 g = ((v & 0x00FF00) * mm >> 8) & 0x00FF00;
                o[x] = (rb | g) + a;
            }
        }
    }
}

// The per-frame loops in two builds: plain SSE2, and AVX2 where the processor
// has it (twice the lanes per step); the results are the same.
namespace {
void sky_sse2(double t) { th_sky_body(t); }
void tone_sse2() { th_tonemap_body(); }
void comp_sse2() { th_composite_body(); }
#if (defined(__x86_64__) || defined(__i386__)) && !defined(CV_NO_AVX2)
__attribute__((target("avx2"))) void sky_avx2(double t) { th_sky_body(t); }
__attribute__((target("avx2"))) void tone_avx2() { th_tonemap_body(); }
__attribute__((target("avx2"))) void comp_avx2() { th_composite_body(); }
const bool wide = th_has_avx2();
#else
void sky_avx2(double t) { th_sky_body(t); }
void tone_avx2() { th_tonemap_body(); }
void comp_avx2() { th_composite_body(); }
const bool wide = false;
#endif
} // namespace

void th_sky(double t) { wide ? sky_avx2(t) : sky_sse2(t); }
void th_tonemap() { wide ? tone_avx2() : tone_sse2(); }
void th_composite() { wide ? comp_avx2() : comp_sse2(); }

void th_scene_render(double t, float dt)
{
    if (!fr) return;
    th_sky(t);
    th_effects(t, dt);
    th_tonemap();
    th_composite();
}

void th_stats_text(char* out, std::size_t size, double ms, int width, int height)
{
    if (!out || size == 0) return;
    std::snprintf(out, size, "%.1f ms a frame, %dx%d", ms, width, height);
}
