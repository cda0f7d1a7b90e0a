#pragma once
#include <cstddef>
#include <cstdint>

// The portable arithmetic of a download, kept apart from the HTTP client so it
// can be tested on its own: progress, and the headers a resume relies on.
// Totals are the Content-Length or the caller's size hint.

// Per mille for the progress callback: 1000 once the bytes exceed the total.
int dl_permille(uint64_t so_far, uint64_t total);

// Position on the shared 0..1000 scale between from and to (to > from).
int dl_position(uint64_t so_far, uint64_t total, int from, int to);

// A 206 answer's "Content-Range: bytes FIRST-LAST/TOTAL": true with *first and
// *total (0 when the total is "*"); false for anything else, including a last
// byte before the first or past the total.
bool dl_content_range(const char* text, uint64_t* first, uint64_t* total);

// What a resume sends as If-Range: a strong ETag as the server gave it (quotes
// and all), else the Last-Modified date; "" when there is neither (a weak ETag
// cannot validate a range). Cut at size - 1 characters, and "" when it does
// not fit whole, since a cut validator would never match.
void dl_validator(const char* etag, const char* last_modified, char* out, size_t size);

// Whether a 206 answer continues the part file the resume asked with: its
// Content-Range starts at have (the part's size), its total is first_total
// (the first answer's, which must be known: not 0), and its validator is the
// stored one, compared with the answer's ETag when the stored one is an ETag,
// else with its Last-Modified. Anything else would splice two versions.
bool dl_resume_fits(const char* content_range, uint64_t have, uint64_t first_total, const char* stored,
                    const char* etag, const char* last_modified);
