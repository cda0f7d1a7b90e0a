// Index:
//   sentences and limits
//   cancellation       http_cancel, the waits it ends
//   body_reader        the body read as it arrives and stored on a thread of its own
//   open_url           the request sent and its headers awaited, at most the time-out
//   kept               what a part file keeps beside it for a resume
//   attempt            one request: resume or start, stream, classify the end
//   http_get           attempts, retries with growing waits, the final move
//   http_discard, http_text
#include "core/http_download.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/disk_space.h"
#include "core/download_progress.h"
#include "core/folders.h"
#include "core/handles.h"
#include "core/path_text.h"
#include "core/process.h"

int http_retry_wait_ms[HTTP_RETRIES] = {1000, 3000, 9000};
int http_timeout_ms = 30000;

namespace {

// The sentences a download can fail with, besides the full disk's (disk_space).
constexpr const char* E_NO_SESSION = "Could not start the download (no internet access?).";
constexpr const char* E_UNREACHABLE = "Could not reach %s. Check your internet connection.";
constexpr const char* E_STATUS = "The download server answered %lu for %s.";
constexpr const char* E_WRITE = "Could not write %s.";
constexpr const char* E_INTERRUPTED = "The download was interrupted. Try again.";
constexpr const char* E_SAVE = "Could not save %s.";
constexpr const char* E_CANCELLED = "The download was cancelled.";

// What the status line says while a retry waits.
constexpr const char* T_LOST = "Connection lost. Trying again (%d of %d)...";
constexpr const char* T_BUSY = "The download server is busy. Trying again (%d of %d)...";

// The body is stored in blocks of 256 KiB. The system's socket buffer
// already holds what arrives while a block is written, and a write is a copy
// into the file cache, so one thread that reads and writes in turn keeps up
// with a bare read loop; a second buffer and a writer thread measured slower,
// their hand-over costing more than the write. A block is filled by reads of
// what has arrived (never a read that waits for a whole block), so a slow
// link shows every byte to the silence watch.
constexpr DWORD BLOCK = 256 * 1024;

// How often the attempt looks at the reader: progress, cancel, a silent connection.
constexpr int LOOK_MS = 100;

// ---- cancellation ----

std::atomic<bool> cancelled;

HANDLE cancel_event()
{
    static HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return e;
}

// Waits ms unless the download is cancelled first: true when the whole wait passed.
bool wait_unless_cancelled(int ms)
{
    if (cancelled.load()) return false;
    HANDLE e = cancel_event();
    if (!e) {  // no event to wait on: short slices, each ending on a cancel
        for (int left = ms; left > 0 && !cancelled.load(); left -= 50) Sleep(static_cast<DWORD>(left < 50 ? left : 50));
        return !cancelled.load();
    }
    return WaitForSingleObject(e, static_cast<DWORD>(ms)) == WAIT_TIMEOUT;
}

// Writes n bytes at the file's position: 0, or the system's error code.
DWORD write_all(HANDLE file, const char* data, DWORD n)
{
    for (DWORD done = 0; done < n;) {
        DWORD wrote = 0;
        if (!WriteFile(file, data + done, n - done, &wrote, nullptr) || wrote == 0) {
            DWORD e = GetLastError();
            return e ? e : ERROR_WRITE_FAULT;
        }
        done += wrote;
    }
    return 0;
}

// ---- body_reader ----

// Reads the body on a thread of its own and stores it in the part file, while
// the attempt's thread watches: it reports progress, sees a cancel, and gives
// up a connection that sends no byte for the time-out. A blocked read cannot
// be ended from outside everywhere (Wine honours neither the receive time-out
// nor a closed handle during a read), so a silent connection is abandoned
// instead, and its reader ends by itself whenever its read returns.
//
// Ownership: the attempt owns the file; the reader writes to it only under
// the lock and never once abandoned, so the attempt may close it right after
// marking the reader abandoned. What the reader had read but not yet written
// (the block's first `fill` bytes) the attempt stores before it lets go: a
// byte that arrived is kept. The request, and through it the session, belong
// to whichever of the two lets go last.
struct body_reader {
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<char[]> block{new (std::nothrow) char[BLOCK]};
    internet_request req;
    HANDLE file;
    DWORD fill = 0;            // bytes at the block's start not yet written
    uint64_t arrived = 0;      // bytes read by this attempt, written or in the block
    bool ended = false;        // the reader stopped: end of body, a failed read or write
    bool read_failed = false;
    DWORD write_error = 0;
    bool abandoned = false;    // the attempt gave up: the reader stops at its next turn

    body_reader(internet_request r, HANDLE f) : req(std::move(r)), file(f) {}

    // Under the lock: the block's bytes into the file.
    void flush()
    {
        if (fill && !write_error) write_error = write_all(file, block.get(), fill);
        fill = 0;
    }
};

void read_and_store(std::shared_ptr<body_reader> r)
{
    HINTERNET req = r->req.request.get();
    // r->fill as of the last turn: only the attempt changes it besides this
    // thread, and only when it abandons the reader, which then stops.
    DWORD fill = 0;
    for (;;) {
        DWORD room = BLOCK - fill, avail = 0, got = 0;
        // Waits for the first byte, not for a whole block.
        bool ok = InternetQueryDataAvailable(req, &avail, 0, 0) != 0;
        if (ok && avail) ok = InternetReadFile(req, r->block.get() + fill, avail < room ? avail : room, &got) != 0;
        std::lock_guard<std::mutex> lock(r->m);
        if (r->abandoned) return;
        r->fill += got;
        r->arrived += got;
        bool end = !ok || got == 0;
        if (r->fill == BLOCK || end) r->flush();
        fill = r->fill;
        if (end || r->write_error) {
            r->read_failed = !ok;
            r->ended = true;
            r->cv.notify_all();
            return;
        }
    }
}

// ---- open_url ----

// InternetOpenUrlA on a thread of its own, waited for at most the time-out:
// under Wine a server that never answers would hold the call for good. An
// open given up on closes its request itself whenever the call returns, and
// holds the session until then.
struct pending_open {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    internet_request req;
    DWORD error = 0;
};

constexpr DWORD OPEN_FLAGS = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;

// The request (holding session), or none with the reason in *error
// (ERROR_INTERNET_TIMEOUT when no answer came in time, ERROR_CANCELLED after
// http_cancel).
internet_request open_url(const internet_session& session, const char* url, const char* headers, DWORD* error)
{
    auto p = std::make_shared<pending_open>();
    p->req.session = session;
    std::string u = url, h = headers ? headers : "";
    try {
        std::thread([p, u, h] {
            internet_handle r(InternetOpenUrlA(p->req.session->get(), u.c_str(), h.empty() ? nullptr : h.c_str(),
                                               h.empty() ? 0 : static_cast<DWORD>(-1), OPEN_FLAGS, 0));
            DWORD e = r ? 0 : GetLastError();
            std::lock_guard<std::mutex> lock(p->m);
            if (p->abandoned) return;  // r closes here, before p lets the session go
            p->req.request = std::move(r);
            p->error = e;
            p->done = true;
            p->cv.notify_all();
        }).detach();
    } catch (...) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return {};
    }
    std::unique_lock<std::mutex> lock(p->m);
    uint64_t start = GetTickCount64();
    while (!p->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return p->done; })) {
        bool late = GetTickCount64() - start >= static_cast<uint64_t>(http_timeout_ms);
        if (cancelled.load() || late) {
            p->abandoned = true;
            *error = late ? ERROR_INTERNET_TIMEOUT : ERROR_CANCELLED;
            return {};
        }
    }
    *error = p->error;
    if (!p->req.request) return {};
    return std::move(p->req);
}

// ---- kept ----

struct transfer {
    const char* url;
    const char* dest;
    char part[PATH_LEN];
    char validator_file[PATH_LEN];  // "" when its name does not fit: no resume
    int from, to;
    uint64_t size_hint;
    char* err;
    size_t errsz;
    const http_sink* sink;
    int last_pos = -1;              // the bar's position last reported
    bool resumed = false;           // the finished part began with an earlier attempt's bytes
    const char* retry_text = T_LOST;
    uint64_t reached = 0;           // the part file's size after the attempt that ended last
};

uint64_t file_size(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// What the part file keeps beside it, for this url only: the validator that
// If-Range sends and that a 206 must carry, and the first answer's total that
// a 206 must name. A part is resumable only with both.
struct kept {
    char validator[200] = "";
    uint64_t total = 0;
    bool resumable() const { return validator[0] && total; }
};

// The file's lines: the url, the validator, the total. Nothing for a file of
// another url or an older form.
kept read_kept(const transfer& t)
{
    kept k;
    if (!t.validator_file[0]) return k;
    size_t len = 0;
    char* text = read_all(t.validator_file, &len);
    if (!text) return k;
    char* lines[3] = {text, nullptr, nullptr};
    for (int i = 1; i < 3 && lines[i - 1]; i++) {
        char* end = strchr(lines[i - 1], '\n');
        if (end) *end = 0;
        lines[i] = end ? end + 1 : nullptr;
    }
    if (lines[2] && strcmp(lines[0], t.url) == 0) {
        lines[1][strcspn(lines[1], "\r")] = 0;
        char* end = nullptr;
        unsigned long long total = strtoull(lines[2], &end, 10);
        if (strlen(lines[1]) < sizeof k.validator && end != lines[2] && (*end == 0 || *end == '\r' || *end == '\n')) {
            snprintf(k.validator, sizeof k.validator, "%s", lines[1]);
            k.total = total;
        }
    }
    free(text);
    return k;
}

void write_kept(const transfer& t, const kept& k)
{
    if (!t.validator_file[0]) return;
    if (!k.resumable()) {
        DeleteFileA(t.validator_file);
        return;
    }
    FILE* f = fopen(t.validator_file, "wb");
    if (!f) return;
    bool ok = fprintf(f, "%s\n%s\n%llu\n", t.url, k.validator, static_cast<unsigned long long>(k.total)) > 0;
    if (fclose(f) != 0 || !ok) DeleteFileA(t.validator_file);
}

void drop_part(const transfer& t)
{
    DeleteFileA(t.part);
    if (t.validator_file[0]) DeleteFileA(t.validator_file);
}

// ---- attempt ----

enum class outcome {
    done,        // the whole body is in the part file
    passing,     // worth another try after a wait (the sentence is in err)
    lasting,     // fails at once (the sentence is in err)
    start_over,  // the part file did not fit the answer: dropped, ask again at once
};

// WinINet's errors that a later attempt may not meet: the connection was
// refused, reset, aborted or timed out, or the answer was garbled on the way.
bool passing_error(DWORD e)
{
    switch (e) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case ERROR_INTERNET_FORCE_RETRY:
        return true;
    default:
        return false;
    }
}

bool header(HINTERNET req, DWORD which, char* out, DWORD size)
{
    DWORD len = size;
    if (!HttpQueryInfoA(req, which, out, &len, nullptr)) {
        out[0] = 0;
        return false;
    }
    out[len < size ? len : size - 1] = 0;
    return true;
}

void report_progress(transfer& t, uint64_t so_far, uint64_t total)
{
    if (total == 0) return;
    if (t.sink && t.sink->progress) {
        t.sink->progress(t.sink->context, dl_permille(so_far, total), so_far, total);
    } else if (t.to > t.from) {
        int pos = dl_position(so_far, total, t.from, t.to);
        if (pos != t.last_pos) {
            t.last_pos = pos;
            char text[96];
            // A size hint smaller than the body: the bar and the text stop at the hint.
            snprintf(text, sizeof text, "Downloading... %llu of %llu MB",
                     static_cast<unsigned long long>((so_far < total ? so_far : total) / 1048576),
                     static_cast<unsigned long long>(total / 1048576));
            wprog(pos, text);
        }
    }
}

void fail(const transfer& t, const char* sentence) { snprintf(t.err, t.errsz, "%s", sentence); }

outcome attempt(transfer& t, const internet_session& session)
{
    kept k = read_kept(t);
    uint64_t have = k.resumable() ? file_size(t.part) : 0;
    t.reached = have;

    char headers[300] = "";
    if (have > 0)
        snprintf(headers, sizeof headers, "Range: bytes=%llu-\r\nIf-Range: %s\r\n",
                 static_cast<unsigned long long>(have), k.validator);
    DWORD e = 0;
    internet_request req = open_url(session, t.url, have ? headers : nullptr, &e);
    if (!req.request) {
        if (e == ERROR_CANCELLED) {
            fail(t, E_CANCELLED);
            return outcome::lasting;
        }
        snprintf(t.err, t.errsz, E_UNREACHABLE, t.url);
        t.retry_text = T_LOST;
        return passing_error(e) ? outcome::passing : outcome::lasting;
    }
    HINTERNET r = req.request.get();

    // Where WinINet honours it, its own time-out ends a silent read first.
    DWORD timeout = static_cast<DWORD>(http_timeout_ms);
    InternetSetOptionA(r, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);

    DWORD status = 0, len = sizeof status;
    if (!HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr)) status = 0;
    if (status == 416 && have) {  // the part is not a beginning of this file
        drop_part(t);
        t.reached = 0;
        return outcome::start_over;
    }
    if (status != 200 && !(status == 206 && have)) {
        snprintf(t.err, t.errsz, E_STATUS, static_cast<unsigned long>(status), t.url);
        t.retry_text = T_BUSY;
        // No status at all: the answer broke off before its first line.
        return status == 0 || (status >= 500 && status <= 599) ? outcome::passing : outcome::lasting;
    }

    uint64_t total = t.size_hint;
    bool have_length = false;
    char text[200], etag[200], modified[200];
    if (header(r, HTTP_QUERY_CONTENT_LENGTH, text, 32)) {
        total = strtoull(text, nullptr, 10);
        have_length = true;
    }
    header(r, HTTP_QUERY_ETAG, etag, sizeof etag);
    header(r, HTTP_QUERY_LAST_MODIFIED, modified, sizeof modified);
    if (status == 206) {
        // A server may honour Range and ignore If-Range: a 206 of a file that
        // changed, or from another byte, would splice two versions.
        header(r, HTTP_QUERY_CONTENT_RANGE, text, sizeof text);
        if (!dl_resume_fits(text, have, k.total, k.validator, etag, modified)) {
            drop_part(t);
            t.reached = 0;
            return outcome::start_over;
        }
        total = k.total;
        have_length = true;
    } else {
        // A whole answer: a server that ignores Range, a file that changed,
        // or a first attempt. Whatever the part held is replaced.
        have = 0;
        t.reached = 0;
        dl_validator(etag, modified, k.validator, sizeof k.validator);
        k.total = have_length ? total : 0;  // without a length a part cannot be checked: not resumed
    }

    if (t.sink && t.sink->room && t.sink->room(t.sink->context, total, have, t.err, t.errsz) != 0)
        return outcome::lasting;

    kernel_handle file(CreateFileA(t.part, GENERIC_WRITE, FILE_SHARE_READ, nullptr, have ? OPEN_EXISTING : CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(have);
    if (!file || (have && !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN))) {
        snprintf(t.err, t.errsz, E_WRITE, t.part);
        return outcome::lasting;
    }
    if (!have) write_kept(t, k);
    t.resumed = status == 206;

    auto reader = std::make_shared<body_reader>(std::move(req), file.get());
    if (!reader->block) {
        fail(t, E_INTERRUPTED);
        return outcome::lasting;
    }
    try {
        std::thread(read_and_store, reader).detach();
    } catch (...) {
        fail(t, E_INTERRUPTED);
        return outcome::lasting;
    }
    report_progress(t, have, total);
    uint64_t so_far = have;
    bool read_failed = false, cut_short = false, stopped = false, silent = false;
    DWORD write_error = 0;
    {
        std::unique_lock<std::mutex> lock(reader->m);
        uint64_t heard = GetTickCount64();
        for (;;) {
            bool ended = reader->cv.wait_for(lock, std::chrono::milliseconds(LOOK_MS), [&] { return reader->ended; });
            if (have + reader->arrived != so_far) {
                so_far = have + reader->arrived;
                heard = GetTickCount64();
                lock.unlock();
                report_progress(t, so_far, total);
                lock.lock();
            }
            if (ended) {
                read_failed = reader->read_failed;
                // WinINet can report a connection that closed early as a normal
                // end; a body shorter than its announced length is a broken download.
                cut_short = !read_failed && !reader->write_error && have_length && so_far < total;
                break;
            }
            if (cancelled.load()) {
                stopped = true;
                break;
            }
            if (GetTickCount64() - heard >= static_cast<uint64_t>(http_timeout_ms)) {
                silent = true;
                break;
            }
        }
        // Given up with a read still under way: what it had read is stored.
        // The read itself writes into the block past `fill`, so the two never
        // touch the same bytes.
        reader->flush();
        write_error = reader->write_error;
        so_far = have + reader->arrived;
        reader->abandoned = true;
    }
    bool closed = CloseHandle(file.release()) != 0;

    if (write_error || !closed) {
        // Nothing half-written stays behind a failed write: the part could
        // not be trusted for a resume anyway.
        drop_part(t);
        t.reached = 0;
        if (disk_full_error(write_error ? write_error : GetLastError())) {
            char drive[PATH_LEN];
            drive_of(t.dest, drive, sizeof drive);
            disk_full_sentence(drive, t.err, t.errsz);
        } else {
            snprintf(t.err, t.errsz, E_WRITE, t.part);
        }
        return outcome::lasting;
    }
    t.reached = so_far;
    if (stopped) {
        fail(t, E_CANCELLED);
        return outcome::lasting;
    }
    if (read_failed || cut_short || silent) {
        fail(t, E_INTERRUPTED);
        t.retry_text = T_LOST;
        return outcome::passing;
    }
    return outcome::done;
}

// The sentence of a retry on the status line, with the bar left where it is.
void note_retry(transfer& t, int retry)
{
    char text[96];
    snprintf(text, sizeof text, t.retry_text, retry, HTTP_RETRIES);
    if (t.sink && t.sink->progress) {
        if (t.sink->note) t.sink->note(t.sink->context, text);
    } else if (t.to > t.from) {
        wprog(t.last_pos >= 0 ? t.last_pos : t.from, text);
        t.last_pos = -1;  // the next block shows "Downloading..." again
    }
}

} // namespace

void http_cancel()
{
    cancelled.store(true);
    if (HANDLE e = cancel_event()) SetEvent(e);
}

int http_get(const char* url, const char* dest, int from, int to, uint64_t size_hint,
             char* err, size_t errsz, bool* resumed, const http_sink* sink)
{
    if (resumed) *resumed = false;
    transfer t{url, dest, {}, {}, from, to, size_hint, err, errsz, sink};
    // The body goes to dest + ".part" first; a part name cut short by the path
    // limit would be dest itself, and the old file would be gone before the
    // new one had arrived.
    // Counted as Windows counts a path: a part name past the limit could not
    // be opened, and is refused here with the destination's sentence.
    if (path_format(t.part, sizeof t.part, "%s.part", dest) != 0) {
        snprintf(err, errsz, E_SAVE, dest);
        return -1;
    }
    if (path_format(t.validator_file, sizeof t.validator_file, "%s.validator", t.part) != 0) t.validator_file[0] = 0;

    // Every request made in it holds it: a given-up one that its reader closes
    // later never outlives its session (see internet_request).
    internet_session session =
        std::make_shared<const internet_handle>(InternetOpenA("CorvaneLauncher/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!*session) {
        snprintf(err, errsz, "%s", E_NO_SESSION);
        return -1;
    }
    DWORD timeout = static_cast<DWORD>(http_timeout_ms);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(session->get(), option, &timeout, sizeof timeout);

    // The retries count from the last attempt that moved the part file past
    // the furthest it has been in this call: a slow link that breaks now and
    // then but gets further each time is not given up on, one that sends the
    // same bytes again and again is.
    int retries = 0, restarts = 0;
    uint64_t furthest = 0;
    for (bool first = true;; first = false) {
        if (cancelled.load()) {
            snprintf(err, errsz, "%s", E_CANCELLED);
            return -1;
        }
        outcome o = attempt(t, session);
        if (o == outcome::done) break;
        if (o == outcome::start_over) {
            furthest = 0;  // a fresh start: measured from nothing again
        } else if (first || t.reached > furthest) {
            if (!first) retries = 0;
            furthest = t.reached > furthest ? t.reached : furthest;
        }
        // Once: a second misfit after a fresh start means a server that
        // cannot resume this file.
        if (o == outcome::start_over && ++restarts <= 1) continue;
        if (o == outcome::passing && retries < HTTP_RETRIES) {
            note_retry(t, ++retries);
            if (!wait_unless_cancelled(http_retry_wait_ms[retries - 1])) {
                snprintf(err, errsz, "%s", E_CANCELLED);
                return -1;
            }
            continue;
        }
        // What no later call can resume goes.
        if (!read_kept(t).resumable()) drop_part(t);
        if (o == outcome::start_over) snprintf(err, errsz, "%s", E_INTERRUPTED);
        return -1;
    }

    session.reset();
    // Replaced in one step: when the move fails, the old file is still there.
    if (!MoveFileExA(t.part, dest, MOVEFILE_REPLACE_EXISTING)) {
        snprintf(err, errsz, E_SAVE, dest);
        return -1;
    }
    if (t.validator_file[0]) DeleteFileA(t.validator_file);
    if (resumed) *resumed = t.resumed;
    return 0;
}

void http_discard(const char* dest)
{
    char part[PATH_LEN];
    if (path_format(part, sizeof part, "%s.part", dest) != 0) return;
    DeleteFileA(part);
    char validator[PATH_LEN];
    if (path_format(validator, sizeof validator, "%s.part.validator", dest) == 0) DeleteFileA(validator);
}

int http_text(const char* url, char* out, size_t size)
{
    char tmp[PATH_LEN], err[256];
    pj(tmp, sizeof tmp, tc_dir, "sidecar.tmp");
    if (http_get(url, tmp, 0, 0, 0, err, sizeof err) != 0) {
        http_discard(tmp);  // a short text is fetched whole or not at all
        return -1;
    }
    FILE* f = fopen(tmp, "rb");
    if (!f) return -1;
    size_t n = size > 0 ? fread(out, 1, size - 1, f) : 0;
    if (size > 0) out[n] = 0;
    fclose(f);
    DeleteFileA(tmp);
    return 0;
}
