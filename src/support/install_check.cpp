/*
 * Runs three checks in a row on the worker's thread (tools, game, disc image), each writing its
 * findings to the log box and returning one sentence, or an empty string when it has no complaint.
 * All three run even when an early one finds damage, so the log box gets the findings of each, but
 * only the first non-empty sentence is kept, in that order. That sentence goes to the launcher's
 * log, is stored under a mutex for last_check_sentence, and is reported last. The progress values
 * run to 1000.
 */
#include "support/install_check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/folders.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/tool_files.h"
#include "gamebuild/tool_manifest.h"
#include "support/launcher_log.h"

namespace {

// Guards last_sentence, which the worker writes and other threads may read.
std::mutex lock;
std::string last_sentence;

constexpr int SHOWN_FILES = 20;  // per tool in the log box; the rest as a count

unsigned long long size_of(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return 0;
    return (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// The tools: their sentence, or "" when none is damaged.
std::string check_tools()
{
    int damaged_files = 0, damaged_tools = 0;
    std::string names;
    for (int i = 0; i < 2; i++) {
        const tool_record& r = *build_tools[i];
        // Each tool gets 350 steps of the bar: the first starts at 50, the second at 400, and the
        // game check takes over at 750.
        wprog(50 + 350 * i, "Checking the tools...");
        tool_check c = check_tool_files(r, true);
        if (!c.listed) {
            if (!c.installed) wlog("%s: not installed yet; the first build fetches it.", r.name);
            else wlog("%s: no list of its files (unpacked by an older launcher), so only its main file was checked.", r.name);
            continue;
        }
        int bad = c.missing + c.changed;
        if (bad == 0) {
            wlog("%s: all %d files as they were unpacked.", r.name, c.files);
            continue;
        }
        wlog("%s: %d of %d files missing, %d changed:", r.name, c.missing, c.files, c.changed);
        for (size_t k = 0; k < c.bad.size() && k < SHOWN_FILES; k++) wlog("    %s", c.bad[k].c_str());
        // With 27 bad files the loop lists 20 and this line says "and 7 more".
        if (c.bad.size() > SHOWN_FILES) wlog("    and %d more", static_cast<int>(c.bad.size()) - SHOWN_FILES);
        mark_tool_damaged(r);
        wlog("%s will be fetched again by the next build.", r.name);
        damaged_files += bad;
        damaged_tools++;
        names += names.empty() ? tool_short_name(r) : std::string(" and ") + tool_short_name(r);
    }
    return damaged_tools ? damaged_tools_sentence(damaged_files, names, damaged_tools) : "";
}

std::string check_game()
{
    wprog(750, "Checking the game...");
    char exe[PATH_LEN], rec[PATH_LEN], recorded[65] = "";
    pj(exe, sizeof exe, game_dir, GAME_EXE);
    pj(rec, sizeof rec, game_dir, "build.ini");
    // No build record means no build yet, which is not damage: without this test a fresh install
    // could be told that its program is missing.
    if (!exists(rec)) {
        wlog("The game is not built yet.");
        return "";
    }
    if (!game_built(recorded, sizeof recorded)) {
        wlog("The game's program (game\\%s) is missing.", GAME_EXE);
        return "The game's program (game\\corvane.exe) is missing. Press Build game to build it again.";
    }
    char now[65] = "";
    if (compute_build_id(now) != 0) {
        wlog("The build ID could not be computed.");
        return "";
    }
    if (strcmp(now, recorded) != 0) {
        wlog("The game's sources differ from the last build (build ID %.12s now, %.12s recorded).", now, recorded);
        return "The game's sources changed since the last build. Press Build game to build it again.";
    }
    wlog("The game: %s is there and the build ID matches (%.12s).", GAME_EXE, now);
    return "";
}

std::string check_disc()
{
    wprog(850, "Checking the disc image...");
    char iso[PATH_LEN] = "";
    iso_of_build(iso, sizeof iso);
    if (!iso[0]) {
        wlog("No disc image recorded yet.");
        return "";
    }
    char text[PATH_LEN + 160];
    if (!exists(iso)) {
        wlog("The disc image of the build is gone: %s", iso);
        snprintf(text, sizeof text, "The disc image has moved (%s). Pick it again in Setup.", iso);
        return text;
    }
    uint64_t size = 0;
    char recorded[65] = "";
    if (!disc_of_build(&size, recorded)) {
        wlog("The disc image is there; the build recorded no size and hash to compare (an older launcher built it).");
        return "";
    }
    char now[65] = "";
    // The cheap size comparison comes first, so a file of another length is never hashed. A file
    // that cannot be hashed counts as changed.
    bool same = size_of(iso) == size && sha_file(iso, now) == 0 && strcmp(now, recorded) == 0;
    if (!same) {
        wlog("The disc image differs from the one the game was built from: %s", iso);
        snprintf(text, sizeof text, "The disc image changed since the build (%s). Pick your disc image again and build.", iso);
        return text;
    }
    wlog("Disc image: %llu bytes, as at the build.", static_cast<unsigned long long>(size));
    return "";
}

} // namespace

void install_check_worker()
{
    wlog("Checking the install ...");
    std::string tools = check_tools(), game = check_game(), disc = check_disc();
    // Every arm is a named string, so the reference binds to one of them and not to a temporary.
    const std::string& first = !tools.empty() ? tools : !game.empty() ? game : disc;
    std::string sentence = first.empty() ? ALL_WELL : first;
    wprog(1000, nullptr);
    launcher_log("Check and repair: %s", sentence.c_str());
    {
        // Stored before check_finished, so whoever gets the report can already read the new
        // sentence, and in a block of its own, so the mutex is free by then: it is not recursive,
        // and a receiver calling last_check_sentence on this thread would otherwise deadlock.
        std::lock_guard<std::mutex> hold(lock);
        last_sentence = sentence;
    }
    reports->check_finished(first.empty() ? 1 : 0, sentence.c_str());
}

std::string last_check_sentence()
{
    std::lock_guard<std::mutex> hold(lock);
    return last_sentence;
}
