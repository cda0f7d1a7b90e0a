#pragma once
// HTTPS downloads on WinINet that survive real networks: a download that stops
// early keeps its part file and the next attempt asks only for the rest
// (Range, validated with If-Range against the ETag or Last-Modified kept
// beside the part file); passing failures are tried again after growing
// waits; a disk that fills up ends the download with its own sentence and no
// half-written file. The body is written by a second thread while the next
// block is read.
#include <cstddef>
#include <cstdint>

// Progress callback for a download in per mille, bytes so far and total. Set by
// the self-update around its archive download; while set, progress goes here
// instead of the Setup page's bar.
using http_prog_fn = void (*)(int permille, uint64_t so_far, uint64_t total);
extern http_prog_fn http_prog;

// Where a retry's sentence goes ("Connection lost. Trying again (2 of 3)...")
// while http_prog is set; without either, it goes to the Setup page's status
// line when the download moves the bar.
using http_note_fn = void (*)(const char* text);
extern http_note_fn http_note;

// Asked once the answer's size is known, before any byte is written: total
// is the whole file, have what an earlier attempt kept. -1 with a sentence in
// err refuses the download (the part file stays). Set by the self-update
// around its archive download, whose size it learns only here.
using http_room_fn = int (*)(uint64_t total, uint64_t have, char* err, size_t errsz);
extern http_room_fn http_room;

// Tries after the first attempt, and the wait before each (ms). Tests shorten
// the waits.
inline constexpr int HTTP_RETRIES = 3;
extern int http_retry_wait_ms[HTTP_RETRIES];
// How long a connection may stay silent (connect, send, receive) before the
// attempt counts as failed (ms). Tests shorten it.
extern int http_timeout_ms;

// Saves the body of a 200 answer at dest (through dest + ".part"). Moves the
// progress bar from `from` to `to` (equal values: no bar progress). size_hint is
// the expected size when the server sends no length (0 = unknown).
// 0 on success; -1 with one sentence in err. When resumed is given, it tells
// whether part of the file came from an earlier attempt (a checksum that then
// fails is worth one whole download more).
// A download that stopped early keeps dest + ".part" and, when the server gave
// a validator, dest + ".part.validator", so that a later call resumes it.
int http_get(const char* url, const char* dest, int from, int to, uint64_t size_hint,
             char* err, size_t errsz, bool* resumed = nullptr);

// A short text: at most size - 1 bytes of the body and a zero. 0, or -1 on any
// failure. Uses tc_dir, which must exist.
int http_text(const char* url, char* out, size_t size);

// Ends every retry wait at once, now and for the rest of the process, and
// stops transfers at their next block: the window is closing.
void http_cancel();
