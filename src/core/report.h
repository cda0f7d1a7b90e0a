#pragma once
// How worker threads tell the window what happened. The workers (the build,
// the game waiter, downloads, the online and update workers) call these and
// never see a window; the window side installs the one implementation that
// turns each report into its message. Every function may be called from any
// thread; a text is copied before the call returns.
struct worker_reports {
    void (*log_line)(const char* line);            // one build log line, no line break
    void (*progress)(int pos, const char* text);   // 0..1000, or -1: text is an error; text may be null
    void (*build_finished)(int ok);                // 1 success, 0 failure; the build's last report
    void (*search_finished)(int found);            // LAN servers found
    void (*joined)(int ok);                        // 1 connected to a lobby, 0 failed
    void (*game_ended)(unsigned long code);        // the game's exit code
    void (*update_event)(int code, int value, const char* text);  // code as the update worker defines it
    void (*check_finished)(int ok, const char* sentence);  // Check and repair's end and its one sentence
};

// Where reports go. Until the window installs its own, reports are dropped.
extern const worker_reports* reports;

// Points reports at r (null: drop them again). Called on the GUI thread before
// any worker starts.
void set_reports(const worker_reports* r);
