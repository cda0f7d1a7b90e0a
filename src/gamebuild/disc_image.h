#pragma once
#include <cstddef>
#include <cstdint>

// The disc check: is the file an ISO 9660 image whose root folder holds the
// supported disc's main program?

// The supported disc's main program, in the image's root folder and, once
// extracted, in game_dir\extracted.
inline constexpr const char* MAIN_PROGRAM = "KVRN_407.19";

// 0 when the image holds "KVRN_407.19" in its root folder; -1 with the sentence
// for the user in err otherwise.
int disc_check_image(const char* path, char* err, size_t errsz);

// Scans n bytes of root-folder records for an identifier starting with name
// (the version suffix ";1" and the like may follow). Records that would run
// past the buffer are skipped; a zero length byte moves on to the next sector.
bool iso_records_have(const unsigned char* records, size_t n, const char* name);

// The longest path, in UTF-16 units, of a file of the image below the
// folder it is extracted to (names as the extractor writes them: without the
// ";1" version and a bare trailing dot). 0 when the image cannot be read.
// Folders nest at most eight deep, as ISO 9660 allows; a deeper or
// malformed tree counts as far as it could be read.
size_t iso_deepest_path(const char* path);

// One folder's records in memory, prefix the folder's own path length (0 for
// the root): returns the longest file path among them and calls sub for each
// sub-folder with its extent, length and path length.
size_t iso_deepest_in(const unsigned char* records, size_t n, size_t prefix,
                      void (*sub)(void* ctx, uint32_t extent, uint32_t length, size_t units), void* ctx);
