// The waveform output calls of the Audio tab, through one table so that tests
// can stand in for the system's devices. Defaults: the winmm functions.
#pragma once
#include <windows.h>
#include <mmsystem.h>

struct audio_output {
    UINT (*num_devs)();
    MMRESULT (*get_caps)(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size);
    MMRESULT (*open)(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format);
    MMRESULT (*prepare)(HWAVEOUT out, WAVEHDR* header, UINT size);
    MMRESULT (*write)(HWAVEOUT out, WAVEHDR* header, UINT size);
    MMRESULT (*unprepare)(HWAVEOUT out, WAVEHDR* header, UINT size);
    MMRESULT (*reset)(HWAVEOUT out);
    MMRESULT (*close)(HWAVEOUT out);
    // How long the worker waits between looks at the header, in ms.
    void (*pause)(DWORD ms);
};
extern audio_output aout;
