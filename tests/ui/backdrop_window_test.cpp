// The real launcher under Wine and Xvfb: it renders its backdrop while shown,
// renders nothing while minimised, and resumes when restored.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "support/win_test_support.h"

namespace {

struct launcher {
    PROCESS_INFORMATION pi{};
    bool start()
    {
        std::string cmd = "\"" + exe_folder() + "\\Corvane.exe\"";
        STARTUPINFOA si{sizeof si};
        return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    ~launcher()
    {
        if (!pi.hProcess) return;
        if (HWND w = FindWindowA("CorvaneLauncher", nullptr)) PostMessageA(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
};

HWND wait_for_window(DWORD pid)
{
    for (int i = 0; i < 1200; i++) {
        HWND w = FindWindowA("CorvaneLauncher", nullptr);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == pid && IsWindowVisible(w)) return w;
        Sleep(50);
    }
    return nullptr;
}

long frames(HWND w)
{
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(w, RegisterWindowMessageA("CorvaneRenderedFrames"), 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return -1;
    return static_cast<long>(n);
}

// Waits until the launcher has rendered more than `after` frames.
bool renders_beyond(HWND w, long after)
{
    for (int i = 0; i < 200; i++) {
        if (frames(w) > after + 2) return true;
        Sleep(50);
    }
    return false;
}

TEST(BackdropWindow, RendersWhileShownAndNothingWhileMinimised)
{
    launcher l;
    ASSERT_TRUE(l.start());
    HWND w = wait_for_window(l.pi.dwProcessId);
    ASSERT_NE(w, nullptr) << "no launcher window appeared";

    long first = frames(w);
    ASSERT_GE(first, 1) << "a frame is rendered before the window is shown";
    EXPECT_TRUE(renders_beyond(w, first)) << "the animation timer renders";

    ShowWindow(w, SW_MINIMIZE);
    for (int i = 0; i < 200 && !IsIconic(w); i++) Sleep(50);
    ASSERT_TRUE(IsIconic(w));
    Sleep(300);  // a tick already under way may finish
    long minimised = frames(w);
    Sleep(1500);  // some 45 timer periods
    EXPECT_EQ(frames(w), minimised) << "minimised, nothing is rendered";

    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(renders_beyond(w, minimised)) << "restored, rendering resumes";

    // F12 goes to the statistics line, and the launcher keeps running.
    PostMessageA(w, WM_KEYDOWN, VK_F12, 0);
    EXPECT_TRUE(renders_beyond(w, frames(w)));
}

} // namespace
