/*
 * Checks two sets of player maps field by field with non-fatal expectations, so one run reports
 * each difference; a failing binding prints its zero-based player and row.
 */
#pragma once
// Field-by-field comparison of the four players' maps, for round-trip tests.
#include <gtest/gtest.h>

#include "input/padmap.h"

inline void expect_same_configs(const pad_config* back, const pad_config* cfg)
{
    for (int p = 0; p < PM_PLAYERS; ++p) {
        EXPECT_STREQ(back[p].controller, cfg[p].controller);
        EXPECT_STREQ(back[p].controller_name, cfg[p].controller_name);
        EXPECT_EQ(back[p].keyboard, cfg[p].keyboard);
        EXPECT_EQ(back[p].invert_y, cfg[p].invert_y);
        EXPECT_EQ(back[p].aim_speed, cfg[p].aim_speed);
        for (int r = 0; r < PM_ROWS; ++r) {
            // Compared as strings, so bytes left after a terminator don't count.
            EXPECT_STREQ(back[p].pad[r], cfg[p].pad[r]) << p << "/" << r;
            EXPECT_EQ(back[p].keys[r], cfg[p].keys[r]) << p << "/" << r;
        }
    }
}
