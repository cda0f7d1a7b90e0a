/*
 * Builds the Controls page's sentences in caller-owned buffers and steps one binding through its
 * states. capture_begin clears the record; a controller binding then goes through
 * capture_pad_step, a key binding through capture_key_scan, capture_key_message and
 * capture_key_up, and capture_advance moves on to the next row or ends it. The capture_record is
 * the only state they share, time comes in as tick arguments, and a new token or key code goes
 * back to the caller, since nothing here stores it.
 */
#include "input/controls_text.h"

#include <cstdio>
#include <cstring>

const char* const CONTROLS_PICK_ROW = "Pick a row in the list first.";
const char* const CONTROLS_TIMED_OUT = "Binding stopped: nothing was pressed for 15 seconds.";
const char* const CONTROLS_UNPLUGGED = "The controller was unplugged.";
const char* const CONTROLS_NO_CONTROLLERS = "No controllers are connected.";
const char* const CONTROLS_IDENTIFY_WAIT = "Press a button on any controller to see its name.";

const char* controls_layout_text(int layout)
{
    switch (layout) {
    case PM_LAYOUT_XINPUT: return "set up automatically";
    case PM_LAYOUT_PLAYSTATION: return "PlayStation layout, set up automatically";
    case PM_LAYOUT_NINTENDO: return "Nintendo layout, set up automatically";
    default: return "an unknown model, so its buttons are a best guess: check them below";
    }
}

void controls_idle_info(char* out, size_t size, int player, const pad_config& c, const pad_device* dev)
{
    char who[16];
    snprintf(who, sizeof who, "Player %d", player + 1);
    const char* kbd = c.keyboard ? " The keyboard works." : "";
    if (dev) {
        snprintf(out, size, "%s uses: %s (%s).%s", who, dev->name, controls_layout_text(dev->layout),
                 c.keyboard ? " The keyboard works too." : "");
    } else if (strcmp(c.controller, "none") == 0) {
        snprintf(out, size, "%s doesn't use a controller.%s", who,
                 c.keyboard ? kbd : " Tick Keyboard, or pick a controller.");
    } else if (strcmp(c.controller, "auto") == 0) {
        snprintf(out, size, "No free controller for %s right now. Plug one in and it's picked up automatically.%s",
                 who, kbd);
    } else {
        snprintf(out, size, "%s's controller (%s) isn't connected.%s", who,
                 c.controller_name[0] ? c.controller_name : "picked earlier", kbd);
    }
}

void controls_no_device_text(char* out, size_t size, int player)
{
    snprintf(out, size, "Player %d has no controller to bind. Plug one in or pick one above.", player + 1);
}

void controls_identify_text(char* out, size_t size, const char* device_name, int player)
{
    char uses[32] = "";
    if (player >= 0) snprintf(uses, sizeof uses, " Player %d uses it now.", player + 1);
    snprintf(out, size, "That was \"%s\" (pick it in the Controller list).%s", device_name, uses);
}

// The division rounds an odd speed up to the next even one: 101 gives position 1, which
// aim_speed_for turns into 102. The ends hold, 100 to 0 and 300 to 100.
int aim_slider_pos(int speed) { return (speed - 99) / 2; }
int aim_speed_for(int pos) { return (pos + 50) * 2; }

void aim_label(int pos, char* out, size_t size)
{
    // pos + 50 is half the speed, so 50 stands for 1.0: position 37 (speed 174) gives 87 / 50 = 1
    // and 17 % 10 = 7, shown as 1.7x.
    snprintf(out, size, "%d.%dx", (pos + 50) / 50, ((pos + 50) / 5) % 10);
}

void capture_begin(capture_record& c, int row, int keys, int all, uint32_t now)
{
    // This also empties held, so a key that is already down binds at the first scan unless the
    // caller marks it.
    memset(&c, 0, sizeof c);
    c.row = row;
    c.keys = keys;
    c.all = all;
    c.t0 = now;
}

int capture_advance(capture_record& c, uint32_t now)
{
    if (c.all && c.row <= PM_ROWS - 2) {
        c.row++;
        c.t0 = now;
        if (!c.keys) c.wait = 1;
        return 1;
    }
    c.active = 0;
    return 0;
}

int capture_timed_out(const capture_record& c, uint32_t now) { return now - c.t0 > CAPTURE_TIMEOUT_MS; }

// Buttons of s that are not down in now are let go; the axes stay.
static void release_buttons(pad_state& s, const pad_state& now)
{
    for (int i = 0; i < PM_BUTTONS; i++)
        if (!now.buttons[i]) s.buttons[i] = 0;
}

pad_step capture_pad_step(capture_record& c, const pad_state* now, uint32_t tick, char* token, size_t size)
{
    if (!now) return pad_step::unplugged;
    release_buttons(c.hold, *now);
    char scratch[PM_TOKEN_LEN];
    if (c.wait) {
        // A press or deflection that hold doesn't have means the control is not let go yet. Once
        // quiet, the present state becomes the base for the next row and the timeout starts over.
        if (pm_capture(&c.hold, now, scratch, sizeof scratch)) return pad_step::nothing;
        c.wait = 0;
        c.base = *now;
        c.t0 = tick;
        return pad_step::wait_over;
    }
    if (pm_capture(&c.base, now, token, size)) return pad_step::bound;
    // A button that was down at the start can bind once it has been let go and pressed again. The
    // axes keep their first reading, so a slow push still adds up to a full movement.
    release_buttons(c.base, *now);
    return pad_step::nothing;
}

int capture_key_scannable(int vk) { return vk >= 8 && vk <= 255 && vk != 27 && (vk < 160 || vk > 165); }

int capture_key_scan(capture_record& c, const uint8_t down[256])
{
    for (int vk = 8; vk <= 255; vk++) {
        if (!capture_key_scannable(vk)) continue;
        if (!down[vk]) {
            c.held[vk] = 0;
            continue;
        }
        if (c.held[vk]) continue;
        // Marking it here reports one press once; of two keys newly down, the lower code is
        // returned now and the other by the next scan.
        c.held[vk] = 1;
        return vk;
    }
    return 0;
}

key_msg capture_key_message(capture_record& c, int vk, int repeat)
{
    if (vk == 27) return key_msg::cancel;
    if (repeat || vk < 1 || vk > 255) return key_msg::ignore;
    bool again = c.down_msg[vk] != 0;
    // Recorded before held is tested, so a second message stays ignored even when a scan has
    // cleared held in between.
    c.down_msg[vk] = 1;
    if (again || c.held[vk]) return key_msg::ignore;
    return key_msg::bind;
}

void capture_key_up(capture_record& c, int vk)
{
    if (vk >= 1 && vk <= 255) c.down_msg[vk] = 0;
}

void controls_binding_info(char* out, size_t size, const capture_record& c)
{
    const char* control = pm_ps2_names[c.row >= 0 && c.row < PM_ROWS ? c.row : 0];
    const char* ending = c.all ? "  Skip leaves this one as it is; Esc or Cancel stops." : "  Esc or Cancel stops.";
    if (c.keys)
        snprintf(out, size, "%sPress a key for %s.%s", c.all ? "Binding every key.  " : "", control, ending);
    else if (c.wait)
        snprintf(out, size, "Let go of %s for the next one.", c.device_name);
    else
        snprintf(out, size, "Press the button or move the stick on %s for %s.%s", c.device_name, control, ending);
}
