// The portable pad map: defaults, file parsing and formatting, assignment,
// values, capture, labels and the device-state conversions.
#include "input/padmap.h"
#include "padmap_expect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// An INI file in memory that answers like the private-profile functions.
struct mem_ini {
    // Section, then key, then value. The map sorts its keys, so the order of writing has to be
    // kept apart in the list below.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::vector<std::string> writes;  // "section/key" in write order

    // A missing section or key gives the caller's default, while a key stored with an empty value
    // gives an empty string; the loader's tests depend on that difference. The returned length
    // leaves out the terminator.
    static int get(void* ctx, const char* s, const char* k, const char* def, char* buf, int size)
    {
        auto* m = static_cast<mem_ini*>(ctx);
        std::string v = def;
        auto si = m->sections.find(s);
        if (si != m->sections.end()) {
            auto ki = si->second.find(k);
            if (ki != si->second.end()) v = ki->second;
        }
        // Keeps room for the terminator: a size of 8 passes on at most 7 characters.
        v = v.substr(0, size - 1);
        memcpy(buf, v.c_str(), v.size() + 1);
        return static_cast<int>(v.size());
    }
    // The map keeps the last value for a key, but the list gains an entry on every call, so a key
    // written twice would show in the count.
    static void put(void* ctx, const char* s, const char* k, const char* v)
    {
        auto* m = static_cast<mem_ini*>(ctx);
        m->sections[s][k] = v;
        m->writes.push_back(std::string(s) + "/" + k);
    }
    // Holds a plain pointer to this object, which must outlive the returned profile.
    pm_profile profile() { return pm_profile{this, get, put}; }
};

void load(mem_ini& ini, pad_config cfg[PM_PLAYERS])
{
    pm_load_from(ini.profile(), cfg);
}

pad_state blank()
{
    pad_state s;
    memset(&s, 0, sizeof s);
    return s;
}

}  // namespace

TEST(PadMapDefaults, PlayerOneHasTheKeyboardAndEveryoneTheDefaultTable)
{
    for (int p = 0; p < PM_PLAYERS; ++p) {
        pad_config c;
        // Filled with junk first, so a field that pm_defaults forgets can't pass by being zero
        // already.
        memset(&c, 0x5A, sizeof c);
        pm_defaults(p, &c);
        EXPECT_STREQ(c.controller, "auto");
        EXPECT_STREQ(c.controller_name, "");
        EXPECT_EQ(c.keyboard, p == 0 ? 1 : 0);
        EXPECT_EQ(c.invert_y, 1);
        EXPECT_EQ(c.aim_speed, 100);
        // A token is "b" and a button index, or "a", an axis index and the half used: row 16, left
        // stick up, is the negative half of axis 1. The row index is the same in pad, keys and
        // pm_ps2_names.
        EXPECT_STREQ(c.pad[0], "b12");
        EXPECT_STREQ(c.pad[4], "b0");
        EXPECT_STREQ(c.pad[10], "a4+");
        EXPECT_STREQ(c.pad[15], "b6");
        EXPECT_STREQ(c.pad[16], "a1-");
        EXPECT_STREQ(c.pad[23], "a2+");
        // Keys are Windows virtual-key codes: 38 is the up arrow, 88 is X, 51 is 3, 13 is Enter
        // and 8 is Backspace. A 0 means no key.
        EXPECT_EQ(c.keys[0], 38);
        EXPECT_EQ(c.keys[4], 88);
        EXPECT_EQ(c.keys[11], 51);
        EXPECT_EQ(c.keys[12], 0);
        EXPECT_EQ(c.keys[14], 13);
        EXPECT_EQ(c.keys[15], 8);
        EXPECT_EQ(c.keys[23], 0);
    }
    EXPECT_STREQ(pm_ps2_names[0], "D-pad up");
    EXPECT_STREQ(pm_ps2_names[15], "Select");
    EXPECT_STREQ(pm_ps2_names[23], "Right stick right");
}

TEST(PadMapLoad, NoFileGivesTheDefaults)
{
    mem_ini ini;
    pad_config cfg[PM_PLAYERS], want;
    load(ini, cfg);
    for (int p = 0; p < PM_PLAYERS; ++p) {
        pm_defaults(p, &want);
        EXPECT_EQ(memcmp(&cfg[p], &want, sizeof want), 0) << "player " << p + 1;
    }
}

// An empty value means different things by field: a pad row becomes "", a key row becomes 0, and
// the controller, flags and aim speed keep their defaults.
TEST(PadMapLoad, EmptyValueUnbindsMissingKeyKeepsDefault)
{
    mem_ini ini;
    // Key names are the entries of pm_ps2_names with each space turned into an underscore, so
    // "D-pad up" is stored as D-pad_up.
    ini.sections["player1"] = {{"pad.Cross", ""}, {"key.Cross", ""}, {"pad.Circle", "?"}, {"key.Circle", "?"},
                               {"pad.D-pad_up", "a6-"}, {"key.Left_stick_up", "87"}, {"controller", ""},
                               {"keyboard", ""}, {"invert_y", ""}, {"aim_speed", ""}};
    ini.sections["player3"] = {{"controller", "di:0"}, {"controller_name", "Pad"}, {"keyboard", "7"},
                               {"invert_y", "0"}, {"pad.Right_stick_right", "b31"}};
    pad_config cfg[PM_PLAYERS];
    load(ini, cfg);
    EXPECT_STREQ(cfg[0].pad[4], "");
    EXPECT_EQ(cfg[0].keys[4], 0);
    EXPECT_STREQ(cfg[0].pad[5], "b1");  // "?" counts as missing
    EXPECT_EQ(cfg[0].keys[5], 67);
    EXPECT_STREQ(cfg[0].pad[0], "a6-");
    EXPECT_EQ(cfg[0].keys[16], 87);
    EXPECT_STREQ(cfg[0].pad[6], "b2");  // missing
    EXPECT_STREQ(cfg[0].controller, "auto");
    EXPECT_EQ(cfg[0].keyboard, 1);
    EXPECT_EQ(cfg[0].invert_y, 1);
    EXPECT_EQ(cfg[0].aim_speed, 100);

    EXPECT_STREQ(cfg[2].controller, "di:0");
    EXPECT_STREQ(cfg[2].controller_name, "Pad");
    // A flag is reduced to 0 or 1, so the 7 in the file loads as 1.
    EXPECT_EQ(cfg[2].keyboard, 1);
    EXPECT_EQ(cfg[2].invert_y, 0);
    EXPECT_STREQ(cfg[2].pad[23], "b31");
    EXPECT_STREQ(cfg[1].controller, "auto");
}

TEST(PadMapLoad, NumbersAreClampedAndMalformedOnesBecomeZero)
{
    // Each row gives player 2 an aim speed, a flag and a key. Aim speed is held between 100 and
    // 300, a nonzero flag becomes 1, and a key is kept as read. Numbers are read up to the first
    // character that doesn't fit, so "12abc" is 12 and "2x" is 2, hence 1 as a flag. Values too
    // large for the type end at the nearer limit and don't wrap.
    struct {
        const char* aim;
        int want_aim;
        const char* flag;
        int want_flag;
        const char* key;
        int want_key;
    } cases[] = {
        {"50", 100, "abc", 0, "abc", 0},
        {"1000", 300, "1", 1, "13", 13},
        {"abc", 100, "0", 0, "255", 255},
        {"250", 250, "-1", 1, "256", 256},  // kept: matches no key, saved back as it was
        {"99999999999999999999", 300, "2x", 1, "-5", -5},
        {"-99999999999999999999", 100, " 1", 1, "12abc", 12},
    };
    for (const auto& t : cases) {
        mem_ini ini;
        ini.sections["player2"] = {{"aim_speed", t.aim}, {"keyboard", t.flag}, {"key.Start", t.key}};
        pad_config cfg[PM_PLAYERS];
        load(ini, cfg);
        EXPECT_EQ(cfg[1].aim_speed, t.want_aim) << t.aim;
        EXPECT_EQ(cfg[1].keyboard, t.want_flag) << t.flag;
        EXPECT_EQ(cfg[1].keys[14], t.want_key) << t.key;
        // Saved to a fresh store, so the value found there can only come from this save and not
        // from the text that was loaded.
        mem_ini saved;
        pm_save_to(saved.profile(), cfg);
        EXPECT_EQ(saved.sections["player2"]["key.Start"], std::to_string(t.want_key)) << t.key;
    }
}

// Each value is cut to its field less the terminator: 7 characters for a token, 63 for the
// controller id and 127 for its name. "b123456" has exactly 7 and stays whole.
TEST(PadMapLoad, LongValuesAreCut)
{
    mem_ini ini;
    std::string id(100, 'x'), name(200, 'n');
    ini.sections["player4"] = {{"pad.L2", "a12345678"}, {"pad.R2", "b123456"}, {"controller", id},
                               {"controller_name", name}};
    pad_config cfg[PM_PLAYERS];
    load(ini, cfg);
    EXPECT_STREQ(cfg[3].pad[10], "a123456");
    EXPECT_STREQ(cfg[3].pad[11], "b123456");
    EXPECT_EQ(std::string(cfg[3].controller), id.substr(0, 63));
    EXPECT_EQ(std::string(cfg[3].controller_name), name.substr(0, 127));
}

// Saves one changed value of several kinds, loads them back, then checks the order of the writes,
// which decides how the file reads to someone editing it.
TEST(PadMapSave, RoundTripAndKeyOrder)
{
    pad_config cfg[PM_PLAYERS];
    for (int p = 0; p < PM_PLAYERS; ++p) pm_defaults(p, &cfg[p]);
    snprintf(cfg[1].controller, sizeof cfg[1].controller, "xinput:1");
    snprintf(cfg[1].controller_name, sizeof cfg[1].controller_name, "Xbox controller 2");
    cfg[1].keyboard = 1;
    cfg[2].invert_y = 0;
    cfg[3].aim_speed = 275;
    cfg[0].pad[4][0] = 0;        // unbound
    cfg[0].keys[0] = 0;
    snprintf(cfg[2].pad[7], 8, "a7-");
    cfg[3].keys[23] = 255;

    mem_ini ini;
    pm_save_to(ini.profile(), cfg);
    pad_config back[PM_PLAYERS];
    load(ini, back);
    expect_same_configs(back, cfg);

    ASSERT_EQ(ini.writes.size(), 4u * (5 + 2 * PM_ROWS));
    const char* head[] = {"player1/controller", "player1/controller_name", "player1/keyboard", "player1/invert_y",
                          "player1/aim_speed", "player1/pad.D-pad_up", "player1/key.D-pad_up",
                          "player1/pad.D-pad_down", "player1/key.D-pad_down"};
    for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(ini.writes[i], head[i]);
    EXPECT_EQ(ini.writes[52], "player1/key.Right_stick_right");
    EXPECT_EQ(ini.writes[53], "player2/controller");
    // Unbound rows are written out, as an empty token or a 0, since leaving the key out would
    // bring the default back on loading.
    EXPECT_EQ(ini.sections["player1"]["pad.Cross"], "");
    EXPECT_EQ(ini.sections["player1"]["key.D-pad_up"], "0");
    EXPECT_EQ(ini.sections["player2"]["keyboard"], "1");
}

// Each control character becomes one space, so "\r\n" leaves two. Written as they are, the line
// breaks in this name would start a [player2] section in the file.
TEST(PadMapSave, ControlCharactersInNamesStayOnOneLine)
{
    pad_config cfg[PM_PLAYERS];
    for (int p = 0; p < PM_PLAYERS; ++p) pm_defaults(p, &cfg[p]);
    snprintf(cfg[0].controller_name, sizeof cfg[0].controller_name, "Pad\r\n[player2]\nkeyboard=1");
    mem_ini ini;
    pm_save_to(ini.profile(), cfg);
    EXPECT_EQ(ini.sections["player1"]["controller_name"], "Pad  [player2] keyboard=1");
}

namespace {
// Only the id is filled in, the rest being zero; assignment is tested by matching ids alone.
pad_device dev(const char* id)
{
    pad_device d{};
    snprintf(d.id, sizeof d.id, "%s", id);
    return d;
}
}  // namespace

TEST(PadMapAssign, ExplicitPlayersFirstThenAutoInOrder)
{
    // Each row holds the four wanted controllers, the connected devices and the expected index
    // into those devices, or -1 for none. With "auto", "none", "auto", "di:b" and devices a, b, c,
    // player 4 first claims index 1; then player 1 takes 0, and player 3 skips 1 and takes 2. A
    // named device that isn't connected leaves its player with none, and when two players name the
    // same one the first gets it.
    struct {
        const char* want[4];
        std::vector<const char*> devs;
        int out[4];
    } cases[] = {
        {{"auto", "auto", "auto", "auto"}, {}, {-1, -1, -1, -1}},
        {{"auto", "auto", "auto", "auto"}, {"xinput:0", "di:a"}, {0, 1, -1, -1}},
        {{"auto", "xinput:1", "auto", "none"}, {"xinput:0", "xinput:1"}, {0, 1, -1, -1}},
        {{"di:gone", "auto", "none", "none"}, {"xinput:0"}, {-1, 0, -1, -1}},
        {{"di:a", "di:a", "auto", "auto"}, {"di:a"}, {0, -1, -1, -1}},
        {{"auto", "none", "auto", "di:b"}, {"di:a", "di:b", "di:c"}, {0, -1, 2, 1}},
        {{"none", "none", "none", "none"}, {"xinput:0"}, {-1, -1, -1, -1}},
        {{"auto", "auto", "xinput:0", "auto"}, {"xinput:0", "xinput:2"}, {1, -1, 0, -1}},
    };
    for (const auto& t : cases) {
        pad_config cfg[PM_PLAYERS];
        for (int p = 0; p < PM_PLAYERS; ++p) {
            pm_defaults(p, &cfg[p]);
            snprintf(cfg[p].controller, sizeof cfg[p].controller, "%s", t.want[p]);
        }
        std::vector<pad_device> devs;
        for (const char* id : t.devs) devs.push_back(dev(id));
        // 7 is neither -1 nor an index used in the table, so an entry that pm_assign doesn't write
        // is caught.
        int out[4] = {7, 7, 7, 7};
        // With no devices the count is 0 and data() may be null, which the first row covers.
        pm_assign(cfg, devs.data(), static_cast<int>(devs.size()), out);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(out[p], t.out[p]) << t.want[0] << " " << t.want[1] << " p" << p;
    }
}

// A token reads one button as 0 or 1, or one half of an axis as 0 to 1.
TEST(PadMapValue, TokensReadTheState)
{
    pad_state s = blank();
    s.buttons[0] = 1;
    s.buttons[31] = 1;
    s.axes[0] = 16384;
    s.axes[1] = -32768;
    s.axes[4] = 32767;
    s.axes[7] = -16384;
    // The negative half is divided by 32768 and the positive by 32767, so both ends reach exactly
    // 1: -16384 on axis 7 gives 0.5. An axis token without a sign reads the positive half. Null,
    // malformed and out-of-range tokens give 0, as does an index too long for an integer, and
    // letters are case-sensitive.
    struct {
        const char* token;
        float want;
    } cases[] = {
        {nullptr, 0.0f}, {"", 0.0f},      {"b0", 1.0f},    {"b1", 0.0f},  {"b31", 1.0f},  {"b32", 0.0f},
        {"b", 0.0f},     {"bx", 0.0f},    {"a1-", 1.0f},   {"a1+", 0.0f}, {"a4+", 1.0f},  {"a4", 1.0f},
        {"a0+", 16384.0f / 32767.0f},     {"a0-", 0.0f},   {"a7-", 0.5f}, {"a8+", 0.0f},  {"a99999999999+", 0.0f},
        {"x0", 0.0f},    {"B0", 0.0f},
    };
    for (const auto& t : cases) EXPECT_FLOAT_EQ(pm_value(&s, t.token), t.want) << (t.token ? t.token : "null");

    // The stick now points the other way, and the unused half must read 0, not a negative value.
    s.axes[1] = 16384;
    EXPECT_FLOAT_EQ(pm_value(&s, "a1-"), 0.0f);
}

// Capture compares a state taken at the start with the current one, so whatever was already held
// or resting off centre isn't taken for a new press.
TEST(PadMapCapture, NewButtonsFirstThenLargeStickTravel)
{
    // An axis must have moved by more than 20000 and now lie more than 12000 from the centre. From
    // 10000 to -12001 it moved 22001 and passes; at -12000 the movement is still enough but the
    // position isn't. The second condition keeps a stick springing back from 30000 to 0 from being
    // captured. From -32768 to 32767 the movement is 65535, too much for 16 bits.
    struct {
        int base_button, now_button;  // -1 none
        int axis;
        int base_axis, now_axis;
        const char* want;  // null: nothing captured
    } cases[] = {
        {-1, 5, 0, 0, 0, "b5"},
        {5, 5, 0, 0, 0, nullptr},            // held since the base
        {-1, 31, 0, 0, 25000, "b31"},        // buttons before axes
        {-1, -1, 0, 0, 25000, "a0+"},
        {-1, -1, 0, 0, 15000, nullptr},      // travel below 20000
        {-1, -1, 0, 30000, 0, nullptr},      // large travel back to centre
        {-1, -1, 3, 10000, -12001, "a3-"},
        {-1, -1, 3, 10000, -12000, nullptr}, // not beyond -12000
        {-1, -1, 7, -32768, 32767, "a7+"},
        {-1, -1, 5, 0, 20000, nullptr},      // travel exactly 20000
    };
    for (const auto& t : cases) {
        pad_state base = blank(), now = blank();
        if (t.base_button >= 0) base.buttons[t.base_button] = 1;
        if (t.now_button >= 0) now.buttons[t.now_button] = 1;
        base.axes[t.axis] = static_cast<int16_t>(t.base_axis);
        now.axes[t.axis] = static_cast<int16_t>(t.now_axis);
        // Stands for the caller's old binding, which must survive when nothing is captured.
        char out[8] = "keep";
        int got = pm_capture(&base, &now, out, sizeof out);
        if (t.want) {
            EXPECT_EQ(got, 1);
            EXPECT_STREQ(out, t.want);
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_STREQ(out, "keep");
        }
    }
}

TEST(PadMapLabels, TokensByLayout)
{
    // On layout 4 labels give the device's own button number counted from 1: b0 comes from device
    // button 1 and reads "Button 2", while a4 comes from device button 6 and reads "Button 7".
    // Tokens from b16 up do the same on the other layouts. Axis numbers skip the two trigger
    // slots, so a6 is "Axis 5". Unknown layouts such as 9 and -1 use the labels of layout 0, and a
    // missing or malformed token gives a dash.
    struct {
        int layout;
        const char* token;
        const char* want;
    } cases[] = {
        {2, "b0", "Cross"},        {3, "b0", "B"},         {0, "b0", "A / Cross"},     {1, "b0", "A"},
        {4, "b0", "Button 2"},     {4, "b2", "Button 1"},  {4, "b12", "Hat up"},       {3, "b11", "Capture"},
        {1, "b6", "View"},         {2, "b10", "PS button"}, {0, "b15", "D-pad right"},
        {1, "a4+", "LT"},          {1, "a4-", "LT"},       {3, "a5+", "ZR"},           {4, "a4+", "Button 7"},
        {0, "a5-", "RT / R2"},     {2, "a4+", "L2"},
        {1, "a1-", "Left stick up"}, {3, "a1+", "Left stick down"}, {0, "a0-", "Left stick left"},
        {2, "a2+", "Right stick right"}, {4, "a3-", "Right stick up"}, {4, "a2", "Right stick right"},
        {0, "b16", "Button 15"},   {2, "b31", "Button 30"},  {0, "a6+", "Axis 5 +"},   {0, "a7-", "Axis 6 -"},
        {9, "b0", "A / Cross"},    {-1, "a4+", "LT / L2"},  {9, "b7", "Start / Options"},
        {1, nullptr, "-"},         {1, "", "-"},            {1, "b", "-"},
    };
    for (const auto& t : cases) {
        char out[64];
        // The buffer itself is returned, so a call can be used directly as a string.
        EXPECT_EQ(pm_token_label(t.layout, t.token, out, sizeof out), out);
        EXPECT_STREQ(out, t.want) << t.layout << " " << (t.token ? t.token : "null");
    }
    // Five bytes hold four characters of "Start / Options" and the terminator.
    char small[5];
    pm_token_label(0, "b7", small, sizeof small);
    EXPECT_STREQ(small, "Star");
}

// The result is the parameter GetKeyNameText expects: the scan code from bit 16 up, with the
// extended flag in bit 24, hence 0x148 for scan code 0x48. The up arrow and the numeric pad's 8
// share that scan code, as the two Ctrl keys share 0x1D, and only the flag tells them apart.
TEST(PadMapLabels, ExtendedKeysGetTheFlag)
{
    struct {
        int vk;
        unsigned scan;
        long want;
    } cases[] = {
        {38, 0x48, (0x148L << 16)},  // Up: not the numeric pad's 8
        {33, 0x49, (0x149L << 16)}, {40, 0x50, (0x150L << 16)}, {45, 0x52, (0x152L << 16)},
        {46, 0x53, (0x153L << 16)}, {111, 0x35, (0x135L << 16)}, {144, 0x45, (0x145L << 16)},
        {163, 0x1D, (0x11DL << 16)}, {165, 0x38, (0x138L << 16)},
        {88, 0x2D, (0x2DL << 16)},   // X
        {104, 0x48, (0x48L << 16)},  // numeric pad 8
        {162, 0x1D, (0x1DL << 16)},  // left Ctrl
        {1, 0, 0},                   // mouse button: no scan code
    };
    for (const auto& t : cases) EXPECT_EQ(pm_key_name_param(t.vk, t.scan), t.want) << t.vk;
}

TEST(PadDevicesConvert, XInputButtonsSticksAndTriggers)
{
    pad_state s;
    // The four bits are buttons 0, 6, 15 and 11. Triggers are scaled from 0..255 to 0..32767, so
    // 128 gives 16447 after integer division. Vertical axes are turned over with ~, which maps
    // -32768 to 32767; plain negation would give 32768, which doesn't fit in 16 bits.
    pm_from_xinput(0x1000 | 0x0020 | 0x0008 | 0x0800, 255, 128, -32768, 32767, 100, -32768, &s);
    for (int i = 0; i < PM_BUTTONS; ++i) EXPECT_EQ(s.buttons[i], (i == 0 || i == 6 || i == 15 || i == 11) ? 1 : 0) << i;
    EXPECT_EQ(s.axes[0], -32768);
    EXPECT_EQ(s.axes[1], -32768);  // fully up
    EXPECT_EQ(s.axes[2], 100);
    EXPECT_EQ(s.axes[3], 32767);   // fully down
    EXPECT_EQ(s.axes[4], 32767);
    EXPECT_EQ(s.axes[5], 128 * 32767 / 255);
    EXPECT_EQ(s.axes[6], 0);
    EXPECT_EQ(s.axes[7], 0);

    // The bit at index i must set button i and no other.
    const uint16_t bits[16] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010,
                               0x0040, 0x0080, 0x0400, 0x0800, 0x0001, 0x0002, 0x0004, 0x0008};
    for (int i = 0; i < 16; ++i) {
        // The same state is reused on each pass, so the conversion has to clear the button set the
        // time before.
        pm_from_xinput(bits[i], 0, 0, 0, 0, 0, 0, &s);
        for (int j = 0; j < PM_BUTTONS; ++j) EXPECT_EQ(s.buttons[j], j == i ? 1 : 0) << i << " " << j;
        EXPECT_EQ(s.axes[1], -1);  // ~0: a centred stick reads one step below
    }
}

namespace {
// A hat value of 0 means up, so a joystick that is merely zeroed would press button 12; all ones
// is the centred hat.
pm_joy joy()
{
    pm_joy j{};
    j.pov0 = 0xFFFFFFFF;
    return j;
}
// Indexes come out in rising order, so the expected lists in the tables below must be written that
// way too.
std::vector<int> pressed(const pad_state& s)
{
    std::vector<int> v;
    for (int i = 0; i < PM_BUTTONS; ++i)
        if (s.buttons[i]) v.push_back(i);
    return v;
}
}  // namespace

TEST(PadDevicesConvert, DirectInputButtonTablesByLayout)
{
    // Layouts 2 and 4 reorder the face buttons, device 1, 2, 0 becoming 0, 1, 2, while layout 3
    // keeps them in place. Device buttons 6 and 7 drive the trigger axes to full and press
    // nothing. From 8 on the index drops by two, so 13 becomes 11; from 14 on it rises by two, so
    // 14 becomes 16, stepping over 12 to 15, which belong to the hat. Buttons 30 and 31 have no
    // slot left and are dropped.
    struct {
        int layout;
        int device_button;
        std::vector<int> want;
        int axis4, axis5;
    } cases[] = {
        {2, 1, {0}, 0, 0},   {2, 0, {2}, 0, 0},   {2, 2, {1}, 0, 0},  {4, 3, {3}, 0, 0},
        {2, 6, {}, 32767, 0}, {4, 7, {}, 0, 32767}, {3, 6, {}, 32767, 0},
        {3, 0, {0}, 0, 0},   {3, 1, {1}, 0, 0},   {3, 2, {2}, 0, 0},  {2, 8, {6}, 0, 0},
        {4, 13, {11}, 0, 0}, {4, 14, {16}, 0, 0}, {4, 19, {21}, 0, 0}, {3, 29, {31}, 0, 0},
        {4, 30, {}, 0, 0},   {4, 31, {}, 0, 0},
    };
    for (const auto& t : cases) {
        pm_joy j = joy();
        j.buttons[t.device_button] = 0x80;
        pad_state s;
        pm_from_joy(&j, t.layout, &s);
        EXPECT_EQ(pressed(s), t.want) << "layout " << t.layout << " button " << t.device_button;
        EXPECT_EQ(s.axes[4], t.axis4);
        EXPECT_EQ(s.axes[5], t.axis5);
    }
    pm_joy j = joy();
    j.buttons[0] = 0x7F;  // only the high bit counts
    pad_state s;
    pm_from_joy(&j, 4, &s);
    EXPECT_TRUE(pressed(s).empty());
}

TEST(PadDevicesConvert, HatAnglesAndAxes)
{
    // Angles are hundredths of a degree clockwise from up, and 12 to 15 are up, down, left and
    // right. A diagonal presses two buttons: 4500 gives up and right, but 4499 and 35999 give up
    // alone. Only the low 16 bits decide whether the hat is centred, so 0x1FFFF presses nothing.
    struct {
        uint32_t pov;
        std::vector<int> want;
    } cases[] = {
        {0, {12}},          {4500, {12, 15}},  {9000, {15}},      {13500, {13, 15}}, {18000, {13}},
        {22500, {13, 14}},  {27000, {14}},     {31500, {12, 14}}, {35999, {12}},     {4499, {12}},
        {0xFFFF, {}},       {0xFFFFFFFF, {}},  {0x1FFFF, {}},
    };
    for (const auto& t : cases) {
        pm_joy j = joy();
        j.pov0 = t.pov;
        pad_state s;
        pm_from_joy(&j, 2, &s);
        EXPECT_EQ(pressed(s), t.want) << t.pov;
    }

    pm_joy j = joy();
    j.x = 1; j.y = -2; j.z = 3; j.rz = 4; j.rx = 5; j.ry = 6;
    pad_state s;
    pm_from_joy(&j, 4, &s);
    // rz follows z as the fourth axis, and rx and ry go to the last two slots because 4 and 5 are
    // kept for the triggers. Unlike the XInput path, y keeps its sign.
    const int16_t want[8] = {1, -2, 3, 4, 0, 0, 5, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.axes[i], want[i]) << i;
    // Out-of-range values stop at the 16-bit limits; a bare cast would turn 65535 into -1, a
    // nearly centred stick.
    j.x = 65535; j.y = -70000;  // a device that kept its own range
    pm_from_joy(&j, 4, &s);
    EXPECT_EQ(s.axes[0], 32767);
    EXPECT_EQ(s.axes[1], -32768);
}

TEST(PadDevicesConvert, IdsLayoutsAndXInputPaths)
{
    const uint8_t tail[8] = {0x80, 0x01, 0x02, 0x03, 0xAB, 0xCD, 0xEF, 0x0F};
    char id[PM_ID_LEN];
    // Each part is padded to full width in lower-case hex, so 0x00E5 keeps its zeros and ids have
    // one fixed form that can be compared as text with the saved one.
    pm_di_id(id, sizeof id, 0x0A1B2C3D, 0x00E5, 0xF00D, tail);
    EXPECT_STREQ(id, "di:0a1b2c3d-00e5-f00d-80010203abcdef0f");

    EXPECT_EQ(pm_layout_for_vendor(0x054C), 2);
    // Only the low 16 bits, the vendor, choose the layout; an unlisted vendor gets 4.
    EXPECT_EQ(pm_layout_for_vendor(0x05C4054C), 2);  // product in the high half
    EXPECT_EQ(pm_layout_for_vendor(0x2009057E), 3);
    EXPECT_EQ(pm_layout_for_vendor(0x045E), 4);

    // The "ig_" mark is found in either case within a device path; the bare text "Ig_" isn't
    // enough, and null gives 0.
    EXPECT_EQ(pm_path_is_xinput("\\\\?\\hid#vid_045e&pid_028e&ig_00#7&1"), 1);
    EXPECT_EQ(pm_path_is_xinput("\\\\?\\HID#VID_045E&PID_02FF&IG_00#8"), 1);
    EXPECT_EQ(pm_path_is_xinput("\\\\?\\hid#vid_054c&pid_05c4#7&2"), 0);
    EXPECT_EQ(pm_path_is_xinput("Ig_"), 0);
    EXPECT_EQ(pm_path_is_xinput(nullptr), 0);
}
