// A renderer scene of a given size and dpi, made from the generator's start state.
#pragma once
#include <algorithm>
#include <vector>

#include "ui/theme_pixels.h"

struct scene {
    std::vector<u32> px;
    scene(int w, int h, int dpi = 96, u32 fill = 0x102030)
    {
        px.assign(static_cast<std::size_t>(w) * h, fill);
        rng_s = 0x9E3779B9u;
        made = th_scene_make(px.data(), w, h, dpi);
    }
    ~scene() { th_scene_free(); }
    u32 at(int x, int y) const { return px[static_cast<std::size_t>(y) * fw + x]; }
    int made;
};
