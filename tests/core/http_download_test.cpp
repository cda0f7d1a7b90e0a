// Downloads from the local HTTPS server that run_https_tests.sh starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/http_download.h"
#include "core/process.h"
#include "core/report.h"
#include "support/win_test_support.h"

namespace {

std::string base_url()
{
    const char* port = getenv("CV_HTTPS_PORT");
    return std::string("https://localhost:") + (port ? port : "0");
}

// The server's body pattern: a printable 64 KiB block repeated.
std::string expected_body(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) {
        size_t j = i % 65536;
        s[i] = static_cast<char>(33 + (j * 7 + (j >> 8)) % 94);
    }
    return s;
}

struct progress { int pos; std::string text; };
std::vector<progress> seen;

struct download : ::testing::Test {
    temp_dir t;
    char err[512] = "";
    void SetUp() override
    {
        make_dirs(t / "app\\toolchain");
        init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
        record_reports();
        seen.clear();
    }
    void TearDown() override
    {
        set_reports(nullptr);
        http_prog = nullptr;
    }
    // Downloads on a worker thread, as the launcher does, and collects what the window got.
    int get(const std::string& path, const std::string& dest, int from, int to, uint64_t hint)
    {
        std::string url = path.rfind("https:", 0) == 0 ? path : base_url() + path;
        int rc = -2;
        std::thread worker([&] { rc = http_get(url.c_str(), dest.c_str(), from, to, hint, err, sizeof err); });
        worker.join();
        for (auto& r : reported())
            if (r.msg == REPORT_PROGRESS) seen.push_back({r.pos, r.text});
        record_reports();
        return rc;
    }
    std::string dest() const { return t / "tool.zip"; }
    bool part_left() const { return exists((dest() + ".part").c_str()); }
};

// Positions strictly rise (one message per step of the bar) and stay within [from, to].
void expect_moving_bar(const std::vector<progress>& p, int from, int to)
{
    ASSERT_FALSE(p.empty());
    for (size_t i = 0; i < p.size(); i++) {
        EXPECT_GE(p[i].pos, from);
        EXPECT_LE(p[i].pos, to);
        if (i) {
            EXPECT_GT(p[i].pos, p[i - 1].pos) << "message " << i;
        }
    }
    EXPECT_EQ(p.back().pos, to);
}

TEST_F(download, WithContentLengthMovesTheBarAndSavesTheBody)
{
    const size_t n = 3 * 1048576 + 12345;
    ASSERT_EQ(get("/blob/" + std::to_string(n), dest(), 100, 350, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(n));
    EXPECT_FALSE(part_left());
    expect_moving_bar(seen, 100, 350);
    EXPECT_EQ(seen.front().text, "Downloading... 0 of 3 MB");
    EXPECT_EQ(seen.back().text, "Downloading... 3 of 3 MB");
}

TEST_F(download, WithoutContentLength)
{
    const size_t n = 1048576 + 7;
    // No length and no hint: the download works and shows no progress.
    ASSERT_EQ(get("/chunked/" + std::to_string(n), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(n));
    EXPECT_TRUE(seen.empty());

    // The hint stands in for the length.
    seen.clear();
    ASSERT_EQ(get("/chunked/" + std::to_string(n), dest(), 0, 1000, n), 0) << err;
    expect_moving_bar(seen, 0, 1000);
    EXPECT_EQ(seen.back().text, "Downloading... 1 of 1 MB");

    // A hint smaller than the body: the bar reaches the end and stays there.
    seen.clear();
    ASSERT_EQ(get("/chunked/" + std::to_string(n), dest(), 200, 600, n / 2), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(n));
    expect_moving_bar(seen, 200, 600);
    EXPECT_EQ(seen.back().text, "Downloading... 0 of 0 MB");
}

TEST_F(download, EqualBoundsReportNothing)
{
    ASSERT_EQ(get("/blob/300000", dest(), 0, 0, 0), 0) << err;
    EXPECT_TRUE(seen.empty());
}

TEST_F(download, RedirectIsFollowed)
{
    ASSERT_EQ(get("/redirect/blob/70000", dest(), 0, 0, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(70000));
}

TEST_F(download, FailuresLeaveNoFileAndSayWhy)
{
    write_file(dest(), "the tool we already had");
    struct row { std::string url; std::string sentence; };
    const row rows[] = {
        {base_url() + "/missing", "The download server answered 404 for " + base_url() + "/missing."},
        {base_url() + "/drop/2000000/500000", "The download was interrupted. Try again."},
        {"https://no-such-host.invalid/tool.zip",
         "Could not reach https://no-such-host.invalid/tool.zip. Check your internet connection."},
    };
    for (const row& r : rows) {
        EXPECT_EQ(get(r.url, dest(), 0, 1000, 0), -1) << r.url;
        EXPECT_EQ(std::string(err), r.sentence);
        EXPECT_EQ(read_file(dest()), "the tool we already had") << r.url;
        EXPECT_FALSE(part_left()) << r.url;
    }
}

TEST_F(download, UnwritablePartFileAndUnsavableDestination)
{
    std::string inside_missing = t / "no_such_folder\\tool.zip";
    EXPECT_EQ(get("/blob/10", inside_missing, 0, 0, 0), -1);
    EXPECT_EQ(std::string(err), "Could not write " + inside_missing + ".part.");

    // A folder in the way of the destination: the body stays in the part file.
    make_dirs(dest());
    write_file(dest() + "\\keep", "x");
    EXPECT_EQ(get("/blob/10", dest(), 0, 0, 0), -1);
    EXPECT_EQ(std::string(err), "Could not save " + dest() + ".");
    EXPECT_TRUE(read_file(dest() + ".part") == expected_body(10));
}

// At the path limit the part name would be cut back to the destination itself
// and the old file emptied before the new body arrived: refused up front.
TEST_F(download, ADestinationWhosePartNameDoesNotFitIsLeftAlone)
{
    std::string d = t.path + "\\";
    d += std::string(259 - d.size() - 4, 'd') + ".zip";
    ASSERT_EQ(d.size(), 259u);
    write_file(d, "the tool we already had");
    ASSERT_EQ(read_file(d), "the tool we already had");
    EXPECT_EQ(get("/blob/10", d, 0, 0, 0), -1);
    EXPECT_EQ(std::string(err), "Could not save " + d + ".");
    EXPECT_EQ(read_file(d), "the tool we already had");
}

std::vector<int> permilles;
uint64_t last_total;
void record(int permille, uint64_t so_far, uint64_t total)
{
    permilles.push_back(permille);
    last_total = total;
}

TEST_F(download, ProgressCallbackTakesOverFromTheBar)
{
    permilles.clear();
    http_prog = record;
    const size_t n = 20 * 65536 + 5;
    ASSERT_EQ(get("/blob/" + std::to_string(n), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(seen.empty());  // nothing went to the window
    ASSERT_GE(permilles.size(), 2u);
    for (size_t i = 1; i < permilles.size(); i++) EXPECT_GE(permilles[i], permilles[i - 1]);
    EXPECT_EQ(permilles.back(), 1000);
    EXPECT_EQ(last_total, n);
}

TEST_F(download, ShortTexts)
{
    char out[64];
    memset(out, '#', sizeof out);
    ASSERT_EQ(http_text((base_url() + "/blob/20").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), expected_body(20));

    ASSERT_EQ(http_text((base_url() + "/blob/500").c_str(), out, 11), 0);
    EXPECT_EQ(std::string(out), expected_body(10));
    EXPECT_FALSE(exists((std::string(tc_dir) + "\\sidecar.tmp").c_str()));

    EXPECT_EQ(http_text((base_url() + "/missing").c_str(), out, sizeof out), -1);
}

} // namespace
