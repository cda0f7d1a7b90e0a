#pragma once
// Starting outside programs, the build log they and the launcher write to,
// and two file helpers.
//
//   start_process   the one way the launcher starts a program
//   run             one program to completion, output into the build log
//   build log       open_build_log, close_build_log, wlog, wprog
//   files           read_all, del_tree
#include <cstddef>

#include <windows.h>

#include "core/handles.h"

// How to start a program. Zeroed fields mean "as the launcher has it".
struct process_options {
    const char* cwd = nullptr;   // working folder; null: ours
    const char* env = nullptr;   // environment block (ANSI, double-zero ended); null: ours
    HANDLE output = nullptr;     // inherited as stdout and stderr; null: none
    DWORD flags = CREATE_NO_WINDOW;
    bool hide_window = false;    // start its first window hidden (tools, never the game)
    // false: no handle is inherited and the start-up information is the
    // default one (output is then ignored), as for the updated launcher.
    bool inherit_handles = true;
    // A priority class other than 0: the process is created suspended, given
    // this class, then resumed, so the priority holds from its first
    // instruction (the creation flag alone is not honoured everywhere).
    DWORD priority = 0;
};

// Starts cmdline (copied; the system may write into its copy). The process
// handle, or an empty owner with the system's error code in *error. A process
// that was created but could not be set going is ended, never left suspended.
// A start that fails with ERROR_INTERNAL_ERROR (under Wine a new process now
// and then dies while it is being set up) is tried up to three times; every
// other failure is the answer at once.
kernel_handle start_process(const char* cmdline, const process_options& opt, unsigned long* error = nullptr);

// Resumes a thread created suspended; the system's ResumeThread by default.
// Tests replace it to see a failure handled.
extern DWORD (*process_resume)(HANDLE thread);
// Creates a process; the system's CreateProcessA by default. Tests replace it
// to see a failed start handled.
extern decltype(&CreateProcessA) process_create;

// A new inheritable append-only handle on the build log (created if missing)
// for a child's stdout and stderr; an empty owner when it cannot be had.
kernel_handle open_log_for_child();

// Runs one program to completion with stdout and stderr appended to the build
// log. Returns its exit code, -1 when it could not be started, 1 when its exit
// code could not be read. No time limit; worker threads only.
int run(const char* cmdline, const char* cwd);

// Opens game_dir\build_log.txt for the launcher's own lines, emptied first when
// fresh is set. Writes go through an append-only handle, like the programs',
// so every line lands at the end of the file whoever wrote last. -1 when the
// file cannot be opened (wlog then reports to the window only).
int open_build_log(bool fresh);
void close_build_log();  // the launcher's lines go to the window only from here on

// One log line (printf conventions, cut at 1023 characters) to the build log
// and the window's log box.
void wlog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Build progress (0..1000, or negative: leave the bar and show text as an error)
// with an optional status text.
void wprog(int pos, const char* text);

// The whole file plus a terminating zero, malloc'd; null when it cannot be read.
char* read_all(const char* path, size_t* len);

// Deletes a file or a folder with everything in it, without asking.
// -1 when the path does not exist, else the shell operation's result.
int del_tree(const char* path);
