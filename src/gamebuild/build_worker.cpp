/*
 * Takes a disc image through every phase of a build, from the first check to the build record.
 * build_worker opens the log, calls run_phases and reports the end; a phase that fails puts its
 * sentence in err, and the phases after it do not run. Their order is fixed because later ones
 * read what earlier ones left on disk: the tools run the scripts, extraction feeds translation,
 * and the record comes last. build_iso must be set before the worker starts and stay unchanged
 * while it runs.
 */
#include "gamebuild/build_worker.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gamebuild/build_record.h"
#include "gamebuild/compile.h"
#include "gamebuild/disc_image.h"
#include "gamebuild/tool_files.h"
#include "core/disk_space.h"
#include "core/file_errors.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"

std::atomic<int> building;
char build_iso[PATH_LEN];

// The loops over build_tools count to two, so a list put in its place needs two entries. Python
// comes first, as get_tools fetches the entries in this order.
static const tool_record* const default_tools[] = {&python_tool, &compiler_tool};
const tool_record* const* build_tools = default_tools;

namespace {

// Written into the extracted folder once the whole disc is out: a folder
// without it is what an interrupted or failed extraction (or an older
// launcher) left, and is extracted again.
constexpr const char* EXTRACTED_MARK = "extraction_complete.txt";

constexpr const char* E_EXTRACT =
    "Copying files from the disc image failed (exit code %d). The details are in game\\build_log.txt.";
constexpr const char* E_RECORD = "Could not write the build record (game\\build.ini). Is there enough free disk space?";

struct build_paths {
    char python[PATH_LEN], extracted[PATH_LEN], main_program[PATH_LEN], extracted_mark[PATH_LEN], modules[PATH_LEN];
    char gen[PATH_LEN], gen_iop[PATH_LEN];
    build_paths()
    {
        pj(python, sizeof python, tc_dir, "python\\python.exe");
        // Has to come before main_program, extracted_mark and modules, which are built from it.
        pj(extracted, sizeof extracted, game_dir, "extracted");
        pj(main_program, sizeof main_program, extracted, MAIN_PROGRAM);
        pj(extracted_mark, sizeof extracted_mark, extracted, EXTRACTED_MARK);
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
    // This one script stands for the whole source folder. Looking for it here stops a damaged
    // install before the long download and extraction.
    pj(script, sizeof script, src_dir, "recompiler\\ee_recomp.py");
    if (!exists(script)) {
        snprintf(err, errsz, "The launcher's source folder is missing (%s). Reinstall the launcher.", src_dir);
        return -1;
    }
    return 0;
}

// Returns 0 when the file cannot be queried. Both halves are needed for images of 4 GB and more:
// high 1 and low 0 make 4294967296 bytes.
uint64_t file_size(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return 0;
    return (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Both are needed: the mark tells that the copying reached its end, the main program that the
// files have not been removed since.
bool disc_extracted(const build_paths& p) { return exists(p.extracted_mark) && exists(p.main_program); }

// Before anything is downloaded or extracted: room on the install's drive for
// the tools that are missing (archive and unpacked) and for the disc's files
// (at most the image's size), less what is already in place.
int check_room(const build_paths& p, char* err, size_t errsz)
{
    uint64_t need = 0;
    for (int i = 0; i < 2; i++) {
        const tool_record& r = *build_tools[i];
        if (!tool_in_place(r)) need += r.size_hint + r.unpacked_size;
    }
    if (!disc_extracted(p)) need += file_size(build_iso);
    // With the tools and disc files in place there is nothing to reserve, so a rebuild is not
    // refused here for lack of space.
    if (need == 0) return 0;
    return check_space("The game", app_dir, need, err, errsz);
}

int get_tools(char* err, size_t errsz)
{
    wprog(20, "Getting the tools...");
    // The second tool's range starts at 60, where the first one's ends, and extract goes on from
    // 260, so the progress bar moves forward.
    if (fetch_tool(*build_tools[0], 20, 60, err, errsz) != 0) return -1;
    return fetch_tool(*build_tools[1], 60, 250, err, errsz);
}

int extract(const build_paths& p, char* err, size_t errsz)
{
    if (disc_extracted(p)) {
        wlog("Disc files already extracted.");
        return 0;
    }
    wprog(260, "Copying the game files from the disc image (about 1.6 GB)...");
    wlog("Extracting the disc image ...");
    del_tree(p.extracted);  // whatever an unfinished extraction left
    CreateDirectoryA(p.extracted, nullptr);
    char cmd[COMMAND_LEN];
    // -I runs Python isolated, so the player's own PYTHON variables and user packages do not reach
    // the script. The quotes keep a folder name with spaces in one argument.
    command_format(cmd, sizeof cmd, "\"%s\" -I \"%s\\recompiler\\iso_extract.py\" \"%s\" \"%s\"", p.python, src_dir,
                   build_iso, p.extracted);
    int code = run(cmd, game_dir);
    // An exit code of 0 is not enough: translate reads the main program next, so it must really be
    // there.
    if (code != 0 || !exists(p.main_program)) {
        // The extractor tells no reason we can read: the folder does. A
        // full disk gives the half-copied files' space back.
        if (folder_cause(is_dir(p.extracted) ? p.extracted : game_dir, err, errsz) != 0) {
            if (nearly_full(game_dir)) del_tree(p.extracted);
            return -1;
        }
        snprintf(err, errsz, E_EXTRACT, code);
        return -1;
    }
    // The mark is made only after the test above has passed, so that the next build does not take
    // a partial copy for a complete one.
    kernel_handle mark(CreateFileA(p.extracted_mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    static const char note[] = "The disc image was extracted completely.\r\n";
    DWORD written = 0;
    if (!mark || !WriteFile(mark.get(), note, sizeof note - 1, &written, nullptr) || written != sizeof note - 1) {
        // Read before the cleanup, because closing the handle and deleting the file can each set a
        // new error code.
        unsigned long error = GetLastError();  // the failed open's or write's
        mark.reset();
        // disc_extracted looks only for the file and not at its text, so a half-written mark would
        // count as complete. The handle is closed first, since it was opened without sharing and
        // would block the deletion.
        DeleteFileA(p.extracted_mark);
        char drive[PATH_LEN];
        drive_of(game_dir, drive, sizeof drive);
        file_step_sentence("Could not finish copying the disc's files", error, app_dir, p.extracted_mark, drive, err,
                           errsz);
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
    // Each command belongs to the step with the same index. The first two write to gen and the
    // third to gen_iop, and the choice of folder at i < 2 below depends on that order.
    char cmds[3][COMMAND_LEN];
    command_format(cmds[0], sizeof cmds[0], "\"%s\" -I \"%s\\recompiler\\ee_recomp.py\" \"%s\" \"%s\" \"%s\\overrides\\overrides.txt\"",
             p.python, src_dir, p.main_program, p.gen, src_dir);
    command_format(cmds[1], sizeof cmds[1], "\"%s\" -I \"%s\\recompiler\\vu_recomp.py\" \"%s\" \"%s\"", p.python, src_dir,
             p.main_program, p.gen);
    command_format(cmds[2], sizeof cmds[2], "\"%s\" -I \"%s\\recompiler\\iop_recomp.py\" \"%s\" \"%s\"", p.python, src_dir,
             p.modules, p.gen_iop);

    for (int i = 0; i < 3; i++) {
        wprog(steps[i].pos, steps[i].status);
        wlog("%s", steps[i].log);
        if (i == 0) {
            // On a rebuild the folders are already there and these calls simply fail, so their
            // results are not looked at.
            CreateDirectoryA(p.gen, nullptr);
            CreateDirectoryA(p.gen_iop, nullptr);
        }
        if (run(cmds[i], game_dir) != 0) {
            // When folder_cause finds a reason in the output folder, its sentence stays in err;
            // the step's general sentence is used only when it returns 0.
            if (folder_cause(i < 2 ? p.gen : p.gen_iop, err, errsz) == 0) snprintf(err, errsz, "%s", steps[i].failed);
            return -1;
        }
    }
    return 0;
}

int run_phases(char* err, size_t errsz)
{
    remove_stale_tool_parts(build_tools, 2);
    wprog(0, "Checking the disc image...");
    if (check_disc(err, errsz) != 0) return -1;
    build_paths paths;
    if (check_room(paths, err, errsz) != 0 || get_tools(err, errsz) != 0) return -1;
    if (extract(paths, err, errsz) != 0 || translate(paths, err, errsz) != 0) return -1;
    if (compile_phase(err, errsz) != 0 || link_phase(err, errsz) != 0) return -1;

    // The image as this build read it, for Check and repair.
    char disc_sha[65] = "";
    // A failed hash does not fail the build: record_disc_image then gets null and removes the disc
    // entries, so none from an earlier image remain.
    bool hashed = sha_file(build_iso, disc_sha) == 0;
    char id[65] = "";
    // The ID can be computed only now, since it covers the gen and gen_iop sources the translators
    // wrote. The chain stops at the first failure, so without an ID no record is written.
    if (compute_build_id(id) != 0 || write_build_record(id, build_iso) != 0 ||
        record_disc_image(file_size(build_iso), hashed ? disc_sha : nullptr) != 0) {
        snprintf(err, errsz, "%s", E_RECORD);
        return -1;
    }
    wlog("Build ID %.16s", id);
    return 0;
}

} // namespace

void build_worker()
{
    // The folder must exist before the log is opened in it, and the outside programs are started
    // with it as their working folder.
    CreateDirectoryA(game_dir, nullptr);
    open_build_log(true);  // a fresh log for each build; without one the build still runs
    char err[512] = "";
    if (run_phases(err, sizeof err) == 0) {
        // The log is closed before the end is reported, so whoever acts on the report finds the
        // launcher no longer writing to it.
        close_build_log();
        wprog(1000, "Done. The game is ready to play.");
        reports->build_finished(1);
        return;
    }
    // The reason goes into the log while it is still open, then to the window as an error with
    // position -1, which leaves the bar where it stopped.
    wlog("Stopped: %s", err);
    close_build_log();
    wprog(-1, err);
    reports->build_finished(0);
}
