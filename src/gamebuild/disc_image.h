#pragma once
#include <cstddef>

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
