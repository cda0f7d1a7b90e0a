// The window's side of the self-update: starting checks and the apply worker,
// showing their events, holding a manual check's answer for 700 ms, and the
// swap and restart on the GUI thread once the release is unpacked.
#include "update/update_page.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/taskbar.h"
#include "app/window.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/threads.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "update/check_hold.h"
#include "update/update_worker.h"

namespace {

constexpr const char* T_CHECK = "Check for updates";
constexpr const char* T_CHECKING = "Checking...";
constexpr const char* T_DOWNLOADING = "Downloading...";
constexpr const char* T_DOWNLOADING_PCT = "Downloading... %d%%";
constexpr const char* T_RESTARTING = "Restarting...";
constexpr const char* T_FAILED = "Update failed. Try again";
constexpr const char* T_UPDATE_TO = "Update to %s";
constexpr const char* T_NOT_RELEASED = "Updates work in the released launcher only (this one has no source folder).";
constexpr const char* T_UNREACHABLE = "Version %s. Couldn't reach GitHub; try again later.";
constexpr const char* T_IS_OUT = "Version %s. %s is out.";
constexpr const char* T_NEWEST_MANUAL = "Version %s. You have the newest version.";
constexpr const char* T_NEWEST_AUTO = "Version %s (the newest)";
constexpr const char* T_NOT_STARTED = "Updated, but the new launcher didn't start. Start it again yourself.";
constexpr const char* T_UPDATE_AFTER_CHECK = "Checking for updates first. The update starts right after.";
constexpr const char* T_UPDATE_UNDER_WAY = "An update is being installed.";
// A failed update's sentence, then where to get help with it.
constexpr const char* T_FAILED_OFFER = "%s Save a support bundle on Setup to report it.";
constexpr const char* CAPTION = "Corvane";
constexpr uint64_t HOLD_MS = 700;

bool up_checking;  // a check worker is running
bool up_manual;    // the running or just finished check came from the button
int up_held;       // a result waiting for timer 4
bool update_after_check;  // Update was pressed while a check ran: it follows the check's answer
bool updating;     // from Update until a failure is shown (a success ends the process)
char up_line[600]; // the version line while a retry's sentence stands in for it
bool up_noted;     // a retry's sentence is in the version line

bool clicked(int code) { return code == BN_CLICKED || code == BN_DOUBLECLICKED; }

// The release's archive may hold one top folder ("Corvane-Launcher-1.2.3");
// room for its name in the path check.
constexpr size_t RELEASE_TOP_FOLDER = 48;

// Before an update starts: its folders take a new file, and the release's
// deepest file fits both where it is unpacked (update\new\<top>\source)
// and where the swap moves the old tree (source.old). The new release's tree
// is taken to be as deep as the one in place.
int update_preflight(char* err, size_t errsz)
{
    if (check_writable(err, errsz) != 0) return -1;
    size_t app = utf16_units(app_dir), tree = deepest_below(src_dir);
    size_t unpacked = app + strlen("\\update\\new\\") + RELEASE_TOP_FOLDER + strlen("\\source\\") + tree;
    size_t moved = app + strlen("\\source.old\\") + tree;
    size_t longest = unpacked > moved ? unpacked : moved;
    if (longest <= PATH_UNITS) return 0;
    too_deep_sentence("the update", longest, PATH_UNITS, err, errsz);
    return -1;
}

// Owner-drawn: a new text shows with the next frame.
void set_text(HWND c, const char* text)
{
    SetWindowTextA(c, text);
    InvalidateRect(c, nullptr, FALSE);
}

// The version line holds two lines of text; a longer sentence (a download's,
// with its address) ends in "..." there and shows whole in a tooltip while
// the pointer rests on the line.
HWND version_tip;

TOOLINFOA version_tool()
{
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS;  // the label lets the pointer through to the window
    ti.hwnd = wnd;
    ti.uId = 903;
    GetWindowRect(c_version, &ti.rect);
    MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&ti.rect), 2);
    return ti;
}

bool fits_version_line(const char* text)
{
    RECT box;
    GetClientRect(c_version, &box);
    RECT need = box;
    HDC dc = GetDC(c_version);
    HGDIOBJ old = SelectObject(dc, f_small);
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(c_version, dc);
    return need.bottom - need.top <= box.bottom - box.top && need.right - need.left <= box.right - box.left;
}

void set_version(const char* text)
{
    set_text(c_version, text);
    if (!version_tip) {
        version_tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, wnd, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        if (!version_tip) return;
        TOOLINFOA ti = version_tool();
        ti.lpszText = const_cast<char*>("");
        SendMessageA(version_tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageA(version_tip, TTM_SETMAXTIPWIDTH, 0, scaled(320));
        SendMessageA(version_tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);  // time to read a long sentence
        SendMessageA(version_tip, WM_SETFONT, reinterpret_cast<WPARAM>(f_small), FALSE);
    }
    TOOLINFOA ti = version_tool();
    ti.lpszText = const_cast<char*>(text);
    SendMessageA(version_tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageA(version_tip, TTM_ACTIVATE, fits_version_line(text) ? FALSE : TRUE, 0);
}

void version_line(const char* fmt, const char* a = nullptr)
{
    char text[600];
    snprintf(text, sizeof text, fmt, LAUNCHER_VERSION, a);
    set_version(text);
}

bool start_check()
{
    up_checking = true;
    if (nt_start([](void*) { update_check_worker(LAUNCHER_VERSION); }, nullptr) == 0) return true;
    up_checking = false;
    return false;
}

void buttons_after_failure()
{
    updating = false;
    EnableWindow(c_update, TRUE);
    refresh_buttons();
    set_text(c_update, T_FAILED);
}

void show_failure(const char* sentence)
{
    buttons_after_failure();
    char line[700];
    snprintf(line, sizeof line, T_FAILED_OFFER, sentence);
    set_version(line);
    taskbar->state(wnd, taskbar_state::error);
}

void check_result(int code)
{
    uint64_t left = up_manual ? check_hold_left(GetTickCount64(), up_started.load(), HOLD_MS) : 0;
    if (left) {
        up_held = code;
        SetTimer(wnd, TIMER_UPDATE_HOLD, static_cast<UINT>(left), nullptr);
        return;
    }
    up_checking = false;
    EnableWindow(c_checkupd, TRUE);
    set_text(c_checkupd, T_CHECK);
    bool manual = up_manual;
    up_manual = false;
    bool update_next = update_after_check;
    update_after_check = false;
    if (code == UP_NEWER && update_next) {
        do_update();
        return;
    }
    if (code == UP_FAILED_CHECK) {
        if (manual) version_line(T_UNREACHABLE);
        return;
    }
    if (code == UP_NEWER) {
        char text[100];
        snprintf(text, sizeof text, T_UPDATE_TO, up_tag);
        set_text(c_update, text);
        ShowWindow(c_update, SW_SHOW);
        version_line(T_IS_OUT, up_tag);
    } else {
        version_line(manual ? T_NEWEST_MANUAL : T_NEWEST_AUTO);
    }
}

// Paints the window now, so the text just set is on screen before the GUI
// thread is busy with the swap.
void paint_now()
{
    th_tick();
    UpdateWindow(wnd);
}

void swap_and_restart()
{
    // The download took a while: a game, a build or a lobby that started
    // meanwhile (from a lobby's match, say) keeps the launcher as it is.
    verdict v = may_start(action::update_apply, bit(action::update_apply));
    if (v.kind == verdict_kind::refused) {
        buttons_after_failure();
        set_version(v.sentence);
        return;
    }
    set_text(c_update, T_RESTARTING);
    paint_now();
    char exe[PATH_LEN] = "", err[512];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (update_swap(exe, up_root, err, sizeof err) != 0) {
        show_failure(err);
        return;
    }
    // The new launcher must not find this one still running.
    if (once_mutex) CloseHandle(once_mutex);
    once_mutex = nullptr;
    char cmd[PATH_LEN + 16];
    snprintf(cmd, sizeof cmd, "\"%s\" --updated", exe);
    process_options opt;
    opt.cwd = app_dir;
    opt.flags = 0;
    opt.inherit_handles = false;
    if (!start_process(cmd, opt)) MessageBoxA(wnd, T_NOT_STARTED, CAPTION, MB_OK);
    DestroyWindow(wnd);
}

int update_command(int id, int code)
{
    if (!clicked(code)) return 1;
    if (id == 904) update_check_now();
    else if (id == 902) do_update();
    return 1;
}

} // namespace

void update_install()
{
    hooks.update_command = update_command;
    hooks.on_update_msg = on_update_msg;
    hooks.update_timer = update_timer;
    hooks.update_cleanup = [] {
        char exe[PATH_LEN] = "";
        GetModuleFileNameA(nullptr, exe, sizeof exe);
        update_cleanup_start(exe);
    };
    hooks.update_start_check = update_start_check;
    hooks.updating = [] { return updating ? 1 : 0; };
    hooks.update_checking = [] { return up_checking ? 1 : 0; };
}

void update_start_check()
{
    char check[16] = "";
    ini_get("update", "check", check, sizeof check);
    ini_get("update", "repo", up_repo, sizeof up_repo);
    if (!up_repo[0]) snprintf(up_repo, sizeof up_repo, "%s", DEFAULT_REPO);
    if (check[0] == '0' || !update_capable()) return;
    start_check();
}

void update_check_now()
{
    if (may_start(action::update_check).kind != verdict_kind::allowed) {
        if (updating) {
            set_version(T_UPDATE_UNDER_WAY);
        } else if (up_checking && !up_manual) {
            // The start-up check is under way: it answers as if asked now,
            // its failure included.
            up_manual = true;
            EnableWindow(c_checkupd, FALSE);
            set_text(c_checkupd, T_CHECKING);
        }
        return;
    }
    if (!update_capable()) {
        set_version(T_NOT_RELEASED);
        return;
    }
    up_manual = true;
    EnableWindow(c_checkupd, FALSE);
    set_text(c_checkupd, T_CHECKING);
    if (!start_check()) {
        up_manual = false;
        EnableWindow(c_checkupd, TRUE);
        set_text(c_checkupd, T_CHECK);
    }
}

void do_update()
{
    verdict v = may_start(action::update_apply);
    if (v.kind == verdict_kind::refused) MessageBoxA(wnd, v.sentence, CAPTION, MB_OK | MB_ICONINFORMATION);
    if (v.kind == verdict_kind::ignored && up_checking && !updating) {
        // A check (or its held answer) is under way: the update follows it
        // when it still finds the release newer.
        update_after_check = true;
        set_version(T_UPDATE_AFTER_CHECK);
        return;
    }
    if (v.kind != verdict_kind::allowed) return;
    char err[512];
    if (update_preflight(err, sizeof err) != 0) {
        set_version(err);
        return;
    }
    updating = true;
    EnableWindow(c_update, FALSE);
    refresh_buttons();
    set_text(c_update, T_DOWNLOADING);
    taskbar->state(wnd, taskbar_state::normal);
    if (nt_start([](void*) { update_apply_worker(LAUNCHER_VERSION); }, nullptr) != 0) {
        taskbar->state(wnd, taskbar_state::none);
        updating = false;
        EnableWindow(c_update, TRUE);
        refresh_buttons();
    }
}

void on_update_msg(WPARAM code, LPARAM value)
{
    switch (code) {
    case UP_FAILED_CHECK:
    case UP_NEWER:
    case UP_LATEST:
        check_result(static_cast<int>(code));
        return;
    case UP_NOTE: {
        char* sentence = reinterpret_cast<char*>(value);
        if (!up_noted) GetWindowTextA(c_version, up_line, sizeof up_line);
        up_noted = true;
        set_version(sentence ? sentence : "");
        free(sentence);
        return;
    }
    case UP_PROGRESS: {
        if (up_noted) set_version(up_line);  // moving again
        up_noted = false;
        char text[40];
        snprintf(text, sizeof text, T_DOWNLOADING_PCT, static_cast<int>(value) / 10);
        set_text(c_update, text);
        taskbar->progress(wnd, static_cast<int>(value));
        return;
    }
    case UP_FAILED: {
        up_noted = false;
        char* sentence = reinterpret_cast<char*>(value);
        show_failure(sentence ? sentence : "");
        free(sentence);
        return;
    }
    case UP_READY:
        swap_and_restart();
        return;
    }
}

void update_timer()
{
    KillTimer(wnd, TIMER_UPDATE_HOLD);
    up_started.store(0);
    check_result(up_held);
}
