// Paths as Windows measures them. The launcher keeps paths as UTF-8 (its
// code page), but Windows and the compiler count UTF-16 units: a Chinese or
// Cyrillic folder must meet the same limit as an ASCII folder of as many
// characters, and a path that does not fit is never cut: the step that
// wanted it fails with a sentence instead.
#pragma once
#include <cstddef>

// The longest path the narrow calls and the compiler take: MAX_PATH less its
// terminating zero, in UTF-16 units.
constexpr int PATH_UNITS = 259;

// A folder must leave room for an 8.3 name inside it (CreateDirectory's rule).
constexpr int FOLDER_UNITS = PATH_UNITS - 12;

// Bytes of a UTF-8 buffer that holds any path of PATH_UNITS units: up to
// three bytes per unit (a four-byte sequence is two units), and the zero.
constexpr int PATH_LEN = 3 * PATH_UNITS + 1;

// Bytes for a command line of several such paths; command_format fails
// rather than start a program with a cut command line.
constexpr int COMMAND_LEN = 8192;

// UTF-16 units of a UTF-8 text: one per character, two for a character
// beyond the Basic Multilingual Plane. A byte that starts no valid sequence
// counts as one unit, as Windows' conversion puts one replacement there.
size_t utf16_units(const char* utf8);

// 1 when path has at most `limit` UTF-16 units.
bool path_fits(const char* path, int limit = PATH_UNITS);

// Formats a path into buf. 0 when the whole result is in buf and within
// PATH_UNITS; otherwise -1 and buf is "" (never a cut path, which would
// name another file).
int path_format(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Formats a command line into buf: 0, or -1 with buf "" when it would be cut.
int command_format(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The sentence for an install folder too deep for what a step must write
// there ("the build", "the update"): the longest path's length and the
// limit, in UTF-16 units.
void too_deep_sentence(const char* what, size_t units, int limit, char* err, size_t errsz);
