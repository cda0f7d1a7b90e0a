// The pad map's portable part. Sections, in order:
//   names and defaults    the PS2 control names, default bindings, pm_defaults
//   text helpers          decimal values, tokens, one-line copies
//   the controls file     pm_load_from, pm_save_to
//   assignment and values pm_assign, pm_value, pm_capture
//   labels                pm_token_label
//   device conversions    pm_from_joy, vendor layouts, XInput paths, DirectInput ids, key-name parameters
#include "input/padmap.h"

#include <climits>
#include <cstdio>
#include <cstring>

// The index is the row number shared by default_pad, default_keys and the pad and keys arrays of
// pad_config. row_key also builds the profile's key names from these texts, so changing one loses
// the bindings saved under the old name.
const char* const pm_ps2_names[PM_ROWS] = {
    "D-pad up", "D-pad down", "D-pad left", "D-pad right",
    "Cross", "Circle", "Square", "Triangle",
    "L1", "R1", "L2", "R2", "L3", "R3", "Start", "Select",
    "Left stick up", "Left stick down", "Left stick left", "Left stick right",
    "Right stick up", "Right stick down", "Right stick left", "Right stick right",
};

namespace {

// A token is b and a virtual button number, or a, an axis number and a direction. Minus is up or
// left on the sticks; a4+ and a5+ are the triggers.
constexpr const char* default_pad[PM_ROWS] = {
    "b12", "b13", "b14", "b15", "b0", "b1", "b2", "b3", "b4", "b5", "a4+", "a5+",
    "b8", "b9", "b7", "b6", "a1-", "a1+", "a0-", "a0+", "a3-", "a3+", "a2-", "a2+",
};
// Windows virtual-key codes, 0 for no key: Cross is 88 (X), Start 13 (Enter) and Select 8
// (Backspace).
constexpr int default_keys[PM_ROWS] = {
    38, 40, 37, 39, 88, 67, 90, 83, 81, 69, 49, 51, 0, 0, 13, 8, 0, 0, 0, 0, 0, 0, 0, 0,
};

// The first index is the layout, the second the virtual button. The last row numbers buttons as
// the device does, counted from 1, after other_buttons has moved them: device index 1 becomes
// virtual 0, hence "Button 2" in front.
constexpr const char* button_names[5][16] = {
    {"A / Cross", "B / Circle", "X / Square", "Y / Triangle", "LB / L1", "RB / R1", "Back / Share",
     "Start / Options", "Left stick press", "Right stick press", "Guide / PS button", "Touchpad / Capture",
     "D-pad up", "D-pad down", "D-pad left", "D-pad right"},
    {"A", "B", "X", "Y", "LB", "RB", "View", "Menu", "Left stick press", "Right stick press", "Guide", "Share",
     "D-pad up", "D-pad down", "D-pad left", "D-pad right"},
    {"Cross", "Circle", "Square", "Triangle", "L1", "R1", "Share / Create", "Options", "L3", "R3", "PS button",
     "Touchpad", "D-pad up", "D-pad down", "D-pad left", "D-pad right"},
    {"B", "A", "Y", "X", "L", "R", "Minus", "Plus", "Left stick press", "Right stick press", "Home", "Capture",
     "D-pad up", "D-pad down", "D-pad left", "D-pad right"},
    {"Button 2", "Button 3", "Button 1", "Button 4", "Button 5", "Button 6", "Button 9", "Button 10",
     "Button 11", "Button 12", "Button 13", "Button 14", "Hat up", "Hat down", "Hat left", "Hat right"},
};
constexpr const char* trigger_names[5][2] = {
    {"LT / L2", "RT / R2"}, {"LT", "RT"}, {"L2", "R2"}, {"ZL", "ZR"}, {"Button 7", "Button 8"},
};

// Device buttons 0..13 to virtual buttons; LT and RT set the trigger axes.
constexpr int LT = -1, RT = -2;
// LT and RT are negative so that they can't be mistaken for a button index. Device buttons 6 and 7
// thus become axes 4 and 5, and those after them move down by two.
constexpr int nintendo_buttons[14] = {0, 1, 2, 3, 4, 5, LT, RT, 6, 7, 8, 9, 10, 11};
constexpr int other_buttons[14] = {2, 0, 1, 3, 4, 5, LT, RT, 6, 7, 8, 9, 10, 11};

constexpr uint16_t xinput_bits[16] = {
    0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010,
    0x0040, 0x0080, 0x0400, 0x0800, 0x0001, 0x0002, 0x0004, 0x0008,
};

// Decimal value in the manner of the C library's conversion (leading blanks,
// a sign, digits; anything else ends it, nothing gives 0), but saturating
// instead of overflowing.
long dec(const char* s)
{
    while (*s == ' ' || *s == '\t') ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long v = 0;
    // The limit (LONG_MAX - 9) / 10 leaves room for times ten plus any digit. Once saturated, v
    // stays at LONG_MAX, and its negation still fits a long.
    for (; *s >= '0' && *s <= '9'; ++s) v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (*s - '0');
    return neg ? -v : v;
}

// A token's number and the character after it. False when no digit follows
// the first letter: such a token names nothing.
bool token_number(const char* t, long* n, char* side)
{
    // An empty token would be read past its end here, so callers test token[0] first. "a4+" gives
    // 4 and '+', "b12" gives 12 and the terminating zero.
    const char* p = t + 1;
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (*p - '0');
    *n = v;
    *side = *p;
    return true;
}

// Copies with truncation; the fields are fixed-size and a long value is cut.
void copy_text(char* dst, size_t size, const char* src)
{
    if (size == 0) return;
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Profile values are single lines; a control character in a device's name
// must not split one into several keys.
void one_line(char* dst, size_t size, const char* src)
{
    copy_text(dst, size, src);
    // The cast keeps bytes from 0x80 up, negative where char is signed, from being taken for
    // control characters.
    for (char* p = dst; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
}

void row_key(char* out, size_t size, const char* prefix, int row)
{
    // Spaces become underscores afterwards: prefix "pad" and row 0 give pad.D-pad_up.
    snprintf(out, size, "%s.%s", prefix, pm_ps2_names[row]);
    for (char* p = out; *p; ++p)
        if (*p == ' ') *p = '_';
}

int16_t clamp16(int32_t v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

void pm_defaults(int player, pad_config* c)
{
    memset(c, 0, sizeof *c);
    copy_text(c->controller, sizeof c->controller, "auto");
    c->keyboard = player == 0 ? 1 : 0;
    c->invert_y = 1;
    c->aim_speed = 100;
    for (int r = 0; r < PM_ROWS; ++r) {
        copy_text(c->pad[r], sizeof c->pad[r], default_pad[r]);
        c->keys[r] = default_keys[r];
    }
}

void pm_load_from(const pm_profile& f, pad_config cfg[PM_PLAYERS])
{
    for (int p = 0; p < PM_PLAYERS; ++p) {
        pad_config* c = &cfg[p];
        pm_defaults(p, c);
        char sec[16];
        snprintf(sec, sizeof sec, "player%d", p + 1);
        char v[PM_NAME_LEN];

        if (f.get(f.ctx, sec, "controller", "", v, sizeof v) > 0 && v[0]) copy_text(c->controller, sizeof c->controller, v);
        f.get(f.ctx, sec, "controller_name", "", v, sizeof v);
        copy_text(c->controller_name, sizeof c->controller_name, v);
        if (f.get(f.ctx, sec, "keyboard", "", v, sizeof v) > 0 && v[0]) c->keyboard = dec(v) != 0;
        if (f.get(f.ctx, sec, "invert_y", "", v, sizeof v) > 0 && v[0]) c->invert_y = dec(v) != 0;
        if (f.get(f.ctx, sec, "aim_speed", "", v, sizeof v) > 0 && v[0]) {
            long a = dec(v);
            c->aim_speed = a < 100 ? 100 : a > 300 ? 300 : static_cast<int>(a);
        }

        for (int r = 0; r < PM_ROWS; ++r) {
            char key[64];
            row_key(key, sizeof key, "pad", r);
            // The default "?" tells a missing key, which keeps the default binding, from an empty
            // one, which clears it.
            f.get(f.ctx, sec, key, "?", v, sizeof v);
            if (strcmp(v, "?") != 0) copy_text(c->pad[r], sizeof c->pad[r], v);  // empty clears

            row_key(key, sizeof key, "key", r);
            f.get(f.ctx, sec, key, "?", v, sizeof v);
            if (strcmp(v, "?") != 0) {
                // A number outside 1..255 is kept as it is: it matches no key,
                // and saving writes the user's value back unchanged.
                long k = dec(v);
                c->keys[r] = k < INT_MIN ? INT_MIN : k > INT_MAX ? INT_MAX : static_cast<int>(k);
            }
        }
    }
}

void pm_save_to(const pm_profile& f, const pad_config cfg[PM_PLAYERS])
{
    for (int p = 0; p < PM_PLAYERS; ++p) {
        const pad_config* c = &cfg[p];
        char sec[16], v[PM_NAME_LEN], key[64];
        snprintf(sec, sizeof sec, "player%d", p + 1);

        one_line(v, sizeof v, c->controller);
        f.put(f.ctx, sec, "controller", v);
        one_line(v, sizeof v, c->controller_name);
        f.put(f.ctx, sec, "controller_name", v);
        f.put(f.ctx, sec, "keyboard", c->keyboard ? "1" : "0");
        f.put(f.ctx, sec, "invert_y", c->invert_y ? "1" : "0");
        snprintf(v, sizeof v, "%d", c->aim_speed);
        f.put(f.ctx, sec, "aim_speed", v);
        for (int r = 0; r < PM_ROWS; ++r) {
            row_key(key, sizeof key, "pad", r);
            one_line(v, PM_TOKEN_LEN, c->pad[r]);
            f.put(f.ctx, sec, key, v);
            row_key(key, sizeof key, "key", r);
            snprintf(v, sizeof v, "%d", c->keys[r]);
            f.put(f.ctx, sec, key, v);
        }
    }
}

// Gives each player an index into devs, or -1. Named controllers are handed out before automatic
// ones: with player 1 on auto and player 2 naming devs[0], player 2 gets 0 and player 1 gets 1, or
// -1 if there is no second device. When two players name the same id, the lower player gets it.
void pm_assign(const pad_config cfg[PM_PLAYERS], const pad_device* devs, int n, int out[PM_PLAYERS])
{
    if (n < 0) n = 0;
    if (n > PM_MAX_DEVICES) n = PM_MAX_DEVICES;
    bool taken[PM_MAX_DEVICES] = {};

    for (int p = 0; p < PM_PLAYERS; ++p) {
        out[p] = -1;
        const char* want = cfg[p].controller;
        if (!strcmp(want, "auto") || !strcmp(want, "none")) continue;
        for (int i = 0; i < n; ++i)
            if (!taken[i] && strncmp(devs[i].id, want, PM_ID_LEN) == 0) {
                out[p] = i;
                taken[i] = true;
                break;
            }
    }
    for (int p = 0; p < PM_PLAYERS; ++p) {
        if (strcmp(cfg[p].controller, "auto") != 0) continue;
        for (int i = 0; i < n; ++i)
            if (!taken[i]) {
                out[p] = i;
                taken[i] = true;
                break;
            }
    }
}

float pm_value(const pad_state* s, const char* token)
{
    if (!token || !token[0]) return 0.0f;
    long n;
    char side;
    if ((token[0] != 'b' && token[0] != 'a') || !token_number(token, &n, &side)) return 0.0f;
    if (token[0] == 'b') return n < PM_BUTTONS && s->buttons[n] ? 1.0f : 0.0f;
    if (n >= PM_AXES) return 0.0f;
    float v = s->axes[n];
    // Each half is divided by its own extreme, so -32768 and 32767 both reach exactly 1. A push
    // the other way comes out negative and is cut to 0: an axis at 16384 read as "a0-" gives -0.5.
    // A token without a direction sign counts as plus.
    float r = side == '-' ? -v / 32768.0f : v / 32767.0f;
    return r < 0.0f ? 0.0f : r > 1.0f ? 1.0f : r;
}

// Buttons are looked at before axes, lowest number first, and at most one token is reported per
// call. out is untouched when it returns 0.
int pm_capture(const pad_state* base, const pad_state* now, char* out, size_t size)
{
    for (int i = 0; i < PM_BUTTONS; ++i)
        if (now->buttons[i] && !base->buttons[i]) {
            snprintf(out, size, "b%d", i);
            return 1;
        }
    for (int j = 0; j < PM_AXES; ++j) {
        int d = now->axes[j] - base->axes[j];
        // Both tests are needed: the change rules out a stick resting off centre, and the position
        // rules out one springing back. From 32767 to 0 the change is -32767, but 0 is not below
        // -12000, so nothing binds.
        if (d > 20000 && now->axes[j] > 12000) {
            snprintf(out, size, "a%d+", j);
            return 1;
        }
        if (d < -20000 && now->axes[j] < -12000) {
            snprintf(out, size, "a%d-", j);
            return 1;
        }
    }
    return 0;
}

char* pm_token_label(int layout, const char* token, char* out, size_t size)
{
    if (layout < 0 || layout > 4) layout = 0;
    long n;
    char side;
    if (!token || !token[0] || !token_number(token, &n, &side)) {
        copy_text(out, size, "-");
        return out;
    }
    bool neg = side == '-';
    if (token[0] == 'b') {
        // pm_from_joy puts device button index b, from 14 on, at b + 2, so n - 1 is its number
        // counted from 1: index 14 is virtual 16 and reads "Button 15".
        if (n < 16) copy_text(out, size, button_names[layout][n]);
        else snprintf(out, size, "Button %ld", n - 1);
        return out;
    }
    switch (n) {
    case 0: snprintf(out, size, "Left stick %s", neg ? "left" : "right"); break;
    case 1: snprintf(out, size, "Left stick %s", neg ? "up" : "down"); break;
    case 2: snprintf(out, size, "Right stick %s", neg ? "left" : "right"); break;
    case 3: snprintf(out, size, "Right stick %s", neg ? "up" : "down"); break;
    case 4:
    case 5: copy_text(out, size, trigger_names[layout][n - 4]); break;
    default: snprintf(out, size, "Axis %ld %c", n - 1, neg ? '-' : '+'); break;
    }
    return out;
}

void pm_from_xinput(uint16_t buttons, uint8_t left_trigger, uint8_t right_trigger, int16_t thumb_lx,
                    int16_t thumb_ly, int16_t thumb_rx, int16_t thumb_ry, pad_state* out)
{
    memset(out, 0, sizeof *out);
    for (int i = 0; i < 16; ++i) out->buttons[i] = (buttons & xinput_bits[i]) ? 1 : 0;
    // XInput's Y grows upwards; ours grows downwards. The complement maps the
    // full range onto itself (32767 <-> -32768).
    out->axes[0] = thumb_lx;
    out->axes[1] = static_cast<int16_t>(~thumb_ly);
    out->axes[2] = thumb_rx;
    out->axes[3] = static_cast<int16_t>(~thumb_ry);
    // Scales 0..255 to 0..32767, with a full pull reaching the exact maximum: 128 gives 4194176 /
    // 255 = 16447. The product is computed as an int, so it doesn't overflow 16 bits.
    out->axes[4] = static_cast<int16_t>(left_trigger * 32767 / 255);
    out->axes[5] = static_cast<int16_t>(right_trigger * 32767 / 255);
}

void pm_from_joy(const pm_joy* j, int layout, pad_state* out)
{
    memset(out, 0, sizeof *out);
    const int* table = layout == PM_LAYOUT_NINTENDO ? nintendo_buttons : other_buttons;
    // The bound of 30 keeps b + 2 at 31 or less. DirectInput marks a pressed button with the high
    // bit.
    for (int b = 0; b < 30; ++b) {
        if (!(j->buttons[b] & 0x80)) continue;
        if (b >= 14) {
            // Virtual buttons 12 to 15 belong to the hat, so later device buttons go above them.
            out->buttons[b + 2] = 1;
        } else if (table[b] == LT) {
            out->axes[4] = 32767;
        } else if (table[b] == RT) {
            out->axes[5] = 32767;
        } else {
            out->buttons[table[b]] = 1;
        }
    }
    // A centred hat is normally -1, but some drivers report 65535, so only the low word is
    // compared.
    if ((j->pov0 & 0xFFFF) != 0xFFFF) {
        uint32_t a = j->pov0;  // hundredths of a degree; the diagonals press two directions
        // The limits include both ends: 4500 presses up and right, 9000 right alone.
        if (a <= 4500 || a >= 31500) out->buttons[12] = 1;
        if (a >= 4500 && a <= 13500) out->buttons[15] = 1;
        if (a >= 13500 && a <= 22500) out->buttons[13] = 1;
        if (a >= 22500 && a <= 31500) out->buttons[14] = 1;
    }
    // The range is set to 16 bits, but a device that refused it must not wrap.
    out->axes[0] = clamp16(j->x);
    out->axes[1] = clamp16(j->y);
    out->axes[2] = clamp16(j->z);
    // The right stick is read from z and rz. rx and ry go to axes 6 and 7, since 4 and 5 belong to
    // the triggers.
    out->axes[3] = clamp16(j->rz);
    out->axes[6] = clamp16(j->rx);
    out->axes[7] = clamp16(j->ry);
}

int pm_layout_for_vendor(unsigned vendor)
{
    vendor &= 0xFFFF;
    if (vendor == 0x054C) return PM_LAYOUT_PLAYSTATION;
    if (vendor == 0x057E) return PM_LAYOUT_NINTENDO;
    return PM_LAYOUT_OTHER_DI;
}

int pm_path_is_xinput(const char* path)
{
    return path && (strstr(path, "IG_") || strstr(path, "ig_")) ? 1 : 0;
}

void pm_di_id(char* out, size_t size, uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t d4[8])
{
    // Ids are compared as text with the controller setting in the profile, so their form must
    // stay. One takes 38 characters plus the terminator; a shorter buffer would cut the end and
    // could make two devices look alike.
    snprintf(out, size, "di:%08lx-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(d1),
             d2, d3, d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
}

// Builds the value GetKeyNameText expects: scan code from bit 16, extended flag at bit 24. Left
// arrow (37) with scan 0x4B becomes 0x14B << 16. A key that isn't extended and has no scan code
// gives 0.
long pm_key_name_param(int vk, unsigned scan)
{
    // Without the extended flag these keys are named after their numeric-pad twins.
    bool extended = (vk >= 33 && vk <= 40) || vk == 45 || vk == 46 || vk == 111 || vk == 144 || vk == 163 ||
                    vk == 165;
    if (extended) scan |= 0x100;
    else if (scan == 0) return 0;
    return static_cast<long>(scan) << 16;
}
