#pragma once
// Free space, as the launcher checks it before a step that writes much and
// names it when a disk fills up anyway.
//
//   portable   size_text, drive_of, space_sentence, disk_full_sentence
//   Windows    free_space, check_space, tree_size, disk_full_error, nearly_full
#include <cstddef>
#include <cstdint>

// A size as a player reads it: from 1 GB (2^30 bytes) on in GB with one
// decimal, below in whole MB (2^20). round_up for what a step needs, down for
// what is free, so that a refusal never reads "needs about 3.0 GB, and 3.0 GB
// is free".
void size_text(uint64_t bytes, bool round_up, char* out, size_t size);

// The drive path lies on, as the player knows it: "C:" for a drive letter,
// "\\server\share" for a network path, else "" (cut at size).
void drive_of(const char* path, char* out, size_t size);

// "%s needs about %s free on %s, and %s is free." with what ("The game",
// "The update"), both figures and the drive.
void space_sentence(const char* what, uint64_t need, uint64_t free_bytes, const char* drive, char* err, size_t errsz);

// The sentence for a disk that filled up during a step, naming its drive.
void disk_full_sentence(const char* drive, char* err, size_t errsz);

// A drive with less than this left after a step failed most likely stopped it
// by filling up: the archive tool and the disc extractor tell no reason we
// could read, so the space left is the evidence.
inline constexpr uint64_t NEARLY_FULL = 16ull << 20;

#if defined(_WIN32)
// Bytes free for this user on the drive of path (GetDiskFreeSpaceExW): 0, or
// -1 when the system cannot tell (the caller then goes ahead).
int free_space(const char* path, uint64_t* out);

// 0 when the drive of path has need bytes free (or cannot tell); otherwise -1
// with space_sentence (what, need, free, drive) in err.
int check_space(const char* what, const char* path, uint64_t need, char* err, size_t errsz);

// The total size of the files below path (0 when it is missing).
uint64_t tree_size(const char* path);

// Whether a system error code means that the disk is full.
bool disk_full_error(unsigned long code);

// Whether the drive of path has less than NEARLY_FULL bytes free.
bool nearly_full(const char* path);
#endif
