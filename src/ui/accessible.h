// What screen readers see of the window's controls. Every registered control
// answers WM_GETOBJECT with the system's own accessible object for its window
// (oleacc's standard proxy), through a thin layer that tells what the drawing
// alone cannot: the role of its widget kind (a switch is a check box, a
// slider a slider), the checked and selected states, the value of a slider, a
// progress bar and a drop-down list, and a name where the control shows no
// text (a field takes its caption's). Everything else is the proxy's, so the
// list views and combo boxes keep their items as the system exposes them. The
// state and value changes and a status line's new text are announced with
// win events.
#pragma once
#include <windows.h>

// The accessible name of w where its window text is not the name: fields
// (their caption), sliders and the progress bar. value_from: a label whose
// text is w's value (a slider's readout), or null.
void th_acc_name(HWND w, const char* name, HWND value_from = nullptr);
// Called by the registry for every control it registers.
void th_acc_attach(HWND w);
// The win events: a switch or a page button's state, a value, a new text.
void th_acc_state_changed(HWND w);
void th_acc_value_changed(HWND w);
void th_acc_name_changed(HWND w);
