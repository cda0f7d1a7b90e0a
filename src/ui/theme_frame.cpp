// The per-frame loops: sky rows, soft discs, tone map, upsample and composite.
//
// A frame is drawn in bands of grid rows: each band's sky is computed, the
// discs that reach it are added, it is tone-mapped into bg_hb, and the frame
// rows whose source rows are then complete are composited. The band's float
// rows stay in the processor's cache from the sky to the tone map. The
// staged entry points (th_sky, th_effects, th_tonemap, th_composite) run the
// same row kernels over the whole grid in bgb, in the same order, and give
// the same result.
//
// The kernels are written once with vectors of N lanes and built three times:
// 4 lanes for plain SSE2, 8 for AVX2 and 16 for AVX-512; the widest the
// processor has runs. The file is compiled with multiply-adds fused where
// the processor can, so the two wide builds round alike and SSE2 slightly
// apart. Rows are processed in whole vectors, which is why the float rows
// have a stride of whole vectors and bg_hb a few cells of slack at its end.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/shape_plans.h"
#include "ui/theme_pixels.h"

namespace {

#define TH_INLINE __attribute__((always_inline)) inline

constexpr int MAX_LANES = 16;
constexpr int BAND = 16;  // grid rows per band
// Discs up to this many vectors wide are drawn over their whole box on every
// row: the weight is 0 outside the disc, and a row loop of the same length
// throughout is cheaper than finding each row's chord. Wider discs (clouds,
// the brand glow) draw only the vectors their chord reaches.
constexpr int WIDE_DISC = 6;

template <int N> struct vec;
template <> struct vec<4> {
    typedef float f __attribute__((vector_size(16)));
    typedef int i __attribute__((vector_size(16)));
    typedef u32 u __attribute__((vector_size(16)));
    typedef u16 h __attribute__((vector_size(16)));
};
template <> struct vec<8> {
    typedef float f __attribute__((vector_size(32)));
    typedef int i __attribute__((vector_size(32)));
    typedef u32 u __attribute__((vector_size(32)));
    typedef u16 h __attribute__((vector_size(32)));
};
template <> struct vec<16> {
    typedef float f __attribute__((vector_size(64)));
    typedef int i __attribute__((vector_size(64)));
    typedef u32 u __attribute__((vector_size(64)));
    typedef u16 h __attribute__((vector_size(64)));
};

// ---- per-frame working rows (shared by the builds) ----

float* band;      // BAND rows x th_stride cells x 3 planes
std::size_t band_plane;
// Noise resampled along x for this frame: the columns' sample positions are
// the same on every row, so the x half of every bilinear lookup is done once
// per table row (128 rows per noise) instead of once per cell. Rows have
// stride th_stride.
float* nz1;
float* nz2;
float* nz_t;      // the noise table transposed (column-major), made once
float* nz_ct;     // eight resampled columns before they are transposed
// The table with each row continued cyclically, so that a window of a row
// never wraps; and per column of this frame its offset in its vector's
// window, its fraction, and per vector the window's start.
constexpr int NZ_PAD = 128 + 2 * MAX_LANES;
float* nz_pad;
int* nz_rel;
float* nz_fx;
int* nz_base;
u32* urow;        // one upsampled frame row
float* disc_qx;   // the horizontal terms of the disc being drawn

struct sky_frame {
    float ay, by, gar, gag, gab, gbr, gbg, gbb, s;
};

// A 4 x 4 block of floats transposed.
TH_INLINE void transpose4(const float* in, std::size_t in_stride, float* out, std::size_t out_stride)
{
    using vf = vec<4>::f;
    vf a[4];
    for (int r = 0; r < 4; r++) __builtin_memcpy(&a[r], in + r * in_stride, sizeof(vf));
    vf t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(a[0], a[1], 2, 6, 3, 7);
    vf t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 1, 5), t3 = __builtin_shufflevector(a[2], a[3], 2, 6, 3, 7);
    vf r[4] = {__builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
               __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
    for (int c = 0; c < 4; c++) __builtin_memcpy(out + c * out_stride, &r[c], sizeof(vf));
}

template <int N> struct loops {
    using vf = typename vec<N>::f;
    using vi = typename vec<N>::i;
    using vu = typename vec<N>::u;
    using vh = typename vec<N>::h;  // the same bits as 2N halves

    static TH_INLINE vf ldf(const float* p)
    {
        vf v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static TH_INLINE void stf(float* p, vf v) { __builtin_memcpy(p, &v, sizeof v); }
    static TH_INLINE vu ldu(const u32* p)
    {
        vu v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static TH_INLINE void stu(u32* p, vu v) { __builtin_memcpy(p, &v, sizeof v); }
    static TH_INLINE vf splat(float x) { return vf{} + x; }
    static TH_INLINE vi iota()
    {
        vi v{};
        for (int k = 0; k < N; k++) v[k] = k;
        return v;
    }
    static TH_INLINE vf vmax(vf a, vf b) { return a > b ? a : b; }
    static TH_INLINE vf vmin(vf a, vf b) { return a < b ? a : b; }
    // Whether any lane of v is above t. The halves are folded with max down
    // to four lanes first: a compare of wide vectors into a lane mask is not
    // always compiled into vector code.
    static TH_INLINE bool any_above(vf v, float t)
    {
        if constexpr (N == 16) {
            return loops<8>::any_above(loops<8>::vmax(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7),
                                                      __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15)),
                                       t);
        } else if constexpr (N == 8) {
            return loops<4>::any_above(
                loops<4>::vmax(__builtin_shufflevector(v, v, 0, 1, 2, 3), __builtin_shufflevector(v, v, 4, 5, 6, 7)), t);
        } else {
            vi m = v > t;
            long long h[2];
            __builtin_memcpy(h, &m, sizeof h);
            return (h[0] | h[1]) != 0;
        }
    }
    // Stores the first n lanes (n < N keeps the rest of what is there).
    static TH_INLINE void stu_n(u32* p, vu v, int n)
    {
        if (n < N) v = iota() < n ? v : ldu(p);
        stu(p, v);
    }

    // One noise resampled at columns x = x0 + j * step into 128 rows of
    // out. The columns of one vector read a short window of a table row,
    // the same window offsets on every row: each vector of a row is two
    // loads and two lane permutes. Four-lane vectors have no such permute;
    // they go column by column through a small transposing block.
    static TH_INLINE void resample(float x0, float step, float* out)
    {
        if constexpr (N == 4) {
            resample_columns(x0, step, out);
        } else {
            // A window is 2N cells; N columns at step <= 1.9 span fewer.
            if (!(step <= 1.9f)) return loops<4>::resample_columns(x0, step, out);
            float* fx = nz_fx;
            int* rel = nz_rel;
            for (int j0 = 0; j0 < th_stride; j0 += N) {
                // x >= 0 (x0 is wrapped into the table), so truncation floors.
                vf x = x0 + __builtin_convertvector(iota() + j0, vf) * step;
                vi ix = __builtin_convertvector(x, vi);
                stf(fx + j0, x - __builtin_convertvector(ix, vf));
                vi r = ix - ix[0];
                __builtin_memcpy(rel + j0, &r, sizeof r);
                nz_base[j0 / N] = ix[0] & 127;
            }
            for (int y = 0; y < 128; y++) {
                const float* row = nz_pad + y * NZ_PAD;
                float* o = out + static_cast<std::size_t>(y) * th_stride;
                for (int j0 = 0; j0 < th_stride; j0 += N) {
                    const float* p = row + nz_base[j0 / N];
                    vf w0 = ldf(p), w1 = ldf(p + N);
                    vi r;
                    __builtin_memcpy(&r, rel + j0, sizeof r);
                    vf a = __builtin_shuffle(w0, w1, r), b = __builtin_shuffle(w0, w1, r + 1);
                    stf(o + j0, a + (b - a) * ldf(fx + j0));
                }
            }
        }
    }

    // The same column by column, eight columns at a time.
    static TH_INLINE void resample_columns(float x0, float step, float* out)
    {
        float* blk = nz_ct;  // 8 columns x 128 rows
        for (int j0 = 0; j0 < th_stride; j0 += 8) {
            for (int j = 0; j < 8; j++) {
                float x = x0 + (j0 + j) * step;
                float fl = std::floor(x);
                int ix = static_cast<int>(fl) & 127, ix1 = (ix + 1) & 127;
                float fx = x - fl;
                const float* a = nz_t + ix * 128;
                const float* b = nz_t + ix1 * 128;
                float* o = blk + j * 128;
                for (int y = 0; y < 128; y += N) {
                    vf va = ldf(a + y);
                    stf(o + y, va + (ldf(b + y) - va) * fx);
                }
            }
            for (int y = 0; y < 128; y += 4) {
                float* o = out + static_cast<std::size_t>(y) * th_stride + j0;
                for (int bj = 0; bj < 8; bj += 4) transpose4(blk + bj * 128 + y, 128, o + bj, th_stride);
            }
        }
    }

    static TH_INLINE sky_frame sky_setup(double t)
    {
        float p1 = static_cast<float>(0.75 + 0.25 * std::sin(0.7 * t));
        float p2 = static_cast<float>(0.7 + 0.3 * std::sin(0.45 * t + 1.3));
        float s = 0.5f / th_k;
        // The table tiles every 128 samples: reduce the moving offsets in
        // double so that a launcher left open for days keeps its precision.
        auto wrap = [](double v) { return static_cast<float>(v - 128.0 * std::floor(v / 128.0)); };
        resample(wrap(3 * t), s, nz1);
        resample(wrap(37 - 2.1 * t), 1.9f * s, nz2);
        return {wrap(1.2 * t), wrap(11 + 0.7 * t), 150 * p1, 82 * p1, 18 * p1, 22 * p2, 34 * p2, 120 * p2, s};
    }

    // One row of the sky: base gradient, the two breathing glows and the aurora.
    static TH_INLINE void sky_row(const sky_frame& f, int i, float* R, float* G, float* B)
    {
        // The y half of the two bilinear lookups.
        auto rows = [](float y, const float* table, const float** n0, const float** n1) {
            float fy0 = std::floor(y);
            int y0 = static_cast<int>(fy0) & 127;
            *n0 = table + static_cast<std::size_t>(y0) * th_stride;
            *n1 = table + static_cast<std::size_t>((y0 + 1) & 127) * th_stride;
            return y - fy0;
        };
        const float *a0, *a1, *b0r, *b1r;
        const float fy1 = rows(f.ay + i * f.s, nz1, &a0, &a1);
        const float fy2 = rows(f.by + 1.9f * i * f.s, nz2, &b0r, &b1r);
        const float w = 0.35f + 0.65f * i / bh;
        const float r0 = bg_base_row[3 * i], g0 = bg_base_row[3 * i + 1], b0 = bg_base_row[3 * i + 2];
        const float qar = bg_ga_row[i], qbr = bg_gb_row[i];
        for (int j = 0; j < th_stride; j += N) {
            vf first = ldf(a0 + j) + (ldf(a1 + j) - ldf(a0 + j)) * fy1;
            vf second = ldf(b0r + j) + (ldf(b1r + j) - ldf(b0r + j)) * fy2;
            vf v = (0.6f * first + 0.4f * second - 0.42f) * (1 / 0.38f);
            v = vmin(vmax(v, splat(0)), splat(1));
            vf a = v * v * w;
            vf ga = vmax(1 - (ldf(bg_ga_col + j) + qar), splat(0));
            vf gb = vmax(1 - (ldf(bg_gb_col + j) + qbr), splat(0));
            ga *= ga, gb *= gb;
            stf(R + j, r0 * ldf(bg_base_cr + j) + f.gar * ga + f.gbr * gb + 70 * a);
            stf(G + j, g0 + f.gag * ga + f.gbg * gb + 30 * a);
            stf(B + j, b0 * ldf(bg_base_cb + j) + f.gab * ga + f.gbb * gb + 105 * a);
        }
    }

    // The rows [ra, rb) of one disc, added into planes whose first row is
    // row0. Rows are whole aligned vectors: the disc's columns are widened
    // to vector bounds, where the cells outside the disc get weight 0 (and
    // past bw only scratch cells are written). The horizontal terms of the
    // disc's columns are computed once, not on every row.
    static TH_INLINE void disc_rows(const th_disc_op& o, int ra, int rb, float* R, float* G, float* B, int row0)
    {
        const int from = std::max(o.r0, ra), to = std::min(o.r1, rb);
        if (from >= to) return;
        const int a0 = o.c0 & -N;
        const int nv = (o.c1 - a0 + N - 1) / N;
        float* qx = disc_qx;
        for (int k = 0; k < nv; k++) {
            // From each column's own number, so that every build of the
            // loops gets the same value for the same cell.
            vf dx = (__builtin_convertvector(iota() + (a0 + k * N), vf) + 0.5f) - o.cx;
            stf(qx + k * N, dx * dx * o.q);
        }
        const std::size_t first = static_cast<std::size_t>(from - row0) * th_stride + a0;
        float* const planes[3] = {R + first, G + first, B + first};
        static_assert(WIDE_DISC == 6);
        switch (nv) {
        case 1: return box_rows<1>(o, from, to, planes);
        case 2: return box_rows<2>(o, from, to, planes);
        case 3: return box_rows<3>(o, from, to, planes);
        case 4: return box_rows<4>(o, from, to, planes);
        case 5: return box_rows<5>(o, from, to, planes);
        case 6: return box_rows<6>(o, from, to, planes);
        default: break;
        }
        // A wide disc: on each row, only the vectors its chord reaches.
        const vf cr = splat(o.cr), cg = splat(o.cg), cb = splat(o.cb);
        for (int row = from; row < to; row++) {
            float dy = row + 0.5f - o.cy;
            float dy2 = dy * dy * o.q;
            if (dy2 >= 1) continue;
            float half = o.r * std::sqrt(1 - dy2);
            const int ka = (std::max(o.c0, th_clip(o.cx - half - 1.5f, 0, bw)) - a0) / N;
            const int kb = (std::min(o.c1, th_clip(o.cx + half + 1.5f, 0, bw)) - a0 + N - 1) / N;
            const float c = 1 - dy2;
            const std::size_t at = static_cast<std::size_t>(row - from) * th_stride;
            float* pr = planes[0] + at;
            float* pg = planes[1] + at;
            float* pb = planes[2] + at;
            for (int k = ka * N; k < kb * N; k += N) {
                vf m = vmax(c - ldf(qx + k), splat(0));
                vf wt = m * m;
                stf(pr + k, ldf(pr + k) + wt * cr);
                stf(pg + k, ldf(pg + k) + wt * cg);
                stf(pb + k, ldf(pb + k) + wt * cb);
            }
        }
    }

    // The rows of a disc K vectors wide, over its whole box: the horizontal
    // terms and the colour stay in registers, and every row is the same
    // straight run of vectors. A row outside the disc adds 0.
    template <int K>
    static TH_INLINE void box_rows(const th_disc_op& o, int from, int to, float* const planes[3])
    {
        vf qx[K];
        for (int k = 0; k < K; k++) qx[k] = ldf(disc_qx + k * N);
        const vf cr = splat(o.cr), cg = splat(o.cg), cb = splat(o.cb);
        float* pr = planes[0];
        float* pg = planes[1];
        float* pb = planes[2];
        for (int row = from; row < to; row++, pr += th_stride, pg += th_stride, pb += th_stride) {
            float dy = row + 0.5f - o.cy;
            const float c = 1 - dy * dy * o.q;
            for (int k = 0; k < K; k++) {
                vf m = vmax(c - qx[k], splat(0));
                vf wt = m * m;
                stf(pr + k * N, ldf(pr + k * N) + wt * cr);
                stf(pg + k * N, ldf(pg + k * N) + wt * cg);
                stf(pb + k * N, ldf(pb + k * N) + wt * cb);
            }
        }
    }

    // The tone map of one channel; knee says whether any lane may be above it.
    static TH_INLINE vu tone(vf v, bool knee)
    {
        // The knee never reaches 255, even where float rounding would.
        if (knee) v = v > 190 ? vmin(190 + 65 * (v - 190) / (v - 190 + 65), splat(254.99f)) : v;
        v = v > 0 ? v : splat(0);
        return __builtin_convertvector(__builtin_convertvector(v, vi), vu);
    }

    static TH_INLINE void tone_row(const float* R, const float* G, const float* B, u32* out)
    {
        for (int j = 0; j < bw; j += N) {
            vf r = ldf(R + j), g = ldf(G + j), b = ldf(B + j);
            // Most of the sky is darker than the knee: the divisions are
            // skipped where no channel of any lane reaches it.
            bool knee = any_above(vmax(vmax(r, g), b), 190);
            stu_n(out + j, tone(r, knee) << 16 | tone(g, knee) << 8 | tone(b, knee), bw - j);
        }
    }

    static TH_INLINE vu avg(vu a, vu b) { return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F); }

    // The lanes of a shifted down by one, the first lane of b entering last.
    static TH_INLINE vu shift_in(vu a, vu b)
    {
        if constexpr (N == 4) return __builtin_shufflevector(a, b, 1, 2, 3, 4);
        else if constexpr (N == 8) return __builtin_shufflevector(a, b, 1, 2, 3, 4, 5, 6, 7, 8);
        else return __builtin_shufflevector(a, b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    }

    // Frame row y: the two source rows averaged, doubled across, and put
    // under the overlay run by run.
    static TH_INLINE void composite_row(int y)
    {
        const u32* s0 = bg_hb + static_cast<std::size_t>(y >> 1) * bw;
        const u32* s1 = s0 + (y & 1) * bw;
        const int half = fw / 2 + 1;  // cells the row reads: x2 up to fw / 2
        // The mean of the two source rows; on even rows both are the same
        // row, whose mean with itself drops each channel's lowest bit.
        auto rows = [&](int x2) { return y & 1 ? avg(ldu(s0 + x2), ldu(s1 + x2)) : ldu(s0 + x2) & 0xFEFEFE; };
        // Even columns take one cell, odd ones the mean of two.
        vu h = rows(0);
        for (int x2 = 0; x2 < half; x2 += N) {
            vu next = rows(x2 + N);
            vu odd = avg(h, shift_in(h, next));
            if constexpr (N == 4) {
                stu(urow + 2 * x2, __builtin_shufflevector(h, odd, 0, 4, 1, 5));
                stu(urow + 2 * x2 + N, __builtin_shufflevector(h, odd, 2, 6, 3, 7));
            } else if constexpr (N == 8) {
                stu(urow + 2 * x2, __builtin_shufflevector(h, odd, 0, 8, 1, 9, 2, 10, 3, 11));
                stu(urow + 2 * x2 + N, __builtin_shufflevector(h, odd, 4, 12, 5, 13, 6, 14, 7, 15));
            } else {
                stu(urow + 2 * x2,
                    __builtin_shufflevector(h, odd, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
                stu(urow + 2 * x2 + N,
                    __builtin_shufflevector(h, odd, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
            }
            h = next;
        }
        u32* out = fr + static_cast<std::size_t>(y) * fw;
        for (int k = th_run_row[y]; k < th_run_row[y + 1]; k++) {
            const th_ov_run& r = th_runs[k];
            const u32* in = urow + r.x;
            u32* o = out + r.x;
            const u32 mm = r.m, a = r.a;
            const int len = r.len;
            int x = 0;
            if (mm == 256) {
                for (; x + N <= len; x += N) stu(o + x, ldu(in + x) + a);
                for (; x < len; x++) o[x] = in[x] + a;
                continue;
            }
            // (ch * m) >> 8 per channel in 16-bit halves: blue and red are
            // the low bytes of the two halves of a pixel, green the high
            // byte of the lower one; m <= 256 keeps every product in 16 bits.
            const u16 m16 = static_cast<u16>(mm);
            for (; x + N <= len; x += N) {
                vh v;
                vu in_px = ldu(in + x);
                __builtin_memcpy(&v, &in_px, sizeof v);
                vh rb = (v & 0x00FF) * m16 >> 8;
                vh g = (v >> 8) * m16 >> 8;
                vh px = rb | g << 8;
                vu res;
                __builtin_memcpy(&res, &px, sizeof res);
                stu(o + x, res + a);
            }
            for (; x < len; x++) {
                u32 v = in[x];
                o[x] = ((((v & 0xFF00FF) * mm >> 8) & 0xFF00FF) | (((v & 0x00FF00) * mm >> 8) & 0x00FF00)) + a;
            }
        }
    }

    static float* plane(float* p, int c) { return p + c * th_plane; }

    // ---- the staged loops over the whole grid ----

    static TH_INLINE void sky(double t)
    {
        sky_frame f = sky_setup(t);
        for (int i = 0; i < bh; i++) {
            std::size_t o = static_cast<std::size_t>(i) * th_stride;
            sky_row(f, i, bgb + o, plane(bgb, 1) + o, plane(bgb, 2) + o);
        }
    }

    static TH_INLINE void discs(const th_disc_op* ops, int n)
    {
        for (int k = 0; k < n; k++) disc_rows(ops[k], 0, bh, bgb, plane(bgb, 1), plane(bgb, 2), 0);
    }

    static TH_INLINE void tonemap()
    {
        for (int i = 0; i < bh; i++) {
            std::size_t o = static_cast<std::size_t>(i) * th_stride;
            tone_row(bgb + o, plane(bgb, 1) + o, plane(bgb, 2) + o, bg_hb + static_cast<std::size_t>(i) * bw);
        }
    }

    static TH_INLINE void composite()
    {
        for (int y = 0; y < fh; y++) composite_row(y);
    }

    // ---- the banded frame ----

    static TH_INLINE void render(double t)
    {
        sky_frame f = sky_setup(t);
        float* R = band;
        float* G = band + band_plane;
        float* B = band + 2 * band_plane;
        int y = 0;
        for (int i0 = 0; i0 < bh; i0 += BAND) {
            int i1 = std::min(bh, i0 + BAND);
            for (int i = i0; i < i1; i++) {
                std::size_t o = static_cast<std::size_t>(i - i0) * th_stride;
                sky_row(f, i, R + o, G + o, B + o);
            }
            for (int k = 0; k < th_nops; k++)
                if (th_ops[k].r0 < i1 && th_ops[k].r1 > i0) disc_rows(th_ops[k], i0, i1, R, G, B, i0);
            for (int i = i0; i < i1; i++) {
                std::size_t o = static_cast<std::size_t>(i - i0) * th_stride;
                tone_row(R + o, G + o, B + o, bg_hb + static_cast<std::size_t>(i) * bw);
            }
            // Every frame row whose lower source row is now tone-mapped.
            for (; y < fh && (y >> 1) + (y & 1) < i1; y++) composite_row(y);
        }
    }
};

// The entry points of one build.
struct build {
    void (*sky)(double);
    void (*discs)(const th_disc_op*, int);
    void (*tonemap)();
    void (*composite)();
    void (*render)(double);
};

// Plain SSE2, which every x86-64 processor has (and any other processor).
void sky_base(double t) { loops<4>::sky(t); }
void discs_base(const th_disc_op* o, int n) { loops<4>::discs(o, n); }
void tone_base() { loops<4>::tonemap(); }
void comp_base() { loops<4>::composite(); }
void render_base(double t) { loops<4>::render(t); }
constexpr build base_build = {sky_base, discs_base, tone_base, comp_base, render_base};

#if (defined(__x86_64__) || defined(__i386__)) && !defined(CV_NO_AVX2)
#define TH_AVX2 __attribute__((target("avx2,fma")))
TH_AVX2 void sky_avx2(double t) { loops<8>::sky(t); }
TH_AVX2 void discs_avx2(const th_disc_op* o, int n) { loops<8>::discs(o, n); }
TH_AVX2 void tone_avx2() { loops<8>::tonemap(); }
TH_AVX2 void comp_avx2() { loops<8>::composite(); }
TH_AVX2 void render_avx2(double t) { loops<8>::render(t); }
constexpr build avx2_build = {sky_avx2, discs_avx2, tone_avx2, comp_avx2, render_avx2};

#define TH_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,fma")))
TH_AVX512 void sky_avx512(double t) { loops<16>::sky(t); }
TH_AVX512 void discs_avx512(const th_disc_op* o, int n) { loops<16>::discs(o, n); }
TH_AVX512 void tone_avx512() { loops<16>::tonemap(); }
TH_AVX512 void comp_avx512() { loops<16>::composite(); }
TH_AVX512 void render_avx512(double t) { loops<16>::render(t); }
constexpr build avx512_build = {sky_avx512, discs_avx512, tone_avx512, comp_avx512, render_avx512};

int widest_level()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq"))
        return 2;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 1 : 0;
}
#else
constexpr build avx2_build = base_build, avx512_build = base_build;
int widest_level() { return 0; }
#endif

const int widest = widest_level();
const build* loop_build(int level) { return level >= 2 ? &avx512_build : level == 1 ? &avx2_build : &base_build; }
const build* active = loop_build(widest);

} // namespace

int th_loops_level() { return static_cast<int>(active == &avx512_build ? 2 : active == &avx2_build ? 1 : 0); }

int th_loops_limit(int level)
{
    active = loop_build(std::clamp(level, 0, widest));
    return th_loops_level();
}

int th_frame_buffers_make()
{
    band_plane = static_cast<std::size_t>(BAND) * th_stride;
    const std::size_t stride = th_stride;
    auto grab = [](std::size_t n) { return th_alloc64(4 * n); };
    band = static_cast<float*>(grab(3 * band_plane));
    nz1 = static_cast<float*>(grab(128 * stride));
    nz2 = static_cast<float*>(grab(128 * stride));
    nz_t = static_cast<float*>(grab(128 * 128));
    nz_ct = static_cast<float*>(grab(8 * 128));
    nz_pad = static_cast<float*>(grab(128 * NZ_PAD));
    nz_rel = static_cast<int*>(grab(stride));
    nz_fx = static_cast<float*>(grab(stride));
    nz_base = static_cast<int*>(grab(stride / 4));
    // The doubled row is written in whole vectors, a little past its end.
    urow = static_cast<u32*>(grab(2 * stride + 4 * MAX_LANES));
    disc_qx = static_cast<float*>(grab(stride));
    if (!band || !nz1 || !nz2 || !nz_t || !nz_ct || !nz_pad || !nz_rel || !nz_fx || !nz_base || !urow || !disc_qx) {
        th_frame_buffers_free();
        return -1;
    }
    return 0;
}

void th_frame_noise_ready()
{
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) nz_t[x * 128 + y] = noise[y * 128 + x];
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < NZ_PAD; x++) nz_pad[y * NZ_PAD + x] = noise[y * 128 + (x & 127)];
}

void th_frame_buffers_free()
{
    for (void* p : {static_cast<void*>(band), static_cast<void*>(nz1), static_cast<void*>(nz2), static_cast<void*>(nz_t),
                    static_cast<void*>(nz_ct), static_cast<void*>(nz_pad), static_cast<void*>(nz_rel),
                    static_cast<void*>(nz_fx), static_cast<void*>(nz_base), static_cast<void*>(urow),
                    static_cast<void*>(disc_qx)})
        th_free64(p);
    band = nz1 = nz2 = nz_t = nz_ct = nz_pad = nz_fx = disc_qx = nullptr;
    nz_rel = nz_base = nullptr;
    urow = nullptr;
}

void th_sky(double t)
{
    if (fr) active->sky(t);
}

void th_effects(double t, float dt)
{
    if (!fr) return;
    th_effects_plan(t, dt);
    active->discs(th_ops, th_nops);
}

void th_disc(float cx, float cy, float r, float cr, float cg, float cb)
{
    th_disc_op o;
    if (fr && th_disc_make(&o, cx, cy, r, cr, cg, cb)) active->discs(&o, 1);
}

void th_tonemap()
{
    if (fr) active->tonemap();
}

void th_composite()
{
    if (fr) active->composite();
}

void th_scene_render(double t, float dt)
{
    if (!fr) return;
    th_plans_next_frame();
    th_effects_plan(t, dt);
    active->render(t);
}
