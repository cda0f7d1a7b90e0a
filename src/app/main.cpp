// Start-up of the launcher and its message loop.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "app/game_launch.h"
#include "app/layout.h"
#include "app/setup_page.h"
#include "app/window.h"
#include "app/window_reports.h"
#include "core/folders.h"
#include "core/wide_calls.h"
#include "core/process.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "input/controls_page.h"
#include "net/net_sock.h"
#include "net/online_page.h"
#include "settings/settings_page.h"
#include "support/support_page.h"
#include "ui/controls.h"
#include "ui/resource_ids.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"
#include "update/update_page.h"

namespace {

constexpr const char* WINDOW_CLASS = "CorvaneLauncher";
constexpr const char* WINDOW_TITLE = "Corvane";
constexpr const char* ONCE_MUTEX = "CorvaneLauncherOnce";
constexpr int CLIENT_W = 980, CLIENT_H = 620;  // at 96 dpi
constexpr int SIDEBAR_W = 260;                  // at 96 dpi
constexpr int NAME_MAX = 31;
constexpr const char* NO_MEMORY = "Corvane could not allocate the memory it needs to draw its window.";

// A second start hands over to the running launcher and ends.
bool hand_off_to_running()
{
    once_mutex = CreateMutexA(nullptr, FALSE, ONCE_MUTEX);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (HWND other = FindWindowA(WINDOW_CLASS, nullptr)) {
        ShowWindow(other, SW_RESTORE);
        SetForegroundWindow(other);
    }
    return true;
}

bool register_class(HINSTANCE inst)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = wndproc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = WINDOW_CLASS;
    wc.hIcon = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(RES_ICON), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    if (!wc.hIcon) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(RES_ICON), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR));
    return RegisterClassExA(&wc) != 0;
}

HWND create_main_window(HINSTANCE inst)
{
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT r{0, 0, scaled(CLIENT_W), scaled(CLIENT_H)};
    AdjustWindowRect(&r, style, FALSE);
    int ow = r.right - r.left, oh = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - ow) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - oh) / 2;
    return CreateWindowExA(0, WINDOW_CLASS, WINDOW_TITLE, style, x, y, ow, oh, nullptr, nullptr, inst, nullptr);
}

void set_switch(int id, int on) { th_set_on(GetDlgItem(wnd, id), on); }

// The disc image field: the stored path, or the last build's.
void fill_disc_field()
{
    char text[PATH_LEN] = "";
    ini_get("setup", "iso", text, sizeof text);
    if (!text[0]) iso_of_build(text, sizeof text);
    SetWindowTextA(c_iso, text);
}

// The stored settings into the other pages' controls.
void fill_stored()
{
    char text[PATH_LEN] = "";
    ini_get("online", "address", text, sizeof text);
    SetWindowTextA(GetDlgItem(wnd, 402), text);
    char name[256] = "";
    ini_get("online", "name", name, sizeof name);
    if (!name[0]) user_name(name, sizeof name);
    if (!name[0]) snprintf(name, sizeof name, "Player");
    name[NAME_MAX] = 0;
    SetWindowTextA(GetDlgItem(wnd, 403), name);

    char windowed[8] = "";
    ini_get("display", "windowed", windowed, sizeof windowed);
    set_switch(901, windowed[0] == '1');
    set_switch(640, ini_flag("graphics", "vsync", 0));
    set_switch(641, ini_flag("graphics", "fps", 1));
    set_switch(905, ini_flag("online", "spectate", 1));
    if (hooks.fill_stored) hooks.fill_stored();
}

// After a self-update: everything is compiled again with the new sources.
void rebuild_after_update()
{
    if (!game_built(nullptr, 0)) return;
    char build[PATH_LEN];
    pj(build, sizeof build, game_dir, "build");
    del_tree(build);
    show_page(PAGE_SETUP);
    SetFocus(nav[PAGE_SETUP]);  // the focus follows the page, as at the first show
    start_build();
    if (!building.load()) return;
    // Until the build's first phase text; the log box keeps it as its first line.
    char text[160];
    snprintf(text, sizeof text, "Updated to version %s. Rebuilding the game with the new version...",
             LAUNCHER_VERSION);
    set_status(c_setup_status, text, 0);
    log_box_line(text);
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int)
{
    online_install();
    controls_install();
    settings_install();
    update_install();
    bool updated = strstr(GetCommandLineA(), "--updated") != nullptr;
    if (hand_off_to_running()) return 0;
    init_paths();
    support_install();  // the launcher's log and the crash handler, before anything can fail
    if (hooks.update_cleanup) hooks.update_cleanup();

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    make_fonts();
    th_build_running = [] { return building.load(); };  // the progress bar's shine

    if (!register_class(inst)) return 0;
    wnd = create_main_window(inst);
    if (!wnd) return 0;
    set_reports(window_reports(wnd));
    play_ui = window_play_ui();
    // The system's looks (high contrast, animations) before the first frame.
    th_looks_refresh();
    th_dark_title(wnd);
    // The renderer has no fallback once running: without its buffers, stop here.
    if (th_frame_make(scaled(CLIENT_W), scaled(CLIENT_H)) != 0 || th_layout(scaled(SIDEBAR_W)) != 0) {
        MessageBoxA(nullptr, NO_MEMORY, WINDOW_TITLE, MB_OK | MB_ICONERROR);
        DestroyWindow(wnd);
        return 1;
    }

    // The first frame needs the sidebar, the header and the first page only;
    // the other pages are made right after it is on the screen, before any
    // input can reach them (the message loop has not started).
    ctl_added = [](HWND w) { page_add(cur_pg_add, w); };
    int first = game_built(nullptr, 0) ? PAGE_PLAY : PAGE_SETUP;
    create_first_controls(first);
    if (first == PAGE_SETUP) fill_disc_field();
    refresh_state();
    fit_texts();
    show_page(first);

    th_render();
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
    SetFocus(nav[first]);

    create_other_controls(first);
    if (first != PAGE_SETUP) fill_disc_field();
    fill_stored();
    refresh_state();
    fit_texts();
    show_page(first);  // hides the pages just made
    if (hooks.started) hooks.started(first == PAGE_PLAY ? c_off_status : c_setup_status);
    ns_init();  // sockets and the fine timer resolution: nothing before the first frame needs them
    window_start_ticks();

    if (updated) rebuild_after_update();
    if (hooks.update_start_check) hooks.update_start_check();

    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        window_message_seen(m);
        if (hooks.controls_key_msg && hooks.controls_key_msg(&m)) continue;
        if (m.message == WM_KEYDOWN && m.wParam == VK_F12) {
            th_stats = !th_stats;
            continue;
        }
        if (IsDialogMessageA(wnd, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
