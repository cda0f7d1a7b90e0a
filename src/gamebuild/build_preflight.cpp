#include "gamebuild/build_preflight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/folders.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/disc_image.h"
#include "gamebuild/tool_files.h"

namespace {

constexpr const char* E_DISC_PATH = "The disc image's path is too long (%zu characters; at most %d). "
                                    "Move it to a shorter folder, such as C:\\Games.";

// The longest file name the translators write, with room (they write
// ee_main.c, vu_progs.c and the like).
constexpr size_t GENERATED_NAME = 40;

size_t units_below(const char* folder, size_t rel_units) { return utf16_units(folder) + 1 + rel_units; }

// The source tree: every file where it lies, and the object of every C file
// of a compiled folder under game\build (it keeps the folder's relative path).
size_t deepest_source()
{
    static const char* const all[] = {"*"};
    rel_path* list = nullptr;
    int count = 0, cap = 0;
    list_files_into(src_dir, "", all, 1, 1, &list, &count, &cap);
    size_t deepest = 0, build = utf16_units(game_dir) + 6;  // game\build
    for (int i = 0; i < count; i++) {
        size_t rel = utf16_units(list[i]);
        size_t where = units_below(src_dir, rel);
        if (where > deepest) deepest = where;
        size_t len = strlen(list[i]);
        bool compiled = len > 2 && strcmp(list[i] + len - 2, ".c") == 0 &&
                        (strncmp(list[i], "runtime\\", 8) == 0 || strncmp(list[i], "overrides\\", 10) == 0 ||
                         strncmp(list[i], "netplay\\", 8) == 0);
        if (compiled && build + 1 + rel > deepest) deepest = build + 1 + rel;
    }
    free(list);
    return deepest;
}

size_t deepest_tools()
{
    size_t deepest = 0;
    for (int i = 0; i < 2; i++) {
        const tool_record& r = *build_tools[i];
        if (tool_in_place(r)) continue;  // already in place
        // Unpacked into toolchain\<folder>.unpacking first, then moved.
        size_t staging = units_below(tc_dir, strlen(r.folder) + strlen(".unpacking") + 1 + r.deepest);
        if (staging > deepest) deepest = staging;
        const char* file = strrchr(r.url, '/');
        size_t archive = units_below(tc_dir, utf16_units(file ? file + 1 : r.url) + strlen(".part"));
        if (archive > deepest) deepest = archive;
    }
    return deepest;
}

} // namespace

size_t build_longest_path(const char* iso)
{
    size_t deepest = deepest_source();
    // Generated sources in game\gen and game\gen_iop, their objects in game\build\gen_iop.
    size_t generated = utf16_units(game_dir) + strlen("\\build\\gen_iop\\") + GENERATED_NAME;
    if (generated > deepest) deepest = generated;
    size_t disc = utf16_units(game_dir) + strlen("\\extracted\\") + iso_deepest_path(iso);
    if (disc > deepest) deepest = disc;
    size_t tools = deepest_tools();
    if (tools > deepest) deepest = tools;
    return deepest;
}

int build_preflight(const char* iso, char* err, size_t errsz)
{
    size_t disc = utf16_units(iso);
    if (disc > PATH_UNITS) {
        snprintf(err, errsz, E_DISC_PATH, disc, PATH_UNITS);
        return -1;
    }
    // The folder first: it names the cause a player can act on at once, and
    // it is what a protected folder (Program Files) gets.
    if (check_writable(err, errsz) != 0) return -1;
    size_t longest = build_longest_path(iso);
    if (longest > PATH_UNITS) {
        too_deep_sentence("the build", longest, PATH_UNITS, err, errsz);
        return -1;
    }
    return 0;
}
