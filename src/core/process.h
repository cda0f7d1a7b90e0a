#pragma once
#include <cstddef>
#include <cstdio>

#include <windows.h>

#include "core/messages.h"

// The main window, which workers report to. Set once by start-up.
extern HWND wnd;

// The open build log while a build runs (text mode, appending), else null.
// Only the build thread writes through it.
extern FILE* build_log;

// A new inheritable append-only handle on the build log (created if missing)
// for a child's stdout and stderr; INVALID_HANDLE_VALUE when it cannot be had.
HANDLE open_log_for_child();

// Runs one program to completion with stdout and stderr appended to the build
// log. Returns its exit code, -1 when it could not be started, 1 when its exit
// code could not be read. No time limit; worker threads only.
int run(const char* cmdline, const char* cwd);

// One log line (printf conventions, cut at 1023 characters) to the build log
// and the window's log box.
void wlog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Build progress (0..1000, or negative: leave the bar and show text as an error)
// with an optional status text.
void wprog(int pos, const char* text);

// Posts msg to the main window with a heap copy of text (or null) as the second
// parameter; the window frees it. The copy is freed here if the post fails.
void post_text(unsigned msg, WPARAM wp, const char* text);

// The whole file plus a terminating zero, malloc'd; null when it cannot be read.
char* read_all(const char* path, size_t* len);

// Deletes a file or a folder with everything in it, without asking.
// -1 when the path does not exist, else the shell operation's result.
int del_tree(const char* path);
