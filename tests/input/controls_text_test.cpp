// The Controls page's portable half: info-line texts, aim-speed arithmetic and
// the binding steps over scripted pad states and a scripted clock.
#include "input/controls_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts from pm_defaults for the player and replaces just the three fields the info line depends
// on. p counts from 0, and snprintf cuts a text that doesn't fit its field.
pad_config player(int p, const char* controller, const char* name, int keyboard)
{
    pad_config c;
    pm_defaults(p, &c);
    snprintf(c.controller, sizeof c.controller, "%s", controller);
    snprintf(c.controller_name, sizeof c.controller_name, "%s", name);
    c.keyboard = keyboard;
    return c;
}

TEST(ControlsInfo, EverySituationWithAndWithoutKeyboard)
{
    const pad_device xbox{"xinput:0", "Xbox controller 1", PM_LAYOUT_XINPUT};
    // p counts from 0 and the wanted text from 1, so p 3 reads "Player 4". A null dev means no pad
    // is there for the player.
    struct row { int p; const char* controller; const char* name; int kbd; const pad_device* dev; const char* want; };
    // The stored name matters in the last three rows: an explicit pick with no device is named
    // from the config, or as "picked earlier" when that name is empty. With a device present the
    // name comes from dev.
    const row rows[] = {
        {0, "auto", "", 1, &xbox, "Player 1 uses: Xbox controller 1 (set up automatically). The keyboard works too."},
        {0, "auto", "", 0, &xbox, "Player 1 uses: Xbox controller 1 (set up automatically)."},
        {1, "auto", "", 0, nullptr,
         "No free controller for Player 2 right now. Plug one in and it's picked up automatically."},
        {1, "auto", "", 1, nullptr,
         "No free controller for Player 2 right now. Plug one in and it's picked up automatically. The keyboard works."},
        {2, "none", "", 1, nullptr, "Player 3 doesn't use a controller. The keyboard works."},
        {2, "none", "", 0, nullptr, "Player 3 doesn't use a controller. Tick Keyboard, or pick a controller."},
        {3, "di:0011", "Arcade Stick", 1, nullptr,
         "Player 4's controller (Arcade Stick) isn't connected. The keyboard works."},
        {3, "di:0011", "Arcade Stick", 0, nullptr, "Player 4's controller (Arcade Stick) isn't connected."},
        {3, "di:0011", "", 0, nullptr, "Player 4's controller (picked earlier) isn't connected."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        char out[512];
        controls_idle_info(out, sizeof out, r.p, player(r.p, r.controller, r.name, r.kbd), r.dev);
        EXPECT_STREQ(out, r.want);
    }
}

TEST(ControlsInfo, LayoutTexts)
{
    EXPECT_STREQ(controls_layout_text(PM_LAYOUT_XINPUT), "set up automatically");
    EXPECT_STREQ(controls_layout_text(PM_LAYOUT_PLAYSTATION), "PlayStation layout, set up automatically");
    EXPECT_STREQ(controls_layout_text(PM_LAYOUT_NINTENDO), "Nintendo layout, set up automatically");
    // A layout value without a text of its own falls back to the best-guess sentence, whether it
    // is 0 or above the named ones.
    for (int other : {0, 4, 7})
        EXPECT_STREQ(controls_layout_text(other),
                     "an unknown model, so its buttons are a best guess: check them below");
    const pad_device ds{"di:1", "Wireless Controller", PM_LAYOUT_PLAYSTATION};
    char out[512];
    controls_idle_info(out, sizeof out, 0, player(0, "di:1", "Wireless Controller", 0), &ds);
    EXPECT_STREQ(out, "Player 1 uses: Wireless Controller (PlayStation layout, set up automatically).");
}

TEST(ControlsInfo, BindingIdentifyAndNoDeviceTexts)
{
    capture_record c;
    // The arguments after the record are the row, 1 for a key or 0 for a pad, 1 for every row in
    // turn or 0 for this row alone, and the start time. The Skip sentence appears only when every
    // row is walked.
    capture_begin(c, 4, 1, 1, 0);
    char out[512];
    controls_binding_info(out, sizeof out, c);
    EXPECT_STREQ(out, "Binding every key.  Press a key for Cross.  Skip leaves this one as it is; Esc or Cancel stops.");
    capture_begin(c, 23, 1, 0, 0);
    controls_binding_info(out, sizeof out, c);
    EXPECT_STREQ(out, "Press a key for Right stick right.  Esc or Cancel stops.");
    capture_begin(c, 10, 0, 1, 0);
    strcpy(c.device_name, "Xbox controller 1");
    controls_binding_info(out, sizeof out, c);
    EXPECT_STREQ(out, "Press the button or move the stick on Xbox controller 1 for L2.  Skip leaves this one as it is; "
                      "Esc or Cancel stops.");
    // The wait takes precedence over the row's prompt: the row is still 10, yet neither L2 nor
    // Skip is mentioned until the pad is let go.
    c.wait = 1;
    controls_binding_info(out, sizeof out, c);
    EXPECT_STREQ(out, "Let go of Xbox controller 1 for the next one.");

    controls_no_device_text(out, sizeof out, 2);
    EXPECT_STREQ(out, "Player 3 has no controller to bind. Plug one in or pick one above.");
    controls_identify_text(out, sizeof out, "Xbox controller 2", 1);
    EXPECT_STREQ(out, "That was \"Xbox controller 2\" (pick it in the Controller list). Player 2 uses it now.");
    // A player of -1 means nobody uses the pad, so the second sentence is dropped; the 1 above is
    // zero-based and reads "Player 2".
    controls_identify_text(out, sizeof out, "Xbox controller 2", -1);
    EXPECT_STREQ(out, "That was \"Xbox controller 2\" (pick it in the Controller list).");
}

TEST(AimSpeed, StoredSpeedsToSliderAndLabelAndBack)
{
    struct row { int speed, pos; const char* label; };
    // One slider position is worth 2 units of speed above 100, halves rounded up: 101 gives 0.5
    // and so 1, 299 gives 99.5 and so 100. The label is made from the position, so 299 reads
    // "3.0x".
    const row rows[] = {{100, 0, "1.0x"}, {101, 1, "1.0x"}, {120, 10, "1.2x"}, {190, 45, "1.9x"},
                        {299, 100, "3.0x"}, {300, 100, "3.0x"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.speed);
        EXPECT_EQ(aim_slider_pos(r.speed), r.pos);
        char out[16];
        aim_label(r.pos, out, sizeof out);
        EXPECT_STREQ(out, r.label);
    }
    struct back { int pos, speed; };
    // The way back is 100 + 2 * pos, for example 100 + 2 * 45 = 190. Odd speeds have no position
    // of their own.
    for (back b : {back{0, 100}, back{10, 120}, back{45, 190}, back{100, 300}}) EXPECT_EQ(aim_speed_for(b.pos), b.speed);
}

// All zero means no button down, sticks centred and triggers let go; the tests change single
// fields from here.
pad_state rest()
{
    pad_state s;
    memset(&s, 0, sizeof s);
    return s;
}

// A controller binding walked tick by tick: each entry is the pad's state at
// one tick (null: unreadable) and what the step must say.
struct tick { const pad_state* state; pad_step want; const char* token; };

// The record and the clock are taken by reference, so a later walk carries on where the last one
// stopped. The clock moves 20 ms before each step, which leaves now at the time of the last step
// taken.
void walk(capture_record& c, const std::vector<tick>& ticks, uint32_t& now)
{
    int n = 0;
    for (const tick& t : ticks) {
        SCOPED_TRACE(n++);
        now += 20;
        char token[PM_TOKEN_LEN] = "";
        pad_step got = capture_pad_step(c, t.state, now, token, sizeof token);
        EXPECT_EQ(got, t.want);
        // A null token means the text isn't checked, as for steps that bind nothing.
        if (t.token) {
            EXPECT_STREQ(token, t.token);
        }
    }
}

void start_pad(capture_record& c, int row, int all, const pad_state& base, uint32_t now)
{
    capture_begin(c, row, 0, all, now);
    // base is the state that input is measured against and hold the one the let-go wait compares
    // with. Both begin as the pad's state at the start, so whatever is already pressed or off
    // centre doesn't count as new input.
    c.base = base;
    c.hold = base;
    c.active = 1;
}

TEST(CaptureSteps, ButtonHeldAtTheStartBindsOnlyAfterReleaseAndANewPress)
{
    pad_state a = rest();
    a.buttons[0] = 1;
    pad_state none = rest();
    capture_record c;
    uint32_t now = 1000;
    start_pad(c, 4, 0, a, now);
    // The first and last ticks pass the same state with different results: the step has to
    // remember the release in between.
    walk(c, {{&a, pad_step::nothing, nullptr},
             {&a, pad_step::nothing, nullptr},
             {&none, pad_step::nothing, nullptr},
             {&a, pad_step::bound, "b0"}},
         now);
}

TEST(CaptureSteps, StickRestingOffCentreDoesNotBindUntilMovedFar)
{
    pad_state resting = rest();
    resting.axes[0] = 9000;
    pad_state nudged = resting;
    // 20000 is far from zero but only 11000 from the resting 9000, so this fails if travel is
    // measured from the centre instead of from base.
    nudged.axes[0] = 20000;  // travel 11000
    pad_state left = resting;
    left.axes[0] = -15000;  // travel 24000, beyond -12000
    capture_record c;
    uint32_t now = 0;
    start_pad(c, 18, 0, resting, now);
    walk(c, {{&resting, pad_step::nothing, nullptr},
             {&nudged, pad_step::nothing, nullptr},
             {&left, pad_step::bound, "a0-"}},
         now);
}

TEST(CaptureSteps, TriggerBindsA4PlusThenTheWizardWaitsForLetGo)
{
    pad_state idle = rest();
    pad_state pulled = rest();
    pulled.axes[4] = 32767;
    capture_record c;
    uint32_t now = 5000;
    start_pad(c, 10, 1, idle, now);
    strcpy(c.device_name, "Xbox controller 1");
    walk(c, {{&idle, pad_step::nothing, nullptr}, {&pulled, pad_step::bound, "a4+"}}, now);

    // A result of 1 means another row follows. The move to row 11 also raises wait, or the trigger
    // still pulled for L2 would bind to R2 as well.
    ASSERT_EQ(capture_advance(c, now), 1);
    EXPECT_EQ(c.row, 11);
    EXPECT_EQ(c.wait, 1);
    char info[256];
    controls_binding_info(info, sizeof info, c);
    EXPECT_STREQ(info, "Let go of Xbox controller 1 for the next one.");
    // Still pulled: the wait goes on (hold kept the start's axes, so it is new).
    walk(c, {{&pulled, pad_step::nothing, nullptr}, {&pulled, pad_step::nothing, nullptr}}, now);
    EXPECT_EQ(c.wait, 1);
    walk(c, {{&idle, pad_step::wait_over, nullptr}}, now);
    EXPECT_EQ(c.wait, 0);
    // The row's time restarts when the wait ends, so a slow release doesn't use up R2's time. Five
    // steps of 20 ms from 5000 make this 5100.
    EXPECT_EQ(c.t0, now);
    controls_binding_info(info, sizeof info, c);
    EXPECT_STREQ(info, "Press the button or move the stick on Xbox controller 1 for R2.  Skip leaves this one as it is; "
                       "Esc or Cancel stops.");
    pad_state right = rest();
    right.axes[5] = 32767;
    walk(c, {{&right, pad_step::bound, "a5+"}}, now);
}

TEST(CaptureSteps, FifteenSecondsPerRowAndTheWizardEndsAfterTheLastRow)
{
    capture_record c;
    start_pad(c, 0, 1, rest(), 0xFFFFF000u);  // the tick count wraps meanwhile
    // The sum wraps past zero to 10904, so elapsed time must come from an unsigned 32-bit
    // subtraction, which still gives 15000. The limit itself is not yet a timeout; one millisecond
    // more is.
    EXPECT_FALSE(capture_timed_out(c, 0xFFFFF000u + 15000));
    EXPECT_TRUE(capture_timed_out(c, 0xFFFFF000u + 15001));
    ASSERT_EQ(capture_advance(c, 0xFFFFF000u + 14000), 1);  // the next row starts its own 15 s
    EXPECT_FALSE(capture_timed_out(c, 0xFFFFF000u + 29000));
    EXPECT_TRUE(capture_timed_out(c, 0xFFFFF000u + 29001));

    // The record is at row 1 after the advance above, so these 22 calls reach row 23. The next one
    // finds no row left, returns 0 and clears active.
    for (int r = 2; r <= 23; r++) ASSERT_EQ(capture_advance(c, 0), 1);
    EXPECT_EQ(c.row, 23);
    EXPECT_EQ(capture_advance(c, 0), 0);
    EXPECT_EQ(c.active, 0);

    start_pad(c, 5, 0, rest(), 0);  // one row only
    EXPECT_EQ(capture_advance(c, 0), 0);
    EXPECT_EQ(c.row, 5);
}

TEST(CaptureSteps, UnpluggedDeviceEndsTheBinding)
{
    capture_record c;
    uint32_t now = 0;
    start_pad(c, 0, 1, rest(), now);
    pad_state idle = rest();
    // A null state ends the binding at once, even with rows left. The step reports only the
    // result; the message is a separate constant.
    walk(c, {{&idle, pad_step::nothing, nullptr}, {nullptr, pad_step::unplugged, nullptr}}, now);
    EXPECT_STREQ(CONTROLS_UNPLUGGED, "The controller was unplugged.");
}

TEST(CaptureSteps, KeyScanAndKeyMessages)
{
    capture_record c;
    capture_begin(c, 0, 1, 1, 0);
    uint8_t down[256] = {};
    // Held at the start: marked, so it does not bind.
    down['A'] = 1;
    // Marked after capture_begin, because a new binding starts with fresh key records.
    c.held['A'] = 1;
    EXPECT_EQ(capture_key_scan(c, down), 0);
    // Esc and the sided modifiers never bind by the scan; the generic Shift does.
    down['A'] = 0;
    down[27] = down[160] = down[161] = down[162] = down[165] = 1;
    EXPECT_EQ(capture_key_scan(c, down), 0);
    // The scan also clears the mark of a key it finds up, which is what lets A bind further down.
    EXPECT_EQ(c.held['A'], 0);
    down[16] = 1;
    // The scan marks the key it returns as held, so a key kept down binds once. Windows reports a
    // sided Shift under 16 too, so skipping 160 and 161 loses no press.
    EXPECT_EQ(capture_key_scan(c, down), 16);
    EXPECT_EQ(capture_key_scan(c, down), 0);  // still down: held
    down[16] = 0;
    down['A'] = 1;
    EXPECT_EQ(capture_key_scan(c, down), 'A');

    struct msg { int vk, repeat; key_msg want; };
    c.held['A'] = 1;  // the scan bound this press already
    // The order matters, since a message that binds is remembered as a press. The repeated B is
    // ignored without being remembered, so the later B still binds. Esc cancels even as a repeat,
    // and codes outside 1 to 255 are ignored.
    for (msg m : {msg{27, 0, key_msg::cancel}, msg{27, 1, key_msg::cancel}, msg{'B', 1, key_msg::ignore},
                  msg{0, 0, key_msg::ignore}, msg{256, 0, key_msg::ignore}, msg{'A', 0, key_msg::ignore},
                  msg{'B', 0, key_msg::bind}, msg{16, 0, key_msg::bind}}) {
        SCOPED_TRACE(m.vk);
        EXPECT_EQ(capture_key_message(c, m.vk, m.repeat), m.want);
    }
    // A second key-down before the key-up is the same press (Wine sends two
    // for a right-hand Shift); after the key-up it is a new one.
    EXPECT_EQ(capture_key_message(c, 16, 0), key_msg::ignore);
    capture_key_up(c, 16);
    EXPECT_EQ(capture_key_message(c, 16, 0), key_msg::bind);
    // The key-up clears only the press known from messages. The scan's held mark stays until a
    // scan sees the key up, so one press can't bind through both routes.
    capture_key_up(c, 'A');
    EXPECT_EQ(capture_key_message(c, 'A', 0), key_msg::ignore);  // still held for the scan
    // B was bound above and never had a key-up, so it would be ignored here if its press were
    // carried over.
    capture_begin(c, 0, 1, 1, 0);  // a new binding forgets the presses
    EXPECT_EQ(capture_key_message(c, 'B', 0), key_msg::bind);
}

} // namespace
