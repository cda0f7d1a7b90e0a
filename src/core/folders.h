#pragma once
#include <cstddef>

#include "core/path_text.h"

// The launcher's folders, worked out once at start-up from the executable's own
// location, and the settings file. Paths use backslashes, are UTF-8 in buffers
// of PATH_LEN bytes, and are never cut: one that would be longer than Windows
// takes is not formed at all (path_text.h).

extern char app_dir[PATH_LEN];   // folder of the launcher's executable
extern char src_dir[PATH_LEN];   // the port's source folder ("runtime", "recompiler", ...)
extern char tc_dir[PATH_LEN];    // downloaded tools
extern char game_dir[PATH_LEN];  // everything a build produces
extern char ini_path[PATH_LEN];  // the settings file

// The launcher's folder in the user's roaming application data.
inline constexpr const char* PROFILE_FOLDER = "Corvane";

// appdata\Corvane\name into out, the folder made if missing. -1 and out
// untouched when there is no application-data folder (null or empty) or the
// path would not fit.
int profile_file(const char* appdata, const char* name, char* out, size_t size);

// Fills the five paths. Called once on the GUI thread before any worker starts.
void init_paths();

// The same from a given executable path and roaming application-data folder
// (null when the system has none); init_paths() passes the real ones.
void init_paths_from(const char* exe, const char* appdata);

// a + "\" + b into buf: 0, or -1 with buf "" when the result would not fit
// in buf or in PATH_UNITS.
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

// 0 when a new file can be made and removed again in folder; otherwise the
// system's error code (ERROR_ACCESS_DENIED under a protected folder, say).
unsigned long write_probe(const char* folder);

// Before a build or an update: the launcher's folder, and "game" and
// "toolchain" when they exist, take a new file. 0, or -1 with the sentence
// that names the cause in err.
int check_writable(char* err, size_t errsz);

// After an outside program failed to write into folder: the cause, when the
// folder shows one (it refuses a new file, or its drive is nearly full), as
// its sentence in err and -1; 0 when the folder looks fine and the caller's
// own sentence stands.
int folder_cause(const char* folder, char* err, size_t errsz);

// The longest relative path (UTF-16 units, "sub\name") of a file below
// folder, hidden dot folders included; 0 for an empty or missing folder.
size_t deepest_below(const char* folder);
