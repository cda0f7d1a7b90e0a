// Index:
//   sentences and limits
//   cancellation       http_cancel, the waits it ends
//   body_reader        the body read and stored on a thread of its own
//   open_url           the request sent and its headers awaited, at most the time-out
//   attempt            one request: resume or start, stream, classify the end
//   http_get           attempts, retries with growing waits, the final move
//   http_text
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
#include "core/process.h"

http_prog_fn http_prog;
http_note_fn http_note;
http_room_fn http_room;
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

// The body is read and stored in blocks of 256 KiB. The system's socket
// buffer already holds what arrives while a block is written, and a write is
// a copy into the file cache, so one thread that reads and writes in turn
// keeps up with a bare read loop; a second buffer and a writer thread measured
// slower, their hand-over costing more than the write.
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

// Reads the body on a thread of its own and stores each block in the part
// file, while the attempt's thread watches: it reports progress, sees a
// cancel, and gives up a connection that stays silent for the time-out. A
// blocked read cannot be ended from outside everywhere (Wine honours neither
// the receive time-out nor a closed handle during a read), so a silent
// connection is abandoned instead, and its reader ends by itself whenever its
// read returns. Writes happen under the lock, so once the attempt has marked
// the reader abandoned it may close the file: nothing writes to it after.
// The reader and the request belong to whichever of the two lets go last.
struct body_reader {
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<char[]> block{new (std::nothrow) char[BLOCK]};
    internet_handle req;
    HANDLE file;
    uint64_t stored = 0;       // bytes written by this attempt
    bool ended = false;        // the reader stopped: end of body, a failed read or write
    bool read_failed = false;
    DWORD write_error = 0;
    bool abandoned = false;    // the attempt gave up: the reader stops at its next turn

    body_reader(internet_handle r, HANDLE f) : req(std::move(r)), file(f) {}
};

void read_and_store(std::shared_ptr<body_reader> r)
{
    for (;;) {
        DWORD got = 0;
        bool ok = InternetReadFile(r->req.get(), r->block.get(), BLOCK, &got) != 0;
        std::lock_guard<std::mutex> lock(r->m);
        if (r->abandoned) return;
        if (ok && got) r->write_error = write_all(r->file, r->block.get(), got);
        if (!ok || got == 0 || r->write_error) {
            r->read_failed = !ok;
            r->ended = true;
            r->cv.notify_all();
            return;
        }
        r->stored += got;
    }
}

// ---- open_url ----

// InternetOpenUrlA on a thread of its own, waited for at most the time-out:
// under Wine a server that never answers would hold the call for good. An
// open given up on closes its request itself whenever the call returns.
struct pending_open {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    HINTERNET req = nullptr;
    DWORD error = 0;
};

constexpr DWORD OPEN_FLAGS = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;

// The request, or null with the reason in *error (ERROR_INTERNET_TIMEOUT when
// no answer came in time, ERROR_CANCELLED after http_cancel).
HINTERNET open_url(HINTERNET session, const char* url, const char* headers, DWORD* error)
{
    auto p = std::make_shared<pending_open>();
    std::string u = url, h = headers ? headers : "";
    try {
        std::thread([p, session, u, h] {
            HINTERNET r = InternetOpenUrlA(session, u.c_str(), h.empty() ? nullptr : h.c_str(),
                                           h.empty() ? 0 : static_cast<DWORD>(-1), OPEN_FLAGS, 0);
            DWORD e = r ? 0 : GetLastError();
            std::lock_guard<std::mutex> lock(p->m);
            if (p->abandoned) {
                if (r) InternetCloseHandle(r);
                return;
            }
            p->req = r;
            p->error = e;
            p->done = true;
            p->cv.notify_all();
        }).detach();
    } catch (...) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(p->m);
    uint64_t start = GetTickCount64();
    while (!p->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return p->done; })) {
        bool late = GetTickCount64() - start >= static_cast<uint64_t>(http_timeout_ms);
        if (cancelled.load() || late) {
            p->abandoned = true;
            *error = late ? ERROR_INTERNET_TIMEOUT : ERROR_CANCELLED;
            return nullptr;
        }
    }
    *error = p->error;
    return p->req;
}

// ---- attempt ----

enum class outcome {
    done,        // the whole body is in the part file
    passing,     // worth another try after a wait (the sentence is in err)
    lasting,     // fails at once (the sentence is in err)
    start_over,  // the part file did not fit the answer: dropped, ask again at once
};

struct transfer {
    const char* url;
    const char* dest;
    char part[PATH_LEN];
    char validator_file[PATH_LEN];  // "" when its name does not fit: no resume
    int from, to;
    uint64_t size_hint;
    char* err;
    size_t errsz;
    int last_pos = -1;              // the bar's position last reported
    bool resumed = false;           // the finished part began with an earlier attempt's bytes
    const char* retry_text = T_LOST;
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

uint64_t file_size(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// The validator kept beside the part file, for this url only: its first line
// is the url, its second what If-Range sends. "" when there is none.
void read_validator(const transfer& t, char* out, size_t size)
{
    out[0] = 0;
    if (!t.validator_file[0]) return;
    size_t len = 0;
    char* text = read_all(t.validator_file, &len);
    if (!text) return;
    char* line_end = strchr(text, '\n');
    if (line_end) {
        *line_end = 0;
        char* v = line_end + 1;
        v[strcspn(v, "\r\n")] = 0;
        if (strcmp(text, t.url) == 0 && strlen(v) < size) snprintf(out, size, "%s", v);
    }
    free(text);
}

void write_validator(const transfer& t, const char* validator)
{
    if (!t.validator_file[0]) return;
    if (!validator[0]) {
        DeleteFileA(t.validator_file);
        return;
    }
    FILE* f = fopen(t.validator_file, "wb");
    if (!f) return;
    bool ok = fprintf(f, "%s\n%s\n", t.url, validator) > 0;
    if (fclose(f) != 0 || !ok) DeleteFileA(t.validator_file);
}

void drop_part(const transfer& t)
{
    DeleteFileA(t.part);
    if (t.validator_file[0]) DeleteFileA(t.validator_file);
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
    if (http_prog) {
        http_prog(dl_permille(so_far, total), so_far, total);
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

outcome attempt(transfer& t, HINTERNET session)
{
    char validator[200] = "";
    read_validator(t, validator, sizeof validator);
    uint64_t have = validator[0] ? file_size(t.part) : 0;

    char headers[300] = "";
    if (have > 0)
        snprintf(headers, sizeof headers, "Range: bytes=%llu-\r\nIf-Range: %s\r\n",
                 static_cast<unsigned long long>(have), validator);
    DWORD e = 0;
    internet_handle req(open_url(session, t.url, have ? headers : nullptr, &e));
    if (!req) {
        if (e == ERROR_CANCELLED) {
            fail(t, E_CANCELLED);
            return outcome::lasting;
        }
        snprintf(t.err, t.errsz, E_UNREACHABLE, t.url);
        t.retry_text = T_LOST;
        return passing_error(e) ? outcome::passing : outcome::lasting;
    }

    // Where WinINet honours it, its own time-out ends a silent read first.
    DWORD timeout = static_cast<DWORD>(http_timeout_ms);
    InternetSetOptionA(req.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);

    DWORD status = 0, len = sizeof status;
    if (!HttpQueryInfoA(req.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr))
        status = 0;
    if (status == 416 && have) {  // the part is not a beginning of this file
        drop_part(t);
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
    char text[200];
    if (header(req.get(), HTTP_QUERY_CONTENT_LENGTH, text, 32)) {
        total = strtoull(text, nullptr, 10);
        have_length = true;
    }
    if (status == 206) {
        uint64_t first = 0, whole = 0;
        if (!header(req.get(), HTTP_QUERY_CONTENT_RANGE, text, sizeof text) || !dl_content_range(text, &first, &whole) ||
            first != have) {
            drop_part(t);
            return outcome::start_over;
        }
        if (have_length) total = whole ? whole : have + total;
        else if (whole) total = whole, have_length = true;
    } else {
        // A whole answer: a server that ignores Range, a file that changed,
        // or a first attempt. Whatever the part held is replaced.
        have = 0;
        char etag[200], modified[200];
        header(req.get(), HTTP_QUERY_ETAG, etag, sizeof etag);
        header(req.get(), HTTP_QUERY_LAST_MODIFIED, modified, sizeof modified);
        dl_validator(etag, modified, validator, sizeof validator);
    }

    if (http_room && http_room(total, have, t.err, t.errsz) != 0) return outcome::lasting;

    kernel_handle file(CreateFileA(t.part, GENERIC_WRITE, FILE_SHARE_READ, nullptr, have ? OPEN_EXISTING : CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(have);
    if (!file || (have && !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN))) {
        snprintf(t.err, t.errsz, E_WRITE, t.part);
        return outcome::lasting;
    }
    if (!have) write_validator(t, validator);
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
            if (have + reader->stored != so_far) {
                so_far = have + reader->stored;
                heard = GetTickCount64();
                lock.unlock();
                report_progress(t, so_far, total);
                lock.lock();
            }
            if (ended) {
                read_failed = reader->read_failed;
                write_error = reader->write_error;
                // WinINet can report a connection that closed early as a normal
                // end; a body shorter than its announced length is a broken download.
                cut_short = !read_failed && !write_error && have_length && so_far < total;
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
        reader->abandoned = true;
    }
    bool closed = CloseHandle(file.release()) != 0;

    if (write_error || !closed) {
        // Nothing half-written stays behind a failed write: the part could
        // not be trusted for a resume anyway.
        drop_part(t);
        if (disk_full_error(write_error ? write_error : GetLastError())) {
            char drive[PATH_LEN];
            drive_of(t.dest, drive, sizeof drive);
            disk_full_sentence(drive, t.err, t.errsz);
        } else {
            snprintf(t.err, t.errsz, E_WRITE, t.part);
        }
        return outcome::lasting;
    }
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
    if (http_prog) {
        if (http_note) http_note(text);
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
             char* err, size_t errsz, bool* resumed)
{
    if (resumed) *resumed = false;
    transfer t{url, dest, {}, {}, from, to, size_hint, err, errsz};
    // The body goes to dest + ".part" first; a part name cut short by the path
    // limit would be dest itself, and the old file would be gone before the
    // new one had arrived.
    if (snprintf(t.part, sizeof t.part, "%s.part", dest) >= static_cast<int>(sizeof t.part)) {
        snprintf(err, errsz, E_SAVE, dest);
        return -1;
    }
    if (snprintf(t.validator_file, sizeof t.validator_file, "%s.validator", t.part) >= static_cast<int>(sizeof t.validator_file))
        t.validator_file[0] = 0;

    internet_handle session(InternetOpenA("CorvaneLauncher/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        snprintf(err, errsz, "%s", E_NO_SESSION);
        return -1;
    }
    DWORD timeout = static_cast<DWORD>(http_timeout_ms);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(session.get(), option, &timeout, sizeof timeout);

    int retries = 0, restarts = 0;
    for (;;) {
        if (cancelled.load()) {
            snprintf(err, errsz, "%s", E_CANCELLED);
            return -1;
        }
        outcome o = attempt(t, session.get());
        if (o == outcome::done) break;
        if (o == outcome::start_over && ++restarts <= 2) continue;
        if (o == outcome::passing && retries < HTTP_RETRIES) {
            note_retry(t, ++retries);
            if (!wait_unless_cancelled(http_retry_wait_ms[retries - 1])) {
                snprintf(err, errsz, "%s", E_CANCELLED);
                return -1;
            }
            continue;
        }
        // What no later call can resume goes: a part without a validator.
        char validator[200];
        read_validator(t, validator, sizeof validator);
        if (!validator[0]) drop_part(t);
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

int http_text(const char* url, char* out, size_t size)
{
    char tmp[PATH_LEN], err[256];
    pj(tmp, sizeof tmp, tc_dir, "sidecar.tmp");
    if (http_get(url, tmp, 0, 0, 0, err, sizeof err) != 0) return -1;
    FILE* f = fopen(tmp, "rb");
    if (!f) return -1;
    size_t n = size > 0 ? fread(out, 1, size - 1, f) : 0;
    if (size > 0) out[n] = 0;
    fclose(f);
    DeleteFileA(tmp);
    return 0;
}
