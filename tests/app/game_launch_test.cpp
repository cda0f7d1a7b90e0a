// Starting the game double, watching it and handling its end, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/game_env.h"
#include "app/game_launch.h"
#include "app/graphics_options.h"
#include "app/graphics_settings.h"
#include "gamebuild/build_record.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/report.h"
#include "core/threads.h"
#include "support/win_test_support.h"

namespace {

// A window stand-in that records what the launch code asked of it.
struct view_log {
    // The callbacks append one line each, so a test can compare the whole list and check the order
    // of the calls as well as their text.
    std::vector<std::string> calls;
    // What the last callback of fake_view returns. The tests see EE_BORDERLESS=1 with -1 here and
    // EE_BORDERLESS=0 with 1.
    int windowed = -1;
} view;

// Filled by position, so the entries must stay in the order of play_view's members. The lambdas
// capture nothing, which lets them serve as plain function pointers; that is why the log they
// write to is a global.
const play_view fake_view = {
    [](const char* t, int e) { view.calls.push_back("status " + std::to_string(e) + " " + t); },
    [](int on) { view.calls.push_back("play " + std::to_string(on)); },
    [] { view.calls.push_back("minimise"); },
    [] { view.calls.push_back("restore"); },
    [] { view.calls.push_back("refresh"); },
    [](const char* t, int e) { view.calls.push_back("leave " + std::to_string(e) + " " + t); },
    [] { return view.windowed; },
};

// Put in game_thread_start to act out a waiter thread that cannot be started; it never calls the
// function it is given.
int failing_start(void (*)(void*), void*) { return -1; }

// Gives each test its own launcher folder, disc image and build record, and resets the globals
// that launch_game, do_play and on_game_end share. A test launches, then calls wait_end, which
// plays the window's part, and only then reads what the game double recorded.
struct game_launch : ::testing::Test {
    temp_dir t;
    std::string iso, record;
    void SetUp() override
    {
        // CopyFileA does not create folders, so this one has to exist before the game double is
        // copied into it.
        make_dirs(t / "app\\game");
        make_dirs(t / "appdata");
        init_paths_from((t / "app\\Corvane.exe").c_str(), (t / "appdata").c_str());
        CopyFileA((exe_folder() + "\\corvane.exe").c_str(), (t / "app\\game\\corvane.exe").c_str(), FALSE);
        iso = t / "Corvane (Europe).iso";
        write_file(iso, "disc");
        // launch_game takes the disc image's path from this record, so it must name the file just
        // written.
        write_build_record(std::string(64, 'b').c_str(), iso.c_str());
        record = t / "record.txt";
        // These variables are set in the test process and reach the game double by inheritance, so
        // a change counts only for launches that come after it.
        SetEnvironmentVariableA("CV_TEST_RECORD", record.c_str());
        SetEnvironmentVariableA("CV_CONTROLS", "C:\\pads\\controls.ini");
        SetEnvironmentVariableA("CV_TEST_EXIT", "0");
        // A null value removes the variable; otherwise the wait file of an earlier test would hold
        // up this test's game.
        SetEnvironmentVariableA("CV_TEST_WAIT_FILE", nullptr);
        record_reports();
        play_ui = &fake_view;
        view = {};
        // FailuresToStart leaves failing_start in place, so the real starter is put back for each
        // test.
        game_thread_start = nt_start;
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its game running; it is ended here so
        // that it does not outlive the test.
        if (game_proc) {
            TerminateProcess(game_proc.get(), 1);
            game_proc.reset();
        }
        game_running = 0;
        online_game = 0;
        set_reports(nullptr);
    }

    // Waits for the game-ended message and hands it on as the window does.
    void wait_end()
    {
        // A limit on the wait, so a game that hangs fails the test after 30 seconds instead of
        // blocking the run.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        unsigned long code = 0;
        while (!ended(&code) && std::chrono::steady_clock::now() < end) Sleep(10);
        // The loop also ends when time runs out, so the report is checked once more. A failure
        // returns from this helper alone: on_game_end is skipped, but the calling test goes on.
        ASSERT_TRUE(ended(&code));
        record_reports();
        on_game_end(code);
    }
    // Whether the waiter reported the game's end, and its exit code.
    static bool ended(unsigned long* code = nullptr)
    {
        // The first matching report wins, so an end left over from an earlier launch would be
        // taken for the current one. That is why the list is started anew around each launch.
        for (auto& r : reported()) {
            if (r.msg != REPORT_GAME_ENDED) continue;
            if (code) *code = static_cast<unsigned long>(r.pos);
            return true;
        }
        return false;
    }
    // Returns the recorded lines that start with the prefix, in file order and with the prefix cut
    // off: "env=EE_VSYNC=0" becomes "EE_VSYNC=0" for "env=". Call it after wait_end, when the game
    // double has finished writing.
    std::vector<std::string> recorded(const char* prefix) const
    {
        std::vector<std::string> out;
        std::stringstream in(read_file(record));
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(strlen(prefix)));
        return out;
    }
};

TEST_F(game_launch, DefaultsCommandLineFolderAndLog)
{
    ini_set("audio", "volume", "40");
    char msg[400] = "";
    ASSERT_EQ(launch_game(nullptr, msg, sizeof msg), 0) << msg;
    EXPECT_EQ(game_running.load(), 1);
    wait_end();
    EXPECT_EQ(game_running.load(), 0);
    EXPECT_FALSE(game_proc);

    // The second argument is a relative path, so it depends on the working folder checked next. In
    // the expression, / binds tighter than +, so the path is joined before the quotes are added.
    EXPECT_EQ(recorded("cmdline="), (std::vector<std::string>{"\"" + t / "app\\game\\corvane.exe" +
                                                                "\" \"extracted\\KVRN_407.19\" \"" + iso + "\""}));
    EXPECT_EQ(recorded("cwd="), (std::vector<std::string>{t / "app\\game"}));
    EXPECT_EQ(recorded("volume="), (std::vector<std::string>{"40"}));  // the game reads the settings file itself
    auto env = recorded("env=");
    // The launcher's own entries come first and in this fixed order. There is no EE_SKIP_MOVIES
    // among these 19, as the movies setting is not stored here.
    std::vector<std::string> want = {"EE_BORDERLESS=1",   "EE_RENDERER=hw",       "EE_SCALE=2.5",
                                     "EE_MSAA=1",         "EE_FXAA=0",            "EE_SMAA=0",
                                     "EE_BLEND_ACCURATE=1", "EE_TEXFILTER=0",     "EE_DISPLAY_FILTER=0",
                                     "EE_SHARPEN=0",      "EE_BRIGHTNESS=50",     "EE_CONTRAST=50",
                                     "EE_SATURATION=50",  "EE_SCANLINES=0",       "EE_WIDESCREEN=1",
                                     "EE_ASPECT=keep",    "EE_VSYNC=0",           "EE_SHOW_FPS=1",
                                     std::string("EE_SETTINGS_INI=") + ini_path};
    // Has to stop the test when entries are lacking, because the range below would otherwise run
    // past the end of env.
    ASSERT_GE(env.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(env.begin(), env.begin() + want.size()), want);
    // Inherited variables follow the launcher's own at no fixed place, so this one is searched
    // for.
    EXPECT_NE(std::find(env.begin() + want.size(), env.end(), "CV_CONTROLS=C:\\pads\\controls.ini"), env.end());

    std::string log = read_file(t / "app\\game\\last_run_log.txt");
    EXPECT_NE(log.find("game: hello on stdout"), std::string::npos);
    EXPECT_NE(log.find("game: hello on stderr"), std::string::npos);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"restore", "refresh"}));
}

TEST_F(game_launch, StoredChoicesAndSwitches)
{
    ini_set("game", "movies", "0");
    ini_set("graphics", "scale", "abc");
    ini_set("graphics", "aa", "6");
    ini_set("graphics", "tv", "7");
    ini_set("graphics", "vsync", "yes");
    ini_set("graphics", "fps", "0");
    view.windowed = 1;
    // Text that is no number reads as 0, which is a valid scale. The numbers -1 and 7 are out of
    // range for scale and give 2 instead, while 7 for tv gives 0.
    EXPECT_EQ(gfx_get(1), 0);
    EXPECT_EQ(gfx_get(2), 6);
    EXPECT_EQ(gfx_get(8), 0);
    ini_set("graphics", "scale", "-1");
    EXPECT_EQ(gfx_get(1), 2);
    ini_set("graphics", "scale", "7");
    EXPECT_EQ(gfx_get(1), 2);

    char msg[400];
    ASSERT_EQ(launch_game(nullptr, msg, sizeof msg), 0) << msg;
    wait_end();
    auto env = recorded("env=");
    ASSERT_GT(env.size(), 25u);
    EXPECT_EQ(env[0], "EE_BORDERLESS=0");
    // Movies switched off adds this entry in second place, so later entries sit one further on
    // than in the default list: EE_MSAA moves from 3 to 4 and EE_VSYNC from 16 to 17.
    EXPECT_EQ(env[1], "EE_SKIP_MOVIES=1");
    EXPECT_EQ(env[4], "EE_MSAA=1");
    EXPECT_EQ(env[6], "EE_SMAA=1");
    EXPECT_EQ(env[17], "EE_VSYNC=0");
    EXPECT_EQ(env[18], "EE_SHOW_FPS=0");
}

TEST_F(game_launch, OnlineBlockFollowsTheLaunchersOwnEntries)
{
    ini_set("game", "movies", "0");
    std::string build(64, 'b');
    // The token 0x1A comes out as 16 hex digits, padded with zeros. Names are numbered from 1 and
    // empty ones get no entry, so slots 0 and 2 become CV_NET_NAME1 and CV_NET_NAME3.
    online_session o{"192.0.2.7", 27421, "Ada", "", build.c_str(), 0x1A, 2, 5, {"Ada", "", "Bob", ""}};
    char block[2048];
    env_online_block(block, sizeof block, o);
    char msg[400];
    ASSERT_EQ(launch_game(block, msg, sizeof msg), 0) << msg;
    // Set by the test itself before the end is handled, since on_game_end words its messages by
    // it.
    online_game = 1;
    wait_end();
    auto env = recorded("env=");
    size_t own = 20;  // borderless, skip movies, 15 table entries, vsync, fps, settings path
    ASSERT_GT(env.size(), own + 12);
    EXPECT_EQ(env[own - 1].rfind("EE_SETTINGS_INI=", 0), 0u);
    std::vector<std::string> want = {"EE_DETERMINISTIC=1", "EE_SKIP_MOVIES=1", "CV_NET_HOST=192.0.2.7",
                                     "CV_NET_PORT=27421", "CV_NET_NAME=Ada", "CV_NET_PASS=",
                                     "CV_NET_BUILD=" + build, "CV_NET_TOKEN=000000000000001a", "CV_NET_DELAY=2",
                                     "CV_NET_MASK=5", "CV_NET_NAME1=Ada", "CV_NET_NAME3=Bob"};
    EXPECT_EQ(std::vector<std::string>(env.begin() + own, env.begin() + own + want.size()), want);
    // Once from the stored movies setting and once from the online block; neither removes the
    // other's entry.
    EXPECT_EQ(std::count(env.begin(), env.end(), "EE_SKIP_MOVIES=1"), 2);
    EXPECT_EQ(view.calls.back(), "refresh");
}

TEST_F(game_launch, ExitCodesOfflineAndOnline)
{
    struct row { const char* code; bool online; std::vector<std::string> calls; };
    const std::string left = "leave 0 You left the match. Join again any time.";
    const std::string lost =
        "leave 1 The online match stopped: the game lost the connection to the server, or the match was ended.";
    // Offline, 0 and 0xC000013A end quietly and other codes add an error after the refresh.
    // Online, 3 alone means a lost connection; 0, 1 and even the crash code count as leaving, and
    // that message comes before the refresh.
    const row rows[] = {
        {"0", false, {"restore", "refresh"}},
        {"0xC000013A", false, {"restore", "refresh"}},
        {"1", false, {"restore", "refresh",
                      "status 1 The game stopped with an error (code 0x1). The log is in game\\last_run_log.txt."}},
        {"3", false, {"restore", "refresh",
                      "status 1 The game stopped with an error (code 0x3). The log is in game\\last_run_log.txt."}},
        // An exception code: a crash, with its name and the offer of a support bundle.
        {"0xC0000005", false, {"restore", "refresh",
                               "status 1 The game crashed (access violation, code 0xc0000005). Save a support bundle "
                               "to report it."}},
        {"0xC0000005", true, {"restore", left, "refresh"}},
        {"3", true, {"restore", lost, "refresh"}},
        {"0", true, {"restore", left, "refresh"}},
        {"1", true, {"restore", left, "refresh"}},
    };
    for (const row& r : rows) {
        // All rows share one fixture, so the exit code, the call log and the reports are set anew
        // before each launch.
        SetEnvironmentVariableA("CV_TEST_EXIT", r.code);
        view.calls.clear();
        record_reports();
        char msg[400];
        ASSERT_EQ(launch_game(nullptr, msg, sizeof msg), 0) << msg;
        online_game = r.online;
        wait_end();
        EXPECT_EQ(view.calls, r.calls) << r.code << (r.online ? " online" : " offline");
        EXPECT_EQ(online_game, 0);
    }
}

TEST_F(game_launch, PlayButtonWhileTheGameRunsAndAfter)
{
    // The game double keeps running until this file exists, which lets the test decide when the
    // game ends.
    std::string go = t / "go";
    SetEnvironmentVariableA("CV_TEST_WAIT_FILE", go.c_str());
    do_play();
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "status 0 The game is running. Close its window to come back here.", "play 0",
                              "minimise"}));
    EXPECT_EQ(game_running.load(), 1);
    // Leaves time for a game that ends too early to be reported before the check.
    Sleep(300);
    EXPECT_FALSE(ended());  // still running
    // A second start while it runs (a lobby's match, say) leaves the running
    // game's handle and waiter alone.
    HANDLE running = game_proc.get();
    char msg[400] = "";
    EXPECT_EQ(launch_game(nullptr, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "The game is running already. Close it first.");
    EXPECT_EQ(game_proc.get(), running);
    write_file(go, "");
    wait_end();
    EXPECT_EQ(game_running.load(), 0);
}

TEST_F(game_launch, FailuresToStart)
{
    char msg[400];
    // The image moved after the build: nothing starts.
    DeleteFileA(iso.c_str());
    EXPECT_EQ(launch_game(nullptr, msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "The disc image has moved (" + iso + "). Pick it again in Setup.");
    // Put back so that the next launch gets past the disc check and fails at the program instead.
    write_file(iso, "disc");

    // Not a program: the log file is there and empty.
    write_file(t / "app\\game\\corvane.exe", "not a program");
    EXPECT_EQ(launch_game(nullptr, msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg).rfind("Could not start the game (error ", 0), 0u) << msg;
    EXPECT_TRUE(exists((t / "app\\game\\last_run_log.txt").c_str()));
    EXPECT_EQ(read_file(t / "app\\game\\last_run_log.txt"), "");
    EXPECT_EQ(game_running.load(), 0);

    // The waiter cannot start: the game is stopped again and Play stays usable.
    CopyFileA((exe_folder() + "\\corvane.exe").c_str(), (t / "app\\game\\corvane.exe").c_str(), FALSE);
    // This file is never created, so the game cannot end by itself; an empty game_proc below then
    // comes from the launch code's own clean-up.
    SetEnvironmentVariableA("CV_TEST_WAIT_FILE", (t / "never").c_str());
    game_thread_start = failing_start;
    view.calls.clear();
    do_play();
    // The error is the sole call: Play was not disabled and the window was not minimised.
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].rfind("status 1 Could not start the game (error ", 0), 0u) << view.calls[0];
    EXPECT_EQ(game_running.load(), 0);
    EXPECT_FALSE(game_proc);

    // Not built: the record is gone.
    DeleteFileA((t / "app\\game\\build.ini").c_str());
    // The disc and the program are both in place again, so the lacking record is what stops this
    // launch.
    EXPECT_EQ(launch_game(nullptr, msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "The game isn't built yet. Go to Setup first.");
}

} // namespace
