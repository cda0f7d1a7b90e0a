#pragma once
#include <cstddef>

#include "core/path_text.h"

// One entry of a file list: a path relative to the listing's root, with
// backslashes between the parts.
using rel_path = char[PATH_LEN];

// Order of file-list entries (a qsort comparator over rel_path entries): byte by
// byte after mapping A..Z onto a..z, so a backslash sorts before an underscore
// and both before the letters.
int cmp_rel(const void* a, const void* b);

// Removes every carriage-return byte from buf; returns the new length.
size_t strip_cr(char* buf, size_t len);
