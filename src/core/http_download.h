#pragma once
// HTTPS downloads on WinINet that survive real networks:
//   - A download that stops early keeps its part file, and the next attempt
//     asks only for the rest (Range, with If-Range against the ETag or
//     Last-Modified kept beside the part file). A 206 answer is taken only
//     when it starts at the part's end, names the first answer's total and
//     carries the kept validator; otherwise the part is dropped and the
//     download starts over once. Two versions of a file are never spliced.
//   - Silence is counted in bytes, not blocks: whatever arrives is read and
//     kept, so a slow link that keeps sending finishes, and one that sends
//     nothing for the time-out is given up with what it had sent still stored.
//   - Passing failures are tried again after growing waits, three times
//     counted from the last attempt that moved the download forward.
//   - A disk that fills up ends the download with its own sentence and no
//     half-written file.
// The body is read and written by one thread of its own, in 256 KiB blocks;
// the caller's thread only watches it (a blocked read cannot be ended from
// outside under Wine, so a silent one is given up instead).
#include <cstddef>
#include <cstdint>

// What a download tells its caller while it runs. It travels with the call,
// so two downloads at once never see each other's. Every member may be null;
// context is handed back to each function.
struct http_sink {
    void* context = nullptr;
    // Progress in per mille, bytes so far and total. When set, progress goes
    // here instead of the Setup page's bar.
    void (*progress)(void* context, int permille, uint64_t so_far, uint64_t total) = nullptr;
    // A retry's sentence ("Connection lost. Trying again (2 of 3)...") while
    // progress is set; without progress it goes to the Setup page's status
    // line when the download moves the bar.
    void (*note)(void* context, const char* text) = nullptr;
    // Asked once the answer's size is known, before any byte is written:
    // total is the whole file, have what an earlier attempt kept. -1 with a
    // sentence in err refuses the download (the part file stays).
    int (*room)(void* context, uint64_t total, uint64_t have, char* err, size_t errsz) = nullptr;
};

// Tries after the first attempt, and the wait before each (ms). Tests shorten
// the waits.
inline constexpr int HTTP_RETRIES = 3;
extern int http_retry_wait_ms[HTTP_RETRIES];
// How long a connection may stay silent (connect, send, receive: no byte at
// all) before the attempt counts as failed (ms). Tests shorten it.
extern int http_timeout_ms;

// Saves the body of a 200 answer at dest (through dest + ".part"). Moves the
// progress bar from `from` to `to` (equal values: no bar progress) unless the
// sink takes the progress. size_hint is the expected size when the server
// sends no length (0 = unknown).
// 0 on success; -1 with one sentence in err. When resumed is given, it tells
// whether part of the file came from an earlier attempt (a checksum that then
// fails is worth one whole download more).
// A download that stopped early keeps dest + ".part" and, when the server gave
// a validator and a length, dest + ".part.validator", so that a later call
// resumes it.
int http_get(const char* url, const char* dest, int from, int to, uint64_t size_hint,
             char* err, size_t errsz, bool* resumed = nullptr, const http_sink* sink = nullptr);

// Removes what downloads to dest kept for a later resume (dest + ".part" and
// its validator): for files that are never worth resuming.
void http_discard(const char* dest);

// A short text: at most size - 1 bytes of the body and a zero. 0, or -1 on any
// failure. Uses tc_dir, which must exist; leaves no file there.
int http_text(const char* url, char* out, size_t size);

// Ends every retry wait at once, now and for the rest of the process, and
// stops transfers at their next look: the window is closing.
void http_cancel();
