#pragma once
#include <cstddef>

// A checksum list as SHA-256 summing tools write it: per line a digest, white
// space and a file name that may carry a leading "*" (binary mode); lines end
// in CR, LF or both. Finds the digest listed for name (compared without
// regard to case): 1 with the 64 characters and a NUL in out, or 0 when no
// line names it with a digest of exactly 64 characters. A later line for the
// same name wins.
int checksum_for(const char* text, size_t len, const char* name, char out[65]);

// How many lines of the list name, with a digest of exactly 64 characters, a
// file for which counts(name) is true.
int checksum_count(const char* text, size_t len, bool (*counts)(const char* name));
