#include "app/taskbar.h"
#include "app/setup_page.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "app/disc_path.h"
#include "app/window.h"
#include "core/folders.h"
#include "core/threads.h"
#include "gamebuild/build_preflight.h"
#include "gamebuild/build_worker.h"
#include "support/launcher_log.h"
#include "ui/controls.h"
#include "ui/widget_registry.h"

namespace {

// The field's path without the quotes and blanks a paste may bring.
void field_path(char* path, size_t size)
{
    char typed[4 * PATH_LEN] = "";
    GetWindowTextA(c_iso, typed, sizeof typed);
    clean_disc_path(typed, path, size);
}

} // namespace

void browse_iso()
{
    char path[PATH_LEN] = "";
    field_path(path, sizeof path);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = wnd;
    ofn.lpstrFilter = "Disc images (*.iso)\0*.iso\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    // Goes in as the dialog's initial file name and comes back as the picked one.
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrTitle = "Pick your Corvane disc image";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&ofn)) SetWindowTextA(c_iso, path);
}

void start_build()
{
    if (!may_start_or_say(action::build, c_setup_status)) return;
    // Cleaned in a buffer longer than any path, so that a path too long for
    // Windows is refused with its length rather than cut to one that fits.
    char iso[4 * PATH_LEN];
    field_path(iso, sizeof iso);
    if (!iso[0]) {
        set_status(c_setup_status, "Pick your Corvane disc image (.iso) first.", 1);
        return;
    }
    SetWindowTextA(c_iso, iso);  // as the build reads it
    char err[512];
    if (build_preflight(iso, err, sizeof err) != 0) {
        set_status(c_setup_status, err, 1);
        return;
    }
    snprintf(build_iso, sizeof build_iso, "%s", iso);  // fits: the check counted it
    ini_set("setup", "iso", build_iso);
    building.exchange(1);
    refresh_buttons();  // Build, Play and Join wait for the end
    SetWindowTextA(c_log, "");
    th_progress(c_prog, 0);
    taskbar->state(wnd, taskbar_state::normal);  // also over a failed build's error state
    if (nt_start([](void*) { build_worker(); }, nullptr) != 0) {
        taskbar->state(wnd, taskbar_state::none);
        building.exchange(0);
        refresh_buttons();
        return;
    }
    // The image's name only: the launcher's log names no folder but the install's.
    const char* name = strrchr(build_iso, '\\');
    launcher_log("Build started (disc image %s).", name ? name + 1 : build_iso);
}
