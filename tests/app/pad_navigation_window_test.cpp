// The controller on the couch: the XInput stand-in's pad drives the real
// launcher. The D-pad moves the focus (its ring drawn), A presses Build and
// Play, B goes back to the sidebar, the shoulders switch pages; nothing moves
// during a key binding or while the game runs.
#include "support/launcher_fixture.h"

namespace {

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

constexpr const char *UP = "0001", *DOWN = "0002", *RIGHT = "0008", *A = "1000", *B = "2000", *LB = "0100",
                     *RB = "0200";
constexpr unsigned FOCUS_BIT = 8;  // TH_FOCUS of the drawn state

struct couch : launcher {
    std::string xpads, seen, xlist;
    void SetUp() override
    {
        launcher::SetUp();
        xpads = t / "xpads.txt";
        seen = t / "xpads_seen.txt";
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\fake_xinput\\xinput1_4.dll").c_str(),
                              (app + "\\xinput1_4.dll").c_str(), FALSE));
        set_pad("0");
        extra_env = {"CV_FAKE_XINPUT=@" + xpads, "CV_FAKE_XINPUT_SEEN=" + seen};
    }
    void swap_in(const std::string& content)
    {
        std::string next = xpads + ".new";
        write_file(next, content);
        ASSERT_TRUE(eventually([&] { return MoveFileExA(next.c_str(), xpads.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }, 5));
    }
    void set_pad(const char* buttons) { swap_in(xlist = std::string("0=") + buttons); }
    // Returns once the launcher has read the pad as it is now, and that frame is over.
    void polled()
    {
        static int serial;
        std::string marked = xlist + "#" + std::to_string(++serial);
        swap_in(marked);
        ASSERT_TRUE(eventually([&] { return read_file(seen) == marked; }, 10)) << read_file(seen);
        SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    }
    // A press and its release, each seen by the launcher.
    void tap(const char* buttons)
    {
        set_pad(buttons);
        ASSERT_NO_FATAL_FAILURE(polled());
        set_pad("0");
        ASSERT_NO_FATAL_FAILURE(polled());
    }
    HWND focus() const
    {
        GUITHREADINFO gi{sizeof gi};
        GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi);
        return gi.hwndFocus;
    }
    long frames() const
    {
        DWORD_PTR n = 0;
        SendMessageTimeoutA(w, RegisterWindowMessageA("CorvaneRenderedFrames"), 0, 0, SMTO_ABORTIFHUNG, 5000, &n);
        return static_cast<long>(n);
    }
    bool lit(int nav_id) const { return widget(nav_id, 0) != 0; }
};

TEST_F(couch, ThePadMovesTheFocusPressesAndSwitchesPages)
{
    prepare_tools();
    std::string game_go = t / "game_go.txt";
    extra_env.push_back("CV_TEST_WAIT_FILE=" + game_go);
    start();
    ASSERT_EQ(GetForegroundWindow(), w);
    ASSERT_NO_FATAL_FAILURE(polled());  // the pad is known: its first state takes nothing
    EXPECT_EQ(focus(), item(104)) << "Setup's button, as at start";
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));

    // Right to the page, down to Build game: the ring is drawn there.
    ASSERT_NO_FATAL_FAILURE(tap(RIGHT));
    EXPECT_EQ(focus(), item(200));
    ASSERT_NO_FATAL_FAILURE(tap(DOWN));
    EXPECT_EQ(focus(), item(201));
    ASSERT_NO_FATAL_FAILURE(tap(DOWN));
    EXPECT_EQ(focus(), item(202));
    ASSERT_TRUE(eventually([&] { return (widget(202, 2) & FOCUS_BIT) != 0; }, 10)) << "the focus ring";
    ASSERT_NO_FATAL_FAILURE(tap(UP));
    EXPECT_EQ(focus(), item(201));
    ASSERT_NO_FATAL_FAILURE(tap(DOWN));
    ASSERT_NO_FATAL_FAILURE(tap(A));  // Build game
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 120)) << text(205);

    // B: back to the sidebar; left does the same from the page.
    ASSERT_NO_FATAL_FAILURE(tap(B));
    EXPECT_EQ(focus(), item(104));
    ASSERT_NO_FATAL_FAILURE(tap(UP));
    EXPECT_EQ(focus(), item(103)) << "up the sidebar";
    ASSERT_NO_FATAL_FAILURE(tap(DOWN));

    // The shoulders: Setup, then round to Play offline, and back.
    ASSERT_NO_FATAL_FAILURE(tap(RB));
    EXPECT_TRUE(lit(100));
    EXPECT_EQ(focus(), item(100));
    ASSERT_NO_FATAL_FAILURE(tap(LB));
    EXPECT_TRUE(lit(104));
    ASSERT_NO_FATAL_FAILURE(tap(RB));
    ASSERT_NO_FATAL_FAILURE(tap(RB));
    EXPECT_TRUE(lit(101)) << "Play online";
    ASSERT_NO_FATAL_FAILURE(tap(RB));
    EXPECT_TRUE(lit(102)) << "Controls";

    // Nothing during a key binding (the pad is not what is bound, but it
    // stays out of the way): the page and the focus stay.
    click(509);
    ASSERT_TRUE(eventually([&] { return text(509) == "Skip"; }, 10));
    HWND before = focus();
    ASSERT_NO_FATAL_FAILURE(tap(RB));
    ASSERT_NO_FATAL_FAILURE(tap(DOWN));
    EXPECT_TRUE(lit(102));
    EXPECT_EQ(focus(), before);
    click(510);  // Cancel
    ASSERT_TRUE(eventually([&] { return text(509) == "Bind keys"; }, 10));
    ASSERT_NO_FATAL_FAILURE(polled());  // what is held when a binding ends moves nothing: released first

    // A on Play: the game starts; while it runs the pad is the game's.
    ASSERT_NO_FATAL_FAILURE(tap(LB));
    ASSERT_NO_FATAL_FAILURE(tap(LB));
    EXPECT_TRUE(lit(100));
    ASSERT_NO_FATAL_FAILURE(tap(RIGHT));
    EXPECT_EQ(focus(), item(300));
    set_pad(A);
    ASSERT_NO_FATAL_FAILURE(polled());
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); }, 30)) << "the game started";
    ShowWindow(w, SW_RESTORE);  // as the taskbar would, while the game runs
    SetForegroundWindow(w);
    ASSERT_TRUE(eventually([&] { return !IsIconic(w) && GetForegroundWindow() == w; }, 10));
    // The pad is not read while the game runs: some frames pass with the
    // shoulder held, and the page stays.
    HWND restored_focus = focus();
    set_pad(RB);
    long at = frames();
    ASSERT_TRUE(eventually([&] { return frames() > at + 15; }, 10));
    EXPECT_TRUE(lit(100)) << "the page stays while the game runs";
    EXPECT_EQ(focus(), restored_focus);
    set_pad("0");
    write_file(game_go, "0");
    ASSERT_TRUE(eventually([&] { return text(302) == "Ready." && enabled(300); }, 30)) << text(302);
}

} // namespace
