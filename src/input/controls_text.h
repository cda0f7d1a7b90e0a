#pragma once
// The Controls page's portable half: its info-line texts, the aim-speed
// arithmetic, and the binding record with the steps that need no window
// (time-outs, the controller capture with its base, hold and wait states, the
// key scan and the key-message rules). controls_page.cpp does the rest.
#include <cstddef>
#include <cstdint>

#include "input/padmap.h"

// ---- Info line ----

// What the info line says about a player's layout.
const char* controls_layout_text(int layout);

// The info line when neither a binding nor identify runs. player 0..3; dev is
// the device the player gets now, or null.
void controls_idle_info(char* out, size_t size, int player, const pad_config& c, const pad_device* dev);

// The sentences the page shows as they are.
extern const char* const CONTROLS_PICK_ROW;        // a cell that is no row
extern const char* const CONTROLS_TIMED_OUT;       // 15 s without input
extern const char* const CONTROLS_UNPLUGGED;       // the bound device went away
extern const char* const CONTROLS_NO_CONTROLLERS;  // identify with nothing to read
extern const char* const CONTROLS_IDENTIFY_WAIT;   // identify before a press

// "Player %d has no controller to bind. ..." for player 0..3.
void controls_no_device_text(char* out, size_t size, int player);
// The identify message for a press on device_name; player 0..3 who uses it, or -1.
void controls_identify_text(char* out, size_t size, const char* device_name, int player);

// ---- Aim speed ----

// Slider position 0..100 of a stored aim speed 100..300.
int aim_slider_pos(int speed);
// The speed a slider position stands for, 100..300.
int aim_speed_for(int pos);
// The slider's label, "%d.%dx" (one decimal, cut off).
void aim_label(int pos, char* out, size_t size);

// ---- The binding record ----

constexpr uint32_t CAPTURE_TIMEOUT_MS = 15000;
constexpr uint32_t IDENTIFY_TIMEOUT_MS = 30000;

struct capture_record {
    int active;
    int row;            // 0..23
    int keys;           // 1 keys, 0 controller
    int all;            // 1 every row from here (the wizard)
    int wait;           // controller wizard: let go before the next row
    pad_state base;     // what counts as nothing new
    pad_state hold;     // buttons down since the start, until let go
    uint8_t held[256];  // keys down that must be let go before they bind
    uint8_t down_msg[256];  // a key-down message came and its key-up not yet
    uint32_t t0;        // tick of the last progress
    char device_id[PM_ID_LEN];
    char device_name[PM_NAME_LEN];
};

// Clears the record and sets row, keys, all and t0 (not active: the caller
// fills the keys' or the device's part and then sets it).
void capture_begin(capture_record& c, int row, int keys, int all, uint32_t now);

// The wizard's next row: 1 and the record moved on (t0 = now, wait set for a
// controller), or 0 and the binding ended (active cleared).
int capture_advance(capture_record& c, uint32_t now);

// 1 when more than 15 s have passed since t0 (tick counts wrap).
int capture_timed_out(const capture_record& c, uint32_t now);

enum class pad_step { nothing, bound, wait_over, unplugged };
// One controller step with the device's state now, or null when it could not
// be read. bound: token holds the new binding; wait_over: base became now and
// t0 was reset.
pad_step capture_pad_step(capture_record& c, const pad_state* now, uint32_t tick, char* token, size_t size);

// 1 for the codes the key scan looks at: 8..255 but Esc and the left/right
// Shift, Ctrl and Alt codes, whose generic codes bind instead.
int capture_key_scannable(int vk);
// One key scan over down[vk] (1 = down now): clears held for keys that are
// up; returns the first down key that is not held, marked held, or 0.
int capture_key_scan(capture_record& c, const uint8_t down[256]);

enum class key_msg { cancel, ignore, bind };
// What a key-down message does during a key binding. A key the scan has just
// bound is still held: its message is the same press and is ignored. So is a
// second key-down before the key's key-up (Wine sends two for one press of a
// right-hand Shift or Ctrl, the second late enough for the scan to have seen
// the key let go).
key_msg capture_key_message(capture_record& c, int vk, int repeat);
// A key-up message during a key binding.
void capture_key_up(capture_record& c, int vk);

// The info line while a binding runs.
void controls_binding_info(char* out, size_t size, const capture_record& c);
