// The self-update's worker side: the release check, the download, check and
// unpack of a newer release, the swap of the launcher and its source tree with
// its rollback, and the clean-up at the next start. No window here: the
// workers report through core/report.h (update_event with the codes below),
// the swap returns a sentence, and the window side (update_page) shows them.
//
//   state        up_ (written as the comments say)
//   check        update_capable, update_check_worker
//   apply        update_apply_worker, update_download, update_prog,
//                sums_signature_check, launcher_version_of
//   swap         update_swap
//   start-up     update_cleanup, update_cleanup_start, update_cleanup_wait
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/path_text.h"
#include "update/release_keys.h"

// Update events (the first number of update_event).
enum update_code : int {
    UP_FAILED_CHECK = 0,  // the check failed, or no usable release was listed
    UP_NEWER = 1,         // a newer release: up_tag and the addresses are set
    UP_PROGRESS = 2,      // download progress, per mille
    UP_FAILED = 3,        // the update failed; the sentence travels as text
    UP_READY = 4,         // unpacked and checked: up_root is set
    UP_LATEST = 5,        // the launcher is up to date
    UP_NOTE = 6,          // the download tries again; the sentence travels as text
};

// The repository (owner/name), read by the window before a check starts.
extern char up_repo[128];
// Written by the check worker at its start, read by the window with its result.
extern std::atomic<uint64_t> up_started;
// The newer release: written by the check worker before it reports UP_NEWER,
// read by the window and the apply worker afterwards.
extern char up_tag[64];
extern char up_zip_url[600];
extern char up_sums_url[600];
extern char up_sig_url[600];  // the checksum list's signature; empty when not listed
extern char up_zip_name[160];
// The unpacked release's root: written by the apply worker before UP_READY.
extern char up_root[PATH_LEN];

// The repository used when the settings name none.
inline constexpr const char* DEFAULT_REPO = "corvane-port/corvane-launcher";

// The listing's address for repo (owner/name): 0, or -1 when it does not fit.
// Defined outside this library, by the program that links it: the launcher
// asks GitHub's REST API, the tests' launchers a local server.
int release_listing_url(const char* repo, char* out, size_t size);

// 1 when the launcher was installed from a release: app_dir\source\runtime.
int update_capable();

// Fetches the listing of up_repo and compares its first usable release with
// version; reports UP_FAILED_CHECK, UP_NEWER or UP_LATEST. Worker thread.
void update_check_worker(const char* version);

// Download, checksum, unpack and check of up_zip_url (see update_worker.cpp);
// reports UP_PROGRESS, then UP_FAILED with a sentence or UP_READY. With
// release keys the signed list must belong to up_tag: the tag newer than
// version (the running launcher's), the archive named for the tag's version
// and the launcher inside carrying it in its version resource. Worker thread.
void update_apply_worker(const char* version);

// Its first two steps: app_dir\update made empty (but for what an interrupted
// download of the archive kept, which it resumes) and the archive downloaded
// into it with progress to update_prog, retry sentences as UP_NOTE and a
// refusal when the drive lacks the room for archive, unpacked release and
// source tree. 0, or -1 with the download's sentence; *resumed as http_get.
int update_download(char* err, size_t errsz, bool* resumed = nullptr);

// Whether the checksum list (list, len: the bytes that were downloaded and
// will be read) may be trusted: with no keys, always (a development build);
// else only with a valid signature by one of keys in the file sig_path (null
// when the release lists no signature). 0, or -1 with the sentence in err.
int sums_signature_check(std::span<const release_key> keys, const char* list, size_t len, const char* sig_path,
                         char* err, size_t errsz);

// The ProductVersion in the version resource of the launcher at path (at most
// size - 1 characters), read with the file loaded as data: nothing of it
// runs. False when the file is no program or has no such text.
bool launcher_version_of(const char* path, char* out, size_t size);

// The download's progress hook: reports UP_PROGRESS when the per mille moves.
void update_prog(int permille, uint64_t so_far, uint64_t total);

// Puts the update root's launcher at exe (the running executable's path) and
// its source tree at app_dir\source, keeping the old ones as exe + ".old" and
// "source.old", then moves the root's other top-level entries into app_dir.
// 0 on success; -1 with the sentence in err after every earlier move was
// rolled back (the old launcher and source tree are back under their names).
int update_swap(const char* exe, const char* root, char* err, size_t errsz);

// What the last update left behind: exe + ".old" (tried for about 5 s while
// it is locked), app_dir\source.old and app_dir\update.
void update_cleanup(const char* exe);

// update_cleanup on a thread of its own, so that neither the wait for a
// locked old launcher nor deleting a large old source tree holds up the
// window. Runs it on the caller's thread when no thread can be started.
void update_cleanup_start(const char* exe);

// Returns once the clean-up started by update_cleanup_start has ended (at
// once when none was started). The apply worker waits for it before it
// touches the work folder, and so before any swap.
void update_cleanup_wait();
