// The slider's arithmetic: positions 0..100 from a pointer position and from
// key steps. Portable; the control itself is slider.cpp.
#pragma once

// The position under pointer x of a slider whose client area is client_w wide
// with margin pixels at each end. Not clamped: outside the track it may be
// below 0 or above 100. The aim slider snaps: below 0 gives 0, anything else
// the nearest multiple of 5 (steps of 0.1x).
int slider_position_at(int x, int client_w, int margin, bool aim);

// The key steps: Page Up +25, Page Down -25, End +100, Home -100, Left -5,
// Up +5, Right +5, Down -5.
enum slider_key { SLIDER_PAGE_UP, SLIDER_PAGE_DOWN, SLIDER_END, SLIDER_HOME, SLIDER_LEFT, SLIDER_UP, SLIDER_RIGHT, SLIDER_DOWN };
int slider_key_step(slider_key key);

// Where a step takes the slider from current: upwards from current rounded
// down to a multiple of 5, downwards from it rounded up, so 37 goes to 40 or
// 35. Not clamped.
int slider_stepped(int current, int step);

// A slider's position from its widget progress (0..1000).
inline int slider_position_of_progress(int progress) { return (progress + 5) / 10; }

// The aim slider's label digits and stored speed for a position.
struct aim_view { int whole, tenth, speed; };
aim_view aim_of_position(int position);
