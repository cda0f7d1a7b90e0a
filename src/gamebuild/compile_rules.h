#pragma once
#include <cstddef>
#include <cstdint>

// The decisions of the compile phase that need no system calls.

// A unit needs no compiling when its object's time is known and not 0, the
// source is older than the object (or unreadable), and so is the newest
// header. Equal times count as out of date.
bool unit_up_to_date(bool obj_known, uint64_t obj_time, bool src_known, uint64_t src_time, uint64_t newest_hdr);

// "vu_progs.c" in any case, looking at the name after the last backslash.
bool is_vu_progs(const char* rel);

// The file name of a path: the part after the last backslash.
const char* base_name(const char* path);

// Compiler processes at once: the logical processors, at least 1 and at most
// 64 (the most one wait on several processes can watch).
int compile_slots(int logical_processors);

// Progress position after `done` of `total` units.
int compile_position(int done, int total);

// The compile phase's time left, said once the phase has run for 10 s:
// "about 3 min left", "less than a minute left". The estimate is of the
// moment the phase ends (elapsed / done * total), smoothed so that units that
// end in bursts do not make it jump, and the minutes said never go up by one
// alone (only a real slowdown of two minutes or more shows).
struct compile_estimate {
    double finish_s = -1;  // smoothed moment of the end, seconds after the start; -1 none yet
    int said_min = -1;     // minutes last said; 0 "less than a minute"; -1 nothing yet
};
constexpr double ESTIMATE_AFTER_S = 10;
// Writes the phrase into out (empty before 10 s, before the first unit or
// once every unit is done); the phrase's length.
int compile_time_left(compile_estimate& e, double elapsed_s, int done, int total, char* out, std::size_t size);
