// The Audio tab: the stored volume, the output device list and the test sound,
// which plays on a thread of its own and touches nothing of the window.
#include <cstdio>

#include "app/window.h"
#include "core/folders.h"
#include "settings/audio_devices.h"
#include "settings/audio_output.h"
#include "settings/settings_page.h"
#include "settings/test_sound.h"
#include "ui/theme.h"

// 1 from the start of a test sound until its worker is done, otherwise 0. Whoever turns it from 0
// to 1 owns the tone buffer, so two workers never fill or play it at once.
std::atomic<int> audio_testing{0};

audio_output aout = {
    waveOutGetNumDevs,
    waveOutGetDevCapsA,
    [](HWAVEOUT* out, UINT device, const WAVEFORMATEX* format) {
        return waveOutOpen(out, device, format, 0, 0, CALLBACK_NULL);
    },
    waveOutPrepareHeader,
    waveOutWrite,
    waveOutUnprepareHeader,
    waveOutReset,
    waveOutClose,
    Sleep,
};

namespace {

constexpr int DEVICE_ID = 654;
constexpr int DONE_LOOKS = 200, LOOK_MS = 10;  // about 2 s

// A position in the combo box is an index into this list, so the two must be refilled together.
adev_list adev;  // the entries of the device list, as last built

int system_name(int i, char* name, int size, void*)
{
    WAVEOUTCAPSA caps{};
    if (aout.get_caps(static_cast<UINT_PTR>(i), &caps, sizeof caps) != MMSYSERR_NOERROR) return -1;
    // The precision stops the read at the end of szPname even if no terminator is found there.
    snprintf(name, size, "%.*s", static_cast<int>(sizeof caps.szPname), caps.szPname);
    return 0;
}

int system_count() { return static_cast<int>(aout.num_devs()); }

// One buffer for the one sound that can play at a time.
int16_t tone[TONE_FRAMES * TONE_CHANNELS];

DWORD WINAPI audio_test_worker(LPVOID arg)
{
    // The number travels inside the pointer value itself, so there is nothing to free.
    int device = static_cast<int>(reinterpret_cast<INT_PTR>(arg));
    char stored[16] = "";
    ini_get("audio", "volume", stored, sizeof stored);
    test_sound_fill(tone, test_sound_gain(stored));

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = TONE_CHANNELS;
    format.nSamplesPerSec = TONE_RATE;
    format.wBitsPerSample = 16;
    format.nBlockAlign = TONE_CHANNELS * 2;
    format.nAvgBytesPerSec = TONE_RATE * format.nBlockAlign;
    HWAVEOUT out = nullptr;
    // The number is one above the system's own: 3 opens device 2, and 0 opens the mapper. If the
    // chosen device does not open, the mapper is tried in its place.
    bool open = aout.open(&out, device >= 1 ? static_cast<UINT>(device - 1) : WAVE_MAPPER, &format) == MMSYSERR_NOERROR ||
                aout.open(&out, WAVE_MAPPER, &format) == MMSYSERR_NOERROR;
    if (open) {
        WAVEHDR header{};
        header.lpData = reinterpret_cast<LPSTR>(tone);
        header.dwBufferLength = sizeof tone;
        if (aout.prepare(out, &header, sizeof header) == MMSYSERR_NOERROR) {
            // A buffer the device refused is never marked done: no waiting for it.
            if (aout.write(out, &header, sizeof header) == MMSYSERR_NOERROR)
                for (int i = 0; i < DONE_LOOKS && !(header.dwFlags & WHDR_DONE); i++) aout.pause(LOOK_MS);
            // Takes back a buffer still playing when the looks run out. A queued buffer can be
            // neither unprepared nor its device closed, and the header lives on this stack.
            aout.reset(out);
            aout.unprepare(out, &header, sizeof header);
        }
        aout.close(out);
    }
    // Must stay the last step: from here on a new worker may start and overwrite tone.
    audio_testing.exchange(0);
    return 0;
}

} // namespace

int audio_volume()
{
    char stored[16] = "";
    ini_get("audio", "volume", stored, sizeof stored);
    return audio_volume_of(stored);
}

void audio_fill_devices()
{
    char stored[ADEV_NAME] = "";
    ini_get("audio", "device", stored, sizeof stored);
    adev_build(adev, stored, system_count(), system_name, nullptr);
    HWND list = GetDlgItem(wnd, DEVICE_ID);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // Added in entry order, so that the selection below and the later CB_GETCURSEL results index
    // adev directly.
    for (int i = 0; i < adev.count; i++) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(adev.label[i]));
    SendMessageA(list, CB_SETCURSEL, adev.selected, 0);
}

void audio_device_chosen()
{
    LRESULT at = SendMessageA(GetDlgItem(wnd, DEVICE_ID), CB_GETCURSEL, 0, 0);
    // With nothing selected the box answers CB_ERR, which is -1.
    if (at < 0 || at >= adev.count) return;
    // Entry 0 stores an empty name, which adev_build and adev_number both take as the default.
    ini_set("audio", "device", adev.name[at]);
}

void audio_test_start()
{
    int idle = 0;
    // A request made while a sound is still playing is dropped, not queued.
    if (!audio_testing.compare_exchange_strong(idle, 1)) return;
    LRESULT at = SendMessageA(GetDlgItem(wnd, DEVICE_ID), CB_GETCURSEL, 0, 0);
    // Looked up by name, as the position may differ: if device 0 is unreadable, entry 1 is device
    // 1 and gives number 2. A stored device that is not connected gives 0, the default.
    int device = at > 0 && at < adev.count ? adev_number(adev.name[at], system_count(), system_name, nullptr) : 0;
    HANDLE thread = CreateThread(nullptr, 0, audio_test_worker, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(device)), 0,
                                 nullptr);
    // Closing the handle does not stop the worker. If no thread was created, nothing else would
    // clear the flag and later tests would all be refused.
    if (thread) CloseHandle(thread);
    else audio_testing.exchange(0);
}
