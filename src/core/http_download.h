#pragma once
#include <cstddef>
#include <cstdint>

// Progress callback for a download in per mille, bytes so far and total. Set by
// the self-update around its archive download; while set, progress goes here
// instead of the Setup page's bar.
using http_prog_fn = void (*)(int permille, uint64_t so_far, uint64_t total);
extern http_prog_fn http_prog;

// Saves the body of a 200 answer at dest (through dest + ".part"). Moves the
// progress bar from `from` to `to` (equal values: no bar progress). size_hint is
// the expected size when the server sends no length (0 = unknown).
// 0 on success; -1 with one sentence in err.
int http_get(const char* url, const char* dest, int from, int to, uint64_t size_hint,
             char* err, size_t errsz);

// A short text: at most size - 1 bytes of the body and a zero. 0, or -1 on any
// failure. Uses tc_dir, which must exist.
int http_text(const char* url, char* out, size_t size);
