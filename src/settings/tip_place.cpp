/*
 * Computes the tip's box from the dpi and the text's height, which has to be measured at
 * tip_text_width for the box to fit.
 */
#include "settings/tip_place.h"

namespace {

constexpr int WIDTH = 380, TEXT_LEFT = 14, TEXT_RIGHT = 12, PAD_H = 18, GAP = 6, RIGHT_KEEP = 24, BOTTOM_KEEP = 8;

} // namespace

int tip_scaled(int n, int dpi)
{
    long long p = static_cast<long long>(n) * dpi;
    // Half is added to the magnitude because division truncates toward zero: 6 at 120 dpi is 7.5,
    // giving 8, and -6 gives -8.
    return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

int tip_width(int dpi) { return tip_scaled(WIDTH, dpi); }
// The box the text is drawn in, so that measuring wraps where drawing does.
int tip_text_width(int dpi) { return tip_width(dpi) - tip_scaled(TEXT_LEFT, dpi) - tip_scaled(TEXT_RIGHT, dpi); }

tip_box tip_place(tip_box area, int text_h, int client_w, int client_h, int dpi)
{
    int w = tip_width(dpi), h = text_h + tip_scaled(PAD_H, dpi);
    int x = area.left, y = area.bottom + tip_scaled(GAP, dpi);
    // At 96 dpi in an 800 wide client, a left of 500 becomes 396.
    if (x + w > client_w - tip_scaled(RIGHT_KEEP, dpi)) x = client_w - tip_scaled(RIGHT_KEEP, dpi) - w;
    if (y + h > client_h - tip_scaled(BOTTOM_KEEP, dpi)) y = area.top - tip_scaled(GAP, dpi) - h;
    return {x, y, x + w, y + h};
}
