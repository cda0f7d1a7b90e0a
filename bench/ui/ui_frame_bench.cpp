// Frame cost of the renderer's backdrop (sky, effects, tone map, upsample and
// composite under the overlay) at 96 and 144 dpi, median over 300 frames, next
// to a plain copy of one frame's pixels measured in the same run; the same
// frame with the widget shapes of the busiest page (Controls) drawn on top;
// and the start-up cost of making the frame and building the overlay.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/theme_pixels.h"
#include "ui/widget_draw.h"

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

// Stands in for GDI's title lettering: one letter-sized block of coverage
// with a soft edge per character, about the ink of the title font's letters
// (some 24 px apart at 96 dpi, half the box high).
bool title_raster(const char* text, int w, int h, unsigned char* glyph, void*)
{
    int pitch = h * 3 / 7, ink = pitch * 14 / 24, right = std::min(w, 6 + pitch * static_cast<int>(std::strlen(text)));
    for (int y = h / 4; y < h * 3 / 4; y++)
        for (int x = 6; x < right; x++) {
            int in = (x - 6) % pitch;
            glyph[y * w + x] = in < ink ? 255 : in == ink ? 128 : 0;
        }
    return true;
}

// The widgets of the Controls page with the sidebar and the page frame, at
// 96 dpi in the window's client coordinates: the Controls navigation button
// is the current one, "Keyboard" is checked, "Identify" is hovered and the
// aim-speed slider has the keyboard focus. The "Update" button of the
// sidebar is shown too, as when an update is offered.
std::vector<th_view> controls_page(int dpi, const th_title_cache* title)
{
    struct w {
        int kind, x, y, wd, ht, on, progress;
        unsigned state;
    } page[] = {
        {TH_NAV, 18, 176, 224, 46, 0, 0, TH_ENABLED | TH_ICON},
        {TH_NAV, 18, 230, 224, 46, 0, 0, TH_ENABLED | TH_ICON},
        {TH_NAV, 18, 284, 224, 46, 1, 0, TH_ENABLED | TH_ICON},
        {TH_NAV, 18, 338, 224, 46, 0, 0, TH_ENABLED | TH_ICON},
        {TH_NAV, 18, 392, 224, 46, 0, 0, TH_ENABLED | TH_ICON},
        {TH_PRIMARY, 18, 456, 224, 42, 0, 0, TH_ENABLED | TH_ICON},  // Update
        {TH_SECONDARY, 18, 528, 224, 36, 0, 0, TH_ENABLED},          // Check for updates
        {TH_HINT, 22, 572, 216, 38, 0, 0, TH_ENABLED},               // version line
        {TH_TITLE, 302, 38, 324, 56, 0, 0, TH_ENABLED},
        {TH_HINT, 308, 96, 624, 22, 0, 0, TH_ENABLED},               // page help
        {TH_CAPTION, 308, 141, 56, 24, 0, 0, TH_ENABLED},            // Player
        {TH_FIELD, 364, 136, 118, 34, 0, 0, TH_ENABLED},
        {TH_CAPTION, 502, 141, 80, 24, 0, 0, TH_ENABLED},            // Controller
        {TH_FIELD, 582, 136, 214, 34, 0, 0, TH_ENABLED},
        {TH_CHECK, 816, 136, 116, 30, 1, 0, TH_ENABLED},             // Keyboard
        {TH_HINT, 308, 180, 488, 36, 0, 0, TH_ENABLED},
        {TH_SECONDARY, 816, 180, 116, 34, 0, 0, TH_ENABLED | TH_HOVER},  // Identify
        {TH_CAPTION, 308, 229, 96, 24, 0, 0, TH_ENABLED},            // Aim speed
        {TH_SLIDER, 404, 225, 316, 30, 0, 620, TH_ENABLED | TH_FOCUS},
        {TH_CAPTION, 732, 229, 64, 24, 0, 0, TH_ENABLED},
        {TH_CHECK, 816, 224, 116, 30, 0, 0, TH_ENABLED},             // Invert Y
        {TH_FIELD, 308, 268, 624, 258, 30, 0, TH_ENABLED},           // bindings list with its header
        {TH_HEADER, 316, 268, 187, 30, 0, 0, TH_ENABLED},
        {TH_HEADER, 503, 268, 250, 30, 0, 0, TH_ENABLED},
        {TH_HEADER, 753, 268, 187, 30, 0, 0, TH_ENABLED},
        {TH_SECONDARY, 308, 540, 160, 38, 0, 0, TH_ENABLED},         // Bind controller
        {TH_SECONDARY, 480, 540, 116, 38, 0, 0, TH_ENABLED},         // Bind keys
        {TH_SECONDARY, 608, 540, 96, 38, 0, 0, TH_ENABLED},          // Clear
        {TH_SECONDARY, 752, 540, 180, 38, 0, 0, TH_ENABLED},         // Reset to defaults
    };
    std::vector<th_view> out;
    for (const w& p : page) {
        th_view v;
        v.kind = p.kind;
        v.left = th_scale(p.x, dpi), v.top = th_scale(p.y, dpi);
        v.right = v.left + th_scale(p.wd, dpi), v.bottom = v.top + th_scale(p.ht, dpi);
        v.on = p.kind == TH_FIELD ? th_scale(p.on, dpi) : p.on;
        v.progress = p.progress;
        v.state = p.state;
        v.title = title;
        if (p.kind == TH_FIELD && p.on) {
            // The list view inside the list's frame, which paints its own body.
            v.hole_left = v.left + th_scale(6, dpi), v.hole_top = v.top + v.on + th_scale(3, dpi);
            v.hole_right = v.right - th_scale(6, dpi), v.hole_bottom = v.bottom - th_scale(6, dpi);
        }
        out.push_back(v);
    }
    return out;
}

void frame_cost(int dpi, const std::vector<unsigned char>& art)
{
    int w = th_scale(980, dpi), h = th_scale(620, dpi);
    std::vector<u32> px(static_cast<std::size_t>(w) * h), copy(px.size());
    if (th_scene_make(px.data(), w, h, dpi) != 0 || th_overlay_build(th_scale(260, dpi), art.data(), art.size()) != 0) {
        std::printf("cannot make a %dx%d frame\n", w, h);
        return;
    }
    th_title_cache title;
    auto widgets = controls_page(dpi, &title);
    auto draw_widgets = [&](double t) {
        for (const th_view& v : widgets)
            if (v.kind != TH_TITLE || th_title_prepare(title, "Controls", v.right - v.left, v.bottom - v.top, title_raster, nullptr))
                th_draw_shapes(v, t, false);
    };
    std::vector<double> render, plain, shapes;
    double t = 1.0, last = 0;
    for (int i = 0; i < 10; i++, t += 1 / 30.0) th_scene_render(t, th_step(t, last)), draw_widgets(t), last = t;  // warm up
    for (int i = 0; i < FRAMES; i++, t += 1 / 30.0) {
        double a = now_ms();
        th_scene_render(t, th_step(t, last));
        double b = now_ms();
        draw_widgets(t);
        double c = now_ms();
        std::memcpy(copy.data(), px.data(), px.size() * sizeof(u32));
        double d = now_ms();
        last = t;
        render.push_back(b - a);
        shapes.push_back(c - b);
        plain.push_back(d - c);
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
    double r = median(render), p = median(plain), s = median(shapes);
    std::printf("%3d dpi, %4dx%-4d  frame %.3f ms (%.1f %% of one core at 30 frames/s)  plain copy %.3f ms  ratio %.1f\n",
                dpi, w, h, r, r * 30 / 10, p, r / p);
    std::printf("         with the Controls page's %zu widgets (shapes; text is GDI's): %.3f ms, the widgets add %.1f %%\n",
                widgets.size(), r + s, 100 * s / r);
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
