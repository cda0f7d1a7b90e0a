// The self-update's work off the window: the release check, the apply worker
// (download, checksum, unpack, check), the swap with its rollback and the
// clean-up at start.
#include "update/update_worker.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/disk_space.h"
#include "core/folders.h"
#include "core/handles.h"
#include "core/http_download.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"
#include "core/threads.h"
#include "gamebuild/checksum_text.h"
#include "update/checksum_list.h"
#include "update/release_binding.h"
#include "update/release_listing.h"
#include "update/release_signature.h"
#include "update/version_order.h"

char up_repo[128];
std::atomic<uint64_t> up_started;
char up_tag[64];
char up_zip_url[600];
char up_sums_url[600];
char up_sig_url[600];
char up_zip_name[160];
char up_root[PATH_LEN];

namespace {

constexpr const char* E_NO_CHECKSUM = "The update has no checksum, so it was not installed.";
constexpr const char* E_NO_SIGNATURE = "The update has no signature, so it was not installed.";
constexpr const char* E_BAD_SIGNATURE = "The update's signature is not valid, so it was not installed.";
constexpr const char* E_MISMATCH =
    "The update didn't match its published checksum, so it was not installed. Try again later.";
constexpr const char* E_NOT_ITS_RELEASE = "The update doesn't match its release, so it was not installed.";
constexpr const char* E_UNPACK = "Could not unpack the update.";
constexpr const char* E_MISSING = "The update is missing files, so it was not installed.";
constexpr const char* E_LAUNCHER = "Could not replace the launcher (error %lu).";
constexpr const char* E_NEW_LAUNCHER = "Could not put the new launcher in place (error %lu).";
constexpr const char* E_SOURCE = "Could not replace the source folder (error %lu). Is a file in it open?";
constexpr const char* E_NEW_SOURCE = "Could not put the new source folder in place (error %lu).";

constexpr const char* WORK_FOLDER = "update";
constexpr const char* SUMS_FILE = "SHA256SUMS.txt";
constexpr const char* SIG_FILE = "SHA256SUMS.txt.sig";
constexpr size_t SIG_MAX = 1024;  // a DER P-256 signature has at most 72 bytes
constexpr size_t VERSION_MAX = 64;  // the longest version read from a launcher's resource
constexpr const char* LISTING_FILE = "cv_releases.json";
constexpr uint64_t ARCHIVE_SIZE_HINT = 31457280;  // for a server that sends no length
constexpr int ARCHIVE_PROGRESS_TO = 900, UNPACKING = 950;
constexpr int OLD_TRIES = 20;
constexpr DWORD OLD_WAIT_MS = 250;

int last_permille = -1;  // the apply worker's; update_prog reports changes only

// The start-up clean-up's thread: the path it works on, and an event set when
// it ends. Both live as long as the process; the thread may still be running
// when the launcher ends.
char cleanup_exe[PATH_LEN];
HANDLE cleanup_done;

void event(int code, int value = 0) { reports->update_event(code, value, nullptr); }

void fail(const char* sentence) { reports->update_event(UP_FAILED, 0, sentence); }

void work_path(char* out, size_t size, const char* name)
{
    char work[PATH_LEN];
    pj(work, sizeof work, app_dir, WORK_FOLDER);
    pj(out, size, work, name);
}

// The release's files hold source\runtime and Corvane.exe.
bool holds_release(const char* root)
{
    char p[PATH_LEN];
    pj(p, sizeof p, root, "source\\runtime");
    if (!is_dir(p)) return false;
    pj(p, sizeof p, root, "Corvane.exe");
    return exists(p) && !is_dir(p);
}

bool has_runtime(const char* root)
{
    char p[PATH_LEN];
    pj(p, sizeof p, root, "source\\runtime");
    return is_dir(p);
}

// The unpacked folder, or the first folder in it (not beginning with ".")
// that holds the source tree, for an archive that wraps everything in one.
void find_root(const char* unpacked, char* root, size_t size)
{
    snprintf(root, size, "%s", unpacked);
    if (has_runtime(unpacked)) return;
    char pattern[PATH_LEN];
    pj(pattern, sizeof pattern, unpacked, "*");
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA(pattern, &fd));
    if (!h) return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.cFileName[0] == '.') continue;
        char sub[PATH_LEN];
        pj(sub, sizeof sub, unpacked, fd.cFileName);
        if (has_runtime(sub)) {
            snprintf(root, size, "%s", sub);
            return;
        }
    } while (FindNextFileA(h.get(), &fd));
}

// Every top-level entry of root into app_dir except names beginning with "."
// and the update's own work folder: a folder replaces the folder tree of its
// name, a file the file. Failures are left as they are.
void move_extras(const char* root)
{
    char pattern[PATH_LEN];
    pj(pattern, sizeof pattern, root, "*");
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA(pattern, &fd));
    if (!h) return;
    do {
        if (fd.cFileName[0] == '.' || _stricmp(fd.cFileName, WORK_FOLDER) == 0) continue;
        char from[PATH_LEN], to[PATH_LEN];
        pj(from, sizeof from, root, fd.cFileName);
        pj(to, sizeof to, app_dir, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            del_tree(to);
            MoveFileA(from, to);
        } else {
            MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
        }
    } while (FindNextFileA(h.get(), &fd));
}

// The work folder made empty, but for what an interrupted download of this
// archive kept for a resume (its part file and validator).
void clear_work_folder(const char* work, const char* archive)
{
    char part[PATH_LEN], validator[PATH_LEN], pattern[PATH_LEN];
    snprintf(part, sizeof part, "%s.part", archive);
    snprintf(validator, sizeof validator, "%s.part.validator", archive);
    CreateDirectoryA(work, nullptr);
    pj(pattern, sizeof pattern, work, "*");
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA(pattern, &fd));
    if (!h) return;
    do {
        if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
        char path[PATH_LEN];
        pj(path, sizeof path, work, fd.cFileName);
        if (_stricmp(path, part) == 0 || _stricmp(path, validator) == 0) continue;
        del_tree(path);
    } while (FindNextFileA(h.get(), &fd));
}

} // namespace

int update_capable()
{
    char p[PATH_LEN];
    pj(p, sizeof p, app_dir, "source\\runtime");
    return is_dir(p);
}

void update_check_worker(const char* version)
{
    up_started.store(GetTickCount64());
    char tmp[PATH_LEN] = "", file[PATH_LEN], url[700], err[300];
    GetTempPathA(sizeof tmp, tmp);
    snprintf(file, sizeof file, "%s%s", tmp, LISTING_FILE);
    // The listing is small and changes: fetched whole each time, and nothing
    // of a failed fetch stays in the temporary folder.
    http_discard(file);
    if (release_listing_url(up_repo, url, sizeof url) != 0 || http_get(url, file, 0, 0, 0, err, sizeof err) != 0) {
        http_discard(file);
        event(UP_FAILED_CHECK);
        return;
    }
    size_t len = 0;
    char* text = read_all(file, &len);
    DeleteFileA(file);
    if (!text) {
        event(UP_FAILED_CHECK);
        return;
    }
    release_pick pick;
    release_result r = pick_release(text, len, version, &pick);
    free(text);
    if (r == RELEASE_NEWER) {
        snprintf(up_tag, sizeof up_tag, "%s", pick.tag);
        snprintf(up_zip_url, sizeof up_zip_url, "%s", pick.zip_url);
        snprintf(up_sums_url, sizeof up_sums_url, "%s", pick.sums_url);
        snprintf(up_sig_url, sizeof up_sig_url, "%s", pick.sig_url);
        snprintf(up_zip_name, sizeof up_zip_name, "%s", pick.zip_name);
    }
    event(r);
}

int sums_signature_check(std::span<const release_key> keys, const char* list, size_t len, const char* sig_path,
                         char* err, size_t errsz)
{
    if (keys.empty()) return 0;
    kernel_handle f(sig_path ? CreateFileA(sig_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE);
    if (!f) {
        snprintf(err, errsz, "%s", E_NO_SIGNATURE);
        return -1;
    }
    // One byte more than any signature: a longer file is not one.
    unsigned char sig[SIG_MAX + 1];
    DWORD got = 0;
    if (!ReadFile(f.get(), sig, sizeof sig, &got, nullptr) || got > SIG_MAX ||
        !signed_by_release_key(keys, list, len, sig, got)) {
        snprintf(err, errsz, "%s", E_BAD_SIGNATURE);
        return -1;
    }
    return 0;
}

bool launcher_version_of(const char* path, char* out, size_t size)
{
    library_handle m(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!m) return false;
    HRSRC r = FindResourceA(m.get(), MAKEINTRESOURCEA(1), RT_VERSION);
    HGLOBAL g = r ? LoadResource(m.get(), r) : nullptr;
    const void* data = g ? LockResource(g) : nullptr;
    return data && version_resource_product(static_cast<const unsigned char*>(data), SizeofResource(m.get(), r), out,
                                            size) == 1;
}

void update_prog(int permille, uint64_t, uint64_t)
{
    if (permille == last_permille) return;
    last_permille = permille;
    event(UP_PROGRESS, permille);
}

namespace {

// The archive download's observers, handed to http_get with the call.
void archive_progress(void*, int permille, uint64_t so_far, uint64_t total) { update_prog(permille, so_far, total); }

void archive_note(void*, const char* text) { reports->update_event(UP_NOTE, 0, text); }

int archive_room(void*, uint64_t total, uint64_t have, char* err, size_t errsz)
{
    // The rest of the archive, the archive once more unpacked, and a source
    // tree as large as today's beside the old one until the swap.
    char src[PATH_LEN];
    pj(src, sizeof src, app_dir, "source");
    uint64_t need = (total > have ? total - have : 0) + total + tree_size(src);
    return check_space("The update", app_dir, need, err, errsz);
}

} // namespace

int update_download(char* err, size_t errsz, bool* resumed)
{
    char work[PATH_LEN], archive[PATH_LEN];
    pj(work, sizeof work, app_dir, WORK_FOLDER);
    pj(archive, sizeof archive, work, up_zip_name);
    clear_work_folder(work, archive);
    last_permille = -1;
    const http_sink sink{nullptr, archive_progress, archive_note, archive_room};
    return http_get(up_zip_url, archive, 0, ARCHIVE_PROGRESS_TO, ARCHIVE_SIZE_HINT, err, errsz, resumed, &sink);
}

void update_apply_worker(const char* version)
{
    update_cleanup_wait();
    char err[300];
    bool resumed = false;
    if (update_download(err, sizeof err, &resumed) != 0) return fail(err);

    char work[PATH_LEN], archive[PATH_LEN], sums[PATH_LEN];
    pj(work, sizeof work, app_dir, WORK_FOLDER);
    work_path(archive, sizeof archive, up_zip_name);
    work_path(sums, sizeof sums, SUMS_FILE);
    if (http_get(up_sums_url, sums, 0, 0, 0, err, sizeof err) != 0) return fail(err);

    // A launcher with release keys trusts no line of the list before its
    // signature is checked over the very bytes that are read.
    char sig[PATH_LEN];
    work_path(sig, sizeof sig, SIG_FILE);
    std::span<const release_key> keys = release_keys();
    if (!keys.empty()) {
        if (!up_sig_url[0]) return fail(E_NO_SIGNATURE);
        if (http_get(up_sig_url, sig, 0, 0, 0, err, sizeof err) != 0) return fail(err);
    }
    char expected[65] = "";
    size_t len = 0;
    char* list = read_all(sums, &len);
    if (list && sums_signature_check(keys, list, len, sig, err, sizeof err) != 0) {
        free(list);
        return fail(err);
    }
    bool listed = list && checksum_for(list, len, up_zip_name, expected);
    // A signed list proves the release is the project's, not that it is the
    // release of this tag: an older one republished under a newer tag
    // verifies too. So the tag must be newer than this launcher and the list
    // must name the archive of exactly the tag's version (the launcher inside
    // is asked the same once it is unpacked).
    bool other_release = !keys.empty() && (!tag_newer(up_tag, version) || !archive_named_for(up_zip_name, up_tag) ||
                                           (!listed && list && checksum_count(list, len, is_launcher_archive) > 0));
    free(list);
    if (other_release) return fail(E_NOT_ITS_RELEASE);
    if (!listed) return fail(E_NO_CHECKSUM);

    char actual[65];
    bool matches = sha_file(archive, actual) == 0 && digest_equal(actual, expected);
    if (!matches && resumed) {
        // Pieced together from two connections: one whole download more
        // before the archive is called wrong.
        DeleteFileA(archive);
        if (update_download(err, sizeof err, nullptr) != 0) return fail(err);
        matches = sha_file(archive, actual) == 0 && digest_equal(actual, expected);
    }
    if (!matches) return fail(E_MISMATCH);
    event(UP_PROGRESS, UNPACKING);

    char unpacked[PATH_LEN], sys[PATH_LEN] = "", cmd[1024];
    work_path(unpacked, sizeof unpacked, "new");
    CreateDirectoryA(unpacked, nullptr);
    GetSystemDirectoryA(sys, sizeof sys);
    snprintf(cmd, sizeof cmd, "\"%s\\tar.exe\" -xf \"%s\" -C \"%s\"", sys, archive, unpacked);
    if (run(cmd, work) != 0) {
        if (!nearly_full(work)) return fail(E_UNPACK);
        // The disk filled up: the half-unpacked release gives the space back.
        del_tree(unpacked);
        char drive[PATH_LEN];
        drive_of(work, drive, sizeof drive);
        disk_full_sentence(drive, err, sizeof err);
        return fail(err);
    }

    char root[PATH_LEN];
    find_root(unpacked, root, sizeof root);
    if (!holds_release(root)) return fail(E_MISSING);
    if (!keys.empty()) {
        char launcher[PATH_LEN], inside[VERSION_MAX + 1];
        pj(launcher, sizeof launcher, root, "Corvane.exe");
        if (!launcher_version_of(launcher, inside, sizeof inside) || _stricmp(inside, tag_version(up_tag)) != 0)
            return fail(E_NOT_ITS_RELEASE);
    }
    snprintf(up_root, sizeof up_root, "%s", root);
    event(UP_READY);
}

int update_swap(const char* exe, const char* root, char* err, size_t errsz)
{
    char exe_old[PATH_LEN], src[PATH_LEN], src_old[PATH_LEN], new_src[PATH_LEN], new_exe[PATH_LEN];
    snprintf(exe_old, sizeof exe_old, "%s.old", exe);
    pj(src, sizeof src, app_dir, "source");
    pj(src_old, sizeof src_old, app_dir, "source.old");
    pj(new_src, sizeof new_src, root, "source");
    pj(new_exe, sizeof new_exe, root, "Corvane.exe");

    DeleteFileA(exe_old);
    del_tree(src_old);

    // Each move fails when its target exists; the error is the failed move's,
    // taken before any move that rolls back.
    if (!MoveFileA(exe, exe_old)) {
        snprintf(err, errsz, E_LAUNCHER, GetLastError());
        return -1;
    }
    if (!MoveFileA(new_exe, exe)) {
        unsigned long e = GetLastError();
        MoveFileA(exe_old, exe);
        snprintf(err, errsz, E_NEW_LAUNCHER, e);
        return -1;
    }
    if (!MoveFileA(src, src_old)) {
        unsigned long e = GetLastError();
        DeleteFileA(exe);
        MoveFileA(exe_old, exe);
        snprintf(err, errsz, E_SOURCE, e);
        return -1;
    }
    if (!MoveFileA(new_src, src)) {
        unsigned long e = GetLastError();
        MoveFileA(src_old, src);
        DeleteFileA(exe);
        MoveFileA(exe_old, exe);
        snprintf(err, errsz, E_NEW_SOURCE, e);
        return -1;
    }
    move_extras(root);
    return 0;
}

void update_cleanup(const char* exe)
{
    char exe_old[PATH_LEN], p[PATH_LEN];
    snprintf(exe_old, sizeof exe_old, "%s.old", exe);
    // The old launcher may still be ending: its file stays locked until then.
    for (int i = 0; i < OLD_TRIES && exists(exe_old) && !DeleteFileA(exe_old); i++)
        if (i + 1 < OLD_TRIES) Sleep(OLD_WAIT_MS);
    pj(p, sizeof p, app_dir, "source.old");
    del_tree(p);
    pj(p, sizeof p, app_dir, WORK_FOLDER);
    del_tree(p);
}

void update_cleanup_start(const char* exe)
{
    snprintf(cleanup_exe, sizeof cleanup_exe, "%s", exe);
    cleanup_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (cleanup_done && nt_start([](void*) {
            update_cleanup(cleanup_exe);
            SetEvent(cleanup_done);
        }, nullptr) == 0)
        return;
    if (cleanup_done) CloseHandle(cleanup_done);
    cleanup_done = nullptr;
    update_cleanup(exe);
}

void update_cleanup_wait()
{
    if (cleanup_done) WaitForSingleObject(cleanup_done, INFINITE);
}
