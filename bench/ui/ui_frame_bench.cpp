// Frame cost of the renderer's backdrop (sky, effects, tone map, upsample and
// composite under the overlay) at 96 and 144 dpi, median over 300 frames, next
// to a plain copy of one frame's pixels measured in the same run; and the
// start-up cost of making the frame and building the overlay.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/theme_pixels.h"

namespace {

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A banner of the shipped size: an opaque disc of colour on transparency.
std::vector<unsigned char> banner()
{
    const int w = 440, h = 275;
    std::vector<unsigned char> v(8 + w * h * 4);
    std::memcpy(v.data(), &w, 4);
    std::memcpy(v.data() + 4, &h, 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* p = v.data() + 8 + (y * w + x) * 4;
            bool in = (x - 220) * (x - 220) / 4 + (y - 137) * (y - 137) < 120 * 120;
            p[0] = in ? 20 : 0, p[1] = in ? 90 : 0, p[2] = in ? 250 : 0, p[3] = in ? 255 : 0;
        }
    return v;
}

constexpr int FRAMES = 300;

void frame_cost(int dpi, const std::vector<unsigned char>& art)
{
    int w = th_scale(980, dpi), h = th_scale(620, dpi);
    std::vector<u32> px(static_cast<std::size_t>(w) * h), copy(px.size());
    if (th_scene_make(px.data(), w, h, dpi) != 0 || th_overlay_build(th_scale(260, dpi), art.data(), art.size()) != 0) {
        std::printf("cannot make a %dx%d frame\n", w, h);
        return;
    }
    std::vector<double> render, plain;
    double t = 1.0, last = 0;
    for (int i = 0; i < 10; i++, t += 1 / 30.0) th_scene_render(t, th_step(t, last)), last = t;  // warm up
    for (int i = 0; i < FRAMES; i++, t += 1 / 30.0) {
        double a = now_ms();
        th_scene_render(t, th_step(t, last));
        double b = now_ms();
        std::memcpy(copy.data(), px.data(), px.size() * sizeof(u32));
        double c = now_ms();
        last = t;
        render.push_back(b - a);
        plain.push_back(c - b);
    }
    // Where the time goes, stage by stage.
    std::vector<double> st[4];
    for (int i = 0; i < 60; i++, t += 1 / 30.0) {
        double a = now_ms();
        th_sky(t);
        double b = now_ms();
        th_effects(t, th_step(t, last));
        double c = now_ms();
        th_tonemap();
        double d = now_ms();
        th_composite();
        double e = now_ms();
        last = t;
        st[0].push_back(b - a), st[1].push_back(c - b), st[2].push_back(d - c), st[3].push_back(e - d);
    }
    std::printf("         sky %.3f ms, effects %.3f ms, tone map %.3f ms, composite %.3f ms\n", median(st[0]), median(st[1]),
                median(st[2]), median(st[3]));
    double r = median(render), p = median(plain);
    std::printf("%3d dpi, %4dx%-4d  frame %.3f ms (%.1f %% of one core at 30 frames/s)  plain copy %.3f ms  ratio %.1f\n",
                dpi, w, h, r, r * 30 / 10, p, r / p);
    th_scene_free();
}

void startup_cost(const std::vector<unsigned char>& art)
{
    std::vector<u32> px(980 * 620), copy(px.size());
    std::vector<double> make, plain;
    for (int i = 0; i < 7; i++) {
        double a = now_ms();
        th_scene_make(px.data(), 980, 620, 96);
        th_overlay_build(260, art.data(), art.size());
        double b = now_ms();
        std::memcpy(copy.data(), px.data(), px.size() * sizeof(u32));
        double c = now_ms();
        make.push_back(b - a);
        plain.push_back(c - b);
        th_scene_free();
    }
    double m = median(make), p = median(plain);
    std::printf("start-up at 96 dpi (frame buffers and overlay with a 440x275 banner): %.2f ms  plain copy %.3f ms  ratio %.0f\n",
                m, p, m / p);
}

} // namespace

int main()
{
    static const char* const builds[] = {"SSE2", "AVX2", "AVX-512"};
    std::printf("frame loops: %s build\n", builds[th_loops_level()]);
    auto art = banner();
    frame_cost(96, art);
    frame_cost(144, art);
    startup_cost(art);
    return 0;
}
