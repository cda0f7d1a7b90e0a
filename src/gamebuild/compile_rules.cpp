/*
 * Compares file times and maps counts by plain arithmetic, keeping no state; the file name test
 * relies on cmp_rel to ignore case.
 */
#include "gamebuild/compile_rules.h"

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
    // Runs from 450 up to 950: 5 of 20 units give 450 + 125 = 575.
    return total > 0 ? 450 + done * 500 / total : 450;
}
