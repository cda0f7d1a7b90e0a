#include "gamebuild/compile.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gamebuild/build_preflight.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/compile_rules.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/file_errors.h"
#include "core/process.h"
#include "core/wide_calls.h"

// The units of the current build: nunits entries are in use out of capunits allocated. The memory
// is kept from one build to the next.
compile_unit* units;
int nunits, capunits;
// A value above 0 replaces the processor count.
int compile_slots_override;

namespace {

constexpr const char* E_NO_COMPILER = "Could not run the compiler.";

bool write_time(const char* path, uint64_t* t)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return false;
    *t = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 | a.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Passes on whether each time could be read, so that a missing file is not mistaken for one with
// time 0.
bool up_to_date(const compile_unit& u, uint64_t newest_hdr)
{
    uint64_t obj = 0, src = 0;
    bool obj_known = write_time(u.object, &obj);
    bool src_known = write_time(u.source, &src);
    return unit_up_to_date(obj_known, obj, src_known, src, newest_hdr);
}

// The compiler folder first in our own PATH, inherited by every compiler and
// the link; the old value comes back on every way out.
// Through the wide calls: Wine's narrow GetEnvironmentVariableA cuts a
// non-ASCII value. A value is at most 32767 units, 3 UTF-8 bytes each.
struct path_prefix {
    static constexpr size_t VALUE_LEN = 3 * 32768;
    std::unique_ptr<char[]> old{new char[VALUE_LEN]};
    bool was_set = false;
    path_prefix()
    {
        was_set = env_get("PATH", old.get(), VALUE_LEN) > 0;
        if (!was_set) old[0] = 0;
        std::unique_ptr<char[]> now(new char[VALUE_LEN + PATH_LEN]);
        snprintf(now.get(), VALUE_LEN + PATH_LEN, "%s\\mingw64\\bin;%s", tc_dir, old.get());
        env_set("PATH", now.get());
    }
    ~path_prefix() { env_set("PATH", was_set ? old.get() : nullptr); }
};

kernel_handle start_compiler(const compile_unit& u, const char* gcc, unsigned long* error)
{
    char cmd[COMMAND_LEN], rt[PATH_LEN], gen[PATH_LEN], gen_iop[PATH_LEN], net[PATH_LEN];
    pj(rt, sizeof rt, src_dir, "runtime");
    pj(gen, sizeof gen, game_dir, "gen");
    pj(gen_iop, sizeof gen_iop, game_dir, "gen_iop");
    pj(net, sizeof net, src_dir, "netplay");
    if (command_format(cmd, sizeof cmd,
                       "\"%s\" -c %s -g0 -fno-strict-aliasing -Wno-unused-label -w -I\"%s\" -I\"%s\" -I\"%s\" -I\"%s\" \"%s\" -o \"%s\"",
                       gcc, u.optimise_more ? "-O2" : "-O1", rt, gen, gen_iop, net, u.source, u.object) != 0) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return {};
    }

    // Each compiler appends to the build log through a handle of its own, at
    // below-normal priority so the machine stays usable while it builds.
    kernel_handle log = open_log_for_child();
    process_options opt;
    opt.cwd = game_dir;
    opt.output = log.get();
    opt.priority = BELOW_NORMAL_PRIORITY_CLASS;
    return start_process(cmd, opt, error);
}

int logical_processors()
{
    if (compile_slots_override > 0) return compile_slots_override;
    // Counts the processors of all groups, since GetSystemInfo sees just the caller's group, which
    // holds at most 64.
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n == 0) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        n = si.dwNumberOfProcessors;
    }
    return static_cast<int>(n);
}

// Runs the compilers, at most `slots` at once. After the first failure no new
// compiler starts, but every running one is waited for. Returns the index of
// the first failed unit, or -1; *fresh gets the number of up-to-date units.
int schedule(int slots, uint64_t newest_hdr, int* fresh, char* err, size_t errsz)
{
    char gcc[PATH_LEN];
    pj(gcc, sizeof gcc, tc_dir, "mingw64\\bin\\gcc.exe");
    constexpr int MAX_RUNNING = MAXIMUM_WAIT_OBJECTS;
    if (slots > MAX_RUNNING) slots = MAX_RUNNING;
    kernel_handle running[MAX_RUNNING];
    int running_unit[MAX_RUNNING];
    int nrun = 0, next = 0, done = 0, failed = -1;
    *fresh = 0;
    // The time left counts the units compiled, not those already up to date.
    const uint64_t started = ns_now_us();
    compile_estimate estimate;
    for (;;) {
        while (failed < 0 && next < nunits && nrun < slots) {
            int i = next++;
            if (up_to_date(units[i], newest_hdr)) {
                done++;
                ++*fresh;
                continue;
            }
            unsigned long error = 0;
            kernel_handle p = start_compiler(units[i], gcc, &error);
            if (!p) {
                wlog("Could not start %s for %s (error %lu).", gcc, base_name(units[i].source), error);
                snprintf(err, errsz, "%s", E_NO_COMPILER);
                failed = i;
                break;
            }
            running[nrun] = std::move(p);
            running_unit[nrun++] = i;
        }
        if (nrun == 0) return failed;

        HANDLE wait_on[MAX_RUNNING];
        for (int k = 0; k < nrun; k++) wait_on[k] = running[k].get();
        DWORD w = WaitForMultipleObjects(static_cast<DWORD>(nrun), wait_on, FALSE, INFINITE);
        if (w >= WAIT_OBJECT_0 + static_cast<DWORD>(nrun)) {
            // Only invalid handles make the wait fail; never link behind
            // compilers that may still be running.
            if (!err[0]) snprintf(err, errsz, "%s", E_NO_COMPILER);
            return failed >= 0 ? failed : running_unit[0];
        }
        int k = static_cast<int>(w - WAIT_OBJECT_0);
        DWORD code;
        if (!GetExitCodeProcess(running[k].get(), &code)) code = 1;
        int u = running_unit[k];
        --nrun;
        running[k] = std::move(running[nrun]);
        running[nrun].reset();  // the finished compiler, when it was the last entry
        running_unit[k] = running_unit[nrun];
        done++;
        if (code != 0) {
            DeleteFileA(units[u].object);
            if (failed < 0) failed = u;
        } else {
            wlog("Compiled %s", base_name(units[u].source));
        }
        char left[48], text[128];
        double elapsed = static_cast<double>(ns_now_us() - started) / 1e6;
        if (compile_time_left(estimate, elapsed, done - *fresh, nunits - *fresh, left, sizeof left) > 0)
            snprintf(text, sizeof text, "Compiling the game... %d of %d files, %s", done, nunits, left);
        else
            snprintf(text, sizeof text, "Compiling the game... %d of %d files", done, nunits);
        wprog(compile_position(done, nunits), text);
    }
}

int write_response_file(const char* rsp)
{
    FILE* f = fopen(rsp, "w");
    if (!f) return -1;
    auto line = [f](const char* path) {
        fputc('"', f);
        for (const char* p = path; *p; p++) fputc(*p == '\\' ? '/' : *p, f);
        fputs("\"\n", f);
    };
    for (int i = 0; i < nunits; i++) line(units[i].object);
    char icon[PATH_LEN];
    pj(icon, sizeof icon, src_dir, "runtime\\resources\\game_icon_res.o");
    if (exists(icon)) line(icon);
    bool written = !ferror(f);
    return fclose(f) == 0 && written ? 0 : -1;
}

} // namespace

int add_units(const char* folder, const char* group, int recurse)
{
    static const char* const pattern[] = {"*.c"};
    rel_path* list = nullptr;
    int count = 0, cap = 0;
    list_files_into(folder, "", pattern, 1, recurse, &list, &count, &cap);
    if (count > 1) qsort(list, count, sizeof(rel_path), cmp_rel);

    char build[PATH_LEN], made[PATH_LEN] = "";
    pj(build, sizeof build, game_dir, "build");
    bool all_optimised = strcmp(group, "runtime") == 0 || strcmp(group, "netplay") == 0;
    int result = 0;
    for (int i = 0; i < count; i++) {
        if (nunits == capunits) {
            int want = capunits ? capunits * 2 : 64;
            auto* grown = static_cast<compile_unit*>(realloc(units, sizeof(compile_unit) * want));
            if (!grown) break;
            units = grown;
            capunits = want;
        }
        compile_unit& u = units[nunits];
        // name.c gives name.o: the same length, so a source that fits has an
        // object that fits only if the build folder is no deeper; both are
        // checked, and a unit that does not fit is never compiled to a cut name.
        size_t n = strlen(list[i]);
        if (pj(u.source, sizeof u.source, folder, list[i]) != 0 ||
            path_format(u.object, sizeof u.object, "%s\\%s\\%.*so", build, group, static_cast<int>(n - 1), list[i]) != 0) {
            result = -1;
            break;
        }
        nunits++;
        u.optimise_more = all_optimised || is_vu_progs(list[i]);

        // Sorted units of one folder follow each other: make each folder once.
        char dir[PATH_LEN];
        snprintf(dir, sizeof dir, "%s", u.object);
        if (char* slash = strrchr(dir, '\\')) *slash = 0;
        if (strcmp(dir, made) != 0) {
            make_dirs_below(build, dir);
            snprintf(made, sizeof made, "%s", dir);
        }
    }
    free(list);
    return result;
}

int compile_phase(char* err, size_t errsz)
{
    wprog(450, "Compiling the game...");
    char build[PATH_LEN];
    pj(build, sizeof build, game_dir, "build");
    CreateDirectoryA(build, nullptr);

    nunits = 0;
    struct group { const char* base; const char* name; int recurse; };
    const group groups[] = {
        {game_dir, "gen", 0}, {game_dir, "gen_iop", 0}, {src_dir, "overrides", 0},
        {src_dir, "runtime", 1}, {src_dir, "netplay", 0},
    };
    for (const group& g : groups) {
        char folder[PATH_LEN];
        if (pj(folder, sizeof folder, g.base, g.name) != 0 || add_units(folder, g.name, g.recurse) != 0) {
            // The check before the build counts these paths; a source tree
            // that grew since is refused here rather than built to cut names.
            too_deep_sentence("the build", build_longest_path(build_iso), PATH_UNITS, err, errsz);
            return -1;
        }
    }

    char rt[PATH_LEN], net[PATH_LEN];
    pj(rt, sizeof rt, src_dir, "runtime");
    pj(net, sizeof net, src_dir, "netplay");
    uint64_t h1 = newest_header(rt), h2 = newest_header(net);
    uint64_t newest_hdr = h1 > h2 ? h1 : h2;

    path_prefix path;
    int fresh = 0;
    int failed = schedule(compile_slots(logical_processors()), newest_hdr, &fresh, err, errsz);
    if (failed >= 0) {
        if (err[0]) return -1;
        // A compiler that could not write its object says only that it
        // failed: the object's folder tells whether the cause was the folder
        // or the disk rather than the code.
        char folder[PATH_LEN];
        snprintf(folder, sizeof folder, "%s", units[failed].object);
        if (char* slash = strrchr(folder, '\\')) *slash = 0;
        if (folder_cause(folder, err, errsz) == 0)
            snprintf(err, errsz, "Compiling %s failed. The details are in game\\build_log.txt.",
                     base_name(units[failed].source));
        return -1;
    }
    if (fresh > 0) wlog("%d files were already up to date.", fresh);
    return 0;
}

int link_phase(char* err, size_t errsz)
{
    char rsp[PATH_LEN], exe[PATH_LEN], gcc[PATH_LEN], cmd[COMMAND_LEN];
    pj(rsp, sizeof rsp, game_dir, "build\\objs.rsp");
    pj(exe, sizeof exe, game_dir, GAME_EXE);
    pj(gcc, sizeof gcc, tc_dir, "mingw64\\bin\\gcc.exe");
    if (write_response_file(rsp) != 0) {
        // Never a link from an older list of objects.
        if (folder_cause(game_dir, err, errsz) == 0)
            snprintf(err, errsz, "%s", "Could not write the list of objects (game\\build\\objs.rsp).");
        return -1;
    }
    wprog(960, "Linking...");
    command_format(cmd, sizeof cmd,
                   "\"%s\" -o \"%s\" @\"%s\" -static -Wl,--stack,67108864 -lgdi32 -luser32 -lwinmm -lws2_32 -ldinput8 -ldxguid -lm",
                   gcc, exe, rsp);
    path_prefix path;
    if (run(cmd, game_dir) != 0) {
        // The game file held by another program (a scanner, a game still
        // ending) or a folder that refuses it says so; else the link's log.
        unsigned long held = 0;
        if (exists(exe)) {
            HANDLE h = CreateFileA(exe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) held = GetLastError();
            else CloseHandle(h);
        }
        if (file_fault_of(held) == file_fault::held) held_sentence(exe, err, errsz);
        else if (folder_cause(game_dir, err, errsz) == 0)
            snprintf(err, errsz, "%s", "Linking the game failed. The details are in game\\build_log.txt.");
        return -1;
    }
    return 0;
}
