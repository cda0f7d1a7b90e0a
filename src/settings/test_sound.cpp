#include "settings/test_sound.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double LOW_W = 5529.203064;        // 880 Hz in rad/s
constexpr double HIGH_W = 8284.37981805;     // about 1318.5 Hz
constexpr double SWITCH_T = 0.15;            // seconds of the low tone
constexpr int FADE_FRAMES = 480;             // 10 ms
constexpr double AMPLITUDE = 9000;

// The C library's decimal conversion; strtol rather than atoi because text out
// of range saturates instead of being undefined.
long decimal(const char* text) { return strtol(text, nullptr, 10); }

} // namespace

int audio_volume_of(const char* stored)
{
    if (!stored || !stored[0]) return 100;
    long v = decimal(stored);
    return v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v);
}

double test_sound_gain(const char* stored)
{
    if (!stored || !stored[0]) return 1.0;
    long v = decimal(stored);
    if (v < 0) return 0.0;
    if (v > 100) v = 100;
    return static_cast<double>(v * v) / 10000;
}

int16_t test_sound_sample(int i, double gain)
{
    double t = static_cast<double>(i) / TONE_RATE;
    double w = t < SWITCH_T ? LOW_W : HIGH_W;
    double e = std::exp(-6 * t);
    if (i < FADE_FRAMES) e *= static_cast<double>(i) / FADE_FRAMES;
    int v = static_cast<int>(std::sin(w * t) * e * AMPLITUDE * gain);
    return static_cast<int16_t>(v);
}

void test_sound_fill(int16_t* out, double gain)
{
    for (int i = 0; i < TONE_FRAMES; i++) out[2 * i] = out[2 * i + 1] = test_sound_sample(i, gain);
}
