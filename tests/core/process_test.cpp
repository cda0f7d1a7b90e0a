#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/process.h"
#include "support/win_test_support.h"

namespace {

std::string double_cmd(const std::string& args)
{
    return "\"" + exe_folder() + "\\exit_with.exe\" " + args;
}

struct with_game_dir : ::testing::Test {
    temp_dir t;
    void SetUp() override
    {
        make_dirs(t / "app\\game");
        init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
    }
    std::string log_path() const { return t / "app\\game\\build_log.txt"; }
};

TEST_F(with_game_dir, RunReturnsTheExitCode)
{
    EXPECT_EQ(run(double_cmd("3").c_str(), t.path.c_str()), 3);
    EXPECT_EQ(run(double_cmd("0").c_str(), nullptr), 0);
    EXPECT_EQ(run(("\"" + t / "no_such_program.exe" + "\"").c_str(), t.path.c_str()), -1);
    EXPECT_EQ(run(double_cmd("2").c_str(), (t / "no_such_folder").c_str()), -1);
}

TEST_F(with_game_dir, ProgramOutputLandsBetweenTheLaunchersLines)
{
    build_log = fopen(log_path().c_str(), "a");
    ASSERT_NE(build_log, nullptr);
    wlog("before %d", 1);
    EXPECT_EQ(run(double_cmd("0 err \"from stderr\" out \"from stdout\"").c_str(), t.path.c_str()), 0);
    wlog("after");
    fclose(build_log);
    build_log = nullptr;

    std::string log = read_file(log_path());
    size_t a = log.find("before 1\r\n"), b = log.find("from stderr"), c = log.find("from stdout"),
           d = log.find("after\r\n");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    ASSERT_NE(d, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

TEST_F(with_game_dir, ProgramRunsWhenTheLogCannotBeOpened)
{
    init_paths_from((t / "app\\sub\\Corvane.exe").c_str(), nullptr);  // game_dir does not exist
    EXPECT_EQ(run(double_cmd("5 out lost").c_str(), t.path.c_str()), 5);
}

// A hidden window that collects what workers post to it.
struct posted { UINT msg; WPARAM wp; std::string text; bool has_text; };
std::vector<posted> received;

LRESULT CALLBACK collect(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CV_LOG || msg == WM_CV_PROGRESS) {
        char* text = reinterpret_cast<char*>(lp);
        received.push_back({msg, wp, text ? text : "", text != nullptr});
        free(text);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

struct hidden_window : with_game_dir {
    void SetUp() override
    {
        with_game_dir::SetUp();
        wnd = message_window(collect);
        ASSERT_NE(wnd, nullptr);
        received.clear();
    }
    void TearDown() override
    {
        DestroyWindow(wnd);
        wnd = nullptr;
    }
    void pump_until(size_t n)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MSG m;
        while (received.size() < n && std::chrono::steady_clock::now() < end) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            Sleep(5);
        }
    }
};

TEST_F(hidden_window, WorkerMessagesCarryTheirParameters)
{
    std::thread worker([] {
        wlog("Compiling %d units", 42);
        wprog(250, "Extracting...");
        wprog(-1, "The build stopped.");
        wprog(500, nullptr);
    });
    worker.join();
    pump_until(4);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].msg, WM_CV_LOG);
    EXPECT_EQ(received[0].wp, 0u);
    EXPECT_EQ(received[0].text, "Compiling 42 units");
    EXPECT_EQ(received[1].msg, WM_CV_PROGRESS);
    EXPECT_EQ(static_cast<int>(received[1].wp), 250);
    EXPECT_EQ(received[1].text, "Extracting...");
    EXPECT_EQ(static_cast<int>(received[2].wp), -1);
    EXPECT_EQ(received[2].text, "The build stopped.");
    EXPECT_EQ(static_cast<int>(received[3].wp), 500);
    EXPECT_FALSE(received[3].has_text);
}

TEST_F(hidden_window, LongLogLineIsCutAt1023Characters)
{
    build_log = fopen(log_path().c_str(), "a");
    std::string longer(3000, 'q');
    wlog("%s", longer.c_str());
    fclose(build_log);
    build_log = nullptr;
    pump_until(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, std::string(1023, 'q'));
    EXPECT_EQ(read_file(log_path()), std::string(1023, 'q') + "\r\n");
}

TEST(ReadAll, WholeFileWithATerminatingZero)
{
    temp_dir t;
    write_file(t / "empty", "");
    size_t len = 99;
    char* buf = read_all((t / "empty").c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], 0);
    free(buf);

    std::string bytes("ab\0\r\ncd", 7);
    write_file(t / "bin", bytes);
    buf = read_all((t / "bin").c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(buf, len), bytes);  // binary: no line-end translation
    EXPECT_EQ(buf[len], 0);
    free(buf);

    buf = read_all((t / "bin").c_str(), nullptr);
    EXPECT_NE(buf, nullptr);
    free(buf);
    EXPECT_EQ(read_all((t / "missing").c_str(), &len), nullptr);
}

TEST(DelTree, RemovesTreesAndFilesWithoutAsking)
{
    temp_dir t;
    EXPECT_EQ(del_tree((t / "missing").c_str()), -1);

    make_dirs(t / "tree\\a\\b");
    write_file(t / "tree\\top.txt", "1");
    write_file(t / "tree\\a\\b\\deep.o", "2");
    write_file(t / "keep.txt", "3");
    EXPECT_EQ(del_tree((t / "tree").c_str()), 0);
    EXPECT_FALSE(exists((t / "tree").c_str()));
    EXPECT_TRUE(exists((t / "keep.txt").c_str()));

    EXPECT_EQ(del_tree((t / "keep.txt").c_str()), 0);
    EXPECT_FALSE(exists((t / "keep.txt").c_str()));
}

} // namespace
