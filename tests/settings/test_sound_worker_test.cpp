// The test sound's button and worker in-process, with the waveform output
// replaced: Wine on the test machines offers no output device, so the
// system's devices and the output are played by the test.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "settings/audio_output.h"
#include "settings/settings_page.h"
#include "support/win_test_support.h"
#include "ui/theme.h"

namespace {

bool eventually(const std::function<bool()>& cond, int ms = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        Sleep(10);
    }
    return cond();
}

// The system as the fake shows it; the worker's thread reads it.
std::vector<std::string> devices;
std::atomic<int> opens, closes, open_fails;
std::atomic<UINT> first_device, last_device;
HANDLE release;            // manual reset: the sound may end
std::vector<int16_t> written;
std::atomic<DWORD> written_length;

audio_output fake = {
    [] { return static_cast<UINT>(devices.size()); },
    [](UINT_PTR i, WAVEOUTCAPSA* caps, UINT) -> MMRESULT {
        if (i >= devices.size() || devices[i] == "!") return MMSYSERR_BADDEVICEID;
        snprintf(caps->szPname, sizeof caps->szPname, "%s", devices[i].c_str());
        return MMSYSERR_NOERROR;
    },
    [](HWAVEOUT* out, UINT device, const WAVEFORMATEX* f) -> MMRESULT {
        if (opens++ == 0) first_device = device;
        last_device = device;
        if (open_fails > 0) {
            open_fails--;
            return MMSYSERR_NODRIVER;
        }
        EXPECT_EQ(f->nSamplesPerSec, 48000u);
        EXPECT_EQ(f->nChannels, 2);
        EXPECT_EQ(f->nAvgBytesPerSec, 192000u);
        EXPECT_EQ(f->nBlockAlign, 4);
        *out = reinterpret_cast<HWAVEOUT>(1);
        return MMSYSERR_NOERROR;
    },
    [](HWAVEOUT, WAVEHDR*, UINT) -> MMRESULT { return MMSYSERR_NOERROR; },
    [](HWAVEOUT, WAVEHDR* h, UINT) -> MMRESULT {
        auto* s = reinterpret_cast<int16_t*>(h->lpData);
        written.assign(s, s + h->dwBufferLength / 2);
        written_length = h->dwBufferLength;
        return MMSYSERR_NOERROR;
    },
    [](HWAVEOUT, WAVEHDR*, UINT) -> MMRESULT { return MMSYSERR_NOERROR; },
    [](HWAVEOUT) -> MMRESULT { return MMSYSERR_NOERROR; },
    [](HWAVEOUT) -> MMRESULT {
        closes++;
        return MMSYSERR_NOERROR;
    },
    [](DWORD) { WaitForSingleObject(release, INFINITE); },
};

struct test_sound : ::testing::Test {
    temp_dir t;
    HWND list = nullptr;

    void SetUp() override
    {
        snprintf(ini_path, sizeof ini_path, "%s", (t / "launcher.ini").c_str());
        wnd = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        list = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 0, 100, 200, wnd,
                               reinterpret_cast<HMENU>(654), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        aout = fake;
        opens = closes = open_fails = 0;
        release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        written.clear();
        written_length = 0;
    }
    void TearDown() override
    {
        SetEvent(release);
        eventually([] { return audio_testing.load() == 0; });
        DestroyWindow(wnd);
        wnd = nullptr;
    }
    void store(const char* key, const char* value) { ini_set("audio", key, value); }
    int selected() const { return static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0)); }
    void press() { EXPECT_EQ(settings_command(655, BN_CLICKED), 1); }
};

// Pressed twice while a sound plays: one sound; pressed after it ended: another.
TEST_F(test_sound, PlaysOneSoundAtATimeOnTheFirstDeviceOfTheChosenName)
{
    devices = {"Speakers", "Headset", "Speakers"};
    store("device", "Speakers");
    store("volume", "50");
    audio_fill_devices();
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(selected(), 3);  // the later one of the same name

    press();
    press();
    ASSERT_TRUE(eventually([] { return written_length.load() != 0; }));
    EXPECT_EQ(audio_testing.load(), 1);
    EXPECT_EQ(first_device.load(), 0u);  // the first device of that name
    EXPECT_EQ(written_length.load(), 115200u);
    EXPECT_EQ(written[2 * 480], -2015);  // a quarter of full amplitude at volume 50
    EXPECT_EQ(written[2 * 480 + 1], -2015);
    SetEvent(release);
    ASSERT_TRUE(eventually([] { return audio_testing.load() == 0; }));
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(closes.load(), 1);

    press();
    ASSERT_TRUE(eventually([] { return closes.load() == 2; }));
    EXPECT_EQ(opens.load(), 2);
}

// No output can be opened: the chosen device, then the default mapper, then
// the button works again at once.
TEST_F(test_sound, WithNoOutputTheButtonWorksAgainAtOnce)
{
    devices = {"Speakers", "Headset"};
    store("device", "Headset");
    audio_fill_devices();
    EXPECT_EQ(selected(), 2);
    open_fails = 100;
    press();
    ASSERT_TRUE(eventually([] { return opens.load() == 2 && audio_testing.load() == 0; }));
    EXPECT_EQ(first_device.load(), 1u);
    EXPECT_EQ(last_device.load(), WAVE_MAPPER);
    EXPECT_EQ(written_length.load(), 0u);
    press();
    ASSERT_TRUE(eventually([] { return opens.load() == 4 && audio_testing.load() == 0; }));
}

// A stored device that is missing is listed as not connected; the sound then
// goes to the default device, and the default's entry stores an empty name.
TEST_F(test_sound, AMissingDevicePlaysOnTheDefault)
{
    devices = {"Speakers"};
    store("device", "USB DAC");
    audio_fill_devices();
    char label[64] = "";
    SendMessageA(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(label));
    EXPECT_STREQ(label, "USB DAC (not connected)");
    EXPECT_EQ(selected(), 2);
    press();
    ASSERT_TRUE(eventually([] { return opens.load() == 1; }));
    EXPECT_EQ(first_device.load(), WAVE_MAPPER);

    SendMessageA(list, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(settings_command(654, CBN_SELCHANGE), 1);
    char stored[48] = "x";
    ini_get("audio", "device", stored, sizeof stored);
    EXPECT_STREQ(stored, "");
}

} // namespace
