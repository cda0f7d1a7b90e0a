#pragma once
// The controller on the couch: what a pad's presses mean for moving about the
// window. Portable; the window side (app/pad_navigation) polls the pads and
// acts on the moves.
#include <cstdint>

#include "input/padmap.h"

enum class pad_move { none, up, down, left, right, press, back, previous_page, next_page };

// Buttons and stick of the common form: A, B, the shoulders, the D-pad, the
// left stick (beyond half way).
constexpr int PAD_NAV_A = 0, PAD_NAV_B = 1, PAD_NAV_LB = 4, PAD_NAV_RB = 5;
constexpr int PAD_NAV_UP = 12, PAD_NAV_DOWN = 13, PAD_NAV_LEFT = 14, PAD_NAV_RIGHT = 15;
constexpr int PAD_NAV_STICK = 16000;
constexpr uint32_t PAD_NAV_REPEAT_AFTER_MS = 400, PAD_NAV_REPEAT_MS = 150;

struct pad_nav {
    char owner[PM_ID_LEN] = "";  // the controller that moved first; "" none yet
    int count = 0;               // controllers seen at the last step
    char ids[PM_MAX_DEVICES][PM_ID_LEN] = {};
    unsigned inputs[PM_MAX_DEVICES] = {};  // their inputs then (bits below)
    int held = -1;                         // the owner's direction held, -1 none
    uint32_t held_since = 0, repeated_at = 0;
};

// One poll: the connected controllers and their states. The first controller
// with a new input takes over (a controller resting off centre when first
// seen takes nothing); only the owner's presses move, each once, and up and
// down repeat while held. At most one move a step.
pad_move pad_nav_step(pad_nav& n, const pad_device* devs, const pad_state* states, int count, uint32_t now_ms);
// Forgets what was held (after the pads were not read for a while: a binding,
// the game), so that what is still held then moves nothing.
void pad_nav_reset(pad_nav& n);
