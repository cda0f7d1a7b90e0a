#pragma once
#include <cstddef>

#include "core/path_text.h"
#include "gamebuild/file_order.h"

// One C source to compile.
struct compile_unit {
    char source[PATH_LEN];
    char object[PATH_LEN];
    bool optimise_more;  // -O2 instead of -O1
};

// The unit table: emptied at the start of each compile phase, its memory kept.
extern compile_unit* units;
extern int nunits, capunits;

// Appends one unit per "*.c" file of folder (sorted as file lists are),
// creating every folder along each object path under game_dir\build\<group>.
// -1 when a source or object path would not fit (nothing is cut).
int add_units(const char* folder, const char* group, int recurse);

// Compiler processes at once; 0 = ask the system. Tests set it.
extern int compile_slots_override;

// Compiles every out-of-date unit of the five groups, then links the game.
// Each returns 0 on success or -1 with the sentence in err. PATH is prefixed
// with the compiler folder while they run and restored on every way out.
int compile_phase(char* err, size_t errsz);
int link_phase(char* err, size_t errsz);  // writes objs.rsp, then links game_dir\corvane.exe
