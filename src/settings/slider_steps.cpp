/*
 * Turns pointer places and keys into slider positions in integer arithmetic; slider_set does the
 * clamping.
 */
#include "settings/slider_steps.h"

int slider_position_at(int x, int client_w, int margin, bool aim)
{
    int w = client_w - 2 * margin;
    // Half of w rounds to nearest: 51 pixels into 200 gives 26, snapped to 25 for aim.
    int pos = w <= 0 ? 0 : ((x - margin) * 100 + w / 2) / w;
    if (aim) pos = pos < 0 ? 0 : (pos + 2) / 5 * 5;
    return pos;
}

int slider_key_step(slider_key key)
{
    static constexpr int steps[] = {25, -25, 100, -100, -5, 5, 5, -5};
    return steps[key];
}

int slider_stepped(int current, int step)
{
    if (step > 0) return current - current % 5 + step;
    int up = current % 5 ? current + 5 - current % 5 : current;
    return up + step;
}

aim_view aim_of_position(int position)
{
    // Position 75 gives 2, 5 and 250.
    return {(position + 50) / 50, (position + 50) / 5 % 10, (position + 50) * 2};
}
