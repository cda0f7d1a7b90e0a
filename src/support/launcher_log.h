// The launcher's own log, %LOCALAPPDATA%\Corvane\launcher.log: one
// time-stamped line per event that matters for support (start-up, builds,
// the game, lobbies, updates, every failure sentence the window shows). Two
// files of at most 1 MiB: a full launcher.log becomes launcher.1.log. Every
// line is redacted as a support bundle is (support_system); no caller passes
// a password. Any thread.
#pragma once

// Finds the folder (created when missing); before it, lines are dropped.
void launcher_log_start();

// One line, printf-style; cut at 1023 characters.
void launcher_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's path and its older half's; "" before launcher_log_start.
const char* launcher_log_path();
const char* launcher_log_old_path();

// %LOCALAPPDATA%\Corvane (or "" when there is none).
const char* local_corvane_folder();
