// The self-update of the real launcher under Xvfb and Wine, against the local
// HTTPS server (run_update_tests.sh): the release check at start and by the
// button, every failure before the swap, every swap step failing for a real
// reason with its rollback, the whole update to the newer launcher with its
// restart and rebuild, the clean-up of a locked leftover, and the refusal
// while the game, a build or a lobby is busy; and, run by release_check.sh,
// the update to a signed release that ./dev release made and the refusal of
// that release offered under a newer tag to a newer launcher. The launchers are
// the test's own builds of the launcher's objects: update_launcher_old calls
// itself 0.0.18-alpha, update_launcher_new (inside the served archives)
// 0.0.19, update_launcher_first 0.0.0.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

constexpr const char* OLD_LINE = "Version 0.0.18-alpha";
constexpr const char* IS_OUT = "Version 0.0.18-alpha. 0.0.19 is out.";
constexpr const char* UPDATE_TO = "Update to 0.0.19";
constexpr const char* FAILED = "Update failed. Try again";
// The version line after a failed update: its sentence and the offer of a support bundle.
std::string failed_line(const std::string& sentence)
{
    return sentence + " Save a support bundle on Setup to report it.";
}
constexpr const char* ARCHIVE = "Corvane-Launcher-0.0.19.zip";
constexpr int UPDATE = 902, VERSION = 903, CHECK = 904, BUILD = 202, SETUP_STATUS = 205;

std::string win_path(const char* unix_path)
{
    std::string p = std::string("Z:") + unix_path;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

// Every entry below root (but the update's work folder at the top) with the
// digest of each file: two equal snapshots mean nothing was changed.
void snapshot_into(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out)
{
    WIN32_FIND_DATAA fd;
    std::string base = rel.empty() ? root : root + "\\" + rel;
    HANDLE h = FindFirstFileA((base + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (rel.empty() && _stricmp(name.c_str(), "update") == 0) continue;
        std::string r = rel.empty() ? name : rel + "\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[r] = "<folder>";
            snapshot_into(root, r, out);
        } else {
            out[r] = sha256_hex(read_file(root + "\\" + r));
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> m;
    snapshot_into(root, "", m);
    return m;
}

bool present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Whether something accepts connections on the loopback port.
bool listening(unsigned short port)
{
    static WSADATA wsa;
    static int started = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (started != 0) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

struct updater : launcher {
    std::string files, port, repo;
    std::vector<HANDLE> helpers;  // processes the test started, ended at the end

    void SetUp() override
    {
        launcher::SetUp();
        const char* served = getenv("CV_HTTPS_FILES");
        const char* p = getenv("CV_HTTPS_PORT");
        if (!served || !p) GTEST_SKIP() << "no test server (run through run_update_tests.sh)";
        files = win_path(served);
        port = p;
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\update_launcher_old.exe").c_str(), (app + "\\Corvane.exe").c_str(),
                              FALSE));
        prepare_tools();
        settings("update", "check", nullptr);  // prepare_tools switched the check off
        repo = std::string("test/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(repo.begin(), repo.end(), '/', '_');
        repo.replace(4, 1, "/");
        settings("update", "repo", repo.c_str());
        extra_env.push_back("CV_TEST_RELEASE_HOST=https://localhost:" + port);
        for (const char* f : {ARCHIVE, "SHA256SUMS.txt"}) {
            DeleteFileA((files + "\\" + f).c_str());
            DeleteFileA((files + "\\" + f + ".drop").c_str());
        }
    }
    void TearDown() override
    {
        for (HANDLE h : helpers) {
            if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) TerminateProcess(h, 1);
            WaitForSingleObject(h, 10000);
            CloseHandle(h);
        }
        launcher::TearDown();
    }

    std::string url(const std::string& name) const { return "https://localhost:" + port + "/files/" + name; }
    // The listing of this test's repository: one release per tag, each with
    // the archive and the checksum list.
    void listing(const std::vector<std::string>& tags)
    {
        std::string json = "[";
        for (const std::string& tag : tags) {
            json += std::string(json.size() > 1 ? "," : "") + "{\"tag_name\": \"" + tag +
                    "\", \"draft\": false, \"assets\": [{\"browser_download_url\": \"" + url(ARCHIVE) +
                    "\"}, {\"browser_download_url\": \"" + url("SHA256SUMS.txt") + "\"}]}";
        }
        std::string name = repo;
        name[4] = '_';
        write_file(files + "\\releases_" + name + ".json", json + "]");
    }
    void no_listing()
    {
        std::string name = repo;
        name[4] = '_';
        DeleteFileA((files + "\\releases_" + name + ".json").c_str());
    }
    int listing_requests() const
    {
        std::string log = read_file(files + "\\requests.log");
        std::string line = repo + "?per_page=10\n";
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            if (at == 0 || log[at - 1] == '\n') n++;
        return n;
    }
    // Serves one of the made archives as the release's archive, with a
    // checksum list naming it with its digest (or the list given).
    std::string serve(const char* archive, const std::string* sums = nullptr)
    {
        std::string bytes = read_file(files + "\\archives\\" + archive);
        EXPECT_FALSE(bytes.empty()) << archive;
        write_file(files + "\\" + ARCHIVE, bytes);
        std::string digest = sha256_hex(bytes);
        write_file(files + "\\SHA256SUMS.txt",
                   sums ? *sums : std::string(64, '0') + "  other.zip\n" + digest + " *" + ARCHIVE + "\n");
        return digest;
    }
    std::string newer_bytes() const { return read_file(exe_folder() + "\\update_launcher_new.exe"); }
    std::string older_bytes() const { return read_file(exe_folder() + "\\update_launcher_old.exe"); }

    // A click with the pointer in the middle of a control.
    void press(int id) const
    {
        RECT r;
        GetClientRect(item(id), &r);
        POINT p{r.right / 2, r.bottom / 2};
        ClientToScreen(item(id), &p);
        xdo("mousemove %ld %ld click 1", p.x, p.y);
    }

    void stop()
    {
        if (proc && WaitForSingleObject(proc.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(proc.get(), 1);
            WaitForSingleObject(proc.get(), 10000);
        }
        proc.reset();
        w = nullptr;
    }
    // The newer launcher the update started: its window, adopted as the
    // launcher under test (so the test ends it).
    void adopt_new_launcher()
    {
        DWORD old = pid;
        ASSERT_TRUE(exited(60)) << "the old launcher did not end";
        ASSERT_TRUE(eventually([&] {
            HWND found = FindWindowA("CorvaneLauncher", nullptr);
            DWORD owner = 0;
            if (found) GetWindowThreadProcessId(found, &owner);
            if (!found || owner == old || !IsWindowVisible(found)) return false;
            w = found;
            pid = owner;
            return true;
        }, 60)) << "no new launcher window";
        proc.reset(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
        ASSERT_TRUE(proc);
    }
    // A helper process of the test (hold_open.exe and the like).
    void helper(const std::string& cmdline)
    {
        process_options opt;
        opt.flags = 0;
        kernel_handle h = start_process(cmdline.c_str(), opt);
        ASSERT_TRUE(h) << cmdline;
        helpers.push_back(h.release());
    }
    // hold_open.exe holding paths until `release` appears.
    void hold(const std::string& release, const std::vector<std::string>& paths)
    {
        std::string cmd = "\"" + exe_folder() + "\\hold_open.exe\" \"" + release + "\"";
        for (const std::string& p : paths) cmd += " \"" + p + "\"";
        helper(cmd);
        ASSERT_TRUE(eventually([&] { return present(release + ".held"); }, 30)) << "nothing held";
    }
    void let_go(const std::string& release)
    {
        write_file(release, "");
        ASSERT_TRUE(eventually([&] { return !present(release + ".held"); }, 30)) << "still held";
    }
    // The update offered: the automatic check found 0.0.19.
    void start_offered()
    {
        listing({"0.0.19"});
        start();
        ASSERT_TRUE(eventually([&] { return visible(UPDATE) && text(UPDATE) == UPDATE_TO; }, 30)) << text(VERSION);
        EXPECT_EQ(text(VERSION), IS_OUT);
    }
    // A finished build, as the build record and the game tell it.
    void built_game()
    {
        make_dirs(app + "\\game\\build");
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\corvane.exe").c_str(), (app + "\\game\\corvane.exe").c_str(), FALSE));
        write_file(app + "\\game\\build\\stale.o", "compiled by 0.0.18-alpha");
        write_file(app + "\\game\\build.ini",
                   "[build]\r\nhash=" + std::string(64, 'a') + "\r\niso=" + disc("corvane.iso") + "\r\n");
        settings("setup", "iso", disc("corvane.iso").c_str());
    }
    // The release 0.0.19 in place: its launcher, source tree and extra files.
    void expect_new_install() const
    {
        EXPECT_TRUE(read_file(app + "\\Corvane.exe") == newer_bytes()) << "Corvane.exe is not the new launcher";
        EXPECT_EQ(read_file(app + "\\source\\runtime\\rt.c"), "int rt;\nint rt_0_0_19;\n");
        EXPECT_EQ(read_file(app + "\\source\\recompiler\\ee_recomp.py"), "# the port's script, 0.0.19\n");
        EXPECT_EQ(read_file(app + "\\NOTICE.txt"), "Corvane launcher 0.0.19\n");
        EXPECT_EQ(read_file(app + "\\docs\\readme.txt"), "read me, 0.0.19\n");
    }
};

// The automatic check at start: each outcome of the listing in the version
// line, and nothing at all when the listing cannot be had.
TEST_F(updater, AutomaticCheckAtStart)
{
    listing({"0.0.18-alpha"});
    start();
    ASSERT_TRUE(eventually([&] { return text(VERSION) == "Version 0.0.18-alpha (the newest)"; }, 30)) << text(VERSION);
    EXPECT_FALSE(visible(UPDATE));
    EXPECT_EQ(listing_requests(), 1);
    stop();

    listing({"0.0.19", "0.0.18-alpha"});
    start();
    ASSERT_TRUE(eventually([&] { return text(VERSION) == IS_OUT; }, 30)) << text(VERSION);
    EXPECT_TRUE(visible(UPDATE));
    EXPECT_EQ(text(UPDATE), UPDATE_TO);
    EXPECT_TRUE(enabled(UPDATE));
    Sleep(200);  // a few frames, so the picture shows the button
    screenshot("update_offered");
    stop();

    // Nobody listening: the automatic check says nothing. Once it is over the
    // button starts a check of its own, and that one says why it failed.
    extra_env.back() = "CV_TEST_RELEASE_HOST=https://localhost:1";
    start();
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(text(VERSION), OLD_LINE);
        click(CHECK);
        return text(CHECK) == "Checking...";
    }, 30)) << "the automatic check never ended";
    ASSERT_TRUE(eventually([&] { return text(CHECK) == "Check for updates"; }, 30));
    EXPECT_EQ(text(VERSION), "Version 0.0.18-alpha. Couldn't reach GitHub; try again later.");
    EXPECT_FALSE(visible(UPDATE));
}

// update/check: "0" switches the automatic check off (the button still
// works); "no" does not. Without a source tree only the button answers.
TEST_F(updater, CheckSettingAndAnUnreleasedLauncher)
{
    listing({"0.0.18-alpha"});
    settings("update", "check", "0");
    start();
    // Taken at once: no automatic check is running.
    click(CHECK);
    EXPECT_EQ(text(CHECK), "Checking...");
    ASSERT_TRUE(eventually([&] { return text(VERSION) == "Version 0.0.18-alpha. You have the newest version."; }, 30))
        << text(VERSION);
    EXPECT_EQ(listing_requests(), 1);
    stop();

    settings("update", "check", "no");
    start();
    ASSERT_TRUE(eventually([&] { return text(VERSION) == "Version 0.0.18-alpha (the newest)"; }, 30)) << text(VERSION);
    EXPECT_EQ(listing_requests(), 2);
    stop();

    settings("update", "check", nullptr);
    del_tree((app + "\\source").c_str());
    start();
    press(CHECK);
    ASSERT_TRUE(eventually([&] {
        return text(VERSION) == "Updates work in the released launcher only (this one has no source folder).";
    }, 10)) << text(VERSION);
    EXPECT_EQ(text(CHECK), "Check for updates");
    EXPECT_EQ(listing_requests(), 2);
}

// The button: "Checking..." for at least 700 ms, then each of its sentences.
TEST_F(updater, ManualCheckShowsCheckingThenEachAnswer)
{
    settings("update", "check", "0");
    listing({"0.0.18-alpha"});
    start();
    struct row { const char* what; std::vector<std::string> tags; bool served; const char* line; bool offered; };
    const row rows[] = {
        {"up to date", {"0.0.18-alpha"}, true, "Version 0.0.18-alpha. You have the newest version.", false},
        {"newer", {"0.0.19"}, true, IS_OUT, true},
        {"no listing", {}, false, "Version 0.0.18-alpha. Couldn't reach GitHub; try again later.", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.served) listing(r.tags);
        else no_listing();
        auto pressed = clock_type::now();
        press(CHECK);
        // The X server's click reaches the window a moment later; the answer
        // cannot come before 700 ms have passed.
        ASSERT_TRUE(eventually([&] { return text(CHECK) == "Checking..."; }, 10));
        EXPECT_FALSE(enabled(CHECK));
        ASSERT_TRUE(eventually([&] { return text(CHECK) != "Checking..."; }, 30));
        auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - pressed).count();
        // The answer is held back until the text was there for 700 ms (the
        // launcher's tick count has whole milliseconds).
        EXPECT_GE(shown, 690);
        EXPECT_EQ(text(CHECK), "Check for updates");
        EXPECT_TRUE(enabled(CHECK));
        EXPECT_EQ(text(VERSION), r.line);
        EXPECT_EQ(visible(UPDATE), r.offered);  // a found update stays offered
        if (r.offered) {
            EXPECT_EQ(text(UPDATE), UPDATE_TO);
        }
    }
}

// Pressed while the start-up check is still on its way, "Check for updates"
// takes that check over: "Checking..." at once, and its answer as the button
// gives it (a failure included), without a second request. "Update to"
// pressed during a manual check's hold says so and follows the check.
TEST_F(updater, ButtonsPressedWhileACheckRunsSayWhatIsUnderWay)
{
    listing({"0.0.18-alpha"});
    std::string name = repo;
    name[4] = '_';
    std::string held = files + "\\releases_" + name + ".json.hold";
    write_file(held, "");
    start();
    ASSERT_TRUE(eventually([&] { return listing_requests() == 1; }, 30));
    click(CHECK);
    EXPECT_EQ(text(CHECK), "Checking...");
    EXPECT_FALSE(enabled(CHECK));
    DeleteFileA(held.c_str());
    ASSERT_TRUE(eventually([&] { return text(CHECK) == "Check for updates"; }, 30));
    EXPECT_EQ(text(VERSION), "Version 0.0.18-alpha. You have the newest version.");
    EXPECT_EQ(listing_requests(), 1);
    stop();

    // Offered at start; a manual check runs, and Update is pressed in its hold.
    start_offered();
    click(CHECK);
    ASSERT_EQ(text(CHECK), "Checking...");
    click(UPDATE);
    EXPECT_EQ(text(VERSION), "Checking for updates first. The update starts right after.");
    // The check confirms the release; the update then runs (and fails here:
    // no archive is served).
    ASSERT_TRUE(eventually([&] { return text(UPDATE) == FAILED; }, 60)) << text(UPDATE) << " / " << text(VERSION);
}

// Every failure before the swap: its sentence, the buttons back, and the
// installation (launcher, source tree, everything but the work folder)
// byte for byte as it was.
TEST_F(updater, FailuresBeforeTheSwapLeaveTheInstallationAlone)
{
    start_offered();
    auto before = snapshot(app);
    struct row { const char* what; const char* archive; int sums; bool drop; const char* sentence; };
    enum { RIGHT, NO_LINE, WRONG };
    const row rows[] = {
        {"the download breaks half way", "good.zip", RIGHT, true, "The download was interrupted. Try again."},
        {"no checksum line", "good.zip", NO_LINE, false, "The update has no checksum, so it was not installed."},
        {"a wrong digest", "good.zip", WRONG, false,
         "The update didn't match its published checksum, so it was not installed. Try again later."},
        {"the archive tool refuses it", "broken.zip", RIGHT, false, "Could not unpack the update."},
        {"no launcher beside the source", "elsewhere.zip", RIGHT, false,
         "The update is missing files, so it was not installed."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string sums;
        if (r.sums == NO_LINE) sums = std::string(64, 'a') + "  Corvane-Launcher-0.0.18.zip\n";
        if (r.sums == WRONG) sums = sha256_hex("something else") + "  " + ARCHIVE + "\n";
        serve(r.archive, r.sums == RIGHT ? nullptr : &sums);
        if (r.drop) write_file(files + "\\" + ARCHIVE + ".drop", "");
        SendMessageA(item(VERSION), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("-"));  // the last failure's gone
        SendMessageA(item(UPDATE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("-"));
        press(UPDATE);
        // A broken download is tried again first: its sentences stand in the version line meanwhile.
        ASSERT_TRUE(eventually([&] { return text(UPDATE) == FAILED; }, 60)) << text(VERSION);
        EXPECT_EQ(text(VERSION), failed_line(r.sentence));
        EXPECT_EQ(text(UPDATE), FAILED);
        EXPECT_TRUE(enabled(UPDATE));
        EXPECT_TRUE(enabled(BUILD));
        EXPECT_TRUE(snapshot(app) == before) << "the installation changed";
        EXPECT_FALSE(present(app + "\\Corvane.exe.old"));
        EXPECT_FALSE(present(app + "\\source.old"));
        DeleteFileA((files + "\\" + ARCHIVE + ".drop").c_str());
    }
    EXPECT_FALSE(exited(0));
}

// A swap step that fails for a real reason: the rollback puts the old
// launcher and source tree back under their names, the sentence carries the
// system's error code of that move, and once the cause is gone the next try
// updates.
enum swap_step { STEP3_OLD_IN_THE_WAY, STEP4_NEW_LAUNCHER_HELD, STEP5_SOURCE_OPEN, STEP6_NEW_SOURCE_HELD };

struct swap_failure : updater, ::testing::WithParamInterface<swap_step> {};

TEST_P(swap_failure, RollsBackThenTheNextTrySucceeds)
{
    const swap_step step = GetParam();
    std::string order = t / "tar_order.txt", release = t / "release";
    extra_env.push_back("CV_TAR_HOLD=" + order);
    serve("wrapped.zip");
    start_offered();
    std::string old_exe = app + "\\Corvane.exe.old", top = app + "\\update\\new\\Corvane-Launcher-0.0.19";
    // The cause, and where the test sees the same move fail for itself.
    std::string probe_from, probe_to, sentence;
    switch (step) {
    case STEP3_OLD_IN_THE_WAY:
        // A read-only leftover the swap cannot delete first.
        write_file(old_exe, "an old launcher, read-only");
        SetFileAttributesA(old_exe.c_str(), FILE_ATTRIBUTE_READONLY);
        write_file(t / "probe", "");
        probe_from = t / "probe";
        probe_to = old_exe;
        sentence = "Could not replace the launcher (error %lu).";
        break;
    case STEP4_NEW_LAUNCHER_HELD:
        write_file(order, "Corvane-Launcher-0.0.19\\Corvane.exe");
        probe_from = top + "\\Corvane.exe";
        probe_to = top + "\\probe.exe";
        sentence = "Could not put the new launcher in place (error %lu).";
        break;
    case STEP5_SOURCE_OPEN:
        // A command prompt in the source folder with one of its files open.
        hold(release, {app + "\\source", app + "\\source\\runtime\\rt.c"});
        probe_from = app + "\\source";
        probe_to = app + "\\source.probe";
        sentence = "Could not replace the source folder (error %lu). Is a file in it open?";
        break;
    case STEP6_NEW_SOURCE_HELD:
        write_file(order, "Corvane-Launcher-0.0.19\\source");
        probe_from = top + "\\source";
        probe_to = top + "\\source.probe";
        sentence = "Could not put the new source folder in place (error %lu).";
        break;
    }
    auto before = snapshot(app);

    press(UPDATE);
    ASSERT_TRUE(eventually([&] { return text(UPDATE) == FAILED; }, 60)) << text(UPDATE) << " / " << text(VERSION);
    // The same move now, by the test: refused with the same code.
    ASSERT_FALSE(MoveFileA(probe_from.c_str(), probe_to.c_str())) << "nothing stood in the way";
    char want[200];
    snprintf(want, sizeof want, sentence.c_str(), GetLastError());
    EXPECT_EQ(text(VERSION), failed_line(want));
    EXPECT_TRUE(enabled(UPDATE));
    EXPECT_TRUE(enabled(BUILD));
    EXPECT_TRUE(snapshot(app) == before) << "not rolled back";
    EXPECT_TRUE(read_file(app + "\\Corvane.exe") == older_bytes());
    EXPECT_FALSE(present(app + "\\source.old"));
    EXPECT_EQ(present(old_exe), step == STEP3_OLD_IN_THE_WAY);
    EXPECT_FALSE(exited(0));

    // The cause gone, the next try goes through.
    if (step == STEP3_OLD_IN_THE_WAY) SetFileAttributesA(old_exe.c_str(), FILE_ATTRIBUTE_NORMAL);
    else if (step == STEP5_SOURCE_OPEN) let_go(release);
    else let_go(order + ".release");
    press(UPDATE);
    adopt_new_launcher();
    ASSERT_TRUE(eventually([&] { return text(VERSION).rfind("Version 0.0.19", 0) == 0; }, 30)) << text(VERSION);
    expect_new_install();
}

std::string step_name(const ::testing::TestParamInfo<swap_step>& i)
{
    static const char* const names[] = {"Step3OldLauncherInTheWay", "Step4NewLauncherHeld", "Step5SourceFolderOpen",
                                        "Step6NewSourceHeld"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(EachStep, swap_failure,
                         ::testing::Values(STEP3_OLD_IN_THE_WAY, STEP4_NEW_LAUNCHER_HELD, STEP5_SOURCE_OPEN,
                                           STEP6_NEW_SOURCE_HELD),
                         step_name);

// The whole update: 0.0.18-alpha finds 0.0.19, downloads, verifies, swaps,
// starts the new launcher with --updated and ends; the new one cleans up,
// rebuilds the game with the doubles and shows its own version.
TEST_F(updater, UpdatesItselfEndToEnd)
{
    built_game();
    serve("good.zip");
    write_file(app + "\\NOTICE.txt", "the old notice");  // replaced by the release's
    std::string compile_go = t / "compile_go";  // the rebuild's compiles wait for it
    extra_env.push_back("CV_TEST_COMPILE_WAIT=" + compile_go);
    start_offered();
    EXPECT_EQ(text(SETUP_STATUS).rfind("The game is built and ready", 0), 0u) << text(SETUP_STATUS);

    press(UPDATE);
    adopt_new_launcher();
    EXPECT_EQ(title(), "Setup");
    // The sentence opens the log box and stays in the status line until the
    // build's first phase text, which shows while the compiles wait.
    constexpr const char* UPDATED = "Updated to version 0.0.19. Rebuilding the game with the new version...";
    ASSERT_TRUE(eventually([&] { return text(SETUP_STATUS).rfind("Compiling the game...", 0) == 0; }, 60))
        << text(SETUP_STATUS);
    std::string log = text(203);
    EXPECT_EQ(log.substr(0, log.find("\r\n")), UPDATED) << log;
    EXPECT_FALSE(present(app + "\\game\\build\\stale.o"));
    write_file(compile_go, "");
    ASSERT_TRUE(eventually([&] { return text(SETUP_STATUS) == "Done. The game is built and ready to play."; }, 120))
        << text(SETUP_STATUS);
    // The new launcher's own version (its automatic check may add "(the newest)").
    EXPECT_EQ(text(VERSION).rfind("Version 0.0.19", 0), 0u) << text(VERSION);
    EXPECT_FALSE(visible(UPDATE));
    Sleep(200);  // a few frames, so the picture shows the last text
    screenshot("update_rebuilt");

    expect_new_install();
    ASSERT_TRUE(eventually([&] {
        return !present(app + "\\Corvane.exe.old") && !present(app + "\\source.old") && !present(app + "\\update");
    }, 30)) << "leftovers of the update";
    // The rebuild compiled the new sources (the compiler double records its calls).
    log = text(203);
    EXPECT_EQ(log.rfind(UPDATED, 0), 0u) << log;
    EXPECT_NE(log.find("Compiled rt.c"), std::string::npos) << log;
    EXPECT_NE(read_file(app + "\\game\\build_log.txt").find("Build ID"), std::string::npos);
}

// A leftover old launcher locked for longer than the clean-up waits (about
// 5 s) stays; the rest of the leftovers go. The clean-up runs beside the
// window, which is up and answering meanwhile.
TEST_F(updater, LockedLeftoverLauncherIsLeftTheRestRemoved)
{
    settings("update", "check", "0");
    std::string old_exe = app + "\\Corvane.exe.old", release = t / "release";
    write_file(old_exe, "the launcher before the update");
    make_dirs(app + "\\source.old\\runtime");
    write_file(app + "\\source.old\\runtime\\rt.c", "old");
    make_dirs(app + "\\update\\new");
    write_file(app + "\\update\\" + ARCHIVE, "archive");
    hold(release, {old_exe});
    auto started = clock_type::now();
    start();
    // The folders go after the tries on the locked file.
    ASSERT_TRUE(eventually([&] { return !present(app + "\\source.old") && !present(app + "\\update"); }, 30));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - started).count();
    EXPECT_GE(waited, 4500) << "the clean-up did not wait for the locked file";
    EXPECT_TRUE(present(old_exe));
    EXPECT_EQ(title(), "Setup");
    let_go(release);
}

// While the update downloads (the server holds the archive half way), Play,
// Join and Build wait for it and say why; the update then ends as usual (here
// with a checksum that does not match) and everything works again.
TEST_F(updater, PlayJoinAndBuildWaitForAnUpdateThatDownloads)
{
    built_game();
    std::string wrong = std::string(64, '0') + " *" + ARCHIVE + "\n";
    serve("good.zip", &wrong);
    std::string hold = files + "\\" + ARCHIVE + ".hold";
    write_file(hold, "");
    start_offered();
    auto before = snapshot(app);
    press(UPDATE);
    ASSERT_TRUE(eventually([&] { return text(UPDATE).rfind("Downloading... ", 0) == 0; }, 30)) << text(UPDATE);

    click(100);
    press(300);
    ASSERT_TRUE(eventually([&] { return text(302) == "An update is being installed. Play once the launcher has restarted."; }, 10))
        << text(302);
    EXPECT_EQ(error_flag(302), 1);
    EXPECT_TRUE(read_file(record).empty()) << "the game started";
    click(101);
    press(405);
    ASSERT_TRUE(eventually([&] { return text(406) == "An update is being installed. Join once the launcher has restarted."; }, 10))
        << text(406);
    click(104);
    EXPECT_FALSE(enabled(BUILD));
    press_enter();
    ASSERT_TRUE(eventually([&] { return text(SETUP_STATUS) == "An update is being installed. Build once the launcher has restarted."; }, 10))
        << text(SETUP_STATUS);

    DeleteFileA(hold.c_str());
    ASSERT_TRUE(eventually([&] { return text(UPDATE) == FAILED; }, 60)) << text(UPDATE);
    EXPECT_EQ(text(VERSION), failed_line("The update didn't match its published checksum, so it was not installed. Try again later."));
    EXPECT_TRUE(enabled(BUILD));
    auto after = snapshot(app);
    EXPECT_EQ(after, before);
    click(100);
    press(300);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); }, 30)) << text(302);
}

// Update while the game runs, a build runs or a lobby is open: the message
// box, and nothing else happens.
TEST_F(updater, UpdateRefusedWhileTheGameABuildOrALobbyRuns)
{
    built_game();
    serve("good.zip");
    std::string go = t / "game_go.txt";
    extra_env.push_back("CV_TEST_WAIT_FILE=" + go);
    std::string compile_go = t / "compile_go";  // the build's compiles wait for it
    extra_env.push_back("CV_TEST_COMPILE_WAIT=" + compile_go);
    start_offered();
    auto before = snapshot(app);

    auto refused = [&](const char* what) {
        SCOPED_TRACE(what);
        ShowWindow(w, SW_RESTORE);  // the game's start minimised it
        ASSERT_TRUE(eventually([&] { return !IsIconic(w); }, 10));
        press(UPDATE);
        HWND box = nullptr;
        ASSERT_TRUE(eventually([&] { return (box = FindWindowA("#32770", "Corvane")) != nullptr; }, 10));
        EXPECT_EQ(text(GetDlgItem(box, 0xFFFF)),
                  "Close the game, leave the online lobby and let any build finish first, then update.");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(eventually([&] { return FindWindowA("#32770", "Corvane") == nullptr; }, 10));
        EXPECT_EQ(text(UPDATE), UPDATE_TO);
        EXPECT_TRUE(enabled(UPDATE));
        EXPECT_EQ(text(VERSION), IS_OUT);
        EXPECT_FALSE(present(app + "\\update"));
    };

    // The game.
    click(100);
    click(300);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty() && !enabled(300); }, 30));
    refused("the game runs");
    write_file(go, "0");
    ASSERT_TRUE(eventually([&] { return enabled(300); }, 30));

    // A build.
    click(104);
    click(BUILD);
    ASSERT_TRUE(eventually([&] { return text(SETUP_STATUS).rfind("Compiling the game...", 0) == 0; }, 60))
        << text(SETUP_STATUS);
    refused("a build runs");
    write_file(compile_go, "");
    ASSERT_TRUE(eventually([&] { return text(SETUP_STATUS) == "Done. The game is built and ready to play."; }, 60))
        << text(SETUP_STATUS);

    // A lobby: the lobby server program on loopback.
    helper("\"" + exe_folder() + "\\corvane_lobby.exe\" --port 27431 --discovery-port 0 --quiet");
    ASSERT_TRUE(eventually([] { return listening(27431); }, 30)) << "the lobby server did not start";
    click(101);
    SendMessageA(item(402), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("127.0.0.1:27431"));
    click(405);
    ASSERT_TRUE(eventually([&] { return visible(409); }, 30)) << text(406);
    refused("a lobby is open");
    // The apply worker's "ready to swap" while the lobby is open (as if it had
    // opened during the download): the swap does not happen and says why.
    PostMessageA(w, 0x8007, 4, 0);
    ASSERT_TRUE(eventually([&] { return text(UPDATE) == FAILED; }, 10)) << text(UPDATE);
    EXPECT_EQ(text(VERSION), "Close the game, leave the online lobby and let any build finish first, then update.");
    EXPECT_TRUE(enabled(UPDATE));
    EXPECT_FALSE(exited(1));
    click(409);

    // What the build changed is the game's; the launcher and its source are as they were.
    auto after = snapshot(app);
    for (const auto& [path, digest] : before) {
        if (path.rfind("game", 0) != 0) {
            EXPECT_EQ(after[path], digest) << path;
        }
    }
}


// A release made by ./dev release: release_check.sh makes one with
// throwaway keys and names its folder in CV_RELEASE_DIR, its signed launcher
// in CV_RELEASE_EXE, its version in CV_RELEASE_VERSION and the public key (the
// point in hex) in CV_RELEASE_PUBLIC_KEY. A launcher older than any release
// that trusts that key refuses the release without its signature, with the
// archive changed and with the checksum list changed to match a changed
// archive, each time leaving the installation byte for byte as it was; then
// it updates to the release as published, which starts as the new version.
TEST_F(updater, SignedReleaseOfTheReleaseCommand)
{
    const char* dir = getenv("CV_RELEASE_DIR");
    const char* exe = getenv("CV_RELEASE_EXE");
    const char* version = getenv("CV_RELEASE_VERSION");
    const char* key = getenv("CV_RELEASE_PUBLIC_KEY");
    if (!dir || !exe || !version || !key) GTEST_SKIP() << "no release (run through release_check.sh)";
    const std::string release = win_path(dir), zip = std::string("Corvane-Launcher-") + version + "-win64.zip";
    const std::string archive = read_file(release + "\\" + zip), sums = read_file(release + "\\SHA256SUMS.txt"),
                      sig = read_file(release + "\\SHA256SUMS.txt.sig");
    ASSERT_FALSE(archive.empty() || sums.empty() || sig.empty()) << release;
    // The list names the launcher archive first, then the symbols archive.
    ASSERT_EQ(sums.rfind(sha256_hex(archive) + "  " + zip + "\n", 0), 0u) << sums;
    ASSERT_NE(sums.find(std::string("  Corvane-Symbols-") + version + "-win64.zip\n"), std::string::npos) << sums;
    ASSERT_TRUE(CopyFileA((exe_folder() + "\\update_launcher_first.exe").c_str(), (app + "\\Corvane.exe").c_str(),
                          FALSE));
    extra_env.push_back(std::string("CV_TEST_RELEASE_KEY=") + key);

    // The listing of this test's repository: the release with its assets,
    // the signature listed or not.
    auto list_release = [&](bool signature) {
        std::string assets = "{\"browser_download_url\": \"" + url(zip) + "\"}, {\"browser_download_url\": \"" +
                             url("SHA256SUMS.txt") + "\"}";
        if (signature) assets += ", {\"browser_download_url\": \"" + url("SHA256SUMS.txt.sig") + "\"}";
        std::string name = repo;
        name[4] = '_';
        write_file(files + "\\releases_" + name + ".json",
                   std::string("[{\"tag_name\": \"") + version + "\", \"draft\": false, \"assets\": [" + assets + "]}]");
    };
    auto publish = [&](const std::string& a, const std::string& s) {
        write_file(files + "\\" + zip, a);
        write_file(files + "\\SHA256SUMS.txt", s);
        write_file(files + "\\SHA256SUMS.txt.sig", sig);
    };
    const std::string offered = std::string("Update to ") + version;
    auto offer = [&] { return visible(UPDATE) && text(UPDATE) == offered; };
    std::map<std::string, std::string> before;
    auto refused = [&](const char* sentence) {
        SendMessageA(item(VERSION), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("-"));
        press(UPDATE);
        ASSERT_TRUE(eventually([&] { return text(VERSION) != "-"; }, 60)) << text(UPDATE);
        EXPECT_EQ(text(VERSION), failed_line(sentence));
        EXPECT_EQ(text(UPDATE), FAILED);
        EXPECT_TRUE(snapshot(app) == before) << "the installation changed";
        EXPECT_FALSE(present(app + "\\Corvane.exe.old"));
        EXPECT_FALSE(present(app + "\\source.old"));
    };

    std::string changed = archive;
    changed[changed.size() / 2] ^= 0x20;
    {
        SCOPED_TRACE("no signature listed");
        publish(archive, sums);
        list_release(false);
        start();
        ASSERT_TRUE(eventually(offer, 30)) << text(VERSION);
        before = snapshot(app);
        refused("The update has no signature, so it was not installed.");
    }
    // The signature listed again: the next check offers the release anew.
    list_release(true);
    press(CHECK);
    ASSERT_TRUE(eventually([&] { return text(VERSION) == std::string("Version 0.0.0. ") + version + " is out."; }, 30))
        << text(VERSION);
    ASSERT_TRUE(offer());
    {
        SCOPED_TRACE("the archive changed");
        publish(changed, sums);
        refused("The update didn't match its published checksum, so it was not installed. Try again later.");
    }
    {
        SCOPED_TRACE("the checksum list changed to match a changed archive");
        publish(changed, sha256_hex(changed) + "  " + zip + "\n");
        refused("The update's signature is not valid, so it was not installed.");
    }

    // As published: the update goes through and the release's launcher runs.
    publish(archive, sums);
    press(UPDATE);
    adopt_new_launcher();
    ASSERT_TRUE(eventually([&] { return text(VERSION).rfind(std::string("Version ") + version, 0) == 0; }, 30))
        << text(VERSION);
    EXPECT_TRUE(read_file(app + "\\Corvane.exe") == read_file(win_path(exe))) << "not the release's launcher";
    EXPECT_TRUE(present(app + "\\source\\runtime"));
    EXPECT_TRUE(present(app + "\\CHANGELOG.txt"));
    ASSERT_TRUE(eventually([&] { return !present(app + "\\Corvane.exe.old") && !present(app + "\\update"); }, 30));
}

// A rollback: a launcher of version B (update_launcher_next, one patch newer
// than the release A that ./dev release made) is offered a tag T newer than B
// whose assets are A's, each signed by the key it trusts. release_check.sh
// names B and T in CV_RELEASE_NEWER_VERSION and CV_RELEASE_NEWER_TAG, and in
// CV_RELEASE_FORGED_DIR a list it signed with the release key for an archive
// named for T that holds A. Each form is refused with one sentence, the
// installation byte for byte as it was:
//  - A's archive, list and signature as published, under T;
//  - A's archive renamed to T's name (A's list does not name it);
//  - a list signed for T's archive whose launcher is A's (its version resource).
TEST_F(updater, OlderSignedReleaseUnderANewerTagIsRefused)
{
    const char* dir = getenv("CV_RELEASE_DIR");
    const char* forged = getenv("CV_RELEASE_FORGED_DIR");
    const char* version = getenv("CV_RELEASE_VERSION");
    const char* running = getenv("CV_RELEASE_NEWER_VERSION");
    const char* tag = getenv("CV_RELEASE_NEWER_TAG");
    const char* key = getenv("CV_RELEASE_PUBLIC_KEY");
    if (!dir || !forged || !version || !running || !tag || !key) GTEST_SKIP() << "no release (run through release_check.sh)";
    const std::string release = win_path(dir), forgery = win_path(forged);
    const std::string old_zip = std::string("Corvane-Launcher-") + version + "-win64.zip";
    const std::string new_zip = std::string("Corvane-Launcher-") + (tag[0] == 'v' ? tag + 1 : tag) + "-win64.zip";
    const std::string archive = read_file(release + "\\" + old_zip);
    ASSERT_FALSE(archive.empty()) << release;
    ASSERT_TRUE(CopyFileA((exe_folder() + "\\update_launcher_next.exe").c_str(), (app + "\\Corvane.exe").c_str(),
                          FALSE));
    extra_env.push_back(std::string("CV_TEST_RELEASE_KEY=") + key);

    // The listing offers tag with the archive of that name and the list and signature given.
    auto offer = [&](const std::string& zip, const std::string& bytes, const std::string& from) {
        write_file(files + "\\" + zip, bytes);
        write_file(files + "\\SHA256SUMS.txt", read_file(from + "\\SHA256SUMS.txt"));
        write_file(files + "\\SHA256SUMS.txt.sig", read_file(from + "\\SHA256SUMS.txt.sig"));
        std::string name = repo;
        name[4] = '_';
        write_file(files + "\\releases_" + name + ".json",
                   std::string("[{\"tag_name\": \"") + tag + "\", \"draft\": false, \"assets\": [" +
                       "{\"browser_download_url\": \"" + url(zip) + "\"}, {\"browser_download_url\": \"" +
                       url("SHA256SUMS.txt") + "\"}, {\"browser_download_url\": \"" + url("SHA256SUMS.txt.sig") +
                       "\"}]}]");
    };
    const std::string is_out = std::string("Version ") + running + ". " + tag + " is out.";
    const std::string update_to = std::string("Update to ") + tag;
    std::map<std::string, std::string> before;
    auto refused = [&](const char* what) {
        SCOPED_TRACE(what);
        SendMessageA(item(VERSION), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("-"));
        press(UPDATE);
        ASSERT_TRUE(eventually([&] { return text(VERSION) != "-"; }, 60)) << text(UPDATE);
        EXPECT_EQ(text(VERSION), failed_line("The update doesn't match its release, so it was not installed."));
        EXPECT_EQ(text(UPDATE), FAILED);
        EXPECT_TRUE(snapshot(app) == before) << "the installation changed";
        EXPECT_TRUE(read_file(app + "\\Corvane.exe") == read_file(exe_folder() + "\\update_launcher_next.exe"));
        EXPECT_FALSE(present(app + "\\Corvane.exe.old"));
        EXPECT_FALSE(present(app + "\\source.old"));
        EXPECT_FALSE(exited(0));
    };
    auto check_again = [&] {
        press(CHECK);
        ASSERT_TRUE(eventually([&] { return text(VERSION) == is_out && text(UPDATE) == update_to; }, 30))
            << text(VERSION);
    };

    offer(old_zip, archive, release);
    start();
    ASSERT_TRUE(eventually([&] { return visible(UPDATE) && text(UPDATE) == update_to; }, 30)) << text(VERSION);
    EXPECT_EQ(text(VERSION), is_out);
    before = snapshot(app);
    refused("the older release as published, under a newer tag");

    offer(new_zip, archive, release);
    check_again();
    refused("its archive renamed to the tag's version");

    offer(new_zip, read_file(forgery + "\\" + new_zip), forgery);
    check_again();
    refused("a list signed for the tag's archive, whose launcher is of another version");
}

} // namespace
