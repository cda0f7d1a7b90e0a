#pragma once
#include <cstddef>

// The launcher's folders, worked out once at start-up from the executable's own
// location, and the settings file. Paths use backslashes and are cut, never
// overflowed, at 260 characters.
constexpr int PATH_LEN = 260;

extern char app_dir[PATH_LEN];   // folder of the launcher's executable
extern char src_dir[PATH_LEN];   // the port's source folder ("runtime", "recompiler", ...)
extern char tc_dir[PATH_LEN];    // downloaded tools
extern char game_dir[PATH_LEN];  // everything a build produces
extern char ini_path[PATH_LEN];  // the settings file

// The launcher's folder in the user's roaming application data.
inline constexpr const char* PROFILE_FOLDER = "Corvane";

// appdata\Corvane\name into out (cut at size), the folder made if missing.
// -1 and out untouched when there is no application-data folder (null or empty).
int profile_file(const char* appdata, const char* name, char* out, size_t size);

// Fills the five paths. Called once on the GUI thread before any worker starts.
void init_paths();

// The same from a given executable path and roaming application-data folder
// (null when the system has none); init_paths() passes the real ones.
void init_paths_from(const char* exe_path, const char* appdata);

// a + "\" + b into buf, truncated; returns the length the whole result would have.
int pj(char* buf, size_t size, const char* a, const char* b);

// Creates every missing folder along path below base, path itself included.
// base must exist; -1 (nothing created) when path does not lie below base,
// as when a long path was cut at the limit.
int make_dirs_below(const char* base, const char* path);

int exists(const char* path);  // 1 when a file or folder of that name exists
int is_dir(const char* path);  // 1 when it exists and is a folder

// Settings, read and written key by key through the settings file; no cache.
// ini_get copies the value (cut to size) and returns its length, 0 when missing.
int ini_get(const char* section, const char* key, char* buf, int size);
// ini_set writes one key at once; nonzero on success.
int ini_set(const char* section, const char* key, const char* value);
// Empty or missing gives def; otherwise 1 exactly when the value starts with "1".
int ini_flag(const char* section, const char* key, int def);
