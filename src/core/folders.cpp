/*
 * Works out the launcher's folders and reads and writes its settings. init_paths asks the system
 * for the executable's path and the application-data folder, and init_paths_from derives the five
 * global paths from them. The ini functions read ini_path at each call, so they need that set-up
 * first. Paths are put together with pj, which cuts what does not fit.
 */
#include "core/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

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

void init_paths_from(const char* exe_path, const char* appdata)
{
    snprintf(app_dir, sizeof app_dir, "%s", exe_path);
    cut_last(app_dir);

    // The released launcher ships "source" beside it; a developer's checkout has
    // "runtime" beside the launcher or one or two levels up.
    char parent[PATH_LEN], grand[PATH_LEN];
    // For C:\port\out\bin\launcher.exe, app_dir is C:\port\out\bin, parent C:\port\out and grand
    // C:\port. The nearest folder with "runtime" wins; grand is taken unprobed when the others
    // lack it.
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

    // Without an application-data folder the settings lie beside the executable.
    if (profile_file(appdata, "launcher.ini", ini_path, sizeof ini_path) != 0)
        pj(ini_path, sizeof ini_path, app_dir, "launcher.ini");
}

int profile_file(const char* appdata, const char* name, char* out, size_t size)
{
    if (!appdata || !appdata[0]) return -1;
    char folder[PATH_LEN];
    pj(folder, sizeof folder, appdata, PROFILE_FOLDER);
    CreateDirectoryA(folder, nullptr);  // an existing folder is fine; a failure shows on the first write
    pj(out, size, folder, name);
    return 0;
}

void init_paths()
{
    char exe[PATH_LEN] = "";
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    char appdata[MAX_PATH];
    // appdata is filled only on success, so after a failure null is passed in its place.
    bool have_appdata = SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appdata) == S_OK;
    init_paths_from(exe, have_appdata ? appdata : nullptr);
}

int pj(char* buf, size_t size, const char* a, const char* b)
{
    // A result of size or more means that the path was cut.
    return snprintf(buf, size, "%s\\%s", a, b);
}

int make_dirs_below(const char* base, const char* path)
{
    size_t from = strlen(base);
    // The backslash check keeps C:\game2 from passing as below C:\game. It also means that base
    // must not end in a backslash itself, and that the comparison is by exact case.
    if (strncmp(path, base, from) != 0 || path[from] != '\\' || !path[from + 1]) return -1;
    char p[PATH_LEN];
    snprintf(p, sizeof p, "%s", path);
    // Starts past the separator after base, so base itself is not created. For base C:\g and path
    // C:\g\a\b the loop makes C:\g\a, and the call after it makes C:\g\a\b.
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
