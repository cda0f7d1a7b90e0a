/*
 * Checks how programs are started, how their output and the launcher's own lines share the build
 * log, and how files are read and folder trees deleted. The process tests run a small real
 * program, so exit codes and log bytes come from Windows itself. A fixture points the program's
 * paths into a temporary folder before a test body starts. Log tests then follow one order: open
 * the log, write and run, close it, and only then read the file back.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/process.h"
#include "core/report.h"
#include "support/win_test_support.h"

namespace {

// The program path is quoted because its folder may contain spaces. The arguments go in as they
// are, so a caller must quote a text of several words itself.
std::string double_cmd(const std::string& args)
{
    return "\"" + exe_folder() + "\\exit_with.exe\" " + args;
}

// The game folder must exist before a log is opened in it. Corvane.exe is never created: only its
// path is needed, to derive the other paths.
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
    // The slash binds tighter than the plus, so the path is joined first and the quotes go around
    // the whole of it.
    EXPECT_EQ(run(("\"" + t / "no_such_program.exe" + "\"").c_str(), t.path.c_str()), -1);
    // The program exists and would end with 2, so -1 can only mean that the missing working folder
    // prevented the start.
    EXPECT_EQ(run(double_cmd("2").c_str(), (t / "no_such_folder").c_str()), -1);
}

// A start that fails because the new process died while being set up (Wine
// does this now and then) is tried again; other failures are final at once.
TEST_F(with_game_dir, OnlyAStartThatDiedInSetUpIsTriedAgain)
{
    // Static, because a lambda used as a plain function pointer cannot capture; it can still reach
    // these.
    static int calls, failures;
    static DWORD failure;
    struct row { const char* name; DWORD error; int failures; bool started; int calls; };
    // 99 failures outlast any retrying, so the call count shows the limit of three attempts. The
    // last row fails only once: a second attempt would succeed, so one call and no process prove
    // that none was made.
    const row rows[] = {
        {"died once", ERROR_INTERNAL_ERROR, 1, true, 2},
        {"died every time", ERROR_INTERNAL_ERROR, 99, false, 3},
        {"no such program", ERROR_FILE_NOT_FOUND, 99, false, 1},
        {"not a program", ERROR_BAD_EXE_FORMAT, 1, false, 1},
    };
    // The destructor puts the real function back even when an ASSERT leaves the test early;
    // otherwise later tests would start programs through the fake.
    struct restore { ~restore() { process_create = CreateProcessA; } } create_again;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        calls = 0;
        failures = r.failures;
        failure = r.error;
        process_create = [](LPCSTR app, LPSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                            DWORD flags, LPVOID env, LPCSTR cwd, LPSTARTUPINFOA si, LPPROCESS_INFORMATION pi) -> BOOL {
            // Successful calls count too. With failures = 1, call 0 fails and call 1 gets through,
            // leaving calls at 2.
            if (calls++ < failures) {
                SetLastError(failure);
                return FALSE;
            }
            return CreateProcessA(app, cmd, pa, ta, inherit, flags, env, cwd, si, pi);
        };
        process_options opt;
        opt.priority = BELOW_NORMAL_PRIORITY_CLASS;
        // A value neither outcome produces, so the checks below show that error is written on
        // success as well as on failure.
        unsigned long error = 12345;
        kernel_handle p = start_process(double_cmd("7").c_str(), opt, &error);
        EXPECT_EQ(calls, r.calls);
        EXPECT_EQ(static_cast<bool>(p), r.started);
        if (r.started) {
            EXPECT_EQ(error, 0u);
            // The exit code is final only once the process has ended; before that Windows reports
            // it as still active.
            ASSERT_EQ(WaitForSingleObject(p.get(), 30000), WAIT_OBJECT_0);
            DWORD code = 0;
            GetExitCodeProcess(p.get(), &code);
            EXPECT_EQ(code, 7u);
        } else {
            EXPECT_EQ(error, r.error);
        }
    }
}

TEST_F(with_game_dir, ProgramOutputLandsBetweenTheLaunchersLines)
{
    ASSERT_EQ(open_build_log(true), 0);
    wlog("before %d", 1);
    // The double flushes after each text, so stderr reaches the log before stdout, in argument
    // order.
    EXPECT_EQ(run(double_cmd("0 err \"from stderr\" out \"from stdout\"").c_str(), t.path.c_str()), 0);
    wlog("after");
    close_build_log();

    std::string log = read_file(log_path());
    size_t a = log.find("before 1\r\n"), b = log.find("from stderr"), c = log.find("from stdout"),
           d = log.find("after\r\n");
    // These must stop the test: npos is the largest size_t, so a missing last line would still
    // pass the order checks below.
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    ASSERT_NE(d, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

// Losing the log costs only the output: the program's own code 5 comes back, not the -1 of a
// failed start.
TEST_F(with_game_dir, ProgramRunsWhenTheLogCannotBeOpened)
{
    init_paths_from((t / "app\\sub\\Corvane.exe").c_str(), nullptr);  // game_dir does not exist
    EXPECT_EQ(run(double_cmd("5 out lost").c_str(), t.path.c_str()), 5);
}

// The base SetUp has to be called by hand, since overriding replaces it. Report recording outlasts
// a single test, so TearDown switches it off.
struct recording : with_game_dir {
    void SetUp() override
    {
        with_game_dir::SetUp();
        record_reports();
    }
    void TearDown() override { set_reports(nullptr); }
};

TEST_F(recording, WorkerReportsCarryTheirParameters)
{
    std::thread worker([] {
        wlog("Compiling %d units", 42);
        wprog(250, "Extracting...");
        wprog(-1, "The build stopped.");
        wprog(500, nullptr);
    });
    // Joining first ensures that all four reports were sent before they are collected.
    worker.join();
    auto received = reported();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].msg, REPORT_LOG);
    EXPECT_EQ(received[0].text, "Compiling 42 units");
    EXPECT_EQ(received[1].msg, REPORT_PROGRESS);
    EXPECT_EQ(received[1].pos, 250);
    EXPECT_EQ(received[1].text, "Extracting...");
    EXPECT_EQ(received[2].pos, -1);
    EXPECT_EQ(received[2].text, "The build stopped.");
    EXPECT_EQ(received[3].pos, 500);
    // A null text must stay distinguishable from an empty one, hence a flag instead of a string
    // comparison.
    EXPECT_FALSE(received[3].has_text);
}

TEST_F(recording, LongLogLineIsCutAt1023Characters)
{
    ASSERT_EQ(open_build_log(true), 0);
    std::string longer(3000, 'q');
    wlog("%s", longer.c_str());
    close_build_log();
    auto received = reported();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, std::string(1023, 'q'));
    // The line end is added after the cut, so the file holds 1023 + 2 = 1025 bytes.
    EXPECT_EQ(read_file(log_path()), std::string(1023, 'q') + "\r\n");
}

// The launcher writes its lines while a program appends its output to the same
// log: neither may overwrite the other (a seek to the end followed by a write
// can land on bytes another writer put there in between).
TEST_F(recording, LauncherLinesAndProgramOutputNeverOverwriteEachOther)
{
    // Must equal the number in the command text below.
    constexpr int N = 3000;
    ASSERT_EQ(open_build_log(true), 0);
    // Runs on its own thread because run returns only when the program has ended, while the
    // launcher has to write in the meantime.
    std::thread program([&] { EXPECT_EQ(run(double_cmd("0 lines 3000 program").c_str(), t.path.c_str()), 0); });
    for (int i = 0; i < N; i++) wlog("launcher %d", i);
    program.join();
    close_build_log();

    std::string log = read_file(log_path());
    int launcher = 0, child = 0;
    for (size_t p = 0; p < log.size();) {
        size_t e = log.find('\n', p);
        std::string line = log.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e == std::string::npos ? log.size() : e + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each counter is the next number expected from its writer. The writers may alternate
        // freely, but a lost or broken line leaves its counter behind, and the later lines of that
        // writer are reported too.
        if (line == "launcher " + std::to_string(launcher)) launcher++;
        else if (line == "program " + std::to_string(child)) child++;
        else ADD_FAILURE() << "damaged line: " << line;
    }
    // Catches lines missing at the very end, which leave no damaged line behind.
    EXPECT_EQ(launcher, N);
    EXPECT_EQ(child, N);
}

TEST(ReadAll, WholeFileWithATerminatingZero)
{
    temp_dir t;
    write_file(t / "empty", "");
    // Starts at 99 so that the 0 below proves the length was written. An empty file gives a
    // buffer, unlike a missing one, which gives null.
    size_t len = 99;
    char* buf = read_all((t / "empty").c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], 0);
    free(buf);

    // The explicit length keeps the bytes after the embedded zero; without it the string would end
    // at "ab".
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

    // A plain file is accepted as well as a folder.
    EXPECT_EQ(del_tree((t / "keep.txt").c_str()), 0);
    EXPECT_FALSE(exists((t / "keep.txt").c_str()));
}

} // namespace
