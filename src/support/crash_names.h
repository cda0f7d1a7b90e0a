// Exception codes (NTSTATUS errors) by name, for the crash reports and the
// sentence when the game ends with one. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

// "access violation" for 0xC0000005 and so on; "exception" for a code the
// table does not know.
const char* exception_name(uint32_t code);

// Whether a process that ended with `code` crashed: an NTSTATUS error (its
// two top bits set), except the console interrupt 0xC000013A, which is a
// normal stop from outside.
bool is_crash_code(uint32_t code);

// "The game crashed (access violation, code 0xc0000005). Save a support
// bundle to report it."
void game_crash_sentence(uint32_t code, char* out, size_t size);

// The sentence the first page shows once after the launcher crashed.
inline constexpr const char* LAUNCHER_CRASHED =
    "The launcher closed unexpectedly last time. Save a support bundle to report it.";
