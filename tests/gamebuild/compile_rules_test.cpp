/*
 * Pins down the small decisions of the compile step: whether an object is still current, which
 * source counts as vu_progs, how many compilers run and where the progress bar stands.
 */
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
