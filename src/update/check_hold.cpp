/*
 * Works out the remaining wait, ruling out unsigned wrap before each subtraction.
 */
#include "update/check_hold.h"

uint64_t check_hold_left(uint64_t now, uint64_t started, uint64_t hold)
{
    if (started == 0 || started > now) return 0;
    uint64_t elapsed = now - started;
    return elapsed < hold ? hold - elapsed : 0;
}
