#include "gamebuild/toolchain.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gamebuild/checksum_text.h"
#include "gamebuild/tool_files.h"
#include "core/disk_space.h"
#include "core/file_errors.h"
#include "core/folders.h"
#include "core/handles.h"
#include "core/http_download.h"
#include "core/process.h"
#include "core/sha256.h"

// The Python project publishes the embeddable runtime as "...-embed-amd64.zip".
const tool_record python_tool = {
    "Python 3.12.10 (embeddable)",
    "https://www.python.org/ftp/python/3.12.10/python-3.12.10-embed-amd64.zip",
    "4acbed6dd1c744b0376e3b1cf57ce906f9dc9e95e68824584c8099a63025a3c3",
    nullptr,
    "python",
    "python\\python.exe",
    11534336,
    26214400,
    40,  // flat: python.exe, the DLLs and python312.zip
};

const tool_record compiler_tool = {
    "C compiler (GCC 13.3, WinLibs)",
    "https://github.com/brechtsanders/winlibs_mingw/releases/download/13.3.0posix-11.0.1-ucrt-r1/"
    "winlibs-x86_64-posix-seh-gcc-13.3.0-mingw-w64ucrt-11.0.1-r1.zip",
    "6c90485da4d9966683a83a1e5f3a0b1084d2a5ba2e57e8b27c0634afe3983776",
    ".sha256",
    "mingw64",
    "mingw64\\bin\\gcc.exe",
    272629760,
    1181116006,  // about 1.1 GB: with the disc's files the first build needs about 3 GB
    // mingw64\lib\gcc\x86_64-w64-mingw32\13.3.0\include\c++\... and the
    // plug-in headers are the deepest; an upper bound with room.
    140,
};

namespace {

// The archive's file name: the url's part after the last "/".
const char* archive_name(const tool_record& r)
{
    const char* file = strrchr(r.url, '/');
    return file ? file + 1 : r.url;
}

} // namespace

void remove_stale_tool_parts(const tool_record* const* tools, int count)
{
    if (!tools) return;
    char pattern[PATH_LEN];
    if (path_format(pattern, sizeof pattern, "%s\\*.part*", tc_dir) != 0) return;
    WIN32_FIND_DATAA fd;
    find_handle h(FindFirstFileA(pattern, &fd));
    if (!h) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const char* name = fd.cFileName;
        size_t len = strlen(name), stem = 0;
        for (const char* suffix : {".part", ".part.validator"}) {
            size_t n = strlen(suffix);
            if (len > n && _stricmp(name + len - n, suffix) == 0) stem = len - n;
        }
        if (!stem) continue;
        bool current = false;
        for (int i = 0; i < count && !current; i++)
            current = strlen(archive_name(*tools[i])) == stem && _strnicmp(archive_name(*tools[i]), name, stem) == 0;
        if (current) continue;
        char path[PATH_LEN];
        if (pj(path, sizeof path, tc_dir, name) == 0) DeleteFileA(path);
    } while (FindNextFileA(h.get(), &fd));
}

int fetch_tool(const tool_record& r, int from, int to, char* err, size_t errsz)
{
    char check[PATH_LEN];
    pj(check, sizeof check, tc_dir, r.check);
    if (exists(check)) {
        if (!tool_marked_damaged(r)) {
            wlog("%s: already installed.", r.name);
            return 0;
        }
        wlog("%s: some of its files are missing or changed; fetching it again.", r.name);
    }

    CreateDirectoryA(tc_dir, nullptr);
    char archive[PATH_LEN];
    pj(archive, sizeof archive, tc_dir, archive_name(r));

    wlog("Downloading %s ...", r.name);
    int download_to = from + (to - from) * 8 / 10;
    bool resumed = false;
    if (http_get(r.url, archive, from, download_to, r.size_hint, err, errsz, &resumed) != 0) return -1;

    char expected[80] = "";
    if (r.digest[0]) {
        snprintf(expected, sizeof expected, "%s", r.digest);
    } else if (r.sidecar_suffix) {
        char url[1024], text[512];
        snprintf(url, sizeof url, "%s%s", r.url, r.sidecar_suffix);
        if (http_text(url, text, sizeof text) == 0) first_word(text, expected, 64);
    }
    if (strlen(expected) != 64) {
        DeleteFileA(archive);
        snprintf(err, errsz, "Could not get the checksum for %s, so it was not installed.", r.name);
        return -1;
    }

    char actual[65];
    bool matches = sha_file(archive, actual) == 0 && digest_equal(actual, expected);
    if (!matches && resumed) {
        // Pieced together from two connections: one whole download more
        // before the archive is called wrong.
        wlog("%s did not match its checksum after a resumed download; downloading it whole ...", r.name);
        DeleteFileA(archive);
        if (http_get(r.url, archive, from, download_to, r.size_hint, err, errsz) != 0) return -1;
        matches = sha_file(archive, actual) == 0 && digest_equal(actual, expected);
    }
    if (!matches) {
        DeleteFileA(archive);
        snprintf(err, errsz, "%s did not match its published checksum, so it was not installed. Try again later.",
                 r.name);
        return -1;
    }
    wlog("Checksum OK (%s).", actual);
    wprog(from + (to - from) * 85 / 100, "Unpacking...");

    // Unpacked beside its place and moved in only once the archive tool has
    // finished: a tool counts as installed when its check file exists, so a
    // half-unpacked tool (the launcher closed meanwhile) must never be there.
    // The Python archive has no top folder; the compiler's brings "mingw64".
    char staging[PATH_LEN], unpacked[PATH_LEN], target[PATH_LEN];
    path_format(staging, sizeof staging, "%s\\%s.unpacking", tc_dir, r.folder);
    bool top_folder = strcmp(r.folder, "python") != 0;
    if (top_folder) pj(unpacked, sizeof unpacked, staging, r.folder);
    else snprintf(unpacked, sizeof unpacked, "%s", staging);
    pj(target, sizeof target, tc_dir, r.folder);
    del_tree(staging);
    CreateDirectoryA(staging, nullptr);

    char sys[PATH_LEN], cmd[COMMAND_LEN];
    GetSystemDirectoryA(sys, sizeof sys);
    command_format(cmd, sizeof cmd, "\"%s\\tar.exe\" -xf \"%s\" -C \"%s\"", sys, archive, staging);
    int code = run(cmd, tc_dir);
    if (code != 0 && folder_cause(is_dir(staging) ? staging : tc_dir, err, errsz) != 0) {
        // A full disk: neither the half-unpacked folder nor the archive (the
        // next build downloads it again) may keep the space. A folder that
        // refuses the files keeps the archive for the next try.
        del_tree(staging);
        if (nearly_full(tc_dir)) DeleteFileA(archive);
        return -1;
    }
    if (code == 0) {
        del_tree(target);  // what an older launcher may have left half done
        bool moved = MoveFileA(unpacked, target) != 0;
        unsigned long move_error = moved ? 0 : GetLastError();
        del_tree(staging);
        if (moved && exists(check)) {
            DeleteFileA(archive);
            // What Check and repair compares the files with later.
            if (write_tool_manifest(r) != 0) wlog("Could not write the list of the files of %s.", r.name);
            wlog("%s installed.", r.name);
            return 0;
        }
        if (!moved && file_fault_of(move_error) != file_fault::other) {
            // Held by a scanner, refused by the folder: its own sentence.
            char drive[PATH_LEN];
            drive_of(tc_dir, drive, sizeof drive);
            file_step_sentence("", move_error, app_dir, target, drive, err, errsz);
            return -1;
        }
    }
    del_tree(staging);
    snprintf(err, errsz, "Could not unpack %s (tar exit %d).", r.name, code);
    return -1;
}
