// The Settings page's arithmetic: the test sound's samples and gain, the
// slider's positions and key steps, the tooltip's place and the device list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/audio_devices.h"
#include "settings/slider_steps.h"
#include "settings/test_sound.h"
#include "settings/tip_place.h"

namespace {

// Expected samples worked out from the tones: at frame 480 (t = 10 ms) 880 Hz
// has run 8.8 cycles, sin = -0.95106, exp(-0.06) = 0.94176; at frame 240 the
// fade-in halves 4.4 cycles' sin 0.58779 under exp(-0.03); at frame 7200
// (t = 0.15) the second tone stands at 197.775 cycles, sin = -0.98769, under
// exp(-0.9) = 0.40657 (a tone restarted at phase 0 would give 0 there and
// 3612 ten frames later instead of 1122).
TEST(TestSound, SamplesAtChosenFramesForEachStoredVolume)
{
    struct row { const char* volume; int frame; int sample; };
    const row rows[] = {
        {"", 0, 0},          {"", 240, 2566},     {"", 480, -8061},   {"", 7199, -420},
        {"", 7200, -3614},   {"", 7210, 1122},    {"100", 480, -8061}, {"250", 480, -8061},
        {"50", 240, 641},    {"50", 480, -2015},  {"50", 7200, -903},  {"-5", 480, 0},
        {"0", 7200, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("volume '") + r.volume + "' frame " + std::to_string(r.frame));
        EXPECT_EQ(test_sound_sample(r.frame, test_sound_gain(r.volume)), r.sample);
    }
}

TEST(TestSound, GainIsASquareLawAndTheBufferHoldsTheSameSampleTwice)
{
    EXPECT_EQ(test_sound_gain(""), 1.0);
    EXPECT_EQ(test_sound_gain("50"), 0.25);
    EXPECT_EQ(test_sound_gain("-5"), 0.0);
    EXPECT_EQ(test_sound_gain("100"), 1.0);
    EXPECT_EQ(test_sound_gain("99999999999999999999"), 1.0);  // saturates, not undefined

    std::vector<int16_t> buf(TONE_FRAMES * 2, 1);
    test_sound_fill(buf.data(), test_sound_gain("-5"));
    for (int16_t s : buf) ASSERT_EQ(s, 0);  // silence
    test_sound_fill(buf.data(), 1.0);
    int peak = 0;
    for (int i = 0; i < TONE_FRAMES; i++) {
        ASSERT_EQ(buf[2 * i], buf[2 * i + 1]) << i;
        peak = std::max(peak, std::abs(static_cast<int>(buf[2 * i])));
    }
    EXPECT_GT(peak, 8000);
    EXPECT_LE(peak, 9000);
}

TEST(AudioVolume, StoredTextToTheSlidersPosition)
{
    struct row { const char* stored; int volume; };
    const row rows[] = {{"", 100}, {"50", 50}, {"-5", 0}, {"180", 100}, {" 7x", 7}, {"abc", 0}};
    for (const row& r : rows) EXPECT_EQ(audio_volume_of(r.stored), r.volume) << r.stored;
}

TEST(Slider, PositionsFromThePointer)
{
    // The volume slider at 96 dpi: 418 wide, track 400 between 9-pixel margins;
    // the aim slider 316 wide (298 between the margins).
    struct row { int x, width; bool aim; int pos; };
    const row rows[] = {
        {9, 418, false, 0},    {409, 418, false, 100}, {209, 418, false, 50},  {8, 418, false, 0},
        {-50, 418, false, -14}, {500, 418, false, 123}, {136, 316, true, 45},  {-50, 316, true, 0},
        {135, 316, true, 40},   {17, 18, false, 0},     {5, 14, true, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(slider_position_at(r.x, r.width, 9, r.aim), r.pos) << r.x << " in " << r.width;
    // 43 before the snap, which stores 1.9x.
    EXPECT_EQ(slider_position_at(136, 316, 9, false), 43);
    aim_view aim = aim_of_position(45);
    EXPECT_EQ(aim.speed, 190);
    EXPECT_EQ(aim.whole, 1);
    EXPECT_EQ(aim.tenth, 9);
    EXPECT_EQ(aim_of_position(0).speed, 100);
    EXPECT_EQ(aim_of_position(100).speed, 300);
}

TEST(Slider, KeySteps)
{
    struct row { int from; slider_key key; int to; };
    const row rows[] = {
        {37, SLIDER_RIGHT, 40},     {37, SLIDER_UP, 40},        {37, SLIDER_LEFT, 35},  {37, SLIDER_DOWN, 35},
        {40, SLIDER_RIGHT, 45},     {40, SLIDER_LEFT, 35},      {37, SLIDER_END, 135},  {37, SLIDER_HOME, -60},
        {37, SLIDER_PAGE_UP, 60},   {37, SLIDER_PAGE_DOWN, 15}, {0, SLIDER_DOWN, -5},   {100, SLIDER_UP, 105},
    };
    for (const row& r : rows)
        EXPECT_EQ(slider_stepped(r.from, slider_key_step(r.key)), r.to) << r.from << " key " << r.key;
    EXPECT_EQ(slider_position_of_progress(375), 38);
    EXPECT_EQ(slider_position_of_progress(1000), 100);
}

TEST(Tooltip, PlacedBelowMovedLeftOrAbove)
{
    // Client areas 980 x 620 at 96 dpi and 1470 x 930 at 144 dpi; a tip text
    // measured 60 high (90 at 144 dpi).
    struct row { int dpi; tip_box area; int text_h; tip_box tip; };
    const row rows[] = {
        // Resolution row, left column: below it.
        {96, {308, 180, 608, 216}, 60, {308, 222, 688, 300}},
        // Shape row, right column: 24 kept free at the right.
        {96, {632, 312, 932, 348}, 60, {576, 354, 956, 432}},
        // Near the bottom: above the area.
        {96, {308, 540, 608, 576}, 60, {308, 456, 688, 534}},
        // Both at once.
        {96, {700, 540, 932, 576}, 60, {576, 456, 956, 534}},
        {144, {462, 270, 912, 324}, 90, {462, 333, 1032, 450}},
        {144, {948, 468, 1398, 522}, 90, {864, 531, 1434, 648}},
        {144, {462, 810, 912, 864}, 90, {462, 684, 1032, 801}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dpi) + " dpi, area at " + std::to_string(r.area.left) + "," +
                     std::to_string(r.area.top));
        tip_box t = tip_place(r.area, r.text_h, r.dpi == 96 ? 980 : 1470, r.dpi == 96 ? 620 : 930, r.dpi);
        EXPECT_EQ(t.left, r.tip.left);
        EXPECT_EQ(t.top, r.tip.top);
        EXPECT_EQ(t.right, r.tip.right);
        EXPECT_EQ(t.bottom, r.tip.bottom);
    }
    // The bottom edge itself: a tip ending 8 above it stays below, one more
    // pixel and it goes above.
    tip_box fits = tip_place({308, 494, 608, 528}, 60, 980, 620, 96);
    EXPECT_EQ(fits.top, 534);
    tip_box over = tip_place({308, 495, 608, 529}, 60, 980, 620, 96);
    EXPECT_EQ(over.top, 495 - 6 - 78);
    EXPECT_EQ(tip_text_width(96), 354);
    EXPECT_EQ(tip_text_width(144), 531);
}

struct fake_devices {
    std::vector<std::string> names;  // "!" : capabilities cannot be read
};

int fake_name(int i, char* name, int size, void* ctx)
{
    auto* d = static_cast<fake_devices*>(ctx);
    if (d->names[i] == "!") return -1;
    snprintf(name, size, "%s", d->names[i].c_str());
    return 0;
}

TEST(AudioDevices, ListSelectionAndTheDeviceATestPlaysOn)
{
    struct row {
        std::vector<std::string> system;
        const char* stored;
        std::vector<std::string> labels;
        int selected;
        int number;  // of the selected entry's name
    };
    const row rows[] = {
        {{}, "", {"Default (same as Windows)"}, 0, 0},
        {{"Speakers", "Headset"}, "", {"Default (same as Windows)", "Speakers", "Headset"}, 0, 0},
        {{"Speakers", "Headset"}, "Headset", {"Default (same as Windows)", "Speakers", "Headset"}, 2, 2},
        {{"Speakers", "!", "Headset"}, "Headset", {"Default (same as Windows)", "Speakers", "Headset"}, 2, 3},
        {{"Speakers"}, "USB DAC", {"Default (same as Windows)", "Speakers", "USB DAC (not connected)"}, 2, 0},
        // The same name twice: the later one is selected, the first one plays.
        {{"Speakers", "Headset", "Speakers"}, "Speakers",
         {"Default (same as Windows)", "Speakers", "Headset", "Speakers"}, 3, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("stored '") + r.stored + "'");
        fake_devices d{r.system};
        adev_list list;
        adev_build(list, r.stored, static_cast<int>(d.names.size()), fake_name, &d);
        ASSERT_EQ(list.count, static_cast<int>(r.labels.size()));
        for (int i = 0; i < list.count; i++) EXPECT_EQ(list.label[i], r.labels[i]) << i;
        EXPECT_EQ(list.selected, r.selected);
        EXPECT_STREQ(list.name[0], "");
        EXPECT_STREQ(list.name[list.selected], r.stored);
        EXPECT_EQ(adev_number(list.name[list.selected], static_cast<int>(d.names.size()), fake_name, &d), r.number);
    }
}

TEST(AudioDevices, ThirtyOneDevicesAtMostPlusTheMissingOne)
{
    fake_devices d;
    for (int i = 0; i < 40; i++) d.names.push_back("Output " + std::to_string(i));
    adev_list list;
    adev_build(list, "Output 35", 40, fake_name, &d);  // beyond the list: not connected
    ASSERT_EQ(list.count, 33);
    EXPECT_STREQ(list.label[31], "Output 30");
    EXPECT_STREQ(list.label[32], "Output 35 (not connected)");
    EXPECT_EQ(list.selected, 32);
    // A stored name of 47 characters fits the label whole.
    std::string longest(47, 'n');
    adev_build(list, longest.c_str(), 0, fake_name, &d);
    EXPECT_EQ(list.label[1], longest + " (not connected)");
}

} // namespace
