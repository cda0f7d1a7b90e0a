#pragma once
#include <cstdint>

// Progress arithmetic of a download, kept apart from the HTTP client so it can
// be tested on its own. Totals are the Content-Length or the caller's size hint.

// Per mille for the progress callback: 1000 once the bytes exceed the total.
int dl_permille(uint64_t so_far, uint64_t total);

// Position on the shared 0..1000 scale between from and to (to > from).
int dl_position(uint64_t so_far, uint64_t total, int from, int to);
