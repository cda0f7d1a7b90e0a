// The launcher and the system's looks and taskbar, with the seam launcher
// (tests/app/test_launcher_seams.cpp): animations off and high contrast
// switched while it runs (the real WM_SETTINGCHANGE, the values through the
// seam, as Wine keeps them per process), and the taskbar calls of a build
// that succeeds, one that fails and one that ends in the background.
#include "support/launcher_fixture.h"

#include <algorithm>

namespace {

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

struct seam_launcher : launcher {
    std::string looks, calls;
    void SetUp() override
    {
        launcher::SetUp();
        looks = t / "looks.txt";
        calls = t / "taskbar.txt";
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\seam_launcher.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE));
        extra_env.push_back("CV_TEST_LOOKS=" + looks);
        extra_env.push_back("CV_TEST_TASKBAR=" + calls);
    }
    long frames() const
    {
        DWORD_PTR n = 0;
        if (!SendMessageTimeoutA(w, RegisterWindowMessageA("CorvaneRenderedFrames"), 0, 0, SMTO_ABORTIFHUNG, 5000, &n))
            return -1;
        return static_cast<long>(n);
    }
    // The looks file, then the system's own broadcast of a change.
    void set_looks(const char* text, UINT spi)
    {
        write_file(looks, text);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, spi, 0, SMTO_ABORTIFHUNG, 5000, &r);
    }
    // No frame rendered over 1.5 s (some 45 animation periods) once a frame
    // under way is done.
    bool stands_still()
    {
        long before = -2;
        return eventually([&] {
            long now = frames();
            bool still = now == before;
            before = now;
            if (!still) Sleep(1500);
            return still;
        }, 20);
    }
    COLORREF pixel(int x, int y) const  // client coordinates, as the screen shows them
    {
        POINT p{x, y};
        ClientToScreen(w, &p);
        HDC screen = GetDC(nullptr);
        COLORREF c = GetPixel(screen, p.x, p.y);
        ReleaseDC(nullptr, screen);
        return c;
    }
    std::vector<std::string> taskbar_calls() const
    {
        std::vector<std::string> out;
        std::string all = read_file(calls), line;
        for (char c : all) {
            if (c != '\n') { line += c; continue; }
            out.push_back(line);
            line.clear();
        }
        return out;
    }
};

int s(int px) { return MulDiv(px, launcher::dpi(), 96); }

// Animations off: the backdrop stands, no frame is drawn at rest, a hover
// still shows; back on, the frames go on. High contrast: the system's colours
// in the frame, no art and no motion; off again, the sky is back.
TEST_F(seam_launcher, StillMotionAndHighContrastFollowTheSystemWhileRunning)
{
    start();
    long first = frames();
    ASSERT_TRUE(eventually([&] { return frames() > first + 3; }, 10)) << "animated at start";

    BOOL ok = SystemParametersInfoA(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(FALSE), SPIF_SENDCHANGE);
    ASSERT_TRUE(ok);
    set_looks("animations=0", SPI_SETCLIENTAREAANIMATION);
    ASSERT_TRUE(stands_still()) << "no animation frames while still";
    COLORREF sky = pixel(s(600), s(10));
    long rest = frames();
    Sleep(1000);
    EXPECT_EQ(frames(), rest);
    EXPECT_EQ(pixel(s(600), s(10)), sky) << "the sky stands";
    screenshot("looks_still");

    // A hover is a change: drawn once, then still again.
    RECT b = place(item(202));  // Build game
    POINT c{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    ClientToScreen(w, &c);
    xdo("mousemove %ld %ld", c.x, c.y);
    ASSERT_TRUE(eventually([&] { return (widget(202, 2) & 2) != 0; }, 10)) << "drawn hovered";
    EXPECT_GT(frames(), rest);
    xdo("mousemove 1 1");
    ASSERT_TRUE(eventually([&] { return (widget(202, 2) & 2) == 0; }, 10)) << "drawn without hover";
    EXPECT_TRUE(stands_still());

    SystemParametersInfoA(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(TRUE), SPIF_SENDCHANGE);
    set_looks("", SPI_SETCLIENTAREAANIMATION);
    long resumed = frames();
    EXPECT_TRUE(eventually([&] { return frames() > resumed + 5; }, 10)) << "the animation resumes";

    // High contrast (Wine refuses SPI_SETHIGHCONTRAST, so the broadcast is the test's).
    set_looks("contrast=1", SPI_SETHIGHCONTRAST);
    ASSERT_TRUE(stands_still()) << "no motion in high contrast";
    screenshot("looks_high_contrast");
    const COLORREF window = GetSysColor(COLOR_WINDOW), face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(pixel(s(600), s(10)), window) << "the sky is the window colour";
    EXPECT_EQ(pixel(s(60), s(60)), window) << "no banner art";
    EXPECT_EQ(pixel(b.left + s(6), (b.top + b.bottom) / 2), face) << "a button's face";
    // The page title is plain text in the system's text colour.
    RECT title{s(302), s(38), s(626), s(94)};
    bool text_seen = false;
    for (int y = title.top; y < title.bottom && !text_seen; y += 2)
        for (int x = title.left; x < title.left + s(150) && !text_seen; x++)
            text_seen = pixel(x, y) == GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_TRUE(text_seen);

    set_looks("", SPI_SETHIGHCONTRAST);
    long normal = frames();
    EXPECT_TRUE(eventually([&] { return frames() > normal + 5; }, 10));
    EXPECT_TRUE(eventually([&] { return pixel(s(600), s(10)) != window; }, 10)) << "the sky is back";
}

// A build that succeeds in front: progress in the normal state, cleared at
// the end, no flash. One that fails: the error state. One that ends while the
// window is minimised: the flash.
TEST_F(seam_launcher, TaskbarShowsBuildProgressErrorsAndFlashesInTheBackground)
{
    prepare_tools();
    start();
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 120)) << text(205);
    std::vector<std::string> calls = taskbar_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "state normal");
    EXPECT_EQ(calls.back(), "state none");
    int last = -1, progress = 0;
    for (const std::string& c : calls) {
        if (c.rfind("progress ", 0) != 0) continue;
        int v = atoi(c.c_str() + 9);
        EXPECT_GE(v, last) << "the bar only moves on";
        last = v;
        progress++;
    }
    EXPECT_GE(progress, 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flash"), 0) << "in front, no flash";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "state error"), 0);

    DeleteFileA(this->calls.c_str());
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("other.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return error_flag(205) == 1; }, 60));
    ASSERT_TRUE(eventually([&] { return !taskbar_calls().empty() && taskbar_calls().back() == "state error"; }, 10));
    calls = taskbar_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flash"), 0);

    // In the background: started and ended while the window is minimised.
    DeleteFileA(this->calls.c_str());
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(w) != 0; }, 10));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 120)) << text(205);
    ASSERT_TRUE(eventually([&] { return !taskbar_calls().empty() && taskbar_calls().back() == "flash"; }, 10));
    EXPECT_EQ(taskbar_calls().front(), "state normal") << "the error state gives way to the new build";
    ShowWindow(w, SW_RESTORE);
}

} // namespace
