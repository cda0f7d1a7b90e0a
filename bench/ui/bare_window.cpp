// The baseline of the start-up benchmark: a plain Win32 program that opens an
// empty window of the launcher's size and paints it. For the idle benchmark,
// each number on the command line starts a timer of that period in
// milliseconds whose ticks do nothing (the cost of the wake-ups alone).
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmd, int)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(w, m, wp, lp);
    };
    wc.hInstance = inst;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "CorvaneBareWindow";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("CorvaneBareWindow", "bare", WS_CAPTION | WS_SYSMENU, 0, 0, 996, 659, nullptr, nullptr,
                           inst, nullptr);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    UINT_PTR id = 1;
    for (char* p = cmd; *p;) {
        char* end = nullptr;
        long ms = strtol(p, &end, 10);
        if (end == p) break;
        if (ms > 0) SetTimer(w, id++, static_cast<UINT>(ms), nullptr);
        p = end;
    }
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}
