// Background effects: stars, nebula clouds, brand glow, ribbons with sparks
// and embers, all sums of one additive soft disc on the half-resolution grid.
#include <algorithm>
#include <cmath>

#include "ui/theme_pixels.h"

u32 rng_s = 0x9E3779B9u;
th_star star[TH_STARS];
th_ember emb[TH_EMBERS];
th_disc_op th_ops[TH_MAX_OPS];
int th_nops;

namespace {

constexpr float ec[3][3] = {{255, 200, 90}, {255, 120, 40}, {255, 110, 150}};
constexpr th_palette fire = {{255, 200, 70}, {255, 110, 20}, {220, 35, 25}, {110, 20, 70}};
constexpr th_palette rose = {{255, 170, 80}, {255, 70, 50}, {200, 25, 90}, {80, 20, 90}};
constexpr th_palette spirit = {{200, 220, 255}, {110, 130, 255}, {120, 60, 220}, {40, 20, 90}};

// c * t reduced to one turn in double: float angles stay exact however long
// the launcher has been open.
inline float turn(double c, double t)
{
    constexpr double two_pi = 6.283185307179586;
    return static_cast<float>(std::fmod(c * t, two_pi));
}

} // namespace

u32 rng_next()
{
    rng_s ^= rng_s << 13;
    rng_s ^= rng_s >> 17;
    rng_s ^= rng_s << 5;
    return rng_s;
}

float rng_u() { return static_cast<float>(rng_next() & 0xFFFFFF) / 16777216.0f; }

bool th_disc_make(th_disc_op* o, float cx, float cy, float r, float cr, float cg, float cb)
{
    if (!(r >= 0.7f)) r = 0.7f;
    int r0 = th_clip(cy - r, 0, bh), r1 = th_clip(cy + r + 1, 0, bh);
    int c0 = th_clip(cx - r, 0, bw), c1 = th_clip(cx + r + 1, 0, bw);
    if (r0 >= r1 || c0 >= c1) return false;
    *o = {cx, cy, r, 1 / (r * r), cr, cg, cb, r0, r1, c0, c1};
    return true;
}

namespace {

// Appends one disc to the frame's list. The list holds more than a frame
// ever draws; a disc beyond it would be left out rather than overrun it.
void disc(float cx, float cy, float r, float cr, float cg, float cb)
{
    if (th_nops < TH_MAX_OPS && th_disc_make(&th_ops[th_nops], cx, cy, r, cr, cg, cb)) th_nops++;
}

} // namespace

void ember_spawn(int index, int initial)
{
    if (index < 0 || index >= TH_EMBERS) return;
    th_ember& e = emb[index];
    e.x = (0.15f + 0.85f * rng_u()) * bw;
    e.y = initial ? rng_u() * bh : bh + 4.0f;
    e.vx = (rng_u() - 0.5f) * 6;
    e.vy = -(10 + 22 * rng_u()) * th_k;
    e.life = 5 + 7 * rng_u();
    e.age = initial ? rng_u() * e.life : 0.0f;
    e.size = (0.9f + 1.8f * rng_u()) * th_k;
    e.phase = 6.28f * rng_u();
    e.colour = std::min(2, static_cast<int>(3 * rng_u()));
}

namespace {

// cos and sin of an angle that grows by a fixed step: the ribbon's angles
// are all linear in the point's index, so each point turns the previous
// value by the step instead of calling sin and cos again. In double, the
// error after a few hundred steps stays far below float precision.
struct turning {
    double c, s, dc, ds;
    turning(double start, double step) : c(std::cos(start)), s(std::sin(start)), dc(std::cos(step)), ds(std::sin(step)) {}
    void next()
    {
        double c2 = c * dc - s * ds;
        s = s * dc + c * ds;
        c = c2;
    }
};

} // namespace

int ribbon(double t, float bx, float by, float d, float ex, float ey, float g, float h, float l, int n,
           float w0, float w1, float intensity, const th_palette& pal, float spark)
{
    const double phi0 = turn(1, g * t + h);
    const double t06 = turn(0.6, t), t13 = turn(1.3, t), t7 = turn(7, t), t6 = turn(6, t), t11 = turn(11, t);
    const float sigma = g < 0 ? -1.0f : 1.0f;
    const float k = th_k;
    // The angle a falls by da from one point to the next.
    const double da = n > 1 ? static_cast<double>(l) * sigma / (n - 1) : 0.0;
    turning A(phi0, -da), A2(2 * phi0 + t06, -2 * da), A5(5 * phi0 - t13, -5 * da), A3(3 * phi0, -3 * da);
    turning Wx(t7, 1.7), Wy(t6, 2.3), Fl(t11, 0.9);
    int sparks = 0;
    for (int i = 0; i < n; i++, A.next(), A2.next(), A5.next(), A3.next(), Wx.next(), Wy.next(), Fl.next()) {
        float q = n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f;
        float L = d * static_cast<float>(1 + 0.16 * A2.s + 0.07 * A5.s);
        float ww = (2.5f * q + 1) * k;
        float X = bx + ex * L * static_cast<float>(A.c) + ww * static_cast<float>(Wx.s);
        float Y = by + ey * L * static_cast<float>(A.s) + 0.12f * d * static_cast<float>(A3.s) + ww * static_cast<float>(Wy.c);
        float W = w0 + (w1 - w0) * q;
        float B = (0.85f + 0.15f * static_cast<float>(Fl.s)) * (1 - q) * std::sqrt(1 - q) * intensity;
        float f = 3 * q;
        int j = std::min(static_cast<int>(f), 2);
        float u = f - j;
        float cr = (pal[j][0] + (pal[j + 1][0] - pal[j][0]) * u) * B;
        float cg = (pal[j][1] + (pal[j + 1][1] - pal[j][1]) * u) * B;
        float cb = (pal[j][2] + (pal[j + 1][2] - pal[j][2]) * u) * B;
        if (i % 3 == 0) disc(X, Y, 2.6f * W, 0.3f * cr, 0.3f * cg, 0.3f * cb);
        disc(X, Y, W, cr, cg, cb);
        if (spark != 0 && i % 11 == 0 && q < 0.7f) {
            float a = static_cast<float>(phi0 - da * i);
            float p = static_cast<float>(std::fmod(((i % 7) * 0.13 + 0.9) * t + 0.618 * i, 1.0));
            float a2 = a + 0.5f * std::sin(1.3f * i);
            float rho = 0.22f * d * p;
            float sx = X + ex * rho * std::cos(a2);
            float sy = Y + ey * rho * std::sin(a2) - 0.25f * d * p;
            float S = (1 - p) * (1 - p) * (1 - q) * spark;
            disc(sx, sy, (0.45f - 0.3f * p) * W, S * 255, S * (140 + 90 * (1 - p)), S * 50);
            sparks++;
        }
    }
    return sparks;
}

void th_effects_plan(double t, float dt)
{
    th_nops = 0;
    float k = th_k;

    for (const th_star& s : star) {
        float v = std::sin(turn(s.speed, t) + s.phase);
        float H = v > 0 ? 25 + 150 * v * v * v : 25.0f;
        disc(s.x, s.y, 1.6f * s.size, H * 0.85f, H * 0.88f, H);
    }

    for (int k5 = 0; k5 < 5; k5++) {
        int m = k5 % 3;
        float cx = (0.25f + 0.17f * k5) * bw + 0.12f * bw * static_cast<float>(std::sin((0.11 + 0.03 * k5) * t + 2.1 * k5));
        float cy = (0.3f + 0.12f * m) * bh + 0.15f * bh * static_cast<float>(std::cos((0.09 + 0.02 * k5) * t + 1.3 * k5));
        float r = (60 + 22 * m) * k;
        float E = 0.22f + 0.08f * static_cast<float>(std::sin(0.5 * t + k5));
        if (k5 & 1) disc(cx, cy, r, E * 120, E * 70, E * 255);
        else disc(cx, cy, r, E * 60, E * 100, E * 255);
    }

    float J = 0.55f + 0.2f * static_cast<float>(std::sin(1.1 * t));
    disc(th_sb / 4.0f, th_px(86) / 2.0f, th_px(130) / 2.0f, J * 127.5f, J * 70, J * 20);

    ribbon(t, 0.62f * bw, 0.54f * bh, 0.36f * bh, 1.55f, 0.85f, 0.42f, 0.0f, 2.8f, 260, 4 * k, 16 * k, 0.27f, fire, 0.8f);
    ribbon(t, 0.66f * bw, 0.52f * bh, 0.25f * bh, 1.4f, 0.95f, -0.55f, 2.4f, 2.2f, 200, 3 * k, 12 * k, 0.19f, rose, 0.6f);
    ribbon(t, 0.57f * bw, 0.59f * bh, 0.46f * bh, 1.5f, 0.7f, 0.23f, 4.0f, 2.0f, 160, 3 * k, 16 * k, 0.08f, spirit, 0.0f);

    float t13 = turn(1.3, t), t13b = turn(13, t);
    for (int i = 0; i < TH_EMBERS; i++) {
        th_ember& e = emb[i];
        e.age += dt;
        if (e.age > e.life || e.y < -6) ember_spawn(i, 0);
        e.x += (9 * std::sin(t13 + e.phase) + e.vx) * dt * k;
        e.y += e.vy * dt;
        float f = e.age / e.life;
        float fade = f < 0.15f ? f / 0.15f : 1.0f;
        float L = (0.65f + 0.35f * std::sin(t13b + 5 * e.phase)) * (1 - f) * fade * 1.1f;
        const float* c = ec[e.colour];
        disc(e.x, e.y, 2.6f * e.size, 0.35f * c[0] * L, 0.35f * c[1] * L, 0.35f * c[2] * L);
        disc(e.x, e.y, e.size, c[0] * L, c[1] * L, c[2] * L);
    }
}
