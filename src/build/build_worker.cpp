/*
 * Runs a whole build, from checking the disc image to writing the build record, and tells the
 * window how it ended. build_worker opens the log and hands one error buffer to run_phases. The
 * phases keep a fixed order because later ones run the fetched tools and read the extracted files.
 * A phase that fails puts its sentence in the buffer and returns -1, which skips the rest.
 * build_iso and the folders from core/folders have to be set before the start.
 */
#include "build/build_worker.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "build/build_record.h"
#include "build/compile.h"
#include "build/disc_image.h"
#include "core/folders.h"
#include "core/process.h"

std::atomic<int> building;
char build_iso[260];

static const tool_record* const default_tools[] = {&python_tool, &compiler_tool};
// get_tools reads entries 0 and 1 through this pointer, so any list put here needs at least two.
const tool_record* const* build_tools = default_tools;

namespace {

struct build_paths {
    char python[PATH_LEN], extracted[PATH_LEN], main_program[PATH_LEN], modules[PATH_LEN];
    char gen[PATH_LEN], gen_iop[PATH_LEN];
    build_paths()
    {
        snprintf(python, sizeof python, "%s\\python\\python.exe", tc_dir);
        // extracted has to be filled before main_program and modules, which are built from it.
        pj(extracted, sizeof extracted, game_dir, "extracted");
        pj(main_program, sizeof main_program, extracted, "KVRN_407.19");
        pj(modules, sizeof modules, extracted, "IRX.BIN");
        pj(gen, sizeof gen, game_dir, "gen");
        pj(gen_iop, sizeof gen_iop, game_dir, "gen_iop");
    }
};

int check_disc(char* err, size_t errsz)
{
    if (disc_check_image(build_iso, err, errsz) != 0) return -1;
    wlog("Disc image OK: %s", build_iso);
    char script[PATH_LEN];
    snprintf(script, sizeof script, "%s\\recompiler\\ee_recomp.py", src_dir);
    // One script stands for the whole source folder. init_paths_from can fall back to a folder it
    // has not probed, so a missing source is caught here, before the tools are fetched.
    if (!exists(script)) {
        snprintf(err, errsz, "The launcher's source folder is missing (%s). Reinstall the launcher.", src_dir);
        return -1;
    }
    return 0;
}

int get_tools(char* err, size_t errsz)
{
    wprog(20, "Getting the tools...");
    // The two tools get adjoining stretches of the bar, 20 to 60 and 60 to 250, and extract
    // carries on at 260.
    if (fetch_tool(*build_tools[0], 20, 60, err, errsz) != 0) return -1;
    return fetch_tool(*build_tools[1], 60, 250, err, errsz);
}

int extract(const build_paths& p, char* err, size_t errsz)
{
    // The main program's presence counts as a finished extraction; it has to be deleted to have
    // the image copied again.
    if (exists(p.main_program)) {
        wlog("Disc files already extracted.");
        return 0;
    }
    wprog(260, "Copying the game files from the disc image (about 1.6 GB)...");
    wlog("Extracting the disc image ...");
    CreateDirectoryA(p.extracted, nullptr);
    char cmd[2048];
    // The quotes keep a path with spaces one argument. -I runs Python isolated, so the user's
    // PYTHON variables and own packages cannot change what the script does.
    snprintf(cmd, sizeof cmd, "\"%s\" -I \"%s\\recompiler\\iso_extract.py\" \"%s\" \"%s\"", p.python, src_dir,
             build_iso, p.extracted);
    // An exit code of 0 is not enough: translate needs the main program, so it must really be
    // there.
    if (run(cmd, game_dir) != 0 || !exists(p.main_program)) {
        snprintf(err, errsz, "%s", "Copying files from the disc image failed. Is there enough free disk space (2 GB)?");
        return -1;
    }
    return 0;
}

int translate(const build_paths& p, char* err, size_t errsz)
{
    struct step { int pos; const char* status; const char* log; const char* failed; };
    const step steps[] = {
        {330, "Translating the game's code to C (this takes a few minutes)...", "Recompiling the main program ...",
         "Translating the game's code failed. The details are in game\\build_log.txt."},
        {400, "Translating the graphics microcode...", "Recompiling the VU microcode ...",
         "Translating the graphics microcode failed. The details are in game\\build_log.txt."},
        {430, "Translating the sound modules...", "Recompiling the sound modules ...",
         "Translating the sound modules failed. The details are in game\\build_log.txt."},
    };
    // cmds[i] is the command for steps[i], so both lists must keep the same order. 2048 is enough
    // for the longest, the first: five paths of at most 259 characters make 1295, plus 65 of fixed
    // text.
    char cmds[3][2048];
    snprintf(cmds[0], sizeof cmds[0], "\"%s\" -I \"%s\\recompiler\\ee_recomp.py\" \"%s\" \"%s\" \"%s\\overrides\\overrides.txt\"",
             p.python, src_dir, p.main_program, p.gen, src_dir);
    snprintf(cmds[1], sizeof cmds[1], "\"%s\" -I \"%s\\recompiler\\vu_recomp.py\" \"%s\" \"%s\"", p.python, src_dir,
             p.main_program, p.gen);
    snprintf(cmds[2], sizeof cmds[2], "\"%s\" -I \"%s\\recompiler\\iop_recomp.py\" \"%s\" \"%s\"", p.python, src_dir,
             p.modules, p.gen_iop);

    for (int i = 0; i < 3; i++) {
        wprog(steps[i].pos, steps[i].status);
        wlog("%s", steps[i].log);
        // Both output folders are made before the first script runs; folders left by an earlier
        // build are simply used again.
        if (i == 0) {
            CreateDirectoryA(p.gen, nullptr);
            CreateDirectoryA(p.gen_iop, nullptr);
        }
        if (run(cmds[i], game_dir) != 0) {
            snprintf(err, errsz, "%s", steps[i].failed);
            return -1;
        }
    }
    return 0;
}

void open_build_log()
{
    char path[PATH_LEN];
    pj(path, sizeof path, game_dir, "build_log.txt");
    if (FILE* f = fopen(path, "w")) fclose(f);  // a fresh log for each build
    // Append mode: every line lands at the end, after what the tools wrote.
    build_log = fopen(path, "a");
}

void close_build_log()
{
    if (build_log) fclose(build_log);
    build_log = nullptr;
}

int run_phases(char* err, size_t errsz)
{
    wprog(0, "Checking the disc image...");
    if (check_disc(err, errsz) != 0) return -1;
    if (get_tools(err, errsz) != 0) return -1;
    build_paths paths;
    if (extract(paths, err, errsz) != 0 || translate(paths, err, errsz) != 0) return -1;
    if (compile_phase(err, errsz) != 0 || link_phase(err, errsz) != 0) return -1;

    char id[65] = "";
    compute_build_id(id);
    // Reached only when compiling and linking succeeded, so a build that stops early writes no
    // record.
    write_build_record(id, build_iso);
    wlog("Build ID %.16s", id);
    return 0;
}

} // namespace

void build_worker()
{
    // The log lies in game_dir, so on a first build the folder has to exist before open_build_log.
    CreateDirectoryA(game_dir, nullptr);
    open_build_log();
    char err[512] = "";
    if (run_phases(err, sizeof err) == 0) {
        close_build_log();
        wprog(1000, "Done. The game is ready to play.");
        PostMessageA(wnd, WM_CV_BUILD_DONE, 1, 0);
        return;
    }
    // The reason is logged before close_build_log sets build_log to null. The window hears of the
    // end last, once the log is closed.
    wlog("Stopped: %s", err);
    close_build_log();
    wprog(-1, err);
    PostMessageA(wnd, WM_CV_BUILD_DONE, 0, 0);
}
