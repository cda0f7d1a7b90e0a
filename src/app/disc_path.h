// The disc image path as the player typed or pasted it.
#pragma once
#include <cstddef>

// Copies in to out (cut to size - 1 characters) without the blanks around it
// and without one pair of double quotes around the whole path, as Explorer's
// "Copy as path" puts them. Anything else stays as it is.
void clean_disc_path(const char* in, char* out, size_t size);
