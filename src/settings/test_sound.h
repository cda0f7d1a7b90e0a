// The test sound of the Audio tab: its loudness from the stored volume and its
// samples. Portable; the playing is in audio_page.cpp.
#pragma once
#include <cstdint>

constexpr int TONE_RATE = 48000;    // frames per second
constexpr int TONE_FRAMES = 28800;  // 0.6 s
constexpr int TONE_CHANNELS = 2;

// The stored volume as the slider shows it: empty gives 100, anything else
// its decimal value (C library conversion) clamped to 0..100.
int audio_volume_of(const char* stored);

// The test sound's gain from the stored volume: empty gives 1.0, a negative
// value 0.0, otherwise v (at most 100) as v * v / 10000, so 50 % is a quarter
// of the amplitude.
double test_sound_gain(const char* stored);

// The sample of frame i (0 <= i < TONE_FRAMES) at that gain: 880 Hz for the
// first 0.15 s, then about 1318.5 Hz evaluated on the same time axis (no phase
// reset), under exp(-6 t) with a 10 ms linear fade-in, 9000 at full gain,
// truncated toward zero.
int16_t test_sound_sample(int i, double gain);

// All frames, both channels the same: out holds TONE_FRAMES * 2 samples.
void test_sound_fill(int16_t* out, double gain);
