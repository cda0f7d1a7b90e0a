// The controller on the couch, as moves: who takes over, presses once each,
// the repeat of up and down.
#include <gtest/gtest.h>

#include <cstring>

#include "input/pad_nav.h"

namespace {

pad_device dev(const char* id)
{
    pad_device d{};
    strcpy(d.id, id);
    return d;
}

pad_state pressed(std::initializer_list<int> buttons, int lx = 0, int ly = 0)
{
    pad_state s{};
    for (int b : buttons) s.buttons[b] = 1;
    s.axes[0] = static_cast<int16_t>(lx);
    s.axes[1] = static_cast<int16_t>(ly);
    return s;
}

TEST(PadNav, EachPressMovesOnceAndTheStickCountsPastHalfWay)
{
    pad_nav n;
    pad_device d[1] = {dev("xinput:0")};
    struct step { pad_state s; uint32_t at; pad_move want; };
    const step steps[] = {
        {pressed({}), 0, pad_move::none},
        {pressed({PAD_NAV_DOWN}), 33, pad_move::down},
        {pressed({PAD_NAV_DOWN}), 66, pad_move::none},           // held: not again yet
        {pressed({PAD_NAV_DOWN}), 440, pad_move::down},          // repeats after 400 ms
        {pressed({PAD_NAV_DOWN}), 500, pad_move::none},
        {pressed({PAD_NAV_DOWN}), 600, pad_move::down},          // every 150 ms
        {pressed({}), 633, pad_move::none},
        {pressed({PAD_NAV_A}), 666, pad_move::press},
        {pressed({PAD_NAV_A}), 700, pad_move::none},
        {pressed({}), 733, pad_move::none},
        {pressed({PAD_NAV_B}), 766, pad_move::back},
        {pressed({PAD_NAV_RB}), 800, pad_move::next_page},
        {pressed({PAD_NAV_LB}), 833, pad_move::previous_page},
        {pressed({}, 8000), 866, pad_move::none},                // under half way
        {pressed({}, 20000), 900, pad_move::right},
        {pressed({}, 20000), 1400, pad_move::none},              // left and right do not repeat
        {pressed({}, 0, -20000), 1433, pad_move::up},
        {pressed({PAD_NAV_LEFT}), 1466, pad_move::left},
    };
    for (const step& s : steps) EXPECT_EQ(pad_nav_step(n, d, &s.s, 1, s.at), s.want) << s.at;
}

TEST(PadNav, TheFirstControllerThatMovesTakesOver)
{
    pad_nav n;
    pad_device d[2] = {dev("xinput:0"), dev("di:pad")};
    pad_state s[2] = {pressed({PAD_NAV_A}), pressed({})};
    EXPECT_EQ(pad_nav_step(n, d, s, 2, 0), pad_move::none);  // A held when first seen: no news
    s[1] = pressed({PAD_NAV_DOWN});
    EXPECT_EQ(pad_nav_step(n, d, s, 2, 33), pad_move::down);
    EXPECT_STREQ(n.owner, "di:pad");
    s[0] = pressed({});
    pad_nav_step(n, d, s, 2, 66);
    s[0] = pressed({PAD_NAV_A});
    EXPECT_EQ(pad_nav_step(n, d, s, 2, 100), pad_move::none) << "not the owner";
    // The owner unplugged: the next one that moves takes over.
    s[0] = pressed({});
    EXPECT_EQ(pad_nav_step(n, d, s, 1, 133), pad_move::none);
    s[0] = pressed({PAD_NAV_RB});
    EXPECT_EQ(pad_nav_step(n, d, s, 1, 166), pad_move::next_page);
    EXPECT_STREQ(n.owner, "xinput:0");
    // After a reset what is still held moves nothing.
    pad_nav_reset(n);
    EXPECT_EQ(pad_nav_step(n, d, s, 1, 200), pad_move::none);
}

} // namespace
