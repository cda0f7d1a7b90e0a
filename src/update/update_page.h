// The self-update in the window: the sidebar's "Update" and "Check for
// updates" buttons, the version line, the update events, timer 4, the swap
// and the restart. GUI thread only.
#pragma once
#include <windows.h>

// Fills the update's entries of the window's hooks. Before start-up's clean-up.
void update_install();

// Start-up: the automatic check, unless update/check begins with "0".
void update_start_check();
// "Check for updates" (904).
void update_check_now();
// "Update" (902).
void do_update();
// An update event (WM_APP+7): code and its number or text (a text is freed here).
void on_update_msg(WPARAM code, LPARAM value);
// Timer 4: a manual check's result held back until it was shown for 700 ms.
void update_timer();
