#include <gtest/gtest.h>

#include "core/download_progress.h"

TEST(DownloadProgress, PerMille)
{
    struct row { uint64_t so_far, total; int expect; };
    const row rows[] = {
        {0, 1000, 0}, {1, 1000, 1}, {999, 1000, 999}, {1000, 1000, 1000},
        {1001, 1000, 1000},                  // past the total: pinned at the end
        {1, 3, 333}, {2, 3, 666},            // truncated, not rounded
        {268435455, 268435456, 999},         // 256 MiB less one byte
        {5, 0xFFFFFFFFFFFFull, 0},
    };
    for (const row& r : rows) EXPECT_EQ(dl_permille(r.so_far, r.total), r.expect) << r.so_far << "/" << r.total;
}

TEST(DownloadProgress, PositionBetweenBounds)
{
    struct row { uint64_t so_far, total; int from, to, expect; };
    const row rows[] = {
        {0, 100, 100, 350, 100},
        {50, 100, 100, 350, 225},
        {99, 100, 100, 350, 347},           // 100 + trunc(0.99 * 250)
        {100, 100, 100, 350, 350},
        {150, 100, 100, 350, 350},          // hint smaller than the body: stays at the end
        {1, 3, 0, 1000, 333},
    };
    for (const row& r : rows)
        EXPECT_EQ(dl_position(r.so_far, r.total, r.from, r.to), r.expect) << r.so_far << "/" << r.total;
}
