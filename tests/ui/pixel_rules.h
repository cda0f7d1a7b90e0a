// The renderer's 8-bit blend and mix, written out independently of it, so
// that tests work out expected pixels from the rules rather than the code.
#pragma once
#include <cstdint>

namespace pixel_rules {

using u32 = std::uint32_t;

inline int w8(float a) { return static_cast<int>(a * 256 + 0.5f); }

inline u32 blend(u32 dst, u32 src, int a)
{
    if (a <= 0) return dst;
    if (a > 255) return src;
    u32 out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int d = dst >> sh & 255, s = src >> sh & 255;
        out |= static_cast<u32>(d + ((s - d) * a >> 8)) << sh;
    }
    return out;
}

inline u32 mix(u32 c0, u32 c1, float t)
{
    if (t < 0) return c0;
    if (t > 1) return c1;
    return blend(c0, c1, w8(t));
}

} // namespace pixel_rules
