// The controller on the couch (window side): on every animation frame the
// pads are read and their moves act on the window. Up and down move the focus
// in the Tab order of the sidebar or of the page, left and right between the
// two, A presses the focused control (opens and picks in a drop-down list), B
// goes back to the sidebar, the shoulder buttons switch pages. Off while a
// binding or identify runs (the pad is being bound) and while the game runs
// (the game owns the pad). The keyboard and mouse work alongside.
#pragma once

// One frame. polled: the pads were read this frame already (the Controls page
// reads them itself).
void pad_navigation_tick(bool polled);
// A device came or went (WM_DEVICECHANGE).
void pad_navigation_devices_changed();
// 1 while a controller is connected and the window is in front: a still
// window keeps ticking for it.
int pad_navigation_wanted();
