// The renderer's pixel work: frame grid, sky, effects, tone map, composite,
// drawing primitives and the static overlay. Free of <windows.h> so that it is
// built and tested natively as well; theme.h wraps it for the launcher window.
#pragma once
#include <cstddef>
#include <cstdint>

using u32 = std::uint32_t;
using u16 = std::uint16_t;

// ---- frame and background grid (module state, one instance) ----
extern u32* fr;          // fw x fh pixels 0x00RRGGBB, row stride fw; null until made
extern int fw, fh;
extern int th_dpi;       // screen dpi the frame was made for
extern float th_k;       // th_dpi / 96
extern int th_sb;        // sidebar width in pixels (set by the overlay)
extern int bw, bh;       // half-resolution grid: fw / 2 + 2, fh / 2 + 2
// Sky and effect buffers hold R, G and B as three planes of floats (plane
// stride th_plane), rows th_stride apart: bw rounded up to whole 64-byte
// vectors, and 64-byte aligned, so that the row loops work on aligned
// vectors. The cells past bw are scratch.
extern int th_stride;
extern std::size_t th_plane;
extern float* bgb;       // working sky of the staged loops (th_sky ... th_tonemap)
extern u32* bg_hb;       // tone-mapped sky of the current frame, row stride bw
// The static layers are separable, so they are kept as row and column
// factors instead of whole grids: the base gradient of cell (j, i) is
// (R0[i] * cr[j], G[i], B0[i] * cb[j]), and each glow mask is (1 - q)^2 where
// q = column term + row term is below 1, else 0.
extern float* bg_base_row;  // R0, G, B0 of each row
extern float* bg_base_cr;   // per column: red factor 0.85 + 0.3u
extern float* bg_base_cb;   // per column: blue factor 1.1 - 0.2u
extern float* bg_ga_row;    // warm mask (bottom right): row terms
extern float* bg_ga_col;    // and column terms
extern float* bg_gb_row;    // cool mask (top left): row terms
extern float* bg_gb_col;    // and column terms
extern float noise[128 * 128];
extern u32* ov_a;        // overlay colour added, per frame pixel
extern u16* ov_m;        // overlay multiplier of the scene, 1/256 units

// Integer scaling of a 96-dpi length, rounded like MulDiv.
int th_scale(int n, int dpi);
inline int th_px(int n) { return th_scale(n, th_dpi); }

// Attaches the frame pixels (the caller owns them), allocates every working
// buffer, fills the static layers, and seeds embers then stars from rng_s.
// An identity overlay is in place until th_overlay_build. 0, or -1 when a
// buffer cannot be allocated (then nothing stays allocated and fr is null).
int th_scene_make(u32* frame, int width, int height, int dpi);
void th_scene_free();

// One frame at animation time t (seconds) with frame step dt (already
// clamped by the caller): sky, effects, tone map, upsample and composite.
void th_scene_render(double t, float dt);
// The steps of th_scene_render, in their order.
void th_sky(double t);
void th_effects(double t, float dt);
void th_tonemap();
void th_composite();

// dt from the clock: t - last, or 0.033 when that is negative or above 0.1.
float th_step(double t, double last);
// The frame loops exist in builds for SSE2 (0), AVX2 (1) and AVX-512 (2);
// the widest the processor has runs. Tests may ask for a narrower one:
// th_loops_limit returns the level now in use.
int th_loops_level();
int th_loops_limit(int level);
int th_tone(float v);  // one channel of the tone map, 0..254
// v as a whole number within [lo, hi], clamped before it is converted, so
// that far-off or non-finite coordinates (NaN gives lo) are safe.
// Rows and columns the rounded-rectangle shapes may touch, inside the frame;
// the whole frame unless a caller narrows it for a call (right and bottom
// exclusive). Drawing a shape in parts under several clips gives exactly the
// pixels of one whole call.
struct th_rect { int left, top, right, bottom; };
extern th_rect th_shape_clip;
inline constexpr th_rect TH_NO_CLIP{0, 0, 1 << 30, 1 << 30};

inline int th_clip(float v, int lo, int hi)
{
    if (!(v > lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}
float th_noise_sample(float x, float y);  // bilinear lookup, wrapping

// Statistics line text, "%.1f ms a frame, %dx%d".
void th_stats_text(char* out, std::size_t size, double ms, int width, int height);

// ---- shared random generator ----
extern u32 rng_s;        // state, initially 0x9E3779B9, never reseeded
u32 rng_next();          // xorshift32
float rng_u();           // uniform in [0, 1)

// ---- background effects ----
struct th_star { float x, y, speed, phase, size; };
struct th_ember { float x, y, vx, vy, age, life, size, phase; int colour; };
constexpr int TH_STARS = 110, TH_EMBERS = 80;
extern th_star star[TH_STARS];
extern th_ember emb[TH_EMBERS];

void ember_spawn(int index, int initial);
// Adds one soft disc into bgb at once.
void th_disc(float cx, float cy, float r, float cr, float cg, float cb);
using th_palette = float[4][3];
// Adds one ribbon to the frame's discs; returns the number of sparks it drew.
int ribbon(double t, float bx, float by, float d, float ex, float ey, float g, float h, float l, int n,
           float w0, float w1, float intensity, const th_palette& pal, float spark);

// A frame's effects are first laid out as a list of discs (moving the embers
// as they go), then drawn row by row. A disc with its clipped bounding box:
struct th_disc_op {
    float cx, cy, r, q, cr, cg, cb;  // q = 1 / r^2
    int r0, r1, c0, c1;              // rows and columns [r0, r1) x [c0, c1)
};
constexpr int TH_MAX_OPS = 4096;     // a frame draws 1134 at most
extern th_disc_op th_ops[TH_MAX_OPS];
extern int th_nops;
// Fills o for a disc; false when it lies wholly outside the grid.
bool th_disc_make(th_disc_op* o, float cx, float cy, float r, float cr, float cg, float cb);
// Replaces the list with this frame's discs, in drawing order.
void th_effects_plan(double t, float dt);

// Memory aligned to 64 bytes, and its release.
void* th_alloc64(std::size_t bytes);
void th_free64(void* p);

// Small per-frame working rows of the frame loops. 0, or -1 without memory.
int th_frame_buffers_make();
void th_frame_buffers_free();
void th_frame_noise_ready();  // after the noise table is filled

// ---- drawing primitives on the frame ----
float rr_dist(float px, float py, float x, float y, float w, float h, float r);
// dst + ((src - dst) * a >> 8) per channel, the shift rounding down, is the
// same as (dst * (256 - a) + src * a) >> 8, whose terms are never negative:
// so red and blue go through one multiply together, in 16-bit lanes that
// cannot carry into each other, and green through another. src_rb and src_g
// are the colour's red-blue and green parts already multiplied by a, and
// keep is 256 - a.
inline u32 th_blend_lanes(u32 dst, u32 src_rb, u32 src_g, u32 keep)
{
    return (((dst & 0xFF00FF) * keep + src_rb) >> 8 & 0xFF00FF) | (((dst & 0x00FF00) * keep + src_g) >> 8 & 0x00FF00);
}
// Blends colour into *px with 8-bit weight a: unchanged at 0 or less, the
// colour above 255. The top byte becomes 0.
inline void th_blend(u32* px, u32 colour, int a)
{
    if (a <= 0) return;
    if (a > 255) {
        *px = colour & 0xFFFFFF;
        return;
    }
    u32 k = static_cast<u32>(a);
    *px = th_blend_lanes(*px, (colour & 0xFF00FF) * k, (colour & 0x00FF00) * k, 256 - k);
}
// c0 moved towards c1 by t (0..1) with 8-bit weight k = trunc(t * 256 +
// 0.5): c0 at t < 0 or k <= 0, c1 at t > 1 or k > 255; between, the blend
// above with weight k.
inline u32 th_mix(u32 c0, u32 c1, float t)
{
    if (!(t >= 0)) return c0;
    if (t > 1) return c1;
    int k = static_cast<int>(t * 256 + 0.5f);
    if (k <= 0) return c0;
    if (k > 255) return c1;
    u32 w = static_cast<u32>(k);
    return th_blend_lanes(c0, (c1 & 0xFF00FF) * w, (c1 & 0x00FF00) * w, 256 - w);
}
void rr_fill(float x, float y, float w, float h, float radius, u32 c0, u32 c1, int vertical, float alpha);
void rr_border(float x, float y, float w, float h, float radius, float thickness, u32 c0, u32 c1, float alpha);
void rr_glow(float x, float y, float w, float h, float radius, float spread, u32 colour, float strength);
void th_line(float x0, float y0, float x1, float y1, float width, u32 colour = 0xFFFFFF);

// ---- static overlay ----
extern float* om;        // multiplier of each pixel of the row being built
extern float* oa;        // and its R, G, B added (interleaved)
void ov_px(int i, float r, float g, float b, float a);
// The same without the range check, for loops that stay inside the row.
inline void ov_px_in(int i, float r, float g, float b, float a)
{
    float k = 1 - a;
    om[i] *= k;
    float* p = oa + 3 * static_cast<std::size_t>(i);
    p[0] = p[0] * k + a * r;
    p[1] = p[1] * k + a * g;
    p[2] = p[2] * k + a * b;
}
// Builds ov_m / ov_a for sidebar width sb. banner is the raw art resource
// (u32 width, u32 height little-endian, then premultiplied B, G, R, A rows),
// or null; malformed art is skipped. 0, or -1 when memory runs out (the
// overlay then stays the identity).
int th_overlay_build(int sb, const unsigned char* banner, std::size_t banner_size);
// The overlay as runs of equal multiplier and colour on each row: most of
// the backdrop is a few flat runs (veil, panel body, margins), so the
// composite reads two numbers per run instead of two tables per pixel.
struct th_ov_run {
    int x, len;
    u32 m, a;
};
extern th_ov_run* th_runs;
extern int* th_run_row;  // fh + 1 offsets into th_runs
// Re-reads ov_m / ov_a into the runs the composite works from. 0 or -1.
int th_overlay_runs();
// Puts runs (malloc'd, now owned here) and their fh + 1 row offsets in
// place. 0, or -1 without memory (the runs are then freed).
int th_overlay_take_runs(th_ov_run* runs, const int* rows);
