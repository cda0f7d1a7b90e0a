#include "app/setup_page.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>

#include "app/window.h"
#include "core/folders.h"
#include "core/threads.h"
#include "gamebuild/build_worker.h"
#include "ui/controls.h"
#include "ui/widget_registry.h"

void browse_iso()
{
    char path[PATH_LEN] = "";
    GetWindowTextA(c_iso, path, sizeof path);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = wnd;
    ofn.lpstrFilter = "Disc images (*.iso)\0*.iso\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrTitle = "Pick your Corvane disc image";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&ofn)) SetWindowTextA(c_iso, path);
}

void start_build()
{
    if (building.load() || (hooks.updating && hooks.updating())) return;
    GetWindowTextA(c_iso, build_iso, sizeof build_iso);
    if (!build_iso[0]) {
        set_status(c_setup_status, "Pick your Corvane disc image (.iso) first.", 1);
        return;
    }
    ini_set("setup", "iso", build_iso);
    building.exchange(1);
    EnableWindow(c_build, FALSE);
    EnableWindow(c_play, FALSE);
    SetWindowTextA(c_log, "");
    th_progress(c_prog, 0);
    if (nt_start([](void*) { build_worker(); }, nullptr) != 0) {
        building.exchange(0);
        EnableWindow(c_build, TRUE);
    }
}
