#include "core/http_download.h"

#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/download_progress.h"
#include "core/folders.h"
#include "core/handles.h"
#include "core/process.h"

http_prog_fn http_prog;

namespace {

// The complete set of sentences a download can fail with.
constexpr const char* E_NO_SESSION = "Could not start the download (no internet access?).";
constexpr const char* E_UNREACHABLE = "Could not reach %s. Check your internet connection.";
constexpr const char* E_STATUS = "The download server answered %lu for %s.";
constexpr const char* E_WRITE = "Could not write %s.";
constexpr const char* E_INTERRUPTED = "The download was interrupted. Try again.";
constexpr const char* E_SAVE = "Could not save %s.";

constexpr DWORD BLOCK = 64 * 1024;

} // namespace

int http_get(const char* url, const char* dest, int from, int to, uint64_t size_hint,
             char* err, size_t errsz)
{
    // The body goes to dest + ".part" first; a part name cut short by the path
    // limit would be dest itself, and the old file would be gone before the
    // new one had arrived.
    char part[PATH_LEN];
    if (snprintf(part, sizeof part, "%s.part", dest) >= static_cast<int>(sizeof part)) {
        snprintf(err, errsz, E_SAVE, dest);
        return -1;
    }

    internet_handle session(InternetOpenA("CorvaneLauncher/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        snprintf(err, errsz, "%s", E_NO_SESSION);
        return -1;
    }
    internet_handle req(InternetOpenUrlA(session.get(), url, nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE, 0));
    if (!req) {
        snprintf(err, errsz, E_UNREACHABLE, url);
        return -1;
    }

    DWORD status = 0, len = sizeof status;
    if (!HttpQueryInfoA(req.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr))
        status = 0;
    if (status != 200) {
        snprintf(err, errsz, E_STATUS, static_cast<unsigned long>(status), url);
        return -1;
    }

    uint64_t total = size_hint;
    bool have_length = false;
    char clen[32];
    len = sizeof clen;
    if (HttpQueryInfoA(req.get(), HTTP_QUERY_CONTENT_LENGTH, clen, &len, nullptr)) {
        clen[len < sizeof clen ? len : sizeof clen - 1] = 0;
        total = strtoull(clen, nullptr, 10);
        have_length = true;
    }

    FILE* f = fopen(part, "wb");
    if (!f) {
        snprintf(err, errsz, E_WRITE, part);
        return -1;
    }
    setvbuf(f, nullptr, _IONBF, 0);  // whole 64 KiB blocks go straight to the file

    std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK]);
    uint64_t so_far = 0;
    int last_pos = -1;
    for (;;) {
        DWORD got = 0;
        bool ok = block && InternetReadFile(req.get(), block.get(), BLOCK, &got);
        // WinINet can report a connection that closed early as a normal end;
        // a body shorter than its announced length is a broken download.
        if (ok && got == 0 && (!have_length || so_far >= total)) break;
        if (ok && got == 0) ok = false;
        if (!ok || fwrite(block.get(), 1, got, f) != got) {
            fclose(f);
            DeleteFileA(part);
            snprintf(err, errsz, "%s", E_INTERRUPTED);
            return -1;
        }
        so_far += got;
        if (total == 0) continue;
        if (http_prog) {
            http_prog(dl_permille(so_far, total), so_far, total);
        } else if (to > from) {
            int pos = dl_position(so_far, total, from, to);
            if (pos != last_pos) {
                last_pos = pos;
                char text[96];
                snprintf(text, sizeof text, "Downloading... %llu of %llu MB",
                         static_cast<unsigned long long>(so_far / 1048576),
                         static_cast<unsigned long long>(total / 1048576));
                wprog(pos, text);
            }
        }
    }

    if (fclose(f) != 0) {
        // The last bytes never reached the disk: as good as a broken connection.
        DeleteFileA(part);
        snprintf(err, errsz, "%s", E_INTERRUPTED);
        return -1;
    }
    req.reset();
    // Replaced in one step: when the move fails, the old file is still there.
    if (!MoveFileExA(part, dest, MOVEFILE_REPLACE_EXISTING)) {
        snprintf(err, errsz, E_SAVE, dest);
        return -1;
    }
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
