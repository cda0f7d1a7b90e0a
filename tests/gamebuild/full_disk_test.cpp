// Full disks for real: the install lives on a small tmpfs mounted in the
// test's own mount namespace (run_toolchain_tests.sh runs this inside
// run_https_tests.sh), which Wine sees as a folder of drive Z:. A step that
// cannot fit is refused before it starts, naming both figures; one that fills
// the disk anyway (a download, unpacking a tool, unpacking an update) ends
// with its own sentence, leaves no half-written file and the earlier install
// as it was, hashed before and after.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/folders.h"
#include "core/http_download.h"
#include "core/process.h"
#include "core/report.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/toolchain.h"
#include "support/support_bundle.h"
#include "support/launcher_fixture.h"
#include "support/win_test_support.h"
#include "update/release_keys.h"
#include "update/update_worker.h"

// The update worker's listing address and release keys; these tests never
// check for releases, and their update has no signature (as in a development
// build).
int release_listing_url(const char*, char*, size_t) { return -1; }
std::span<const release_key> release_keys() { return {}; }

namespace {

constexpr const char* FULL = "There is no space left on Z:. Free some space there and try again.";

std::string served(const std::string& path)
{
    return std::string("https://localhost:") + getenv("CV_HTTPS_PORT") + path;
}

// Every file below root with its digest, but the names in skip.
void snapshot_into(const std::string& root, const std::string& rel, const std::set<std::string>& skip,
                   std::map<std::string, std::string>& out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(((rel.empty() ? root : root + "\\" + rel) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName, r = rel.empty() ? name : rel + "\\" + name;
        if (name == "." || name == ".." || skip.count(r)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[r] = "<folder>";
            snapshot_into(root, r, skip, out);
        } else {
            out[r] = sha256_hex(read_file(root + "\\" + r));
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::map<std::string, std::string> snapshot(const std::string& root, const std::set<std::string>& skip = {})
{
    std::map<std::string, std::string> m;
    snapshot_into(root, "", skip, m);
    return m;
}

// What differs between two snapshots, for the failure message.
std::string changes(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string out;
    for (auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out += " changed or gone: " + k;
    for (auto& [k, v] : b)
        if (!a.count(k)) out += " new: " + k;
    return out;
}

uint64_t free_bytes(const std::string& path)
{
    ULARGE_INTEGER avail;
    EXPECT_TRUE(GetDiskFreeSpaceExA(path.c_str(), &avail, nullptr, nullptr));
    return avail.QuadPart;
}

// An install on a tmpfs of its own: the launcher's folders, the port's source
// tree and Python, as an earlier build left them.
struct full_disk : ::testing::Test {
    std::string unix_dir, app, name_python = "Python", name_compiler = "Compiler";
    char err[512] = "";

    void mount(int mib)
    {
        static int serial;
        unix_dir = "/tmp/cv_full_disk_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
        run_on_host("mkdir -p " + unix_dir + " && mount -t tmpfs -o size=" + std::to_string(mib) + "m tmpfs " + unix_dir);
        std::string win = "Z:" + unix_dir;
        for (char& c : win) if (c == '/') c = '\\';
        app = win + "\\app";
        make_dirs(app + "\\source\\recompiler");
        write_file(app + "\\source\\recompiler\\ee_recomp.py", "# the port's script\n");
        make_dirs(app + "\\source\\runtime");
        write_file(app + "\\source\\runtime\\rt.c", "int rt;\n");
        write_file(app + "\\Corvane.exe", "MZ the installed launcher");
        make_dirs(app + "\\toolchain\\python");
        write_file(app + "\\toolchain\\python\\python.exe", read_file(exe_folder() + "\\python.exe"));
        make_dirs(app + "\\game");
        write_file(app + "\\game\\settings_of_the_player.txt", "kept");
        init_paths_from((app + "\\Corvane.exe").c_str(), nullptr);
        record_reports();
        for (int i = 0; i < HTTP_RETRIES; i++) http_retry_wait_ms[i] = 50;
    }
    void TearDown() override
    {
        set_reports(nullptr);
        build_tools = nullptr;
        if (!unix_dir.empty()) run_on_host("umount -l " + unix_dir + " && rmdir " + unix_dir);
    }
    int fetch(const tool_record& r)
    {
        int rc = -2;
        std::thread([&] { rc = fetch_tool(r, 60, 250, err, sizeof err); }).join();
        return rc;
    }
    std::string failure_of_update()
    {
        std::thread(update_apply_worker, "0.0.18-alpha").join();
        for (const posted& p : reported())
            if (p.msg == REPORT_UPDATE && p.pos == UP_FAILED) return p.text;
        return "(no failure reported)";
    }
    std::string tc(const std::string& rel) const { return app + "\\toolchain\\" + rel; }
};

TEST_F(full_disk, ABuildThatCannotFitIsRefusedBeforeItStarts)
{
    mount(8);
    std::string python_url = served("/files/python.zip"), key = std::to_string(GetCurrentProcessId()) + "_refused";
    std::string compiler_url = served("/fault/" + key + "/ok/files/mingw.zip");
    tool_record python{name_python.c_str(), python_url.c_str(), "", nullptr, "python", "python\\python.exe", 0, 0};
    tool_record compiler{name_compiler.c_str(), compiler_url.c_str(), "", ".sha256", "mingw64",
                         "mingw64\\bin\\gcc.exe", 40ull << 20, 20ull << 20};
    const tool_record* tools[] = {&python, &compiler};
    build_tools = tools;
    std::string iso = exe_folder() + "\\..\\test_discs\\corvane.iso";
    snprintf(build_iso, sizeof build_iso, "%s", iso.c_str());
    auto before = snapshot(app, {"game\\build_log.txt"});
    uint64_t free_before = free_bytes(app);
    ASSERT_LT(free_before, 8ull << 20) << "the install is not on the small disk";

    std::thread(build_worker).join();
    uint64_t free_after = free_bytes(app);  // the build's log took a page meanwhile
    std::vector<posted> posts = reported();
    ASSERT_FALSE(posts.empty());
    ASSERT_EQ(posts.back().msg, REPORT_BUILD_DONE);
    EXPECT_EQ(posts.back().pos, 0);
    // Python is in place; the compiler (40 + 20 MiB) and the disc's files (the image's size) are not.
    uint64_t need = (60ull << 20) + read_file(iso).size();
    auto sentence = [&](uint64_t free_now) {
        return "The game needs about " + std::to_string((need + (1 << 20) - 1) >> 20) + " MB free on Z:, and " +
               std::to_string(free_now >> 20) + " MB is free.";
    };
    std::string said = posts[posts.size() - 2].text;
    EXPECT_TRUE(said == sentence(free_before) || said == sentence(free_after)) << said;
    EXPECT_EQ(posts[posts.size() - 2].pos, -1);
    char log[256];
    ASSERT_EQ(http_text(served("/faultlog/" + key).c_str(), log, sizeof log), 0);
    EXPECT_STREQ(log, "") << "nothing may be downloaded";
    EXPECT_EQ(changes(before, snapshot(app, {"game\\build_log.txt"})), "");
}

TEST_F(full_disk, ADownloadThatFillsTheDiskLeavesNothingHalfWritten)
{
    mount(12);
    // The record promises a small archive; the server sends 24 MiB.
    std::string url = served("/fault/" + std::to_string(GetCurrentProcessId()) + "_download/ok/blob/25165824");
    std::string digest(64, 'a');
    tool_record compiler{name_compiler.c_str(), url.c_str(), digest.c_str(), nullptr, "mingw64",
                         "mingw64\\bin\\gcc.exe", 1 << 20, 0};
    auto before = snapshot(app, {"game\\build_log.txt"});
    EXPECT_EQ(fetch(compiler), -1);
    EXPECT_STREQ(err, FULL);
    EXPECT_EQ(changes(before, snapshot(app, {"game\\build_log.txt"})), "");
    EXPECT_GT(free_bytes(app), 8ull << 20);  // the space is back
}

TEST_F(full_disk, UnpackingAToolThatFillsTheDiskLeavesNothingHalfUnpacked)
{
    mount(12);
    std::string url = served("/files/bulky.zip"), digest = sha256_hex(read_file(std::string(getenv("CV_HTTPS_FILES")) + "/bulky.zip"));
    tool_record compiler{name_compiler.c_str(), url.c_str(), digest.c_str(), nullptr, "mingw64",
                         "mingw64\\bin\\gcc.exe", 0, 0};
    auto before = snapshot(app, {"game\\build_log.txt"});
    EXPECT_EQ(fetch(compiler), -1);
    EXPECT_STREQ(err, FULL);
    EXPECT_EQ(changes(before, snapshot(app, {"game\\build_log.txt"})), "");
}

TEST_F(full_disk, AnUpdateThatCannotFitIsRefusedOneThatFillsTheDiskLeavesTheInstallAlone)
{
    mount(12);
    auto before = snapshot(app, {"update", "game\\build_log.txt"});
    snprintf(up_zip_name, sizeof up_zip_name, "Corvane-Launcher-9.zip");
    snprintf(up_sums_url, sizeof up_sums_url, "%s", served("/files/update_bulky.sums").c_str());

    // 8 MiB: the archive, as much again unpacked, and the source tree do not fit.
    snprintf(up_zip_url, sizeof up_zip_url, "%s", served("/blob/8388608").c_str());
    uint64_t free_now = free_bytes(app);
    std::string sentence = failure_of_update();
    uint64_t need = (16ull << 20) + 28;  // and the source tree: rt.c and ee_recomp.py, 8 + 20 bytes
    EXPECT_EQ(sentence, "The update needs about " + std::to_string((need + (1 << 20) - 1) >> 20) +
                            " MB free on Z:, and " + std::to_string(free_now >> 20) + " MB is free.");
    EXPECT_FALSE(exists((app + "\\update\\Corvane-Launcher-9.zip.part").c_str()));
    EXPECT_EQ(changes(before, snapshot(app, {"update", "game\\build_log.txt"})), "");

    // A small archive whose release unpacks to 24 MiB.
    record_reports();
    snprintf(up_zip_url, sizeof up_zip_url, "%s", served("/files/update_bulky.zip").c_str());
    EXPECT_EQ(failure_of_update(), FULL);
    EXPECT_FALSE(exists((app + "\\update\\new").c_str()));
    EXPECT_EQ(changes(before, snapshot(app, {"update", "game\\build_log.txt"})), "");
}

// A folder that refuses writes during a step (an access error, here a
// read-only mount over the disc's extraction folder): the folder sentence,
// never the free-space guess, and nothing else of the install changed.
TEST_F(full_disk, AnAccessErrorDuringExtractionNamesTheFolderNotTheDisk)
{
    mount(64);
    make_dirs(app + "\\toolchain\\mingw64\\bin");
    write_file(app + "\\toolchain\\mingw64\\bin\\gcc.exe", read_file(exe_folder() + "\\gcc.exe"));
    write_file(app + "\\source\\recompiler\\iso_extract.py", "# the port's script\n");
    make_dirs(app + "\\game\\extracted");
    std::string extracted = unix_dir + "/app/game/extracted";
    run_on_host("mount --bind " + extracted + " " + extracted + " && mount -o remount,bind,ro " + extracted);
    const tool_record* tools[] = {&python_tool, &compiler_tool};  // both in place: nothing is fetched
    build_tools = tools;
    snprintf(build_iso, sizeof build_iso, "%s", (exe_folder() + "\\..\\test_discs\\corvane.iso").c_str());
    const std::set<std::string> skip = {"game\\build_log.txt", "game\\python_calls"};  // the double's record
    auto before = snapshot(app, skip);

    std::thread(build_worker).join();
    std::vector<posted> posts = reported();
    run_on_host("umount " + extracted);
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts.back().pos, 0);
    EXPECT_EQ(posts[posts.size() - 2].text,
              "The launcher can't write to its folder (" + app + "). Move it to a folder of your own, such as "
              "C:\\Games\\Corvane, and start it there.");
    EXPECT_EQ(changes(before, snapshot(app, skip)), "");
}

// A support bundle to a full disk: its sentence, no half zip left, and
// nothing of the install changed.
TEST_F(full_disk, ASupportBundleToAFullDiskSaysSoAndLeavesNothing)
{
    mount(4);
    tool_record python{name_python.c_str(), "", "", nullptr, "python", "python\\python.exe", 0, 0};
    tool_record compiler{name_compiler.c_str(), "", "", nullptr, "mingw64", "mingw64\\bin\\gcc.exe", 0, 0};
    const tool_record* tools[] = {&python, &compiler};
    build_tools = tools;
    // A build log that does not compress, larger than what is left.
    std::string noise(2u << 20, 0);
    uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    write_file(app + "\\game\\build_log.txt", noise);
    ASSERT_LT(free_bytes(app), 2ull << 20);
    auto before = snapshot(app);
    std::string zip = app + "\\Corvane-support.zip";
    bundle_facts facts{"0.0.18-alpha", "Version 0.0.18-alpha", ""};
    ASSERT_EQ(write_support_bundle(zip.c_str(), facts, err, sizeof err), -1);
    EXPECT_STREQ(err, ("The support bundle could not be saved because the disk of " + app + " is full.").c_str());
    EXPECT_EQ(changes(before, snapshot(app)), "");
    // With room it is written.
    DeleteFileA((app + "\\game\\build_log.txt").c_str());
    write_file(app + "\\game\\build_log.txt", "Disc image OK: x\r\n");
    ASSERT_EQ(write_support_bundle(zip.c_str(), facts, err, sizeof err), 0) << err;
    EXPECT_EQ(read_file(zip).substr(0, 4), std::string("PK\3\4", 4));
}

} // namespace
