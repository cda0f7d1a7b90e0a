/*
 * Puts exception codes into words and tells a crash from an ordinary exit code. One constant table
 * serves both the crash handler's report and the sentence about the game, and looking a name up
 * needs no lock or heap, which suits a process that is already failing.
 */
#include "support/crash_names.h"

#include <cstdio>

namespace {

struct named { uint32_t code; const char* name; };
constexpr named NAMES[] = {
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC0000008, "invalid handle"},
    {0xC000001D, "illegal instruction"},
    {0xC0000017, "out of memory"},
    {0xC0000025, "noncontinuable exception"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000135, "DLL not found"},
    {0xC0000139, "entry point not found"},
    {0xC0000142, "DLL initialization failed"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
    {0xC0000420, "assertion failure"},
    {0x80000003, "breakpoint"},
    {0xE06D7363, "C++ exception"},
};

} // namespace

const char* exception_name(uint32_t code)
{
    for (const named& n : NAMES)
        if (n.code == code) return n.name;
    // Never null, so callers can pass the result straight to %s.
    return "exception";
}

// 0xC0000005 and 0xE06D7363 have both top bits set and count; 0x80000003 has only the highest, so
// a breakpoint does not, though the table names it.
bool is_crash_code(uint32_t code) { return (code & 0xC0000000u) == 0xC0000000u && code != 0xC000013Au; }

void game_crash_sentence(uint32_t code, char* out, size_t size)
{
    snprintf(out, size, "The game crashed (%s, code 0x%08lx). Save a support bundle to report it.", exception_name(code),
             static_cast<unsigned long>(code));
}
