// Tool downloads from the local HTTPS server (run_toolchain_tests.sh), with the
// archive tool double in the system folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gamebuild/build_worker.h"
#include "gamebuild/toolchain.h"
#include "core/folders.h"
#include "core/http_download.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"
#include "support/win_test_support.h"

namespace {

// Replaced by each fetch() and by the build test from what reported() returns; logs() and the
// progress checks read this copy, so it must be refreshed after a run before anything is asserted
// on it.
std::vector<posted> posts;  // what the last run reported

// CV_HTTPS_PORT must be set in the environment: a null getenv result cannot be appended to a
// std::string.
std::string url(const std::string& name)
{
    return std::string("https://localhost:") + getenv("CV_HTTPS_PORT") + "/files/" + name;
}

std::string digest_of(const std::string& name)
{
    // Room for 64 hex digits and the terminator.
    char d[65] = "";
    sha_file((std::string(getenv("CV_HTTPS_FILES")) + "/" + name).c_str(), d);
    return d;
}

// Gives each test an app folder inside its own temp_dir, points the program's paths there and
// builds two tool records against the local server. Tests run a record through fetch(), then check
// the return code, err, the captured reports and the files under tc_dir.
struct toolchain : ::testing::Test {
    temp_dir t;
    std::string digest_python, digest_mingw;
    std::string name_python = "Python 3.12.10 (embeddable)", name_mingw = "C compiler (GCC 13.3, WinLibs)";
    tool_record python{}, mingw{};
    char err[512] = "";

    void SetUp() override
    {
        make_dirs(t / "app");
        init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
        digest_python = digest_of("python.zip");
        // Stops here if the served file could not be hashed, rather than letting each later
        // checksum comparison fail for an unrelated reason.
        ASSERT_EQ(digest_python.size(), 64u);
        urls[0] = url("python.zip");
        urls[1] = url("mingw.zip");
        // The record holds bare pointers into the fixture's strings, so name_python, urls and
        // digest_python must stay unchanged while it is in use.
        python = {name_python.c_str(), urls[0].c_str(), digest_python.c_str(), nullptr, "python", "python\\python.exe", 0};
        // Here the digest is empty and a checksum file suffix is given instead, so this record
        // takes the other route to its digest than python does.
        mingw = {name_mingw.c_str(), urls[1].c_str(), "", ".sha256", "mingw64", "mingw64\\bin\\gcc.exe", 300000};
        record_reports();
        record_reports();
    }
    void TearDown() override { set_reports(nullptr); }
    std::string urls[2];

    // Runs fetch_tool on a second thread and joins it before reading anything, so the captured
    // references stay valid and the reports are complete. The starting value -2 differs from both
    // results the tests expect, 0 and -1.
    int fetch(const tool_record& r, int from, int to)
    {
        err[0] = 0;
        int rc = -2;
        std::thread worker([&] { rc = fetch_tool(r, from, to, err, sizeof err); });
        worker.join();
        posts = reported();
        return rc;
    }
    std::string tc(const std::string& rel) const { return std::string(tc_dir) + "\\" + rel; }
    std::vector<std::string> logs() const
    {
        std::vector<std::string> out;
        for (auto& m : posts) if (m.msg == REPORT_LOG) out.push_back(m.text);
        return out;
    }
};

// The stages build on each other's files: a fresh install of both tools, a second call that finds
// them, then a reinstall after the check file is deleted. Reordering them changes what is tested.
TEST_F(toolchain, InstallsBothToolsThenFindsThemInPlace)
{
    ASSERT_EQ(fetch(python, 20, 60), 0) << err;
    EXPECT_TRUE(exists(tc("python\\python.exe").c_str()));  // unpacked into its own folder
    EXPECT_TRUE(exists(tc("python\\python312.zip").c_str()));
    EXPECT_FALSE(exists(tc("python.zip").c_str()));         // the archive is removed
    // Comparing the whole vector pins the order and the count, so an extra log line fails too.
    EXPECT_EQ(logs(), (std::vector<std::string>{"Downloading " + name_python + " ...", "Checksum OK (" + digest_python + ").",
                                                name_python + " installed."}));

    // The compiler's digest comes from its checksum file, in upper case there.
    record_reports();
    ASSERT_EQ(fetch(mingw, 60, 250), 0) << err;
    EXPECT_TRUE(exists(tc("mingw64\\bin\\gcc.exe").c_str()));
    EXPECT_TRUE(exists(tc("mingw64\\include\\stdio.h").c_str()));
    std::vector<std::pair<int, std::string>> bar;
    for (auto& m : posts) if (m.msg == REPORT_PROGRESS) bar.push_back({m.pos, m.text});
    ASSERT_GE(bar.size(), 2u);
    // In the range 60 to 250 the download ends at 212, which is 60 + 190 * 0.80, and unpacking
    // shows 221, which is 60 + 190 * 0.85 rounded down.
    EXPECT_EQ(bar.back(), std::make_pair(221, std::string("Unpacking...")));
    EXPECT_EQ(bar[bar.size() - 2].first, 212);
    // rfind with position 0 only matches at the start, so this is a prefix test and the rest of
    // the text is free.
    EXPECT_EQ(bar[bar.size() - 2].second.rfind("Downloading... 0 of 0 MB", 0), 0u);
    for (size_t i = 0; i + 1 < bar.size(); i++) EXPECT_GE(bar[i].first, 60);

    // Installed now: no download, one line each.
    record_reports();
    EXPECT_EQ(fetch(python, 20, 60), 0);
    EXPECT_EQ(fetch(mingw, 60, 250), 0);
    // Reports were not restarted between the two fetches, so the second copy holds the lines of
    // both.
    EXPECT_EQ(logs(), (std::vector<std::string>{name_python + ": already installed.", name_mingw + ": already installed."}));

    // Only the check file counts: without gcc.exe the compiler comes again, over the old folder.
    DeleteFileA(tc("mingw64\\bin\\gcc.exe").c_str());
    record_reports();
    ASSERT_EQ(fetch(mingw, 60, 250), 0) << err;
    EXPECT_TRUE(exists(tc("mingw64\\bin\\gcc.exe").c_str()));
    EXPECT_EQ(logs().back(), name_mingw + " installed.");
}

TEST_F(toolchain, FailuresSayWhyAndLeaveTheArchiveAsDocumented)
{
    // Named strings, not temporaries, because the rows keep their c_str() pointers until the loop
    // is done.
    std::string bad_digest(64, 'a'), wrong_url = url("missing.zip"), broken_url = url("broken.zip"),
        python_url = url("python.zip"), broken_digest = digest_of("broken.zip");
    struct row {
        const char* name;
        tool_record record;
        std::string sentence;
        bool archive_kept;
    };
    // An archive whose checksum fails or cannot be obtained is removed, while one that passed but
    // did not unpack is kept. The last row shows that tar exit 0 is not enough: the check file
    // must exist as well.
    const row rows[] = {
        {"download fails", {"T", wrong_url.c_str(), bad_digest.c_str(), nullptr, "python", "python\\python.exe", 0},
         "The download server answered 404 for " + wrong_url + ".", false},
        {"digest differs", {"T", python_url.c_str(), bad_digest.c_str(), nullptr, "python", "python\\python.exe", 0},
         "T did not match its published checksum, so it was not installed. Try again later.", false},
        {"no checksum file", {"T", python_url.c_str(), "", ".sha256", "python", "python\\python.exe", 0},
         "Could not get the checksum for T, so it was not installed.", false},
        {"no digest at all", {"T", python_url.c_str(), "", nullptr, "python", "python\\python.exe", 0},
         "Could not get the checksum for T, so it was not installed.", false},
        {"damaged archive", {"T", broken_url.c_str(), broken_digest.c_str(), nullptr, "python",
                             "python\\python.exe", 0},
         "Could not unpack T (tar exit 1).", true},
        {"unpacked but no check file", {"T", python_url.c_str(), digest_python.c_str(), nullptr, "python",
                                        "python\\pythonw.exe", 0},
         "Could not unpack T (tar exit 0).", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from an empty tool folder; a python.exe left by an earlier row would
        // otherwise count as installed and skip the download.
        del_tree(tc_dir);
        EXPECT_EQ(fetch(r.record, 20, 60), -1);
        EXPECT_EQ(std::string(err), r.sentence);
        std::string file = r.record.url;
        // Takes the part after the last slash, so a url ending in /files/broken.zip gives
        // broken.zip, the name the archive has in tc_dir.
        file = file.substr(file.rfind('/') + 1);
        EXPECT_EQ(exists(tc(file).c_str()), r.archive_kept);
        EXPECT_FALSE(exists(tc(file + ".part").c_str()));
    }

    // Without the archive tool in the system folder.
    char sys[MAX_PATH];
    GetSystemDirectoryA(sys, sizeof sys);
    std::string tar = std::string(sys) + "\\tar.exe", aside = std::string(sys) + "\\tar.aside";
    // Nothing between this rename and the one back may leave the test early, or later tests would
    // run without the tool. Exit -1 in the message stands for a tool that never ran, apart from
    // its own codes 0 and 1.
    ASSERT_TRUE(MoveFileA(tar.c_str(), aside.c_str()));
    del_tree(tc_dir);
    EXPECT_EQ(fetch(python, 20, 60), -1);
    MoveFileA(aside.c_str(), tar.c_str());
    EXPECT_EQ(std::string(err), "Could not unpack " + name_python + " (tar exit -1).");
}

// Runs the whole build_worker with a good Python record and a compiler url that answers 404, then
// reads the order of events from the reports.
TEST_F(toolchain, ABuildFetchesPythonFirstAndStopsAtTheFirstFailure)
{
    std::string src = t / "app\\source";
    make_dirs(src + "\\recompiler");
    write_file(src + "\\recompiler\\ee_recomp.py", "#");
    make_dirs(src + "\\runtime");
    // SetUp set the paths before the source tree existed, so they are set again now that it does.
    init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
    std::string missing = url("no-such-compiler.zip");
    mingw.url = missing.c_str();
    const tool_record* tools[] = {&python, &mingw};
    // build_worker takes no arguments; the tool list and the disc image reach it through these
    // globals, which must be filled before the thread starts.
    build_tools = tools;
    snprintf(build_iso, sizeof build_iso, "%s", (exe_folder() + "\\..\\test_discs\\corvane.iso").c_str());

    std::thread(build_worker).join();
    posts = reported();
    EXPECT_TRUE(exists(tc("python\\python.exe").c_str()));
    std::vector<int> positions;
    for (auto& msg : posts) if (msg.msg == REPORT_PROGRESS) positions.push_back(msg.pos);
    // Guards the indexing below: two leading positions, two trailing ones and at least one
    // download step between them.
    ASSERT_GE(positions.size(), 5u);
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 20);
    for (size_t i = 2; i + 2 < positions.size(); i++) {
        EXPECT_GE(positions[i], 20);
        // Python's share of the bar is 20 to 60, so its download ends at 20 + 40 * 0.80 = 52 and
        // unpacking shows 20 + 40 * 0.85 = 54.
        EXPECT_LE(positions[i], 52);
    }
    EXPECT_EQ(positions[positions.size() - 2], 54);  // Python unpacked; the compiler never moved the bar
    EXPECT_EQ(positions.back(), -1);
    ASSERT_EQ(posts.back().msg, REPORT_BUILD_DONE);
    // A failed build still ends with the done message, carrying 0, and the reason is the message
    // just before it.
    EXPECT_EQ(posts.back().pos, 0);
    EXPECT_EQ(posts[posts.size() - 2].text, "The download server answered 404 for " + missing + ".");
    build_tools = nullptr;
}

// A build starts by removing the part files of tools that its table no
// longer names (an older launcher's Python, a sidecar's leftover): nothing
// would ever finish or remove them. The parts of today's tools, which the
// build resumes, and every other file stay. The build here stops at once at
// its missing disc image, before any download.
TEST_F(toolchain, ABuildRemovesThePartFilesOfToolsNoLongerInTheTable)
{
    make_dirs(tc("mingw64\\bin"));
    const char* stale[] = {"python-3.11.9-embed-amd64.zip.part", "python-3.11.9-embed-amd64.zip.part.validator",
                           "winlibs-gcc-12.zip.part", "sidecar.tmp.part", "OLD.ZIP.PART.VALIDATOR"};
    const char* kept[] = {"python.zip.part", "mingw.zip.part", "mingw.zip.part.validator", "mingw.zip",
                          "notes.txt", "old.zip.partial", "mingw64\\bin\\stale.zip.part"};
    for (const char* name : stale) write_file(tc(name), "x");
    for (const char* name : kept) write_file(tc(name), "x");
    const tool_record* tools[] = {&python, &mingw};
    build_tools = tools;
    snprintf(build_iso, sizeof build_iso, "%s", (t / "no_such_disc.iso").c_str());
    std::thread(build_worker).join();
    build_tools = nullptr;
    posts = reported();
    ASSERT_EQ(posts.back().msg, REPORT_BUILD_DONE);
    EXPECT_EQ(posts.back().pos, 0);  // it stopped at the disc
    for (const char* name : stale) EXPECT_FALSE(exists(tc(name).c_str())) << name;
    for (const char* name : kept) EXPECT_TRUE(exists(tc(name).c_str())) << name;
}

// The launcher closed during "Unpacking...": what the archive tool had
// written must not pass for an installed tool at the next build.
TEST_F(toolchain, AKilledUnpackLeavesNoHalfToolBehind)
{
    // Set in the process environment, which the archive tool inherits as a child; it is cleared
    // before the second fetch so that one unpacks fully.
    SetEnvironmentVariableA("CV_TAR_KILLED_AFTER", "1");  // python.exe is out, the library is not
    EXPECT_EQ(fetch(python, 20, 60), -1);
    SetEnvironmentVariableA("CV_TAR_KILLED_AFTER", nullptr);
    EXPECT_FALSE(exists(tc("python\\python.exe").c_str()));

    record_reports();
    ASSERT_EQ(fetch(python, 20, 60), 0) << err;
    // A first line about downloading shows the interrupted attempt was not taken for an installed
    // tool.
    EXPECT_EQ(logs().front(), "Downloading " + name_python + " ...");
    EXPECT_TRUE(exists(tc("python\\python.exe").c_str()));
    EXPECT_TRUE(exists(tc("python\\python312.zip").c_str()));
    EXPECT_FALSE(exists(tc("python.unpacking").c_str()));
}

// A resumed archive is pieced together from two connections; when it fails
// its checksum, it is fetched whole once more before the tool is called wrong.
// Here the server changed the file but not its ETag between the two.
TEST_F(toolchain, AResumedArchiveThatFailsItsChecksumIsFetchedWholeOnceMore)
{
    const size_t n = 600000;
    std::string body_b(n, 0);  // the server's blob in version B (server.py)
    for (size_t i = 0; i < n; i++) {
        // The pattern repeats every 65536 bytes and stays within 33 to 126. For i = 0, j is 1 and
        // the byte is 33 + 7 = 40. It must match the server's generator exactly, since the
        // expected digest is computed from it.
        size_t j = (i + 1) % 65536;
        body_b[i] = static_cast<char>(33 + (j * 7 + (j >> 8)) % 94);
    }
    // The process id keeps this run's entries in the server's fault log apart from those of other
    // runs.
    std::string digest = sha256_hex(body_b), key = std::to_string(GetCurrentProcessId()) + "_resumed";
    std::string blob = std::string("https://localhost:") + getenv("CV_HTTPS_PORT") + "/fault/" + key +
                       "/drop=0.5,ok@B~A/blob/" + std::to_string(n);
    tool_record r{"T", blob.c_str(), digest.c_str(), nullptr, "python", "python\\python.exe", 0, 0};
    int waits[HTTP_RETRIES];
    std::copy(http_retry_wait_ms, http_retry_wait_ms + HTTP_RETRIES, waits);
    // The retry waits are global, so they are shortened for this one fetch and put back before any
    // assertion can end the test.
    for (int& w : http_retry_wait_ms) w = 50;
    EXPECT_EQ(fetch(r, 20, 60), -1);
    std::copy(waits, waits + HTTP_RETRIES, http_retry_wait_ms);
    // The whole second download matched: what stopped it is that a blob is no zip.
    EXPECT_EQ(std::string(err), "Could not unpack T (tar exit 1).");
    std::vector<std::string> l = logs();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[1], "T did not match its checksum after a resumed download; downloading it whole ...");
    EXPECT_EQ(l[2], "Checksum OK (" + digest + ").");
    char log[256];
    ASSERT_EQ(http_text((std::string("https://localhost:") + getenv("CV_HTTPS_PORT") + "/faultlog/" + key).c_str(), log,
                        sizeof log), 0);
    // Each line reads status, start offset, bytes sent: half the file, the resumed other half from
    // 300000, then all 600000 from the start.
    EXPECT_STREQ(log, ("200 0 300000\n206 300000 300000\n200 0 " + std::to_string(n) + "\n").c_str());
}

} // namespace
