#include "core/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "core/disk_space.h"
#include "core/file_errors.h"
#include "core/wide_calls.h"

char app_dir[PATH_LEN];
char src_dir[PATH_LEN];
char tc_dir[PATH_LEN];
char game_dir[PATH_LEN];
char ini_path[PATH_LEN];

// Cuts a path at its last backslash; a path without one stays as it is.
static void cut_last(char* path)
{
    char* slash = strrchr(path, '\\');
    if (slash) *slash = 0;
}

static int has_runtime(const char* dir)
{
    char probe[PATH_LEN];
    pj(probe, sizeof probe, dir, "runtime");
    return is_dir(probe);
}

void init_paths_from(const char* exe, const char* appdata)
{
    snprintf(app_dir, sizeof app_dir, "%s", exe);
    cut_last(app_dir);

    // The released launcher ships "source" beside it; a developer's checkout has
    // "runtime" beside the launcher or one or two levels up.
    char parent[PATH_LEN], grand[PATH_LEN];
    snprintf(parent, sizeof parent, "%s", app_dir);
    cut_last(parent);
    snprintf(grand, sizeof grand, "%s", parent);
    cut_last(grand);

    char candidate[PATH_LEN];
    pj(candidate, sizeof candidate, app_dir, "source");
    if (has_runtime(candidate)) snprintf(src_dir, sizeof src_dir, "%s", candidate);
    else if (has_runtime(app_dir)) snprintf(src_dir, sizeof src_dir, "%s", app_dir);
    else if (has_runtime(parent)) snprintf(src_dir, sizeof src_dir, "%s", parent);
    else snprintf(src_dir, sizeof src_dir, "%s", grand);

    pj(tc_dir, sizeof tc_dir, app_dir, "toolchain");
    pj(game_dir, sizeof game_dir, app_dir, "game");

    if (profile_file(appdata, "launcher.ini", ini_path, sizeof ini_path) != 0)
        pj(ini_path, sizeof ini_path, app_dir, "launcher.ini");
}

int profile_file(const char* appdata, const char* name, char* out, size_t size)
{
    if (!appdata || !appdata[0]) return -1;
    char folder[PATH_LEN], file[PATH_LEN];
    if (pj(folder, sizeof folder, appdata, PROFILE_FOLDER) != 0 || pj(file, sizeof file, folder, name) != 0 ||
        strlen(file) >= size)
        return -1;  // never a cut name: the caller's fallback instead
    CreateDirectoryA(folder, nullptr);  // an existing folder is fine; a failure shows on the first write
    memcpy(out, file, strlen(file) + 1);
    return 0;
}

void init_paths()
{
    // Wide calls: a non-ASCII folder must not depend on a narrow call's
    // buffer of MAX_PATH bytes or on Wine's narrow conversions.
    char exe[PATH_LEN] = "", appdata[PATH_LEN] = "";
    exe_path(exe, sizeof exe);
    bool have_appdata = roaming_folder(appdata, sizeof appdata) > 0;
    init_paths_from(exe, have_appdata ? appdata : nullptr);
}

int pj(char* buf, size_t size, const char* a, const char* b)
{
    return path_format(buf, size, "%s\\%s", a, b);
}

int make_dirs_below(const char* base, const char* path)
{
    size_t from = strlen(base);
    if (strncmp(path, base, from) != 0 || path[from] != '\\' || !path[from + 1]) return -1;
    char p[PATH_LEN];
    if (path_format(p, sizeof p, "%s", path) != 0) return -1;
    for (char* s = strchr(p + from + 1, '\\'); s; s = strchr(s + 1, '\\')) {
        *s = 0;
        CreateDirectoryA(p, nullptr);
        *s = '\\';
    }
    CreateDirectoryA(p, nullptr);
    return 0;
}

int exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int is_dir(const char* path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int ini_get(const char* section, const char* key, char* buf, int size)
{
    if (size <= 0) return 0;
    return static_cast<int>(GetPrivateProfileStringA(section, key, "", buf, size, ini_path));
}

int ini_set(const char* section, const char* key, const char* value)
{
    // A null value removes the key.
    return WritePrivateProfileStringA(section, key, value, ini_path);
}

int ini_flag(const char* section, const char* key, int def)
{
    char v[8];
    // Only a missing or empty value gives def: "0" and "yes" both give 0, even when def is 1.
    if (ini_get(section, key, v, sizeof v) == 0) return def;
    return v[0] == '1';
}

unsigned long write_probe(const char* folder)
{
    char probe[PATH_LEN];
    if (path_format(probe, sizeof probe, "%s\\write_check_%lu.tmp", folder, GetCurrentProcessId()) != 0)
        return ERROR_FILENAME_EXCED_RANGE;
    HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    if (!DeleteFileA(probe)) return GetLastError();
    return 0;
}

int check_writable(char* err, size_t errsz)
{
    const char* const folders[] = {app_dir, game_dir, tc_dir};
    for (const char* folder : folders) {
        if (folder != app_dir && !is_dir(folder)) continue;
        unsigned long code = write_probe(folder);
        if (code == 0) continue;
        char drive[PATH_LEN];
        drive_of(folder, drive, sizeof drive);
        file_step_sentence("Could not write to the launcher's folder", code, app_dir, folder, drive, err, errsz);
        return -1;
    }
    return 0;
}

int folder_cause(const char* folder, char* err, size_t errsz)
{
    char drive[PATH_LEN];
    drive_of(folder, drive, sizeof drive);
    if (nearly_full(folder)) {
        disk_full_sentence(drive, err, errsz);
        return -1;
    }
    unsigned long code = write_probe(folder);
    if (code == 0 || file_fault_of(code) == file_fault::other) return 0;
    file_step_sentence("", code, app_dir, folder, drive, err, errsz);
    return -1;
}

namespace {

size_t deepest_in(const char* folder, size_t rel_units, int depth)
{
    char spec[PATH_LEN];
    if (depth > 32 || pj(spec, sizeof spec, folder, "*") != 0) return 0;
    WIN32_FIND_DATAW fd;
    wchar_t wide[PATH_LEN];
    if (wide_from_utf8(spec, wide, PATH_LEN) < 0) return 0;
    HANDLE h = FindFirstFileW(wide, &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    size_t deepest = 0;
    do {
        // Wide: a narrow find cuts a name longer than 260 bytes.
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        size_t units = rel_units + (rel_units ? 1 : 0) + wcslen(fd.cFileName);
        if (units > deepest) deepest = units;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            char name[PATH_LEN], sub[PATH_LEN];
            if (utf8_from_wide(fd.cFileName, name, sizeof name) < 0 || pj(sub, sizeof sub, folder, name) != 0) {
                continue;  // a path past the limit: its own units above already say so
            }
            size_t d = deepest_in(sub, units, depth + 1);
            if (d > deepest) deepest = d;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return deepest;
}

} // namespace

size_t deepest_below(const char* folder)
{
    return deepest_in(folder, 0, 0);
}
