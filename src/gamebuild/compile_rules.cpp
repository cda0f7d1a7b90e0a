/*
 * Works out from plain values whether a unit is stale, how many compilers run and what progress is
 * shown. Nothing is stored here. The time estimate lives in a compile_estimate that the caller
 * keeps for one phase and passes in again after each finished unit.
 */
#include "gamebuild/compile_rules.h"

#include <cstdio>
#include <cstring>

#include "gamebuild/file_order.h"

bool unit_up_to_date(bool obj_known, uint64_t obj_time, bool src_known, uint64_t src_time, uint64_t newest_hdr)
{
    if (!obj_known || obj_time == 0) return false;
    if (src_known && src_time >= obj_time) return false;
    return newest_hdr < obj_time;
}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

bool is_vu_progs(const char* rel)
{
    return cmp_rel(base_name(rel), "vu_progs.c") == 0;
}

int compile_slots(int logical_processors)
{
    if (logical_processors < 1) return 1;
    return logical_processors > 64 ? 64 : logical_processors;
}

int compile_position(int done, int total)
{
    // Multiplies before dividing, as done / total alone would be 0 until the end: 1 of 3 gives
    // 616, 3 of 3 gives 950.
    return total > 0 ? 450 + done * 500 / total : 450;
}

int compile_time_left(compile_estimate& e, double elapsed_s, int done, int total, char* out, std::size_t size)
{
    if (size) out[0] = 0;
    if (done <= 0 || total <= 0 || done >= total || elapsed_s <= 0) return 0;
    double finish = elapsed_s * total / done;
    // Each finished unit moves the smoothed end a quarter of the way.
    e.finish_s = e.finish_s < 0 ? finish : e.finish_s + 0.25 * (finish - e.finish_s);
    // Checked after the smoothing, so units finished in the first seconds already shape the first
    // phrase.
    if (elapsed_s < ESTIMATE_AFTER_S) return 0;
    double left = e.finish_s - elapsed_s;
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2.
    int minutes = left < 60 ? 0 : static_cast<int>((left + 30) / 60);
    if (e.said_min >= 0 && minutes == e.said_min + 1) minutes = e.said_min;
    e.said_min = minutes;
    int n = minutes == 0 ? snprintf(out, size, "less than a minute left") : snprintf(out, size, "about %d min left", minutes);
    return n < 0 ? 0 : n;
}
