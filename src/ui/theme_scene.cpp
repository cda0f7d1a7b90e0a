// Frame grid, sky layer, tone map, upsample and composite.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ui/shape_plans.h"
#include "ui/theme_pixels.h"

// Holds the renderer's shared state, a single scene at a time, and builds and releases it.
// th_scene_make sizes the half-resolution grid, allocates the buffers, fills the gradient, glow
// and noise tables and publishes the frame last, while th_scene_free undoes all of this and also
// cleans up a failed build. The overlay exists both as per-pixel tables and as runs:
// th_overlay_runs derives the runs from the tables, and th_overlay_take_runs swaps a finished set
// in. Small numeric helpers for scaling, time steps, toning and noise lookup complete it.
u32* fr;
int fw, fh;
// Starting at 96 makes th_px return lengths unscaled until a scene sets the real dpi.
int th_dpi = 96;
float th_k = 1.0f;
int th_sb;
int bw, bh;
int th_stride;
std::size_t th_plane;
float* bgb;
u32* bg_hb;
float* bg_base_row;
float* bg_base_cr;
float* bg_base_cb;
float* bg_ga_row;
float* bg_ga_col;
float* bg_gb_row;
float* bg_gb_col;
th_ov_run* th_runs;
int* th_run_row;
float noise[128 * 128];
u32* ov_a;
u16* ov_m;

namespace {

// Whole-vector loops read and write a few cells past a row's end.
constexpr std::size_t SLACK = 64;

// Zeroed memory, or null on failure; release it with std::free. th_scene_make relies on the zeros
// for ov_a.
template <class T> T* grab(std::size_t n) { return static_cast<T*>(std::calloc(n, sizeof(T))); }

void fill_static()
{
    for (int i = 0; i < bh; i++) {
        // bh is at least 3, since th_scene_make rejects heights below 2, so the divisor is never
        // zero.
        double h = static_cast<double>(i) / (bh - 1);
        double r0, g, b0;
        // The three gradient pieces meet without a step: both formulas give 24, 13, 60 at h = 0.45
        // and 46, 17, 72 at h = 0.8.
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
        bg_base_row[3 * i] = static_cast<float>(r0);
        bg_base_row[3 * i + 1] = static_cast<float>(g);
        bg_base_row[3 * i + 2] = static_cast<float>(b0);
        // Squared distance from the glow's centre, scaled by its radius. This centre lies at 1.02
        // * bh, just below the last row, so the warm glow strengthens all the way down.
        bg_ga_row[i] = static_cast<float>(std::pow((i - 1.02 * bh) / (0.95 * bh), 2));
        bg_gb_row[i] = static_cast<float>(std::pow((i + 0.05 * bh) / (0.8 * bh), 2));
    }
    for (int j = 0; j < bw; j++) {
        double u = static_cast<double>(j) / bw;
        bg_base_cr[j] = static_cast<float>(0.85 + 0.3 * u);
        bg_base_cb[j] = static_cast<float>(1.1 - 0.2 * u);
        bg_ga_col[j] = static_cast<float>(std::pow((j - 0.92 * bw) / (0.75 * bw), 2));
        bg_gb_col[j] = static_cast<float>(std::pow((j - 0.08 * bw) / (0.6 * bw), 2));
    }
}

double lattice(u32 ix, u32 iy, u32 m)
{
    u32 v = ((ix & m) * 0x165667B1u + (iy & m) * 0x27D4EB2Fu) ^ 0x5BD1E995u;
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    v ^= v >> 16;
    // The low 16 bits over 65535 give a value from 0 to 1, both included.
    return (v & 0xFFFF) / 65535.0;
}

void fill_noise()
{
    // Per octave, the lattice values and each column's (and row's) lattice
    // index and smoothed fraction are tabled once; the sum per sample is the
    // same expression as written out in full.
    constexpr int OCTAVES = 5;
    static double lat[64 * 64];
    static u32 cell[OCTAVES][128];
    static double smooth[OCTAVES][128];
    double sum[128 * 128] = {};
    for (int o = 0; o < OCTAVES; o++) {
        // Cells per side run 4, 8, 16, 32, 64, so lat fits the finest octave, and f - 1 works as a
        // wrapping mask because f is a power of two.
        int f = 4 << o;
        u32 m = static_cast<u32>(f - 1);
        for (int i = 0; i < 128; i++) {
            double X = i * f / 128.0;
            double ix = std::floor(X);
            double fx = X - ix;
            cell[o][i] = static_cast<u32>(ix);
            // Smoothstep flattens the slope at cell borders. In octave 0, i = 40 gives X = 1.25:
            // cell 1, fraction 0.25, smoothed to 0.15625.
            smooth[o][i] = fx * fx * (3 - 2 * fx);
        }
        for (u32 iy = 0; iy < static_cast<u32>(f); iy++)
            for (u32 ix = 0; ix < static_cast<u32>(f); ix++) lat[iy * f + ix] = lattice(ix, iy, m);
        double amp = 0.5 / (1 << o);
        for (int y = 0; y < 128; y++) {
            // The last cell's neighbour wraps to cell 0, which lets the table tile without a seam.
            u32 yi = cell[o][y], y1 = (yi + 1) & m;
            double sy = smooth[o][y];
            for (int x = 0; x < 128; x++) {
                u32 xi = cell[o][x], x1 = (xi + 1) & m;
                double sx = smooth[o][x];
                double h00 = lat[yi * f + xi], h10 = lat[yi * f + x1];
                double h01 = lat[y1 * f + xi], h11 = lat[y1 * f + x1];
                sum[y * 128 + x] += amp * (h00 + (h10 - h00) * sx + (h01 - h00) * sy + (h00 - h10 - h01 + h11) * sx * sy);
            }
        }
    }
    // Dividing by the summed amplitudes, 0.96875, brings the noise back to 0..1.
    const double amps = 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125;
    for (int i = 0; i < 128 * 128; i++) noise[i] = static_cast<float>(sum[i] / amps);
}

} // namespace

void* th_alloc64(std::size_t bytes)
{
    // The offset to the block malloc gave sits just before the aligned start.
    auto* raw = static_cast<unsigned char*>(std::calloc(bytes + 64, 1));
    if (!raw) return nullptr;
    // The offset is 1 to 64, so there is always a byte before the aligned start to hold it. An
    // address 16 past a boundary gives 48, stored at raw[47].
    std::size_t off = 64 - reinterpret_cast<std::uintptr_t>(raw) % 64;
    raw[off - 1] = static_cast<unsigned char>(off);
    return raw + off;
}

void th_free64(void* p)
{
    if (!p) return;
    auto* at = static_cast<unsigned char*>(p);
    std::free(at - at[-1]);
}

int th_overlay_take_runs(th_ov_run* runs, const int* rows)
{
    // Allocated before the old runs are released, so a failure leaves the previous overlay in
    // place. The caller gives up runs either way.
    auto* r = static_cast<int*>(std::malloc((fh + 1) * sizeof(int)));
    if (!r) {
        std::free(runs);
        return -1;
    }
    std::memcpy(r, rows, (fh + 1) * sizeof(int));
    std::free(th_runs), std::free(th_run_row);
    th_runs = runs, th_run_row = r;
    return 0;
}

int th_overlay_runs()
{
    std::vector<int> rows;
    std::size_t n = 0, cap = static_cast<std::size_t>(fh) * 4;
    auto* runs = static_cast<th_ov_run*>(std::malloc(cap * sizeof(th_ov_run)));
    try {
        rows.resize(static_cast<std::size_t>(fh) + 1);
    } catch (const std::bad_alloc&) {
        std::free(runs);
        return -1;
    }
    // A failed malloc or realloc leaves runs null, which ends this loop and is reported once after
    // it.
    for (int y = 0; y < fh && runs; y++) {
        rows[y] = static_cast<int>(n);
        const u16* m = ov_m + static_cast<std::size_t>(y) * fw;
        const u32* a = ov_a + static_cast<std::size_t>(y) * fw;
        for (int x = 0; x < fw; x++) {
            // The x > 0 test starts a new run on every row, so row y owns exactly the runs from
            // rows[y] up to rows[y + 1].
            if (x > 0 && m[x] == m[x - 1] && a[x] == a[x - 1]) {
                runs[n - 1].len++;
                continue;
            }
            if (n == cap) {
                cap *= 2;
                auto* p = static_cast<th_ov_run*>(std::realloc(runs, cap * sizeof(th_ov_run)));
                // A failed realloc keeps the old block alive, so it must be freed here.
                if (!p) std::free(runs);
                runs = p;
                if (!p) break;
            }
            runs[n++] = {x, 1, m[x], a[x]};
        }
    }
    if (!runs) return -1;
    rows[fh] = static_cast<int>(n);
    return th_overlay_take_runs(runs, rows.data());
}

int th_scale(int n, int dpi)
{
    // MulDiv(n, dpi, 96): rounded, halves away from zero.
    long long p = static_cast<long long>(n) * dpi;
    // For example, 14 at 120 dpi is 1680 / 96 = 17.5 and becomes 18; -14 becomes -18.
    return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

void th_scene_free()
{
    th_plans_clear();
    th_frame_buffers_free();
    // bgb came from th_alloc64, so its pointer is not the one malloc knows and std::free must not
    // get it.
    th_free64(bgb);
    bgb = nullptr;
    for (float** p : {&bg_base_row, &bg_base_cr, &bg_base_cb, &bg_ga_row, &bg_ga_col, &bg_gb_row, &bg_gb_col}) {
        std::free(*p);
        *p = nullptr;
    }
    std::free(bg_hb), std::free(ov_a), std::free(ov_m), std::free(th_runs), std::free(th_run_row);
    bg_hb = ov_a = nullptr;
    ov_m = nullptr;
    th_runs = nullptr;
    th_run_row = nullptr;
    th_nops = 0;
    // The pixels belong to the caller and are only forgotten. fw and fh keep their old values, so
    // a null fr is what marks the scene as gone.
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
    // Rounds up to 16 floats, which is 64 bytes: a width of 1920 gives bw = 962 and a stride of
    // 976.
    th_stride = (bw + 15) / 16 * 16;
    th_plane = static_cast<std::size_t>(th_stride) * bh;
    std::size_t px = static_cast<std::size_t>(fw) * fh;
    bgb = static_cast<float*>(th_alloc64(3 * th_plane * sizeof(float)));
    bg_hb = grab<u32>(static_cast<std::size_t>(bw) * bh + SLACK);
    bg_base_row = grab<float>(3 * static_cast<std::size_t>(bh));
    bg_ga_row = grab<float>(bh);
    bg_gb_row = grab<float>(bh);
    for (float** p : {&bg_base_cr, &bg_base_cb, &bg_ga_col, &bg_gb_col}) *p = grab<float>(th_stride);
    ov_a = grab<u32>(px);
    ov_m = grab<u16>(px);
    bool ok = bgb && bg_hb && bg_base_row && bg_ga_row && bg_gb_row && bg_base_cr && bg_base_cb && bg_ga_col &&
              bg_gb_col && ov_a && ov_m;
    if (!ok || th_frame_buffers_make() != 0) {
        th_scene_free();
        return -1;
    }
    // 256 is a multiplier of one, and ov_a is still zero, so the scene passes through unchanged.
    std::fill(ov_m, ov_m + px, static_cast<u16>(256));
    if (th_overlay_runs() != 0) {
        th_scene_free();
        return -1;
    }
    fill_static();
    fill_noise();
    th_frame_noise_ready();
    for (int i = 0; i < TH_EMBERS; i++) ember_spawn(i, 1);
    for (th_star& s : star) {
        // Separate initialisers fix the order of the draws; as arguments of one call their order
        // would be unspecified.
        float u1 = rng_u(), u2 = rng_u(), u3 = rng_u(), u4 = rng_u(), u5 = rng_u(), u6 = rng_u();
        s.x = u1 * bw;
        // The product of two uniform numbers favours small values, crowding stars towards the top;
        // none goes below 0.8 * bh.
        s.y = u2 * u3 * bh * 0.8f;
        s.speed = 0.4f + 1.6f * u4;
        s.phase = 6.28f * u5;
        s.size = (0.8f + 1.2f * u6) * th_k;
    }
    // Set last, because the drawing functions return early while fr is null.
    fr = frame;
    return 0;
}

float th_step(double t, double last)
{
    float dt = static_cast<float>(t - last);
    // The negated test also catches NaN.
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
    // Flooring before the mask makes negative coordinates wrap too: x = -0.25 gives cell 127 with
    // fraction 0.75, blending towards cell 0.
    int x0 = static_cast<int>(fx0) & 127, y0 = static_cast<int>(fy0) & 127;
    int x1 = (x0 + 1) & 127, y1 = (y0 + 1) & 127;
    float fx = x - fx0, fy = y - fy0;
    float a = noise[y0 * 128 + x0], b = noise[y0 * 128 + x1];
    float c = noise[y1 * 128 + x0], d = noise[y1 * 128 + x1];
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

void th_stats_text(char* out, std::size_t size, double ms, int width, int height)
{
    if (!out || size == 0) return;
    // snprintf cuts text that is too long and still ends it with a zero.
    std::snprintf(out, size, "%.1f ms a frame, %dx%d", ms, width, height);
}
