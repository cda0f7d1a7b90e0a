// One whole frame of the backdrop against a second, plain implementation of
// the same formulas: double precision, every cell of every disc's box, no
// tables beyond the noise, no vectorised rows. This is what lets the fast
// renderer be optimised safely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene_fixture.h"

namespace {

// Channels are in 0 to 255 units but are not clamped: sums may run past 255 until the tone map
// brings them back.
struct rgb {
    double r = 0, g = 0, b = 0;
};

struct reference {
    // The grid has one cell per two pixels each way plus two spare, so 980 pixels give 492 columns
    // and the composite's read of the next cell stays inside.
    int W, H, BW, BH, dpi;
    double k;
    int sb;
    // Linear light of the current frame. The sky overwrites it and every disc then adds to it.
    std::vector<rgb> cell;
    std::vector<double> nz = std::vector<double>(128 * 128);
    // The generator's state must never be zero, since shifts and exclusive ors would keep it
    // there. Embers and stars share it, so one extra or missing draw changes all that follow.
    uint32_t state = 0x9E3779B9u;
    struct ember {
        double x, y, vx, vy, age, life, size, phase;
        int colour;
    } em[80];
    struct { double x, y, speed, phase, size; } st[110];

    // The noise comes from hash and draws nothing from the generator. The embers are spawned
    // before the stars, and that order decides which numbers each receives.
    reference(int w, int h, int dpi_, int sidebar) : W(w), H(h), BW(w / 2 + 2), BH(h / 2 + 2), dpi(dpi_), k(dpi_ / 96.0), sb(sidebar)
    {
        cell.resize(static_cast<size_t>(BW) * BH);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                double sum = 0, amps = 0;
                for (int o = 0; o < 5; o++) {
                    // Octaves have 4, 8, 16, 32 and 64 lattice cells across the 128 entries, with
                    // amplitudes from 0.5 down to 0.03125. They add up to 0.96875, hence the
                    // division by amps at the end.
                    int f = 4 << o;
                    double amp = 0.5 / (1 << o);
                    double X = x * f / 128.0, Y = y * f / 128.0;
                    int ix = static_cast<int>(std::floor(X)), iy = static_cast<int>(std::floor(Y));
                    double fx = X - ix, fy = Y - iy;
                    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
                    // The mask f - 1 works because f is a power of two: lattice column f reads as
                    // column 0, so the table tiles without a seam and sample can wrap its index.
                    double h00 = hash(ix, iy, f - 1), h10 = hash(ix + 1, iy, f - 1);
                    double h01 = hash(ix, iy + 1, f - 1), h11 = hash(ix + 1, iy + 1, f - 1);
                    sum += amp * (h00 + (h10 - h00) * sx + (h01 - h00) * sy + (h00 - h10 - h01 + h11) * sx * sy);
                    amps += amp;
                }
                nz[y * 128 + x] = sum / amps;
            }
        for (int i = 0; i < 80; i++) spawn(i, true);
        for (auto& s : st) {
            // Six draws per star, in this order. Multiplying u2 by u3 crowds the stars towards the
            // top, as the product averages a quarter instead of a half.
            double u1 = u(), u2 = u(), u3 = u(), u4 = u(), u5 = u(), u6 = u();
            s = {u1 * BW, u2 * u3 * BH * 0.8, 0.4 + 1.6 * u4, 6.28 * u5, (0.8 + 1.2 * u6) * k};
        }
    }

    // Unsigned arithmetic wraps by definition, so the result is the same everywhere. It lies in 0
    // to 1 with both ends possible.
    static double hash(int ix, int iy, int m)
    {
        uint32_t v = (static_cast<uint32_t>(ix & m) * 0x165667B1u + static_cast<uint32_t>(iy & m) * 0x27D4EB2Fu) ^ 0x5BD1E995u;
        v ^= v >> 13;
        v *= 0x4BF19F61u;
        v ^= v >> 16;
        return (v & 0xFFFF) / 65535.0;
    }
    // Only the low 24 bits are used and divided by 2 to the 24th, so the result stays below 1 and
    // 3 * u() truncates to 0, 1 or 2, a valid colour index.
    double u()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / 16777216.0;
    }
    // Rounds to the nearest whole pixel: 86 at 40 dpi is 35.83 and becomes 36.
    int mul_div(int n) const { return static_cast<int>(std::lround(static_cast<double>(n) * dpi / 96)); }

    // The order of the statements is the order of the draws. A first spawn takes nine numbers, a
    // later one seven, because y and age are then fixed: just below the bottom edge and newly
    // born.
    void spawn(int i, bool initial)
    {
        ember& e = em[i];
        e.x = (0.15 + 0.85 * u()) * BW;
        e.y = initial ? u() * BH : BH + 4;
        e.vx = (u() - 0.5) * 6;
        // Negative is upwards. The dpi factor is already in vy here, while vx gets it when the
        // ember moves.
        e.vy = -(10 + 22 * u()) * k;
        e.life = 5 + 7 * u();
        e.age = initial ? u() * e.life : 0;
        e.size = (0.9 + 1.8 * u()) * k;
        e.phase = 6.28 * u();
        e.colour = static_cast<int>(3 * u());
    }

    // Bilinear lookup in the tiling table. The coordinates go negative as time passes; floor
    // followed by the mask still wraps them properly, with -1 reading entry 127.
    double sample(double X, double Y) const
    {
        double x0 = std::floor(X), y0 = std::floor(Y);
        double fx = X - x0, fy = Y - y0;
        auto at = [&](double x, double y) {
            return nz[(static_cast<int64_t>(y) & 127) * 128 + (static_cast<int64_t>(x) & 127)];
        };
        double A = at(x0, y0), B = at(x0 + 1, y0), C = at(x0, y0 + 1), D = at(x0 + 1, y0 + 1);
        return A + (B - A) * fx + (C - A) * fy + (A - B - C + D) * fx * fy;
    }

    void disc(double cx, double cy, double r, rgb c)
    {
        // Cell centres are a whole cell apart, so a much smaller disc could miss them all. At 0.7
        // only one centred almost exactly on a cell corner, 0.707 from the nearest centres, still
        // does.
        if (r < 0.7) r = 0.7;
        // The end is exclusive: cy 10 and r 2.6 give rows 7 to 12. Clipping leaves few or no cells
        // for a disc off the grid, and the distance test rejects any that lie outside it.
        int r0 = std::max(0, static_cast<int>(std::trunc(cy - r))), r1 = std::min(BH, static_cast<int>(std::trunc(cy + r)) + 1);
        int c0 = std::max(0, static_cast<int>(std::trunc(cx - r))), c1 = std::min(BW, static_cast<int>(std::trunc(cx + r)) + 1);
        for (int row = r0; row < r1; row++)
            for (int col = c0; col < c1; col++) {
                double d2 = (std::pow(col + 0.5 - cx, 2) + std::pow(row + 0.5 - cy, 2)) / (r * r);
                if (d2 >= 1) continue;
                // Smooth falloff that reaches zero at the rim with no visible edge: halfway out d2
                // is 0.25 and the weight 0.5625.
                double w = (1 - d2) * (1 - d2);
                rgb& p = cell[static_cast<size_t>(row) * BW + col];
                p.r += w * c.r, p.g += w * c.g, p.b += w * c.b;
            }
    }

    // Draws n overlapping discs from the head, q = 0, to the tail, q = 1. n must be at least 2, as
    // q divides by n - 1.
    void ribbon(double t, double bx, double by, double d, double ex, double ey, double g, double h, double l, int n, double w0,
                double w1, double I0, const double P[4][3], double sp)
    {
        // sigma is the direction of turning, so the tail trails the head either way: with g
        // positive the angle grows and later discs sit at smaller angles, with g negative at
        // larger ones.
        double phi0 = g * t + h, sigma = g < 0 ? -1 : 1;
        for (int i = 0; i < n; i++) {
            double q = static_cast<double>(i) / (n - 1);
            double a = phi0 - l * q * sigma;
            double L = d * (1 + 0.16 * std::sin(2 * a + 0.6 * t) + 0.07 * std::sin(5 * a - 1.3 * t));
            // The jitter grows from k at the head to 3.5 k at the tail, so the end frays more than
            // the front.
            double ww = (2.5 * q + 1) * k;
            double X = bx + ex * L * std::cos(a) + ww * std::sin(1.7 * i + 7 * t);
            double Y = by + ey * L * std::sin(a) + 0.12 * d * std::sin(3 * a) + ww * std::cos(2.3 * i + 6 * t);
            double Wd = w0 + (w1 - w0) * q;
            // The flicker stays between 0.7 and 1, and the power term takes the brightness to zero
            // at the last disc.
            double B = (0.85 + 0.15 * std::sin(11 * t + 0.9 * i)) * std::pow(1 - q, 1.5) * I0;
            double f = 3 * q;
            // At q = 1 f is 3, and without the limit j + 1 would read past the four palette rows.
            // With it j is 2 and the fraction 1, which gives the last row exactly. At q = 0.5 the
            // colour is midway between rows 1 and 2.
            int j = std::min(static_cast<int>(f), 2);
            rgb c{(P[j][0] + (P[j + 1][0] - P[j][0]) * (f - j)) * B, (P[j][1] + (P[j + 1][1] - P[j][1]) * (f - j)) * B,
                  (P[j][2] + (P[j + 1][2] - P[j][2]) * (f - j)) * B};
            // A wider, dimmer halo on every third disc only; neighbours overlap enough to make it
            // look continuous.
            if (i % 3 == 0) disc(X, Y, 2.6 * Wd, {0.3 * c.r, 0.3 * c.g, 0.3 * c.b});
            disc(X, Y, Wd, c);
            // Every eleventh disc in the first 70 percent throws a spark: with n = 260 these are i
            // = 0 to 176, 17 sparks.
            if (sp != 0 && i % 11 == 0 && q < 0.7) {
                // p is the spark's progress from 0 to 1 and then starts again. The offset by i
                // keeps the sparks from restarting together.
                double p = std::fmod(((i % 7) * 0.13 + 0.9) * t + 0.618 * i, 1.0);
                double a2 = a + 0.5 * std::sin(1.3 * i);
                double rho = 0.22 * d * p;
                double S = (1 - p) * (1 - p) * (1 - q) * sp;
                disc(X + ex * rho * std::cos(a2), Y + ey * rho * std::sin(a2) - 0.25 * d * p, (0.45 - 0.3 * p) * Wd,
                     {S * 255, S * (140 + 90 * (1 - p)), S * 50});
            }
        }
    }

    // Sky, effects and tone map of one frame: the tone-mapped grid.
    std::vector<uint32_t> frame(double t, double dt)
    {
        // The noise step per cell shrinks as dpi grows, so the pattern keeps its size relative to
        // the layout: 0.5 at 96 dpi, 1.2 at 40.
        double P1 = 0.75 + 0.25 * std::sin(0.7 * t), P2 = 0.7 + 0.3 * std::sin(0.45 * t + 1.3), s = 0.5 / k;
        for (int i = 0; i < BH; i++)
            for (int j = 0; j < BW; j++) {
                double h = static_cast<double>(i) / (BH - 1), uu = static_cast<double>(j) / BW, a, R0, G, B0;
                // The three pieces meet without a step: at h = 0.45 both sides give 24, 13, 60 and
                // at 0.8 both give 46, 17, 72.
                if (h <= 0.45) a = h / 0.45, R0 = 8 + 16 * a, G = 5 + 8 * a, B0 = 24 + 36 * a;
                else if (h <= 0.8) a = (h - 0.45) / 0.35, R0 = 24 + 22 * a, G = 13 + 4 * a, B0 = 60 + 12 * a;
                else a = (h - 0.8) / 0.2, R0 = 46 + 20 * a, G = 17 + 5 * a, B0 = 72 - 14 * a;
                // Two elliptical glows, one centred just below the bottom edge near the right, the
                // other just above the top edge near the left.
                double qa = std::pow((j - 0.92 * BW) / (0.75 * BW), 2) + std::pow((i - 1.02 * BH) / (0.95 * BH), 2);
                double qb = std::pow((j - 0.08 * BW) / (0.6 * BW), 2) + std::pow((i + 0.05 * BH) / (0.8 * BH), 2);
                double ga = qa < 1 ? (1 - qa) * (1 - qa) : 0, gb = qb < 1 ? (1 - qb) * (1 - qb) : 0;
                double first = sample(3 * t + j * s, 1.2 * t + i * s);
                double second = sample(37 + 1.9 * j * s - 2.1 * t, 11 + 1.9 * i * s + 0.7 * t);
                // Stretches blended noise from 0.42 to 0.80 over 0 to 1, so a blend of 0.61 gives
                // v = 0.5 and a quarter of the weight w. The weight grows towards the bottom.
                double v = (0.6 * first + 0.4 * second - 0.42) / 0.38, w = 0.35 + 0.65 * i / BH;
                double au = v < 0 ? 0 : v > 1 ? w : v * v * w;
                // Assigns instead of adding, which wipes the previous frame, so this loop has to
                // come before any disc.
                cell[static_cast<size_t>(i) * BW + j] = {R0 * (0.85 + 0.3 * uu) + P1 * ga * 150 + P2 * gb * 22 + au * 70,
                                                          G + P1 * ga * 82 + P2 * gb * 34 + au * 30,
                                                          B0 * (1.1 - 0.2 * uu) + P1 * ga * 18 + P2 * gb * 120 + au * 105};
            }
        for (auto& x : st) {
            // Only the positive half of the sine brightens a star, and the cube makes the peaks
            // short: a sine of 0.5 gives 43.75 out of a possible 175.
            double sv = std::sin(x.speed * t + x.phase), Hh = sv > 0 ? 25 + 150 * sv * sv * sv : 25;
            disc(x.x, x.y, 1.6 * x.size, {Hh * 0.85, Hh * 0.88, Hh});
        }
        for (int k5 = 0; k5 < 5; k5++) {
            int m = k5 % 3;
            double E = 0.22 + 0.08 * std::sin(0.5 * t + k5);
            rgb c = k5 % 2 ? rgb{E * 120, E * 70, E * 255} : rgb{E * 60, E * 100, E * 255};
            disc((0.25 + 0.17 * k5) * BW + 0.12 * BW * std::sin((0.11 + 0.03 * k5) * t + 2.1 * k5),
                 (0.3 + 0.12 * m) * BH + 0.15 * BH * std::cos((0.09 + 0.02 * k5) * t + 1.3 * k5), (60 + 22 * m) * k, c);
        }
        double J = 0.55 + 0.2 * std::sin(1.1 * t);
        // Both sizes are rounded to whole pixels first and halved into cells afterwards. sb / 4 is
        // the middle of the sidebar in cells.
        disc(sb / 4.0, mul_div(86) / 2.0, mul_div(130) / 2.0, {J * 127.5, J * 70, J * 20});
        static const double fire[4][3] = {{255, 200, 70}, {255, 110, 20}, {220, 35, 25}, {110, 20, 70}};
        static const double rose[4][3] = {{255, 170, 80}, {255, 70, 50}, {200, 25, 90}, {80, 20, 90}};
        static const double spirit[4][3] = {{200, 220, 255}, {110, 130, 255}, {120, 60, 220}, {40, 20, 90}};
        ribbon(t, 0.62 * BW, 0.54 * BH, 0.36 * BH, 1.55, 0.85, 0.42, 0, 2.8, 260, 4 * k, 16 * k, 0.27, fire, 0.8);
        // The negative speed makes this ribbon turn against the other two.
        ribbon(t, 0.66 * BW, 0.52 * BH, 0.25 * BH, 1.4, 0.95, -0.55, 2.4, 2.2, 200, 3 * k, 12 * k, 0.19, rose, 0.6);
        ribbon(t, 0.57 * BW, 0.59 * BH, 0.46 * BH, 1.5, 0.7, 0.23, 4.0, 2.0, 160, 3 * k, 16 * k, 0.08, spirit, 0);
        static const double ec[3][3] = {{255, 200, 90}, {255, 120, 40}, {255, 110, 150}};
        for (int i = 0; i < 80; i++) {
            ember& e = em[i];
            e.age += dt;
            // Respawning draws from the shared generator in index order, so the frames must be
            // played with the same times and steps as the renderer's. The check also keeps age
            // within life, so the brightness below cannot go negative.
            if (e.age > e.life || e.y < -6) spawn(i, false);
            e.x += (9 * std::sin(1.3 * t + e.phase) + e.vx) * dt * k;
            e.y += e.vy * dt;
            // Fades in over the first 15 percent of life, so an ember respawned in this frame has
            // age 0 and adds no light yet.
            double f = e.age / e.life, fade = f < 0.15 ? f / 0.15 : 1;
            double L = (0.65 + 0.35 * std::sin(13 * t + 5 * e.phase)) * (1 - f) * fade * 1.1;
            rgb E{ec[e.colour][0] * L, ec[e.colour][1] * L, ec[e.colour][2] * L};
            disc(e.x, e.y, 2.6 * e.size, {0.35 * E.r, 0.35 * E.g, 0.35 * E.b});
            disc(e.x, e.y, e.size, E);
        }
        std::vector<uint32_t> hb(cell.size());
        auto tone = [](double v) {
            // Unchanged up to 190, then bent towards 255 so that it fits a byte: 255 becomes 222.5
            // and is cut to 222. The cut is why a tiny difference in the sum can show as one whole
            // unit.
            double o = v > 190 ? 190 + 65 * (v - 190) / (v - 190 + 65) : v < 0 ? 0 : v;
            return static_cast<uint32_t>(o);
        };
        for (size_t c = 0; c < cell.size(); c++) hb[c] = tone(cell[c].r) << 16 | tone(cell[c].g) << 8 | tone(cell[c].b);
        return hb;
    }

    // Upsample and composite, one pixel at a time, straight from the formulas.
    std::vector<uint32_t> composite(const std::vector<uint32_t>& hb, const u16* m, const u32* a) const
    {
        // Averages three packed channels at once. The mask removes bits shifted in from the
        // neighbouring channel, and the lost low bits round down: 5 and 5 give 4.
        auto avg = [](uint32_t p, uint32_t q) { return ((p >> 1) & 0x7F7F7F) + ((q >> 1) & 0x7F7F7F); };
        std::vector<uint32_t> out(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Even rows average a cell with itself, which still clears the low bit of each
                // channel, so this is not a plain copy.
                int r0 = y >> 1, r1 = r0 + (y & 1), x2 = x >> 1;
                uint32_t v = avg(hb[r0 * BW + x2], hb[r1 * BW + x2]);
                if (x & 1) v = avg(v, avg(hb[r0 * BW + x2 + 1], hb[r1 * BW + x2 + 1]));
                size_t i = static_cast<size_t>(y) * W + x;
                uint32_t p;
                // 256 means the sky shows in full. It gives the same value as the general branch,
                // since multiplying by 256 and shifting by 8 cancel out.
                if (m[i] == 256) p = a[i] + v;
                else {
                    uint32_t r = ((v >> 16 & 255) * m[i]) >> 8, g = ((v >> 8 & 255) * m[i]) >> 8, b = ((v & 255) * m[i]) >> 8;
                    p = (r << 16 | g << 8 | b) + a[i];
                }
                out[i] = p & 0xFFFFFF;
            }
        return out;
    }
};

int channel_diff(uint32_t p, uint32_t q)
{
    // The factor lifts even a top byte difference of one to 1000, beyond any tolerance used below.
    int worst = std::abs(static_cast<int>(p >> 24) - static_cast<int>(q >> 24)) * 1000;  // top byte must match
    for (int sh = 0; sh <= 16; sh += 8) worst = std::max(worst, std::abs(static_cast<int>(p >> sh & 255) - static_cast<int>(q >> sh & 255)));
    return worst;
}

// A small banner whose alpha varies, so the overlay has many short runs.
std::vector<unsigned char> test_art()
{
    std::vector<unsigned char> art(8 + 44 * 27 * 4);
    art[0] = 44, art[4] = 27;
    for (int i = 0; i < 44 * 27; i++) {
        // 37 is odd, so any 256 consecutive pixels go through every alpha once. No colour byte
        // exceeds its alpha.
        unsigned char a = static_cast<unsigned char>((i * 37) % 256);
        art[8 + 4 * i] = a / 2, art[9 + 4 * i] = a / 3, art[10 + 4 * i] = a, art[11 + 4 * i] = a;
    }
    return art;
}

// The frame loops exist for SSE2 (0), AVX2 (1) and AVX-512 (2); each case
// runs on every one this processor has.
struct frame_case {
    int dpi;
    double t0, t1;
    int level;
};

class ReferenceFrame : public ::testing::TestWithParam<frame_case> {
protected:
    void SetUp() override
    {
        if (th_loops_limit(GetParam().level) != GetParam().level) GTEST_SKIP() << "the processor lacks this build";
    }
    // The limit outlives the test, so it is raised again for whichever runs next; this also
    // happens after a skip.
    void TearDown() override { th_loops_limit(2); }
};

TEST_P(ReferenceFrame, MatchesThePlainImplementationWithinOneUnit)
{
    frame_case c = GetParam();
    int w = th_scale(980, c.dpi), h = th_scale(620, c.dpi), sb = th_scale(260, c.dpi);
    scene s(w, h, c.dpi, 0xDEADBEEF);
    ASSERT_EQ(s.made, 0);
    std::vector<unsigned char> art = test_art();
    ASSERT_EQ(th_overlay_build(sb, art.data(), art.size()), 0);
    reference ref(w, h, c.dpi, sb);

    // Two frames, so that embers have moved once before the one compared.
    th_scene_render(c.t0, th_step(c.t0, 0));
    // The returned grid is dropped, but the call moves the embers and may advance the generator,
    // as the renderer's first frame does.
    ref.frame(c.t0, th_step(c.t0, 0));
    float dt = th_step(c.t1, c.t0);
    th_scene_render(c.t1, dt);
    std::vector<uint32_t> hb = ref.frame(c.t1, dt);

    int worst = 0, off = 0;
    for (size_t i = 0; i < hb.size(); i++) {
        int d = channel_diff(bg_hb[i], hb[i]);
        worst = std::max(worst, d);
        off += d > 0;
    }
    EXPECT_LE(worst, 1) << "tone-mapped sky";
    EXPECT_LT(off, static_cast<int>(hb.size() / 100)) << "cells one unit off";

    // The sky is not trivial: it varies and shows the effects.
    uint32_t lo = 0xFFFFFF, hi = 0;
    // Only red is compared, still in its upper position, and shifted down for the check.
    for (uint32_t p : hb) lo = std::min(lo, p & 0xFF0000), hi = std::max(hi, p & 0xFF0000);
    EXPECT_GT((hi - lo) >> 16, 100u);

    // The composite of our own grid is exact; against the reference grid within one unit.
    std::vector<uint32_t> own(bg_hb, bg_hb + hb.size());
    // exact starts from the renderer's own cells and so tests the upsampling alone; plain also
    // carries the differences of the sky.
    std::vector<uint32_t> exact = ref.composite(own, ov_m, ov_a), plain = ref.composite(hb, ov_m, ov_a);
    int mismatched = 0, off_by_two = 0;
    for (size_t i = 0; i < exact.size(); i++) {
        mismatched += s.px[i] != exact[i];
        int d = channel_diff(s.px[i], plain[i]);
        // Two is reachable: cells of 5 and 5 average to 4, cells of 6 and 6 to 6.
        ASSERT_LE(d, 2) << i;
        off_by_two += d == 2;
    }
    EXPECT_EQ(mismatched, 0);
    // The integer average halves before it adds, so two neighbouring cells
    // that are each one unit off in the same direction can move a pixel by
    // two; that must stay a rare coincidence.
    EXPECT_LE(off_by_two, 16);
}

// The frame drawn in bands equals the same frame drawn stage by stage over
// the whole grid, bit for bit: band edges lose and repeat nothing.
TEST_P(ReferenceFrame, BandsEqualTheWholeGridStages)
{
    frame_case c = GetParam();
    int w = th_scale(980, c.dpi), h = th_scale(620, c.dpi), sb = th_scale(260, c.dpi);
    std::vector<unsigned char> art = test_art();
    std::vector<u32> grid, pixels;
    {
        scene s(w, h, c.dpi);
        ASSERT_EQ(th_overlay_build(sb, art.data(), art.size()), 0);
        th_scene_render(c.t0, th_step(c.t0, 0));
        th_scene_render(c.t1, th_step(c.t1, c.t0));
        // Copied out because the second scene below draws into the same bg_hb.
        grid.assign(bg_hb, bg_hb + static_cast<std::size_t>(bw) * bh);
        pixels = s.px;
    }
    scene s(w, h, c.dpi);
    ASSERT_EQ(th_overlay_build(sb, art.data(), art.size()), 0);
    for (double t : {c.t0, c.t1}) {
        th_sky(t);
        // The second frame steps from t0, as the banded run did, so the embers travel equally far.
        th_effects(t, th_step(t, t == c.t0 ? 0 : c.t0));
        th_tonemap();
        th_composite();
    }
    EXPECT_TRUE(std::equal(grid.begin(), grid.end(), bg_hb));
    EXPECT_EQ(pixels, s.px);
}

// The AVX2 and AVX-512 builds of the loops fuse the same multiply-adds and
// differ only in width, so they draw the same frame bit for bit. The plain
// SSE2 build rounds those sums separately and stays within a unit.
TEST(FrameBuilds, WideBuildsDrawTheSameFrameAndThePlainOneWithinAUnit)
{
    std::vector<unsigned char> art = test_art();
    std::vector<u32> frames[3];
    for (int level = 0; level <= 2; level++) {
        // Levels are tried in rising order and the first one lacking ends the loop. Frames not
        // drawn stay empty, which the checks below test for.
        if (th_loops_limit(level) != level) break;
        scene s(980, 620);
        ASSERT_EQ(th_overlay_build(260, art.data(), art.size()), 0);
        th_scene_render(7.0, 0.033f);
        th_scene_render(7.033, 0.033f);
        frames[level] = s.px;
    }
    th_loops_limit(2);
    if (!frames[2].empty()) {
        EXPECT_EQ(frames[2], frames[1]);
    }
    if (!frames[1].empty()) {
        int worst = 0;
        for (std::size_t i = 0; i < frames[0].size(); i++) worst = std::max(worst, channel_diff(frames[0][i], frames[1][i]));
        EXPECT_LE(worst, 1);
    }
}

std::vector<frame_case> frame_cases()
{
    std::vector<frame_case> v;
    // Three levels by four cases make twelve; the level is filled in on the copy c.
    for (int level : {0, 1, 2})
        // 40 dpi: the noise is sampled more than 1.9 cells apart, past what
        // the wide builds' window resampling covers, so they resample the
        // plain way.
        for (frame_case c : {frame_case{96, 0.5, 0.533}, frame_case{144, 12.34, 12.40}, frame_case{96, 3600.25, 3600.283},
                             frame_case{40, 2.0, 2.033}}) {
            c.level = level;
            v.push_back(c);
        }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Frames, ReferenceFrame, ::testing::ValuesIn(frame_cases()),
                         [](const ::testing::TestParamInfo<frame_case>& i) {
                             // Names must be unique and free of punctuation, so the time is cut to
                             // whole seconds, as in dpi96_t3600_level2. Two cases with equal dpi
                             // need different whole seconds in t1.
                             return "dpi" + std::to_string(i.param.dpi) + "_t" + std::to_string(static_cast<int>(i.param.t1)) +
                                    "_level" + std::to_string(i.param.level);
                         });

} // namespace
