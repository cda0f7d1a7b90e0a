// What a failed file step tells the player: the cause read from the system's
// error (access, a full disk, a file another program holds), never a guess.
//
//   portable   file_fault_of, the sentences, file_step_sentence
//   Windows    write_probe, writable_sentence (folders.cpp)
#pragma once
#include <cstddef>

enum class file_fault { none, access, disk_full, held, other };

// The kind of a Windows error code (0 is none). Access covers a denied
// access, a write-protected medium (a read-only mount) and a missing
// privilege: in each the folder is the cause.
file_fault file_fault_of(unsigned long code);

// "The launcher can't write to its folder (...). Move it to ...": the
// launcher's folder named, whichever of its folders refused.
void folder_sentence(const char* app_folder, char* err, size_t errsz);

// A file or folder another program holds open.
void held_sentence(const char* path, char* err, size_t errsz);

// The sentence for a file step that failed with `code`: the folder sentence
// for access, the disk sentence (drive named) for a full disk, the held-file
// sentence (path named) for a held file, and otherwise `step` with the error
// number ("Could not unpack the update (error 87)."); step has no full stop.
void file_step_sentence(const char* step, unsigned long code, const char* app_folder, const char* path,
                        const char* drive, char* err, size_t errsz);
