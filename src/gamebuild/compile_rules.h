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
