#pragma once
#include <cstddef>

// Published checksums as text.

// Copies the first whitespace-separated word of text into out (at most
// max_len characters, always terminated; out holds max_len + 1).
void first_word(const char* text, char* out, size_t max_len);

// Two hexadecimal digests compared without regard to case.
bool digest_equal(const char* a, const char* b);
