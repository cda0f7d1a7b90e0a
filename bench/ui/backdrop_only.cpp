// The baseline of the idle benchmark: the launcher's window with the animated
// backdrop alone (no controls, no widgets), as the launcher was before its
// pages existed.
#include <windows.h>

#include "ui/theme.h"

namespace {

// Shows a window whose picture comes from the theme code alone. WinMain makes the frame and the
// layout, renders once and only then shows the window; after that a timer drives th_tick, and
// WM_PAINT goes to th_paint. The message that returns th_frames is tested outside the switch, as a
// case label needs a constant.
LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        th_paint(w);
        return 0;
    case WM_TIMER:
        th_tick();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    if (msg == th_frames_msg()) return th_frames;
    return DefWindowProcA(w, msg, wp, lp);
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int)
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Sizes are written for 96 dpi; at 144 dpi 980 becomes 1470.
    auto s = [dpi](int px) { return MulDiv(px, dpi, 96); };
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "CorvaneBackdropOnly";
    RegisterClassA(&wc);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT r{0, 0, s(980), s(620)};
    // Grows the client size by the caption and borders, so that the client area matches the frame
    // made below.
    AdjustWindowRect(&r, style, FALSE);
    wnd = CreateWindowA("CorvaneBackdropOnly", "Corvane backdrop", style, 0, 0, r.right - r.left, r.bottom - r.top,
                        nullptr, nullptr, inst, nullptr);
    if (!wnd || th_frame_make(s(980), s(620)) != 0 || th_layout(s(260)) != 0) return 1;
    th_render();
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
    SetTimer(wnd, 3, 33, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
