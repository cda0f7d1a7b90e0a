// The launcher's taskbar button: a build's and an update's progress on it
// (ITaskbarList3), its error state when they fail, and a flash when a build
// ends while the window is not in front (FlashWindowEx).
#pragma once
#include <windows.h>

enum class taskbar_state { none, normal, error };

// What the window asks of the taskbar; replaceable (the window tests record
// the calls). progress: per mille 0 to 1000, shown in the normal state.
struct taskbar_calls {
    void (*progress)(HWND w, int per_mille);
    void (*state)(HWND w, taskbar_state s);
    void (*flash)(HWND w);  // until the window comes to the front
};
extern const taskbar_calls* taskbar;

// The system's taskbar list is made when first used; without one (no shell,
// no COM) the calls do nothing.
extern const taskbar_calls system_taskbar;
