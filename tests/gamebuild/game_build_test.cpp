// Whole builds on the build thread against the test doubles (Python, the
// compiler) with real disc images, reporting to a hidden window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gamebuild/build_record.h"
#include "gamebuild/build_preflight.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/compile.h"
#include "core/folders.h"
#include "core/hexdigits.h"
#include "core/process.h"
#include "core/report.h"
#include "core/sha256.h"
#include "support/win_test_support.h"

namespace {

// Replaced by build() once its worker thread has ended, so the helpers below can read it without a
// lock. They describe the latest build only.
std::vector<posted> posts;  // what the last run reported

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

// Drops one carriage return at the end of a part, so CRLF text splits like LF text: "a\r\nb\r\n"
// gives a and b. Empty parts in the middle are kept, because the compiler records are read by
// field position.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, sep);) {
        if (!part.empty() && part.back() == '\r') part.pop_back();
        out.push_back(part);
    }
    return out;
}

// Splits the 64-bit time into the two 32-bit halves of a FILETIME. The creation and access times
// are passed as null and stay as they are.
void set_time(const std::string& path, uint64_t t)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

uint64_t get_time(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA a{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    return static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 | a.ftLastWriteTime.dwLowDateTime;
}

// Tool rows that point nowhere: these tests run with the tools installed.
const tool_record local_python = {"Python 3.12.10 (embeddable)", "https://localhost:1/python.zip", "", nullptr,
                                  "python", "python\\python.exe", 0};
const tool_record local_compiler = {"C compiler (GCC 13.3, WinLibs)", "https://localhost:1/mingw.zip", "", nullptr,
                                    "mingw64", "mingw64\\bin\\gcc.exe", 0};
// Python comes before the compiler, and the log lines about installed tools are expected in this
// same order.
const tool_record* const local_tools[] = {&local_python, &local_compiler};

// A launcher folder with its source folder and both tools installed (the doubles).
struct game_build : ::testing::Test {
    temp_dir t;
    // SetUp reads this, so a derived fixture has to change it in its constructor, which runs
    // earlier.
    std::string app_folder = "app";  // the install folder's name in t
    std::string app;
    void SetUp() override
    {
        app = t / app_folder;
        std::string src = app + "\\source";
        for (const char* d : {"recompiler", "overrides", "runtime\\gs", "runtime\\.cache", "runtime\\resources", "netplay"})
            make_dirs(src + "\\" + d);
        for (const char* s : {"iso_extract.py", "ee_recomp.py", "vu_recomp.py", "iop_recomp.py"})
            write_file(src + "\\recompiler\\" + s, "# the port's script\n");
        write_file(src + "\\overrides\\overrides.txt", "0x100000 skip\n");
        // The CRLF line end matters: expected_id has to drop the carriage return to arrive at the
        // same ID as the build.
        write_file(src + "\\overrides\\fix.c", "int fix;\r\n");
        write_file(src + "\\runtime\\rt.c", "#include \"rt.h\"\nint rt;\n");
        write_file(src + "\\runtime\\rt.h", "extern int rt;\n");
        write_file(src + "\\runtime\\gs\\draw.c", "int draw;\n");
        // Lies in a dot folder and so must be neither compiled nor hashed. The first build test
        // looks for its log line and its object folder to make sure.
        write_file(src + "\\runtime\\.cache\\stale.c", "not part of the game\n");
        write_file(src + "\\runtime\\resources\\game_icon_res.o", "icon object");
        write_file(src + "\\netplay\\net.c", "int net;\n");
        make_dirs(app + "\\toolchain\\python");
        make_dirs(app + "\\toolchain\\mingw64\\bin");
        // The doubles go where the tool rows' check files are expected, so the build reports both
        // tools as already installed and fetches nothing.
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\python.exe").c_str(), (app + "\\toolchain\\python\\python.exe").c_str(),
                              FALSE)) << GetLastError();
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\gcc.exe").c_str(), (app + "\\toolchain\\mingw64\\bin\\gcc.exe").c_str(),
                              FALSE)) << GetLastError();
        init_paths_from((app + "\\Corvane.exe").c_str(), nullptr);
        snprintf(build_iso, sizeof build_iso, "%s", disc("corvane.iso").c_str());

        record_reports();
        // A fixed number keeps the tests independent of the machine's processor count. Tests about
        // parallel compiling set their own value after this.
        compile_slots_override = 2;
        build_tools = local_tools;  // never the real servers, should a check file be missing
    }
    void TearDown() override
    {
        // The report target and the slot count are global, so they are put back before another
        // test runs.
        set_reports(nullptr);
        compile_slots_override = 0;
    }

    // Runs one build on a thread of its own, as the launcher does; true on success.
    bool build()
    {
        // Starts a fresh recording before the worker exists, so a second build in the same test is
        // not judged by the messages of the first.
        record_reports();
        std::thread worker(build_worker);
        // The messages are collected only after the join, when the worker can add no more.
        worker.join();
        posts = reported();
        int done = 0;
        for (auto& m : posts) done += m.msg == REPORT_BUILD_DONE;
        EXPECT_EQ(done, 1) << "exactly one build-finished message";
        EXPECT_EQ(posts.back().msg, REPORT_BUILD_DONE);
        // The finished message carries 1 for success and 0 for failure. On failure the reason and
        // both logs are printed, because a bare failed assertion would not show which step
        // stopped.
        if (posts.back().pos != 1) {
            // Said at once, so that a build failing where it should not names its reason.
            std::printf("the build stopped: %s\n", stop_text().c_str());
            for (auto& line : logs()) std::printf("  log: %s\n", line.c_str());
            std::printf("  build_log.txt:\n%s\n", read_file(game("build_log.txt")).c_str());
        }
        return posts.back().pos == 1;
    }
    // The sentence a failed build stopped with (its last progress text).
    std::string stop_text() const
    {
        // Searches from the end, since earlier progress texts are still in the list and only the
        // last one holds the failure sentence.
        for (auto i = posts.rbegin(); i != posts.rend(); ++i)
            if (i->msg == REPORT_PROGRESS) return i->text;
        return "";
    }
    std::vector<std::string> logs() const
    {
        std::vector<std::string> out;
        for (auto& m : posts) if (m.msg == REPORT_LOG) out.push_back(m.text);
        return out;
    }
    std::vector<std::pair<int, std::string>> progress() const
    {
        std::vector<std::pair<int, std::string>> out;
        for (auto& m : posts) if (m.msg == REPORT_PROGRESS) out.push_back({m.pos, m.text});
        return out;
    }
    bool logged(const std::string& line) const
    {
        auto l = logs();
        // Compares whole lines, so a line with a path or a number in it must be given in full.
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    std::string game(const std::string& rel) const { return app + "\\game\\" + rel; }
    std::string src(const std::string& rel) const { return app + "\\source\\" + rel; }
    // Reads what the compiler double wrote down, one call a line with tabs between the fields. For
    // a compile, field 1 is the optimisation level, 2 to 5 the include folders, 6 the source, 7
    // the object, 8 and 9 the start and end times, 10 the priority class and 11 the folder found
    // in PATH. For a link, field 2 is the number of objects, 3 the options and 4 the PATH folder.
    std::vector<std::vector<std::string>> gcc_calls(const char* kind) const
    {
        std::vector<std::vector<std::string>> out;
        for (auto& line : read_records(game("gcc_calls"))) {
            auto f = split(line, '\t');
            if (!f.empty() && f[0] == kind) out.push_back(f);
        }
        return out;
    }
    // Called between two builds of one test, so that the next counts cover the second build alone.
    void reset_records() const
    {
        del_tree(game("gcc_calls").c_str());
        del_tree(game("python_calls").c_str());
    }
    // Expects the failure ending: "Stopped: ..." logged, -1 with the sentence, finished 0.
    void expect_stopped(const std::string& sentence)
    {
        // Runs the build itself, so the caller only arranges the fault beforehand. The size check
        // comes before the index posts.size() - 2 is used.
        EXPECT_FALSE(build());
        ASSERT_GE(posts.size(), 3u);
        const posted& last_progress = posts[posts.size() - 2];
        EXPECT_EQ(last_progress.msg, REPORT_PROGRESS);
        EXPECT_EQ(last_progress.pos, -1);
        EXPECT_EQ(last_progress.text, sentence);
        EXPECT_EQ(logs().back(), "Stopped: " + sentence);
        EXPECT_NE(read_file(game("build_log.txt")).find("Stopped: " + sentence), std::string::npos);
    }
};

// The build ID computed here from the files the fixture and the doubles make.
std::string expected_id(const game_build& b)
{
    struct f { const char* name; std::string path; };
    // Listed in hashing order: gen, gen_iop, runtime, overrides, netplay, sorted within each tree.
    // The gen files exist only after the doubles have run, so this is called after a build. A
    // source added to the fixture also needs its place here, or the IDs no longer agree.
    const f files[] = {
        {"gen/ee_funcs.c", b.game("gen\\ee_funcs.c")}, {"gen/ee_main.c", b.game("gen\\ee_main.c")},
        {"gen/ee_types.h", b.game("gen\\ee_types.h")}, {"gen/vu_progs.c", b.game("gen\\vu_progs.c")},
        {"gen_iop/iop_modules.c", b.game("gen_iop\\iop_modules.c")},
        {"runtime/gs/draw.c", b.src("runtime\\gs\\draw.c")}, {"runtime/rt.c", b.src("runtime\\rt.c")},
        {"runtime/rt.h", b.src("runtime\\rt.h")}, {"overrides/fix.c", b.src("overrides\\fix.c")},
        {"netplay/net.c", b.src("netplay\\net.c")},
    };
    std::string stream;
    for (const f& x : files) {
        std::string body = read_file(x.path);
        body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
        // Adding '\0' as a character puts a real zero byte into the stream. As a string literal it
        // would add nothing.
        stream += std::string(x.name) + '\0' + body;
    }
    return sha256_hex(stream);
}

TEST_F(game_build, FirstBuildRunsEveryPhaseThenARepeatBuildOnlyLinks)
{
    // The compiler's folder is put in front of PATH while the tools run. The value is kept here to
    // prove afterwards that the launcher's own environment is unchanged.
    char path_before[32768];
    GetEnvironmentVariableA("PATH", path_before, sizeof path_before);
    ASSERT_TRUE(build());

    // Phases and positions in order.
    auto p = progress();
    std::vector<std::pair<int, std::string>> fixed = {
        {0, "Checking the disc image..."}, {20, "Getting the tools..."},
        {260, "Copying the game files from the disc image (about 1.6 GB)..."},
        {330, "Translating the game's code to C (this takes a few minutes)..."},
        {400, "Translating the graphics microcode..."}, {430, "Translating the sound modules..."},
        {450, "Compiling the game..."}};
    // Stops the test here if messages are missing, before the loops below index into the list.
    ASSERT_GE(p.size(), fixed.size() + 2);
    for (size_t i = 0; i < fixed.size(); i++) EXPECT_EQ(p[i], fixed[i]) << i;
    const int total = 8;  // 3 gen, 1 gen_iop, 1 overrides, 2 runtime, 1 netplay
    // After the first file the bar stands at 450 + 500 / 8 = 512, after the eighth at 950. The
    // text only counts finished files, so it does not matter which of the two parallel compilers
    // ends first.
    for (int k = 1; k <= total; k++)
        EXPECT_EQ(p[fixed.size() + k - 1],
                  std::make_pair(450 + k * 500 / total, "Compiling the game... " + std::to_string(k) + " of 8 files"));
    EXPECT_EQ(p[p.size() - 2], std::make_pair(960, std::string("Linking...")));
    EXPECT_EQ(p.back(), std::make_pair(1000, std::string("Done. The game is ready to play.")));

    // The launcher's lines, in the window and in the log file with the tools' output.
    auto l = logs();
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], "Disc image OK: " + disc("corvane.iso"));
    EXPECT_EQ(l[1], "Python 3.12.10 (embeddable): already installed.");
    EXPECT_EQ(l[2], "C compiler (GCC 13.3, WinLibs): already installed.");
    EXPECT_EQ(l[3], "Extracting the disc image ...");
    EXPECT_TRUE(logged("Compiled vu_progs.c"));
    EXPECT_FALSE(logged("Compiled stale.c"));
    std::string id = expected_id(*this);
    // The log shows just the first 16 of the 64 digits. The record and game_built below hold the
    // full ID.
    EXPECT_EQ(l.back(), "Build ID " + id.substr(0, 16));
    std::string log = read_file(game("build_log.txt"));
    for (const char* s : {"Disc image OK", "iso_extract.py: started", "Recompiling the main program ...",
                          "ee_recomp.py: started", "compiled ", "linked ", "Build ID "})
        EXPECT_NE(log.find(s), std::string::npos) << s;
    // The launcher's line must reach the file before the output of the tool it announces, although
    // both write to the same log.
    EXPECT_LT(log.find("Recompiling the main program ..."), log.find("ee_recomp.py: started"));

    // The disc was really read, and the record holds the ID first, then the image.
    EXPECT_EQ(read_file(game("extracted\\DATA\\LEVEL1.BIN")), std::string(5000, 'L'));
    std::string rec = read_file(game("build.ini"));
    EXPECT_LT(rec.find("hash=" + id), rec.find("iso=" + disc("corvane.iso"))) << rec;
    char stored[65];
    EXPECT_EQ(game_built(stored, sizeof stored), 1);
    EXPECT_EQ(std::string(stored), id);

    // Compiler calls: flags, include folders, objects, priority, PATH.
    auto compiles = gcc_calls("compile");
    ASSERT_EQ(compiles.size(), 8u);
    std::string bin = app + "\\toolchain\\mingw64\\bin";
    for (auto& c : compiles) {
        ASSERT_EQ(c.size(), 12u);
        // Runtime, netplay and vu_progs sources get -O2, the rest -O1. Of the eight units here
        // that is four each: draw.c, rt.c, net.c and vu_progs.c against ee_funcs.c, ee_main.c,
        // iop_modules.c and fix.c.
        bool more = c[6].find("\\runtime\\") != std::string::npos || c[6].find("\\netplay\\") != std::string::npos ||
                    c[6].find("vu_progs.c") != std::string::npos;
        EXPECT_EQ(c[1], more ? "-O2" : "-O1") << c[6];
        EXPECT_EQ(c[2], src("runtime"));
        EXPECT_EQ(c[3], app + "\\game\\gen");
        EXPECT_EQ(c[4], app + "\\game\\gen_iop");
        EXPECT_EQ(c[5], src("netplay"));
        EXPECT_EQ(std::to_string(BELOW_NORMAL_PRIORITY_CLASS), c[10]);
        EXPECT_EQ(c[11], bin);
    }
    auto draw = std::find_if(compiles.begin(), compiles.end(), [](auto& c) { return c[6].find("draw.c") != std::string::npos; });
    ASSERT_NE(draw, compiles.end());
    // The object's path repeats the source's tree and subfolder below build, so files of the same
    // name in different folders do not overwrite each other.
    EXPECT_EQ((*draw)[7], game("build\\runtime\\gs\\draw.o"));

    // The link: table order, the icon object last, a 64 MiB stack, PATH prefixed.
    auto links = gcc_calls("link");
    ASSERT_EQ(links.size(), 1u);
    // Eight compiled objects and the ready-made icon object.
    EXPECT_EQ(links[0][2], "9");
    // 67108864 is 64 * 1024 * 1024 bytes.
    EXPECT_NE(links[0][3].find("-static -Wl,--stack,67108864 -lgdi32 -luser32 -lwinmm -lws2_32 -ldinput8 -ldxguid -lm"),
              std::string::npos);
    EXPECT_EQ(links[0][4], bin);
    auto rsp = split(read_file(game("build\\objs.rsp")), '\n');
    ASSERT_EQ(rsp.size(), 9u);
    // GCC treats a backslash in a response file as an escape character, so the paths are expected
    // with forward slashes, and in quotes so that spaces do not split them.
    auto fwd = [](std::string s) { std::replace(s.begin(), s.end(), '\\', '/'); return "\"" + s + "\""; };
    EXPECT_EQ(rsp[0], fwd(game("build\\gen\\ee_funcs.o")));
    EXPECT_EQ(rsp[2], fwd(game("build\\gen\\vu_progs.o")));
    EXPECT_EQ(rsp[3], fwd(game("build\\gen_iop\\iop_modules.o")));
    // Overrides are linked before runtime, while the build ID hashes runtime before overrides. The
    // two orders are separate and must not be merged.
    EXPECT_EQ(rsp[4], fwd(game("build\\overrides\\fix.o")));
    EXPECT_EQ(rsp[5], fwd(game("build\\runtime\\gs\\draw.o")));
    EXPECT_EQ(rsp[7], fwd(game("build\\netplay\\net.o")));
    EXPECT_EQ(rsp[8], fwd(src("runtime\\resources\\game_icon_res.o")));
    EXPECT_FALSE(exists(game("build\\runtime\\.cache").c_str()));
    char path_after[32768];
    GetEnvironmentVariableA("PATH", path_after, sizeof path_after);
    EXPECT_STREQ(path_after, path_before);

    // A repeat build: nothing to fetch, extract or compile; translators and link run again.
    reset_records();
    ASSERT_TRUE(build());
    EXPECT_TRUE(logged("Disc files already extracted."));
    EXPECT_TRUE(logged("8 files were already up to date."));
    // The translators have run again by now, yet no unit may count as out of date. A translator
    // run that left newer generated sources behind would bring compiles back here.
    EXPECT_TRUE(gcc_calls("compile").empty());
    EXPECT_EQ(gcc_calls("link").size(), 1u);
    EXPECT_EQ(read_records(game("python_calls")).size(), 3u);  // the three translators
    p = progress();
    auto at450 = std::find(p.begin(), p.end(), std::make_pair(450, std::string("Compiling the game...")));
    ASSERT_NE(at450, p.end());
    // With nothing to compile there is no "of 8 files" message, so linking follows directly.
    EXPECT_EQ(*(at450 + 1), std::make_pair(960, std::string("Linking...")));
}

TEST_F(game_build, TimeStampsDecideWhatIsCompiledAgain)
{
    ASSERT_TRUE(build());

    // An object exactly as old as its source is out of date.
    reset_records();
    // Equal times count as out of date, so exactly this unit is compiled and the other seven are
    // kept.
    set_time(game("build\\netplay\\net.o"), get_time(src("netplay\\net.c")));
    ASSERT_TRUE(build());
    auto c = gcc_calls("compile");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0][6], src("netplay\\net.c"));
    EXPECT_TRUE(logged("7 files were already up to date."));

    // A runtime header newer than every object makes every unit out of date.
    reset_records();
    uint64_t newest_object = 0;
    for (std::string line : split(read_file(game("build\\objs.rsp")), '\n')) {  // the objects, quoted, with '/'
        // Skips what is too short to hold a pair of quotes, such as an empty line. The lengths
        // below would otherwise underflow.
        if (line.size() < 2) continue;
        line = line.substr(1, line.size() - 2);
        std::replace(line.begin(), line.end(), '/', '\\');
        newest_object = std::max(newest_object, get_time(line));
    }
    // Adds 10,000,000 steps of 100 nanoseconds, which is one second past the newest object.
    set_time(src("runtime\\rt.h"), newest_object + 10000000);
    ASSERT_TRUE(build());
    // Only rt.c includes rt.h, but the newest runtime header is compared with each object, so all
    // eight units are compiled.
    EXPECT_EQ(gcc_calls("compile").size(), 8u);
}

TEST_F(game_build, FirstFailureStopsNewWorkButRunningCompilersFinish)
{
    // Three at once: b fails first, a fails later, c is still running and
    // finishes; d and e never start.
    compile_slots_override = 3;
    // The compiler double takes its orders from the source text: SLEEP_MS sets how long it runs
    // and FAIL_COMPILE makes it fail.
    write_file(src("runtime\\a.c"), "SLEEP_MS=2000 FAIL_COMPILE");
    write_file(src("runtime\\b.c"), "SLEEP_MS=50 FAIL_COMPILE");
    write_file(src("runtime\\c.c"), "SLEEP_MS=3000");
    write_file(src("runtime\\d.c"), "int d;");
    write_file(src("runtime\\e.c"), "int e;");
    // Only the runtime units compile now: everything else is already built.
    std::vector<std::string> keep = {"a.c", "b.c", "c.c", "d.c", "e.c"};
    // The five files are moved away for the first build and back afterwards. That build makes the
    // objects of the other units, so the second has only these five left to compile.
    for (auto& name : keep) MoveFileA(src("runtime\\" + name).c_str(), (t / name).c_str());
    ASSERT_TRUE(build());
    for (auto& name : keep) MoveFileA((t / name).c_str(), src("runtime\\" + name).c_str());
    write_file(game("build\\runtime\\a.o"), "stale");
    write_file(game("build\\runtime\\b.o"), "stale");
    // The stale objects are dated far before their sources, so both units are compiled again. A
    // failed compile must then delete the old object, or a later build could link it.
    set_time(game("build\\runtime\\a.o"), 1);
    set_time(game("build\\runtime\\b.o"), 1);
    reset_records();

    // b.c fails after about 50 ms and a.c after 2000 ms, so the sentence names b.c although a.c
    // comes first in the list. The later failure must not replace it.
    expect_stopped("Compiling b.c failed. The details are in game\\build_log.txt.");
    EXPECT_FALSE(exists(game("build\\runtime\\a.o").c_str()));
    EXPECT_FALSE(exists(game("build\\runtime\\b.o").c_str()));
    // c.c was running when b.c failed. It is allowed to finish and its object is kept, so the next
    // build can use it.
    EXPECT_TRUE(exists(game("build\\runtime\\c.o").c_str()));
    EXPECT_FALSE(exists(game("build\\runtime\\d.o").c_str()));
    EXPECT_FALSE(exists(game("build\\runtime\\e.o").c_str()));
    EXPECT_EQ(gcc_calls("compile").size(), 3u);
    EXPECT_TRUE(gcc_calls("link").empty());
    EXPECT_NE(read_file(game("build_log.txt")).find("b.c:1:1: error"), std::string::npos);
}

// Largest number of compilers seen running at the same moment.
int most_at_once(const std::vector<std::vector<std::string>>& calls)
{
    int most = 0;
    for (auto& a : calls) {
        // The number of running compilers only rises when one starts, so looking at the start
        // times is enough to find the peak. The end is not counted: of the spans 0 to 400, 100 to
        // 500 and 400 to 800, two overlap at 100 and again two at 400.
        long long at = std::stoll(a[8]);
        int n = 0;
        for (auto& b : calls) n += std::stoll(b[8]) <= at && at < std::stoll(b[9]);
        most = std::max(most, n);
    }
    return most;
}

TEST_F(game_build, CompilersRunUpToTheSlotCount)
{
    for (int i = 0; i < 4; i++) write_file(src("runtime\\slow" + std::to_string(i) + ".c"), "SLEEP_MS=400");
    compile_slots_override = 1;
    ASSERT_TRUE(build());
    EXPECT_EQ(most_at_once(gcc_calls("compile")), 1);

    reset_records();
    // Without the objects each unit is compiled again, while the extracted disc files stay.
    del_tree(game("build").c_str());
    compile_slots_override = 3;
    ASSERT_TRUE(build());
    int most = most_at_once(gcc_calls("compile"));
    // Three at once depends on how quickly the processes start, so two is enough to prove that
    // they overlap. The upper limit is exact.
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3);
}

TEST_F(game_build, VuProgsIsOptimisedInAnyCase)
{
    // Placed in overrides, where the folder alone would give -O1. fix.c beside it shows that the
    // file name makes the difference.
    write_file(src("overrides\\VU_Progs.C"), "int vu;");
    ASSERT_TRUE(build());
    int seen = 0;
    for (auto& c : gcc_calls("compile")) {
        if (c[6].find("VU_Progs.C") != std::string::npos) {
            EXPECT_EQ(c[1], "-O2");
            seen++;
        }
        if (c[6].find("fix.c") != std::string::npos) {
            EXPECT_EQ(c[1], "-O1");
            seen++;
        }
    }
    // Makes sure both files were really compiled. Without it the test would pass if neither turned
    // up in the records.
    EXPECT_EQ(seen, 2);
}

TEST_F(game_build, EachFailureStopsTheBuildWithItsSentence)
{
    struct row {
        const char* name;
        std::string sentence;
        void (*arrange)(game_build&);
    };
    const row rows[] = {
        {"missing image", "Could not open the disc image. Check the file is there and not in use.",
         [](game_build& b) { snprintf(build_iso, sizeof build_iso, "%s", (b.t / "none.iso").c_str()); }},
        {"not an image", "That file is not a disc image (.iso). Pick the Corvane ISO you made from your disc.",
         [](game_build& b) {
             write_file(b.t / "tools.zip", "PK\x03\x04 a zip file, not a disc");
             snprintf(build_iso, sizeof build_iso, "%s", (b.t / "tools.zip").c_str());
         }},
        {"another disc", "This disc image isn't the European Corvane (KVRN-40719). Only that version is supported.",
         [](game_build&) { snprintf(build_iso, sizeof build_iso, "%s", disc("other.iso").c_str()); }},
        {"no translator", "", [](game_build& b) { DeleteFileA(b.src("recompiler\\ee_recomp.py").c_str()); }},
        {"extraction", "Copying files from the disc image failed (exit code 1). The details are in game\\build_log.txt.",
         [](game_build& b) { write_file(b.game("fail_iso_extract"), ""); }},
        {"main program", "Translating the game's code failed. The details are in game\\build_log.txt.",
         [](game_build& b) { write_file(b.game("fail_ee_recomp"), ""); }},
        {"microcode", "Translating the graphics microcode failed. The details are in game\\build_log.txt.",
         [](game_build& b) { write_file(b.game("fail_vu_recomp"), ""); }},
        {"sound modules", "Translating the sound modules failed. The details are in game\\build_log.txt.",
         [](game_build& b) { write_file(b.game("fail_iop_recomp"), ""); }},
        {"compiler will not start", "Could not run the compiler.",
         [](game_build& b) { write_file(b.app + "\\toolchain\\mingw64\\bin\\gcc.exe", "not a program"); }},
        // A compiler created suspended that cannot be resumed would be waited
        // for for ever.
        {"compiler will not resume", "Could not run the compiler.",
         [](game_build&) {
             process_resume = [](HANDLE) -> DWORD {
                 SetLastError(ERROR_ACCESS_DENIED);
                 return static_cast<DWORD>(-1);
             };
         }},
        {"link", "Linking the game failed. The details are in game\\build_log.txt.",
         [](game_build& b) { write_file(b.game("fail_link"), ""); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Wine may hold a finished tool's working folder for a moment.
        for (int i = 0; i < 100 && del_tree((app + "\\game").c_str()) != -1; i++) Sleep(50);
        ASSERT_FALSE(exists((app + "\\game").c_str()));
        make_dirs(app + "\\game");
        snprintf(build_iso, sizeof build_iso, "%s", disc("corvane.iso").c_str());
        CopyFileA((exe_folder() + "\\gcc.exe").c_str(), (app + "\\toolchain\\mingw64\\bin\\gcc.exe").c_str(), FALSE);
        write_file(src("recompiler\\ee_recomp.py"), "#");
        r.arrange(*this);
        struct restore { ~restore() { process_resume = ResumeThread; } } resume_again;
        std::string sentence = r.sentence.empty()
            ? "The launcher's source folder is missing (" + app + "\\source). Reinstall the launcher."
            : r.sentence;
        char path_before[32768], path_after[32768];
        GetEnvironmentVariableA("PATH", path_before, sizeof path_before);
        expect_stopped(sentence);
        EXPECT_EQ(game_built(nullptr, 0), 0);
        GetEnvironmentVariableA("PATH", path_after, sizeof path_after);
        EXPECT_STREQ(path_after, path_before);
    }
}

TEST_F(game_build, DiscImagesAreCheckedBeforeAnythingElse)
{
    struct row { const char* image; bool ok; };
    const row rows[] = {{"corvane.iso", true}, {"many.iso", true}, {"subdir.iso", false}, {"other.iso", false}};
    // The source folder check comes after the disc check, so each build ends quickly and still
    // shows the result of the first.
    DeleteFileA(src("recompiler\\ee_recomp.py").c_str());  // so every build stops right after the check
    for (const row& r : rows) {
        snprintf(build_iso, sizeof build_iso, "%s", disc(r.image).c_str());
        build();
        // A rejected image has its "Stopped:" line first in the log, so the comparison gives
        // false. The result of build() is not used, because none of these builds can succeed.
        EXPECT_EQ(logs().front() == "Disc image OK: " + disc(r.image), r.ok) << r.image;
    }
}

// A disk that fills up right after the main program was copied: the next
// build must extract again instead of taking the partial copy for done.
TEST_F(game_build, AnExtractionCutShortIsDoneAgain)
{
    make_dirs(app + "\\game");
    write_file(game("disk_full"), "");
    expect_stopped("Copying files from the disc image failed (exit code 2). The details are in game\\build_log.txt.");
    ASSERT_TRUE(exists(game("extracted\\KVRN_407.19").c_str()));  // what was copied before the disk filled

    DeleteFileA(game("disk_full").c_str());
    reset_records();
    ASSERT_TRUE(build());
    EXPECT_FALSE(logged("Disc files already extracted."));
    EXPECT_TRUE(logged("Extracting the disc image ..."));
    EXPECT_EQ(read_file(game("extracted\\DATA\\LEVEL1.BIN")), std::string(5000, 'L'));

    // A complete extraction is kept.
    reset_records();
    ASSERT_TRUE(build());
    EXPECT_TRUE(logged("Disc files already extracted."));
    for (auto& call : read_records(game("python_calls")))
        EXPECT_EQ(call.find("iso_extract.py"), std::string::npos) << call;
}

// A finished build whose record cannot be written is a failed build: the
// game would not count as built, whatever the window said.
TEST_F(game_build, ABuildWhoseRecordCannotBeWrittenFails)
{
    // A file cannot be created under the name of an existing folder, so writing the record fails
    // while all steps before it succeed.
    make_dirs(game("build.ini"));  // a folder where the record file goes
    expect_stopped("Could not write the build record (game\\build.ini). Is there enough free disk space?");
    EXPECT_TRUE(is_dir(game("build.ini").c_str()));
}

// A source file whose own path fits but whose object under game\build would
// not (the object's folder is deeper than the source's): refused before the
// build writes anything, and a build that starts anyway (a tree that grew
// since the check) stops in the compile phase without a file at a cut name.
TEST_F(game_build, AnObjectPathPastTheLimitIsRefusedNeverCut)
{
    auto units = [](const std::string& s) { return static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0) - 1); };
    std::string filters = app + "\\source\\runtime\\gs\\upscale\\filters";
    make_dirs(filters);
    // The source at 257 units: its object, game\build in place of source, at 261.
    std::string name = std::string(257 - units(filters) - 3, 'f') + ".c";
    std::string source = filters + "\\" + name;
    ASSERT_EQ(units(source), 257u);
    write_file(source, "int sharp_bilinear_filter;\n");
    char err[512] = "";
    EXPECT_EQ(build_longest_path(build_iso), 261u);
    ASSERT_EQ(build_preflight(build_iso, err, sizeof err), -1);
    EXPECT_STREQ(err, "The launcher's folder is too deep for the build (261 characters; at most 259). "
                      "Move the launcher to a shorter folder, such as C:\\Games\\Corvane.");
    EXPECT_FALSE(exists(game("").c_str()));  // nothing written

    EXPECT_FALSE(build());
    EXPECT_EQ(stop_text(), err);
    std::string objects = game("build\\runtime\\gs\\upscale\\filters");
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((objects + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do EXPECT_TRUE(fd.cFileName[0] == '.') << "a file at a cut name: " << fd.cFileName;
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(read_file(game("build\\objs.rsp")), "");  // never linked

    // Four units shorter, the object fits at 257 and the build goes through.
    DeleteFileA(source.c_str());
    std::string fits = filters + "\\" + name.substr(4);
    write_file(fits, "int sharp_bilinear_filter;\n");
    EXPECT_EQ(build_preflight(build_iso, err, sizeof err), 0) << err;
    ASSERT_TRUE(build());
    EXPECT_TRUE(exists(game("build\\runtime\\gs\\upscale\\filters\\" + name.substr(4, name.size() - 6) + ".o").c_str()));
}

TEST_F(game_build, ADiscImagePathPastTheLimitIsRefused)
{
    char err[512];
    std::string iso = "C:\\" + std::string(PATH_UNITS - 3 - 4 + 1, 'i') + ".iso";  // 260 units
    EXPECT_EQ(build_preflight(iso.c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "The disc image's path is too long (260 characters; at most 259). "
                      "Move it to a shorter folder, such as C:\\Games.");
}

// Install folders and disc images whose names lie outside the system's ANSI
// code page: the narrow-character calls take UTF-8, so every file lands under
// the real name.
struct non_ascii_build : game_build {
    // The constructor runs before SetUp, so the whole install is laid out under this name, which
    // is given as UTF-8 bytes.
    non_ascii_build() { app_folder = "Spiele \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE6\xB8\xB8\xE6\x88\x8F"; }
};

std::wstring wide(const std::string& utf8)
{
    // UTF-16 needs at most as many units as UTF-8 has bytes, so this size is enough with one more
    // for the terminator. The count returned includes the terminator, which is cut off again, and
    // a failed conversion gives an empty string.
    std::wstring w(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

TEST_F(non_ascii_build, BuildsFromAnImageAndIntoAFolderNamedInAnyScript)
{
    // The test relies on the process using UTF-8 as its code page. Otherwise the narrow calls
    // would read the same bytes as other characters.
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    std::string image = t / "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA \xE7\x9B\xA4.iso";
    // Copies with the wide call, so the image gets its real name whatever the narrow calls do. The
    // results are looked up below in the same independent way.
    ASSERT_TRUE(CopyFileW(wide(disc("corvane.iso")).c_str(), wide(image).c_str(), FALSE));
    snprintf(build_iso, sizeof build_iso, "%s", image.c_str());
    ASSERT_TRUE(build()) << stop_text();
    EXPECT_EQ(logs().front(), "Disc image OK: " + image);
    for (const char* f : {"corvane.exe", "build.ini", "build_log.txt", "extracted\\KVRN_407.19"})
        EXPECT_NE(GetFileAttributesW(wide(game(f)).c_str()), INVALID_FILE_ATTRIBUTES) << f;
    char iso[260];
    iso_of_build(iso, sizeof iso);
    // The path must come back from build.ini byte for byte, so the record keeps UTF-8 as well.
    EXPECT_EQ(std::string(iso), image);
}

} // namespace
