// The launcher's own crashes: an unhandled exception on any of its threads
// leaves a minidump (MiniDumpWriteDump, dbghelp loaded at start-up, never in
// the handler) and a text report (the code and its name, the faulting
// address as module plus offset, the thread, the version, a short stack
// walk) in %LOCALAPPDATA%\Corvane\crashes, where the last five are kept.
// A crash inside the handler ends the process at once.
#pragma once
#include <string>
#include <vector>

// Installs the handler for every thread. Returns true when the last run
// crashed and no start has said so yet (it is said once: the mark goes).
// Call on the GUI thread, early; `version` must outlive the process.
bool crash_reports_install(const char* version);

// The crash reports kept, oldest first (full paths: .txt and .dmp).
std::vector<std::string> crash_report_files();

// Test launchers only: when set (before start-up), the window takes the
// registered message "CorvaneCrashTest": wParam 0 crashes the window's
// thread, 1 a worker thread, 2 the window's thread with a handler that
// crashes too. The shipped launcher never sets it.
extern bool crash_tests_honoured;
void crash_for_test(int how);
