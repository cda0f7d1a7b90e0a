#pragma once
#include <cstdint>

#include "gamebuild/file_order.h"
#include "core/sha256.h"

// The build record, game_dir\build.ini: [build] hash=<build ID>, iso=<image path>.

// The game a build makes, in game_dir.
inline constexpr const char* GAME_EXE = "corvane.exe";

// 1 when corvane.exe and build.ini both exist (buf, if given, gets the stored
// build ID; empty when missing), else 0 with buf untouched.
int game_built(char* buf, int size);

// The disc image path of the last build (empty when unknown); returns its length.
int iso_of_build(char* buf, int size);

// Appends the files in root[\rel] matching any of the patterns (and, with
// recurse, in every sub-folder whose name does not start with a dot) to a
// growable list that the caller frees. Entries are sub-path\name.
void list_files_into(const char* root, const char* rel, const char* const* patterns, int npatterns,
                     int recurse, rel_path** list, int* count, int* cap);

// Feeds one source tree into a running digest: per file in cmp_rel order, the
// prefix, the path with forward slashes, a zero byte, the contents without CRs.
void hash_tree(sha_ctx* c, const char* root, const char* prefix, int recurse);

// The build ID over the translated and hand-written sources: 64 lower-case digits.
// 0, or -1 when the digest cannot be started.
int compute_build_id(char out[65]);

// Writes the record of a finished build: "hash" first, then "iso". 0, or -1
// when the record file cannot be written.
int write_build_record(const char* id, const char* iso);

// The disc image as the build read it: its size and SHA-256 (64 digits),
// kept in the record as "iso_size" and "iso_sha256" for Check and repair.
// A null sha256 removes both. 0, or -1 when the record cannot be written.
int record_disc_image(uint64_t size, const char* sha256);
// What record_disc_image kept: 1 when both are there, else 0.
int disc_of_build(uint64_t* size, char sha256[65]);

// Newest last-write time (64-bit file time) of the .h and .inc files under root; 0 if none.
uint64_t newest_header(const char* root);
