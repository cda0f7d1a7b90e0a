/*
 * Turns successive controller polls into single menu moves by comparing each pad's input bits with
 * those stored at the previous step. Pads are matched by id, so their order in the list may change
 * between polls. One pad owns the navigation until it is missing from the list; the step that
 * picks a new owner also acts on its press.
 */
#include "input/pad_nav.h"

#include <cstring>

namespace {

// The four direction bits must stay lowest and in the order of dirs, which is indexed by bit
// number.
enum : unsigned { IN_UP = 1, IN_DOWN = 2, IN_LEFT = 4, IN_RIGHT = 8, IN_A = 16, IN_B = 32, IN_LB = 64, IN_RB = 128 };

unsigned inputs_of(const pad_state& s)
{
    unsigned in = 0;
    if (s.buttons[PAD_NAV_UP] || s.axes[1] < -PAD_NAV_STICK) in |= IN_UP;
    if (s.buttons[PAD_NAV_DOWN] || s.axes[1] > PAD_NAV_STICK) in |= IN_DOWN;
    if (s.buttons[PAD_NAV_LEFT] || s.axes[0] < -PAD_NAV_STICK) in |= IN_LEFT;
    if (s.buttons[PAD_NAV_RIGHT] || s.axes[0] > PAD_NAV_STICK) in |= IN_RIGHT;
    if (s.buttons[PAD_NAV_A]) in |= IN_A;
    if (s.buttons[PAD_NAV_B]) in |= IN_B;
    if (s.buttons[PAD_NAV_LB]) in |= IN_LB;
    if (s.buttons[PAD_NAV_RB]) in |= IN_RB;
    return in;
}

int remembered(const pad_nav& n, const char* id)
{
    for (int i = 0; i < n.count; i++)
        if (strcmp(n.ids[i], id) == 0) return i;
    return -1;
}

} // namespace

pad_move pad_nav_step(pad_nav& n, const pad_device* devs, const pad_state* states, int count, uint32_t now_ms)
{
    if (count > PM_MAX_DEVICES) count = PM_MAX_DEVICES;
    unsigned now[PM_MAX_DEVICES], before[PM_MAX_DEVICES];
    int owner = -1;
    for (int i = 0; i < count; i++) {
        now[i] = inputs_of(states[i]);
        int k = remembered(n, devs[i].id);
        before[i] = k < 0 ? now[i] : n.inputs[k];  // first seen: what it holds is no news
        if (n.owner[0] && strcmp(n.owner, devs[i].id) == 0) owner = i;
    }
    if (owner < 0) {
        n.owner[0] = 0;  // gone, or none yet
        n.held = -1;
        for (int i = 0; i < count && owner < 0; i++)
            if (now[i] & ~before[i]) owner = i;
        if (owner >= 0) memcpy(n.owner, devs[owner].id, PM_ID_LEN);
    }
    // Stored only after every lookup above, and before the returns below, so a press counts as new
    // in one step only.
    n.count = count;
    for (int i = 0; i < count; i++) {
        memcpy(n.ids[i], devs[i].id, PM_ID_LEN);
        n.inputs[i] = now[i];
    }
    if (owner < 0) return pad_move::none;

    unsigned pressed = now[owner] & ~before[owner];
    if (pressed & IN_A) return pad_move::press;
    if (pressed & IN_B) return pad_move::back;
    if (pressed & IN_LB) return pad_move::previous_page;
    if (pressed & IN_RB) return pad_move::next_page;
    static constexpr pad_move dirs[4] = {pad_move::up, pad_move::down, pad_move::left, pad_move::right};
    int dir = -1;
    // The lowest bit wins: with up and right both held, dir is 0, up.
    for (int d = 0; d < 4 && dir < 0; d++)
        if (now[owner] & (1u << d)) dir = d;
    if (dir != n.held) {
        n.held = dir;
        n.held_since = n.repeated_at = now_ms;
        // A direction newly held moves; one let go (or a second one held
        // with it) only ends the repeat.
        return dir >= 0 && (pressed & (1u << dir)) ? dirs[dir] : pad_move::none;
    }
    // Left and right do not repeat. Up held from 1000 ms moves again at 1400, then 1550; unsigned
    // differences survive a tick wrap.
    if (dir >= 0 && dir <= 1 && now_ms - n.held_since >= PAD_NAV_REPEAT_AFTER_MS &&
        now_ms - n.repeated_at >= PAD_NAV_REPEAT_MS) {
        n.repeated_at = now_ms;
        return dirs[dir];
    }
    return pad_move::none;
}

void pad_nav_reset(pad_nav& n)
{
    // With no remembered ids, the next step takes current inputs as old; the owner is kept.
    n.count = 0;
    n.held = -1;
}
