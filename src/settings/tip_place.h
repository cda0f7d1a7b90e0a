// Where the graphics tab's tooltip goes. Portable; the tip window is
// graphics_tips.cpp. Lengths are device pixels; the 96-dpi sizes are scaled
// inside with the system's multiply-divide rounding.
#pragma once

struct tip_box { int left, top, right, bottom; };

// The tip's width and the width its text wraps in, at dpi.
int tip_width(int dpi);
int tip_text_width(int dpi);

// The tip for hover area `area` (main window client coordinates) whose text
// measured text_h high, in a client area client_w by client_h: below the area
// (6 apart), moved left to keep 24 free at the right edge, above the area when
// it would come within 8 of the bottom.
tip_box tip_place(tip_box area, int text_h, int client_w, int client_h, int dpi);

// MulDiv(n, dpi, 96) as Windows rounds it (half away from zero).
int tip_scaled(int n, int dpi);
