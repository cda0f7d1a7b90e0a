#pragma once
#include <cstddef>

// Bytes as lower-case hexadecimal text and back. Digests travel as text (build
// record, checksum lists, the game's environment) and once as raw bytes (the
// lobby greeting).

// Writes 2 * count lower-case digits and a terminating zero into out.
void hex(const void* bytes, size_t count, char* out);

// Reads count bytes from the first 2 * count characters of text (either case).
// 0 on success; -1 at the first pair that does not start with a hex digit, with
// the bytes before it already written. Callers check the text's length first.
int unhex(const char* text, void* out, size_t count);
