#include <gtest/gtest.h>

#include "gamebuild/compile_rules.h"

TEST(CompileRules, UpToDateOnlyWhenObjectIsStrictlyNewer)
{
    struct row { bool obj_known; uint64_t obj; bool src_known; uint64_t src; uint64_t hdr; bool fresh; };
    const row rows[] = {
        {true, 100, true, 50, 50, true},
        {true, 100, true, 100, 0, false},   // same time as the source: compile again
        {true, 100, true, 150, 0, false},
        {true, 100, true, 50, 100, false},  // a header as new as the object
        {true, 100, true, 50, 120, false},
        {true, 100, false, 0, 0, true},     // unreadable source does not force a compile
        {false, 0, true, 1, 0, false},      // no object
        {true, 0, true, 0, 0, false},       // object time 0
    };
    for (const row& r : rows)
        EXPECT_EQ(unit_up_to_date(r.obj_known, r.obj, r.src_known, r.src, r.hdr), r.fresh)
            << r.obj << " " << r.src << " " << r.hdr;
}

TEST(CompileRules, VuProgsInAnyCase)
{
    EXPECT_TRUE(is_vu_progs("vu_progs.c"));
    EXPECT_TRUE(is_vu_progs("VU_Progs.C"));
    EXPECT_TRUE(is_vu_progs("sub\\vu_progs.c"));
    // Only the last part of the path counts, and it has to match as a whole.
    EXPECT_FALSE(is_vu_progs("vu_progs.c\\other.c"));
    EXPECT_FALSE(is_vu_progs("my_vu_progs.c"));
}

TEST(CompileRules, SlotsAndPositions)
{
    EXPECT_EQ(compile_slots(0), 1);
    EXPECT_EQ(compile_slots(1), 1);
    EXPECT_EQ(compile_slots(8), 8);
    // Slots are held between 1 and 64.
    EXPECT_EQ(compile_slots(100), 64);
    EXPECT_EQ(compile_position(0, 8), 450);
    // Compiling covers 450 to 950: 3 of 8 files gives 450 + 3 * 500 / 8 = 637, rounded down. A
    // total of 0 must not divide and stays at 450.
    EXPECT_EQ(compile_position(3, 8), 637);
    EXPECT_EQ(compile_position(8, 8), 950);
    EXPECT_EQ(compile_position(0, 0), 450);
}

// The time left: nothing in the first 10 s, then from the pace so far; units
// that end in bursts move it smoothly, and one minute more is never said alone.
TEST(CompileRules, TimeLeftAfterTenSecondsSmoothedAndNeverUpByOneMinute)
{
    char out[48];
    compile_estimate e;
    EXPECT_EQ(compile_time_left(e, 5, 10, 100, out, sizeof out), 0);  // too early
    EXPECT_STREQ(out, "");
    // 20 of 100 after 40 s: 160 s left.
    compile_estimate a;
    compile_time_left(a, 40, 20, 100, out, sizeof out);
    EXPECT_STREQ(out, "about 3 min left");
    // A burst of 20 units at 41 s would say about 1 min raw (61.5 s); smoothed it says 2.
    compile_time_left(a, 41, 40, 100, out, sizeof out);
    EXPECT_STREQ(out, "about 2 min left");
    // After "2 min", an estimate of 3 min is not said; one of 6 is.
    compile_estimate up{-1, 2};
    compile_time_left(up, 20, 10, 100, out, sizeof out);  // 180 s left
    EXPECT_STREQ(out, "about 2 min left");
    compile_estimate slower{-1, 2};
    compile_time_left(slower, 20, 5, 100, out, sizeof out);  // 380 s left
    EXPECT_STREQ(out, "about 6 min left");
    // Near the end.
    compile_estimate b;
    compile_time_left(b, 60, 90, 100, out, sizeof out);
    EXPECT_STREQ(out, "less than a minute left");
    struct row { double elapsed; int done, total; };
    for (row r : {row{20, 0, 10}, row{20, 10, 10}, row{20, 3, 0}}) {
        compile_estimate c;
        EXPECT_EQ(compile_time_left(c, r.elapsed, r.done, r.total, out, sizeof out), 0) << r.done << "/" << r.total;
    }
}
