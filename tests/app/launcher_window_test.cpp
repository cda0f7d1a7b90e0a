// Runs the real launcher (under Wine and Xvfb in the test run) and checks its
// window and the single-instance hand-off as a user would see them. The icon is
// checked from the X side by window_icon_test.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "support/win_test_support.h"

namespace {

struct process {
    PROCESS_INFORMATION pi{};
    bool start(const std::string& args = "")
    {
        std::string cmd = "\"" + exe_folder() + "\\Corvane.exe\" " + args;
        STARTUPINFOA si{sizeof si};
        return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    // Exit code, or -1 if it did not end in time.
    long wait(DWORD ms)
    {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<long>(code);
    }
    ~process()
    {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
};

HWND wait_for_window(DWORD pid, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        HWND w = FindWindowA("CorvaneLauncher", nullptr);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == pid && IsWindowVisible(w)) return w;
        Sleep(50);
    }
    return nullptr;
}

bool wait_until(bool (*cond)(HWND), HWND w, int seconds)
{
    for (int i = 0; i < seconds * 20; i++) {
        if (cond(w)) return true;
        Sleep(50);
    }
    return cond(w);
}

TEST(LauncherWindow, ShowsItsFixedCentredWindowAndHandsOffToASecondStart)
{
    process first;
    ASSERT_TRUE(first.start());
    HWND w = wait_for_window(first.pi.dwProcessId, 60);
    ASSERT_NE(w, nullptr) << "no launcher window appeared";

    char title[64] = "";
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Corvane");

    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, MulDiv(980, dpi, 96));
    EXPECT_EQ(c.bottom, MulDiv(620, dpi, 96));

    LONG style = GetWindowLongA(w, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    RECT o;
    GetWindowRect(w, &o);
    EXPECT_EQ(o.left, (GetSystemMetrics(SM_CXSCREEN) - (o.right - o.left)) / 2);
    EXPECT_EQ(o.top, (GetSystemMetrics(SM_CYSCREEN) - (o.bottom - o.top)) / 2);

    // A second start restores the minimised first window and ends with 0.
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(wait_until([](HWND h) { return IsIconic(h) != 0; }, w, 10));
    process second;
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.wait(30000), 0);
    EXPECT_TRUE(wait_until([](HWND h) { return !IsIconic(h) && IsWindowVisible(h); }, w, 10));
    EXPECT_EQ(first.wait(0), -1) << "the first launcher must keep running";
    EXPECT_EQ(FindWindowA("CorvaneLauncher", nullptr), w) << "only one launcher window";

    // Closing the window ends the launcher normally.
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.wait(30000), 0);
}

} // namespace
