/*
 * Holds the table of graphics settings and the functions that read it. A choice is an index into a
 * row's texts and environment strings, and a stored text holds that number, which gfx_choice
 * checks. The position in the list is a separate number that gfx_listed turns into a choice.
 * gfx_each_assignment cuts the environment string of a choice into its single assignments.
 */
#include "app/graphics_options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Stored numbers index these rows, so a new choice goes at the end and order puts it in its place
// in the list: Resolution shows choice 5 (3.2x) at position 4, ahead of choice 4 (4x). A choice
// that touches several variables sets the same ones as its neighbours, so none keeps an old value.
const gfx_row gfx[GFX_ROWS] = {
    {"Renderer", "renderer", 0, 2,
     {"Hardware (GPU)", "Software (native only)"},
     {"EE_RENDERER=hw", "EE_RENDERER=sw"},
     {}},
    {"Resolution", "scale", 2, 7,
     {"Native (448p)", "2x (896p)", "2.5x (1080p)", "3x (1344p)", "4x (1792p)", "3.2x (1440p)", "4.8x (2160p, 4K)"},
     {"EE_SCALE=1", "EE_SCALE=2", "EE_SCALE=2.5", "EE_SCALE=3", "EE_SCALE=4", "EE_SCALE=3.2", "EE_SCALE=4.82"},
     {0, 1, 2, 3, 5, 4, 6}},
    {"Anti-aliasing", "aa", 0, 7,
     {"Off", "FXAA", "MSAA 2x", "MSAA 4x", "MSAA 8x", "MSAA 4x + FXAA", "SMAA"},
     {"EE_MSAA=1;EE_FXAA=0;EE_SMAA=0", "EE_MSAA=1;EE_FXAA=1;EE_SMAA=0", "EE_MSAA=2;EE_FXAA=0;EE_SMAA=0",
      "EE_MSAA=4;EE_FXAA=0;EE_SMAA=0", "EE_MSAA=8;EE_FXAA=0;EE_SMAA=0", "EE_MSAA=4;EE_FXAA=1;EE_SMAA=0",
      "EE_MSAA=1;EE_FXAA=0;EE_SMAA=1"},
     {0, 1, 6, 2, 3, 4, 5}},
    {"Blending", "blend", 0, 3,
     {"Like the PS2 (fast)", "Exact PS2 (slower)", "Plain"},
     {"EE_BLEND_ACCURATE=1", "EE_BLEND_ACCURATE=2", "EE_BLEND_ACCURATE=0"},
     {}},
    {"Textures", "texfilter", 0, 3,
     {"As the PS2 does", "Nearest (sharp)", "Bilinear (smooth)"},
     {"EE_TEXFILTER=0", "EE_TEXFILTER=1", "EE_TEXFILTER=2"},
     {}},
    {"Upscaling", "dispfilter", 0, 3,
     {"Smooth (bilinear)", "Sharp bilinear", "Nearest (pixelated)"},
     {"EE_DISPLAY_FILTER=0", "EE_DISPLAY_FILTER=1", "EE_DISPLAY_FILTER=2"},
     {}},
    {"Sharpening", "sharpen", 0, 4,
     {"Off", "Low", "Medium", "High"},
     {"EE_SHARPEN=0", "EE_SHARPEN=30", "EE_SHARPEN=60", "EE_SHARPEN=100"},
     {}},
    {"Colour", "colour", 0, 5,
     {"As the PS2 does", "Vivid", "Brighter", "More contrast", "Vivid + contrast"},
     {"EE_BRIGHTNESS=50;EE_CONTRAST=50;EE_SATURATION=50", "EE_BRIGHTNESS=50;EE_CONTRAST=50;EE_SATURATION=65",
      "EE_BRIGHTNESS=58;EE_CONTRAST=50;EE_SATURATION=50", "EE_BRIGHTNESS=50;EE_CONTRAST=60;EE_SATURATION=50",
      "EE_BRIGHTNESS=50;EE_CONTRAST=58;EE_SATURATION=65"},
     {}},
    {"TV effect", "tv", 0, 3,
     {"Off", "Scanlines (light)", "Scanlines (strong)"},
     {"EE_SCANLINES=0", "EE_SCANLINES=40", "EE_SCANLINES=85"},
     {}},
    {"Shape", "shape", 0, 3,
     {"Widescreen (16:9)", "4:3, keep shape", "4:3, stretch to fill"},
     {"EE_WIDESCREEN=1;EE_ASPECT=keep", "EE_WIDESCREEN=0;EE_ASPECT=keep", "EE_WIDESCREEN=0;EE_ASPECT=stretch"},
     {}},
};

int gfx_choice(int row, const char* stored)
{
    const gfx_row& r = gfx[row];
    if (!stored || !stored[0]) return r.def;
    long v = strtol(stored, nullptr, 10);  // "abc" gives 0, which is a valid choice
    // "3x" is read as 3, which a row of three choices (0 to 2) turns into its default. A number
    // too big for long ends at its limit and gives the default too.
    return (v < 0 || v >= r.count) ? r.def : static_cast<int>(v);
}

int gfx_listed(int row, int pos)
{
    const gfx_row& r = gfx[row];
    // An empty order is all zeros, so a reordered row can't have choice 0 at position 1.
    return r.order[1] != 0 ? r.order[pos] : pos;
}

void gfx_each_assignment(const char* text, void (*fn)(const char* a, size_t n, void* ctx), void* ctx)
{
    while (text && *text) {
        const char* end = strchr(text, ';');
        size_t n = end ? static_cast<size_t>(end - text) : strlen(text);
        // The piece isn't NUL-terminated, so fn must go by n: "A=1;B=2" gives two calls with n =
        // 3.
        fn(text, n, ctx);
        text += n;
        if (*text == ';') text++;
    }
}
