/*
 * Carries out the support buttons: saving a bundle, copying the summary, starting the install
 * check and opening two folders. support_install hooks these functions into the window, after the
 * log, the redaction names and the crash handler are set up. Only the check runs on a worker:
 * start_check sets `checking` and disables its button, and check_done undoes both when the result
 * arrives. Failures and results are told in the status line `c_setup_status`.
 */
#include "support/support_page.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window.h"
#include "core/folders.h"
#include "core/threads.h"
#include "core/wide_calls.h"
#include "input/padmap.h"
#include "support/crash_names.h"
#include "support/crash_report.h"
#include "support/install_check.h"
#include "support/launcher_log.h"
#include "support/support_bundle.h"
#include "support/support_system.h"
#include "ui/controls.h"
#include "ui/widget_registry.h"

// When this is set and returns a path, that path is used and no dialog opens.
const char* (*support_bundle_test_path)();

namespace {

constexpr int SAVE_BUNDLE = 206, COPY_SUMMARY = 207, CHECK = 208, OPEN_GAME = 209, OPEN_LOGS = 210;

std::atomic<int> checking;
// Kept from support_install until the `started` hook, which brings a status line to show it in.
bool crashed_last_time;

bundle_facts facts()
{
    bundle_facts f;
    f.version = LAUNCHER_VERSION;
    char version[512] = "";
    GetWindowTextA(c_version, version, sizeof version);
    f.update_state = std::string(version) + (IsWindowVisible(c_update) ? "; the Update button shows" : "");
    f.controls_path = pm_config_path();
    // The password as typed on the Online page stays out of every file.
    char pass[128] = "";
    // Must run before anything is redacted: both callers pass facts() as an argument, so the
    // password is registered before the bundle or the summary is built.
    GetWindowTextA(GetDlgItem(wnd, 404), pass, sizeof pass);
    if (pass[0]) redaction_add_secret(pass);
    return f;
}

// The standard save dialog on the Desktop with the bundle's name; false when
// the player cancels.
bool pick_path(char* path, size_t size)
{
    if (const char* given = support_bundle_test_path ? support_bundle_test_path() : nullptr) {
        snprintf(path, size, "%s", given);
        return true;
    }
    char desktop[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    // The dialog's buffer works both ways: the name put in it is the one suggested, and the chosen
    // path comes back in it.
    snprintf(path, size, "%s", bundle_name_now().c_str());
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = wnd;
    ofn.lpstrFilter = "Zip archives (*.zip)\0*.zip\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = static_cast<DWORD>(size);
    ofn.lpstrInitialDir = desktop[0] ? desktop : nullptr;
    ofn.lpstrTitle = "Save support bundle";
    ofn.lpstrDefExt = "zip";
    // OFN_NOCHANGEDIR keeps the process's current folder, on which relative paths depend, as it
    // was before the dialog.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return GetSaveFileNameA(&ofn) != 0;
}

void save_bundle()
{
    char path[PATH_LEN];
    if (!pick_path(path, sizeof path)) return;
    char err[512] = "";
    if (write_support_bundle(path, facts(), err, sizeof err) != 0) {
        set_status(c_setup_status, err, 1);
        return;
    }
    char text[PATH_LEN + 64];
    snprintf(text, sizeof text, "Saved the support bundle: %s", path);
    set_status(c_setup_status, text, 0);
    launcher_log("Saved a support bundle.");
}

void copy_summary()
{
    std::string text = support_summary(facts());
    // A length of -1 includes the terminating null, so `units` counts it and the copied text is
    // terminated, as CF_UNICODETEXT requires.
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    HGLOBAL mem = units > 0 ? GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(units) * sizeof(wchar_t)) : nullptr;
    bool ok = false;
    if (mem) {
        if (auto* w = static_cast<wchar_t*>(GlobalLock(mem))) {
            MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w, units);
            GlobalUnlock(mem);
            if (OpenClipboard(wnd)) {
                EmptyClipboard();
                ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
                CloseClipboard();
            }
        }
        // After a successful SetClipboardData the system owns the block and freeing it here would
        // break the clipboard; in every other case it is still ours.
        if (!ok) GlobalFree(mem);
    }
    set_status(c_setup_status, ok ? "The summary is on the clipboard." : "Could not put the summary on the clipboard.", !ok);
}

void start_check()
{
    if (!may_start_or_say(action::repair, c_setup_status)) return;
    // Set before the buttons are refreshed and the worker starts, so neither finds the check idle;
    // if the thread cannot start, this is taken back below.
    checking.exchange(1);
    EnableWindow(GetDlgItem(wnd, CHECK), FALSE);
    refresh_buttons();  // no build while it reads the tools
    SetWindowTextA(c_log, "");
    th_progress(c_prog, 0);
    set_status(c_setup_status, "Checking the install...", 0);
    launcher_log("Check and repair started.");
    if (nt_start([](void*) { install_check_worker(); }, nullptr) != 0) {
        checking.exchange(0);
        EnableWindow(GetDlgItem(wnd, CHECK), TRUE);
        refresh_buttons();
    }
}

void check_done(int ok, char* sentence)
{
    checking.exchange(0);
    EnableWindow(GetDlgItem(wnd, CHECK), TRUE);
    refresh_buttons();
    set_status(c_setup_status, sentence ? sentence : "", ok ? 0 : 1);
    // Ownership of the sentence comes with the call: it is freed here, after set_status has used
    // it, so it must come from malloc or be null.
    free(sentence);
}

void open_folder(const char* folder, const char* missing)
{
    if (!folder[0] || !is_dir(folder)) {
        set_status(c_setup_status, missing, 1);
        return;
    }
    wchar_t wide[PATH_LEN];
    if (wide_from_utf8(folder, wide, PATH_LEN) < 0) return;
    ShellExecuteW(wnd, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL);
}

int support_command(int id, int code)
{
    // Other notifications from these buttons are answered as handled and do nothing.
    if (code != BN_CLICKED && code != BN_DOUBLECLICKED) return 1;
    switch (id) {
    case SAVE_BUNDLE: save_bundle(); break;
    case COPY_SUMMARY: copy_summary(); break;
    case CHECK: start_check(); break;
    case OPEN_GAME: open_folder(game_dir, "There is no game folder yet: build the game first."); break;
    case OPEN_LOGS: open_folder(local_corvane_folder(), "The launcher's log folder is missing."); break;
    }
    return 1;
}

int window_message(UINT msg, WPARAM wp, LPARAM)
{
    static const UINT crash_test = RegisterWindowMessageA("CorvaneCrashTest");
    // Returning 0 reports the message as not handled, so without the test flag the crash message
    // has no effect here.
    if (msg != crash_test || !crash_tests_honoured) return 0;
    crash_for_test(static_cast<int>(wp));
    return 1;
}

} // namespace

void support_install()
{
    // First, because launcher_log drops its lines until the path is set.
    launcher_log_start();
    system_redaction();  // the names, read once before any thread needs them
    crashed_last_time = crash_reports_install(LAUNCHER_VERSION);
    char exe[PATH_LEN] = "";
    exe_path(exe, sizeof exe);
    launcher_log("Corvane launcher %s started (Windows %s%s%s) from %s.", LAUNCHER_VERSION, windows_version().c_str(),
                 wine_version().empty() ? "" : ", Wine ", wine_version().c_str(), exe);
    if (crashed_last_time) launcher_log("The launcher crashed the last time it ran.");
    // Only failures are logged, so progress and success messages leave no "Shown:" line.
    status_shown = [](const char* text, int error) {
        if (error && text && text[0]) launcher_log("Shown: %s", text);
    };
    hooks.support_command = support_command;
    hooks.check_done = check_done;
    hooks.checking = [] { return checking.load(); };
    hooks.window_message = window_message;
    hooks.started = [](HWND first_status) {
        if (crashed_last_time) set_status(first_status, LAUNCHER_CRASHED, 1);
    };
}
