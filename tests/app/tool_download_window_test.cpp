// The first build from the window while the network drops: the compiler's
// download breaks twice and the build still finishes, resuming each time,
// with the retries said in the Setup page's status line (each counted from
// one again, since each came after the download got further). The launcher is the
// test's own (tool_launcher: its tool table points at the local HTTPS server
// that run_toolchain_tests.sh starts, with the archive tool double).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

constexpr int BUILD = 202, STATUS = 205, ISO = 200;
constexpr const char* DONE = "Done. The game is built and ready to play.";

struct first_build : launcher {
    std::string port;
    void SetUp() override
    {
        launcher::SetUp();
        const char* p = getenv("CV_HTTPS_PORT");
        if (!p || !getenv("CV_HTTPS_FILES")) GTEST_SKIP() << "no test server (run through run_toolchain_tests.sh)";
        port = p;
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\tool_launcher.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE));
        prepare_tools();
        del_tree((app + "\\toolchain").c_str());  // a first build: no tools yet
    }
    std::string served(const std::string& path) const { return "https://localhost:" + port + path; }
    std::string digest(const char* name) const
    {
        return sha256_hex(read_file(std::string(getenv("CV_HTTPS_FILES")) + "/" + name));
    }
};

TEST_F(first_build, TheToolDownloadDropsTwiceAndTheBuildStillFinishes)
{
    std::string key = std::to_string(GetCurrentProcessId()) + "_first_build";
    extra_env = {"CV_TEST_PYTHON_URL=" + served("/files/python.zip"), "CV_TEST_PYTHON_SHA256=" + digest("python.zip"),
                 "CV_TEST_COMPILER_URL=" + served("/fault/" + key + "/drop=0.3,drop=0.7,ok/files/mingw.zip"),
                 "CV_TEST_COMPILER_SHA256=" + digest("mingw.zip")};
    start();
    std::string iso = exe_folder() + "\\..\\test_discs\\corvane.iso";
    SendMessageA(item(ISO), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(iso.c_str()));
    click(BUILD);

    // Every text the status line shows, in order, until the build ends.
    std::vector<std::string> seen;
    bool done = eventually([&] {
        std::string now = text(STATUS);
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return now == DONE || error_flag(STATUS) == 1;
    }, 180);
    std::string all;
    for (const std::string& s : seen) all += "\n  " + s;
    ASSERT_TRUE(done) << all;
    ASSERT_EQ(text(STATUS), DONE) << all;

    auto at = [&](const std::string& s) {
        for (size_t i = 0; i < seen.size(); i++)
            if (seen[i] == s) return static_cast<int>(i);
        return -1;
    };
    // Each drop came after the download got further: the count starts again,
    // so the status line never reaches "2 of 3". (The two "1 of 3" may show
    // with too short a "Downloading..." between them for this poll to see;
    // the fault log below tells the two drops apart.)
    int first = at("Connection lost. Trying again (1 of 3)...");
    EXPECT_GE(first, 0) << all;
    EXPECT_EQ(at("Connection lost. Trying again (2 of 3)..."), -1) << all;
    int last_unpacking = -1;  // the compiler's (Python's came first)
    for (size_t i = 0; i < seen.size(); i++)
        if (seen[i] == "Unpacking...") last_unpacking = static_cast<int>(i);
    EXPECT_GT(last_unpacking, first) << all;
    EXPECT_TRUE(GetFileAttributesA((app + "\\toolchain\\mingw64\\bin\\gcc.exe").c_str()) != INVALID_FILE_ATTRIBUTES);

    // Three requests: the first drops at 30 %, the second asks for the rest and
    // drops at 70 %, the third asks only for what was still missing.
    char log[256] = "";
    std::string log_url = served("/faultlog/" + key);
    // The launcher asked; this process asks the server through WinINet as well.
    HINTERNET s = InternetOpenA("test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET r = InternetOpenUrlA(s, log_url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0);
    DWORD got = 0;
    if (r) InternetReadFile(r, log, sizeof log - 1, &got);
    log[got] = 0;
    if (r) InternetCloseHandle(r);
    InternetCloseHandle(s);
    uint64_t size = read_file(std::string(getenv("CV_HTTPS_FILES")) + "/mingw.zip").size();
    unsigned long long first_byte[3] = {}, sent[3] = {};
    int status[3] = {};
    ASSERT_EQ(sscanf(log, "%d %llu %llu %d %llu %llu %d %llu %llu", &status[0], &first_byte[0], &sent[0], &status[1],
                     &first_byte[1], &sent[1], &status[2], &first_byte[2], &sent[2]),
              9)
        << log;
    EXPECT_EQ(status[0], 200);
    EXPECT_EQ(status[1], 206);
    EXPECT_EQ(status[2], 206);
    EXPECT_EQ(first_byte[1], sent[0]);
    EXPECT_EQ(first_byte[2], first_byte[1] + sent[1]);
    EXPECT_EQ(first_byte[2] + sent[2], size);
}

// Check and repair: an intact install checks out; a file of the compiler
// removed and another changed (as an antivirus may do) are both reported, and
// the next build fetches the compiler again from the server; then the
// install checks out again.
TEST_F(first_build, CheckAndRepairFindsADamagedCompilerAndTheNextBuildFetchesItAgain)
{
    extra_env = {"CV_TEST_PYTHON_URL=" + served("/files/python.zip"), "CV_TEST_PYTHON_SHA256=" + digest("python.zip"),
                 "CV_TEST_COMPILER_URL=" + served("/files/mingw.zip"), "CV_TEST_COMPILER_SHA256=" + digest("mingw.zip")};
    start();
    std::string iso = exe_folder() + "\\..\\test_discs\\corvane.iso";
    SendMessageA(item(ISO), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(iso.c_str()));
    click(BUILD);
    ASSERT_TRUE(eventually([&] { return text(STATUS) == DONE || error_flag(STATUS) == 1; }, 180)) << text(STATUS);
    ASSERT_EQ(text(STATUS), DONE);
    EXPECT_NE(read_file(app + "\\toolchain\\mingw64.files.txt").find("bin\\gcc.exe"), std::string::npos);

    constexpr int CHECK = 208;
    const std::string ALL_WELL = "Everything checks out.";
    click(CHECK);
    ASSERT_TRUE(eventually([&] { return enabled(CHECK) && text(STATUS) != "Checking the install..."; }, 120)) << text(STATUS);
    EXPECT_EQ(text(STATUS), ALL_WELL) << text(203);
    EXPECT_EQ(error_flag(STATUS), 0);

    std::string gcc = app + "\\toolchain\\mingw64\\bin\\gcc.exe", header = app + "\\toolchain\\mingw64\\include\\stdio.h";
    std::string gcc_bytes = read_file(gcc), header_bytes = read_file(header);
    ASSERT_FALSE(header_bytes.empty());
    ASSERT_TRUE(DeleteFileA(header.c_str()));
    std::string changed = gcc_bytes;
    changed[changed.size() / 2] ^= 0x20;  // the same size, other bytes: only the hash tells
    write_file(gcc, changed);
    click(CHECK);
    ASSERT_TRUE(eventually([&] { return enabled(CHECK) && error_flag(STATUS) == 1; }, 120)) << text(STATUS);
    EXPECT_EQ(text(STATUS), "2 files of the C compiler are missing or changed (an antivirus may have removed them). "
                            "Press Build game to fetch it again.");
    std::string log = text(203);
    EXPECT_NE(log.find("include\\stdio.h"), std::string::npos) << log;
    EXPECT_NE(log.find("bin\\gcc.exe"), std::string::npos) << log;
    EXPECT_NE(log.find("Python 3.12.10 (embeddable): all 2 files as they were unpacked."), std::string::npos) << log;
    Sleep(200);
    screenshot("setup_check_and_repair");

    // The check's sentence stands until the build's first phase reports.
    const std::string damaged = text(STATUS);
    click(BUILD);
    ASSERT_TRUE(eventually([&] { return text(STATUS) != damaged; }, 60)) << text(STATUS);
    ASSERT_TRUE(eventually([&] { return text(STATUS) == DONE || error_flag(STATUS) == 1; }, 180)) << text(STATUS);
    ASSERT_EQ(text(STATUS), DONE);
    log = text(203);
    EXPECT_NE(log.find("C compiler (GCC 13.3, WinLibs): some of its files are missing or changed; fetching it again."),
              std::string::npos) << log;
    EXPECT_NE(log.find("Downloading C compiler (GCC 13.3, WinLibs) ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Python 3.12.10 (embeddable): already installed."), std::string::npos) << log;
    EXPECT_EQ(read_file(gcc), gcc_bytes);
    EXPECT_EQ(read_file(header), header_bytes);

    click(CHECK);
    ASSERT_TRUE(eventually([&] { return enabled(CHECK) && text(STATUS) != "Checking the install..."; }, 120)) << text(STATUS);
    EXPECT_EQ(text(STATUS), ALL_WELL) << text(203);
}

// An install the launcher may not write to (as under Program Files): a
// read-only mount in the test's own mount namespace. Build says so and
// starts nothing; the install and the settings stay as they were; Play,
// with a game built earlier, still works.
TEST_F(launcher, AnInstallFolderThatCannotBeWrittenSaysSoAndBuildsNothing)
{
    std::string unix_dir = "/tmp/cv_read_only_" + std::to_string(GetCurrentProcessId());
    run_on_host("mkdir -p " + unix_dir + " && mount -t tmpfs -o size=64m tmpfs " + unix_dir);
    struct unmount {
        std::string dir;
        ~unmount() { run_on_host("umount -l " + dir + " && rmdir " + dir); }
    } later{unix_dir};
    std::string win = "Z:" + unix_dir;
    for (char& c : win) if (c == '/') c = '\\';
    app = win + "\\Corvane";
    make_dirs(app);
    ASSERT_TRUE(CopyFileA((exe_folder() + "\\Corvane.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE));
    prepare_tools();
    std::string iso = exe_folder() + "\\..\\test_discs\\corvane.iso";
    make_dirs(app + "\\game\\extracted");
    write_file(app + "\\game\\corvane.exe", read_file(exe_folder() + "\\corvane.exe"));
    write_file(app + "\\game\\build.ini", "[build]\r\nhash=" + std::string(64, 'a') + "\r\niso=" + iso + "\r\n");
    run_on_host("mount -o remount,ro " + unix_dir);
    std::string ini = appdata + "\\Corvane\\launcher.ini";
    std::string settings_before = read_file(ini);

    start();
    click(104);
    SendMessageA(item(ISO), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(iso.c_str()));
    click(BUILD);
    ASSERT_TRUE(eventually([&] { return error_flag(STATUS) == 1; }, 30)) << text(STATUS);
    EXPECT_EQ(text(STATUS), "The launcher can't write to its folder (" + app + "). Move it to a folder of your own, "
                            "such as C:\\Games\\Corvane, and start it there.");
    EXPECT_TRUE(enabled(BUILD));
    EXPECT_EQ(text(203), "");  // no build started: nothing logged
    EXPECT_EQ(read_file(ini), settings_before);

    click(100);
    EXPECT_TRUE(enabled(300));  // Play, with the game built before
    press_enter();
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); }, 60)) << text(302);
}

} // namespace
