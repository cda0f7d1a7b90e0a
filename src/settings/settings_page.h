// The Settings page: the graphics tab with its tooltips, the audio tab with
// the volume slider, the output device and the test sound, and the themed
// slider that the Controls page's aim speed uses too. GUI thread only, except
// the test sound's worker.
#pragma once
#include <windows.h>

#include <atomic>

// Fills the Settings page's entries of the window's hooks and sets the
// slider's window procedure. Before the controls are created.
void settings_install();

// Commands of ids 600..609, 640, 641, 654, 655, 901 and 905: 1 for them.
int settings_command(int id, int code);
// Rows 1..9 enabled when the renderer is Hardware; Shape (row 9) always.
void gfx_enable();
// The stored settings of this page that start-up puts into its controls.
void settings_fill_stored();

// Tooltips: the hover areas from the controls' places, and the timer's look.
void gtip_setup();
void gtip_tick();
// 1 while the pointer is on a tooltip area (its tip waits to show or is shown).
int gtip_pending();

// The audio tab.
int audio_volume();           // the stored volume, 0..100
void audio_fill_devices();    // rebuilds the output device list
void audio_device_chosen();   // a device picked in the list: stored
void audio_test_start();      // the Test sound button
extern std::atomic<int> audio_testing;  // 1 while a test sound plays

// Sliders: position 0..100 (100 when the control is not a widget).
int slider_pos(HWND s);
// Clamps pos to 0..100, shows it and with save stores it.
void slider_set(HWND s, int pos, int save);
// Sets the position from a pointer x in the slider's client coordinates.
void slider_from_x(HWND s, int x);
LRESULT CALLBACK slider_wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
