#pragma once
// The lobby server's log: one line per event on standard output, with a
// level and the lobby's number. Under systemd (JOURNAL_STREAM set) a line
// starts with the journal's priority prefix instead of a time, since the
// journal stamps each line itself.
#include <cstddef>
#include <cstdio>

enum class log_level { info, warning, error };

// Writes one line to f: "2026-12-18 04:10:00Z info lobby 3: text" (lobby is
// the 1-based number; 0 leaves "lobby N: " out). journal: "<6>info lobby 3:
// text". Control characters in text become '?', so no client-given text can
// forge a line of its own.
void lobby_log_write(std::FILE* f, log_level level, int lobby, const char* text, bool journal);

// Whether standard output goes to the journal.
bool lobby_log_to_journal();

// A text from a client (a player name) fit for a log line: at most 31
// bytes, control characters replaced by '?'.
void lobby_log_clean(char (&out)[32], const char* in);
