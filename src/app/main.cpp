// Start-up and the main window of the launcher.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "app/window_messages.h"
#include "app/window_reports.h"
#include "core/folders.h"
#include "ui/theme.h"

namespace {

constexpr const char* WINDOW_CLASS = "CorvaneLauncher";
constexpr const char* WINDOW_TITLE = "Corvane";
constexpr const char* ONCE_MUTEX = "CorvaneLauncherOnce";
constexpr int CLIENT_W = 980, CLIENT_H = 620;  // at 96 dpi
constexpr int SIDEBAR_W = 260;                  // at 96 dpi
constexpr UINT_PTR ANIM_TIMER = 3;
constexpr UINT ANIM_MS = 33;
constexpr const char* NO_MEMORY = "Corvane could not allocate the memory it needs to draw its window.";

int dpi = 96;
HANDLE once_mutex;
bool started_updated;

int scale(int px) { return MulDiv(px, dpi, 96); }

LRESULT CALLBACK wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // the paint covers the whole client area
    case WM_PAINT:
        th_paint(w);  // copies the last rendered frame; rendering happens on the tick
        return 0;
    case WM_TIMER:
        if (wp == ANIM_TIMER) th_tick();
        return 0;
    case WM_CV_LOG:
    case WM_CV_PROGRESS:
        free(reinterpret_cast<char*>(lp));  // the text is the window's to free
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    if (msg == th_frames_msg()) return th_frames;
    return DefWindowProcA(w, msg, wp, lp);
}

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
    wc.hIcon = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    if (!wc.hIcon) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return RegisterClassExA(&wc) != 0;
}

HWND create_main_window(HINSTANCE inst)
{
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT r{0, 0, scale(CLIENT_W), scale(CLIENT_H)};
    AdjustWindowRect(&r, style, FALSE);
    int ow = r.right - r.left, oh = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - ow) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - oh) / 2;
    return CreateWindowExA(0, WINDOW_CLASS, WINDOW_TITLE, style, x, y, ow, oh, nullptr, nullptr, inst, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int)
{
    started_updated = strstr(GetCommandLineA(), "--updated") != nullptr;
    if (hand_off_to_running()) return 0;

    init_paths();

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);

    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    if (!register_class(inst)) return 0;
    wnd = create_main_window(inst);
    if (!wnd) return 0;
    set_reports(window_reports(wnd));
    th_dark_title(wnd);

    // The renderer has no fallback once running: without its buffers, stop here.
    if (th_frame_make(scale(CLIENT_W), scale(CLIENT_H)) != 0 || th_layout(scale(SIDEBAR_W)) != 0) {
        MessageBoxA(nullptr, NO_MEMORY, WINDOW_TITLE, MB_OK | MB_ICONERROR);
        DestroyWindow(wnd);
        return 1;
    }

    th_render();
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
    SetTimer(wnd, ANIM_TIMER, ANIM_MS, nullptr);

    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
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
