// Downloads from the local HTTPS server that run_https_tests.sh starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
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
    int saved_waits[HTTP_RETRIES];
    void SetUp() override
    {
        // Retries wait a moment here, not seconds; the order of events is the same.
        std::copy(http_retry_wait_ms, http_retry_wait_ms + HTTP_RETRIES, saved_waits);
        for (int i = 0; i < HTTP_RETRIES; i++) http_retry_wait_ms[i] = 50 << i;
        make_dirs(t / "app\\toolchain");
        init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
        record_reports();
        seen.clear();
    }
    void TearDown() override
    {
        set_reports(nullptr);
        http_timeout_ms = 30000;
        std::copy(saved_waits, saved_waits + HTTP_RETRIES, http_retry_wait_ms);
    }
    // Downloads on a worker thread, as the launcher does, and collects what the window got.
    bool resumed = false;
    int get(const std::string& path, const std::string& dest, int from, int to, uint64_t hint,
            const http_sink* sink = nullptr)
    {
        std::string url = path.rfind("https:", 0) == 0 ? path : base_url() + path;
        int rc = -2;
        std::thread worker([&] { rc = http_get(url.c_str(), dest.c_str(), from, to, hint, err, sizeof err, &resumed, sink); });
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


// ---- resume and retry, against the server's faults on request ----

// The server's body of a blob in version `tag` (see server.py): the pattern
// moved by the tag's last letter.
std::string version_body(size_t n, char tag)
{
    std::string base = expected_body(65536 + n), out(n, 0);
    for (size_t i = 0; i < n; i++) out[i] = base[i + static_cast<size_t>(tag - 'A')];
    return out;
}

struct served { int status; uint64_t first, sent; };

// What the server served under a key, one request a line.
std::vector<served> fault_log(const std::string& key)
{
    char text[512];
    EXPECT_EQ(http_text((base_url() + "/faultlog/" + key).c_str(), text, sizeof text), 0);
    std::vector<served> out;
    unsigned long long first = 0, sent = 0;
    int status = 0, used = 0;
    for (const char* p = text; sscanf(p, "%d %llu %llu%n", &status, &first, &sent, &used) == 3; p += used)
        out.push_back({status, first, sent});
    return out;
}

// A fresh key per request path, so that runs never share the server's counters.
std::string fault_key()
{
    static int n;
    return std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++n);
}

std::vector<std::string> texts_of(const std::vector<progress>& p)
{
    std::vector<std::string> out;
    for (const progress& r : p)
        if (r.text.rfind("Downloading...", 0) != 0) out.push_back(r.text);
    return out;
}

constexpr size_t N = 4 * 1048576 + 4321;

TEST_F(download, ADroppedDownloadResumesWithTheRestOnly)
{
    struct row { const char* name; const char* plan; double at; };
    const row rows[] = {
        {"dropped at 50 %", "drop=0.5,ok", 0.5},
        {"dropped at 90 %", "drop=0.9,ok", 0.9},
        // A weak ETag cannot validate a range: Last-Modified does.
        {"weak ETag, Last-Modified", "drop=0.5@wA,ok", 0.5},
        // No answer within the time-out, then the rest.
        {"stalled", "stall=0.5,ok", 0.5},
    };
    http_timeout_ms = 5000;  // the stalled row waits this long; the others never pause so long
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        seen.clear();
        std::string key = fault_key();
        ASSERT_EQ(get("/fault/" + key + "/" + r.plan + "/blob/" + std::to_string(N), dest(), 0, 1000, 0), 0) << err;
        EXPECT_TRUE(read_file(dest()) == expected_body(N));
        EXPECT_TRUE(resumed);
        EXPECT_FALSE(part_left());
        EXPECT_FALSE(exists((dest() + ".part.validator").c_str()));
        std::vector<served> log = fault_log(key);
        ASSERT_EQ(log.size(), 2u);
        uint64_t cut = static_cast<uint64_t>(r.at * N);
        EXPECT_EQ(log[0].status, 200);
        EXPECT_EQ(log[0].sent, cut);
        // The second request asked only for what the part file lacked.
        EXPECT_EQ(log[1].status, 206);
        EXPECT_GT(log[1].first, 0u);
        EXPECT_LE(log[1].first, cut);
        EXPECT_EQ(log[1].sent, N - log[1].first);
        EXPECT_EQ(texts_of(seen), std::vector<std::string>{"Connection lost. Trying again (1 of 3)..."});
        EXPECT_EQ(seen.back().pos, 1000);
    }
}

TEST_F(download, AWholeAnswerStartsOverCleanly)
{
    struct row { const char* name; const char* plan; char version; };
    const row rows[] = {
        {"server ignores Range", "drop=0.5,whole", 'A'},
        {"file changed between attempts", "drop=0.5,ok@B", 'B'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string key = fault_key();
        ASSERT_EQ(get("/fault/" + key + "/" + r.plan + "/blob/" + std::to_string(N), dest(), 0, 1000, 0), 0) << err;
        EXPECT_TRUE(read_file(dest()) == version_body(N, r.version));
        EXPECT_FALSE(resumed);
        std::vector<served> log = fault_log(key);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].status, 200);
        EXPECT_EQ(log[1].first, 0u);
        EXPECT_EQ(log[1].sent, N);
    }
}

TEST_F(download, PassingFailuresAreTriedAgainLastingOnesAreNot)
{
    std::string ok_key = fault_key(), busy_key = fault_key(), missing_key = fault_key();
    ASSERT_EQ(get("/fault/" + ok_key + "/status=503,status=503,ok/blob/300000", dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(300000));
    EXPECT_EQ(texts_of(seen), (std::vector<std::string>{"The download server is busy. Trying again (1 of 3)...",
                                                        "The download server is busy. Trying again (2 of 3)..."}));
    EXPECT_EQ(fault_log(ok_key).size(), 3u);

    // Busy for good: three retries, then the server's answer.
    seen.clear();
    std::string busy = base_url() + "/fault/" + busy_key + "/status=503/blob/300000";
    EXPECT_EQ(get(busy, dest(), 0, 1000, 0), -1);
    EXPECT_EQ(std::string(err), "The download server answered 503 for " + busy + ".");
    EXPECT_EQ(texts_of(seen).size(), 3u);
    EXPECT_EQ(texts_of(seen).back(), "The download server is busy. Trying again (3 of 3)...");
    EXPECT_EQ(fault_log(busy_key).size(), 4u);

    // A server that takes the request and never answers: given up after the time-out.
    seen.clear();
    http_timeout_ms = 2000;
    std::string hang_key = fault_key();
    ASSERT_EQ(get("/fault/" + hang_key + "/hang,ok/blob/300000", dest(), 0, 1000, 0), 0) << err;
    EXPECT_EQ(texts_of(seen), std::vector<std::string>{"Connection lost. Trying again (1 of 3)..."});
    std::vector<served> hung = fault_log(hang_key);
    ASSERT_EQ(hung.size(), 2u);
    EXPECT_EQ(hung[0].status, 0);
    EXPECT_EQ(hung[1].status, 200);
    http_timeout_ms = 30000;

    // 404 fails at once.
    seen.clear();
    std::string missing = base_url() + "/fault/" + missing_key + "/status=404/blob/300000";
    EXPECT_EQ(get(missing, dest(), 0, 1000, 0), -1);
    EXPECT_EQ(std::string(err), "The download server answered 404 for " + missing + ".");
    EXPECT_TRUE(texts_of(seen).empty());
    EXPECT_EQ(fault_log(missing_key).size(), 1u);
    EXPECT_TRUE(read_file(dest()) == expected_body(300000));  // the earlier file is untouched
}

// A download that gave up keeps its part file; the next one (the next build)
// asks only for the rest.
TEST_F(download, TheNextCallResumesWhatAFailedOneKept)
{
    std::string key = fault_key();
    std::string url = "/fault/" + key + "/drop=0.6,status=503,status=503,status=503,ok/blob/" + std::to_string(N);
    EXPECT_EQ(get(url, dest(), 0, 1000, 0), -1);
    EXPECT_FALSE(exists(dest().c_str()));
    ASSERT_TRUE(part_left());
    uint64_t kept = read_file(dest() + ".part").size();
    EXPECT_EQ(kept, static_cast<uint64_t>(0.6 * N));
    EXPECT_TRUE(exists((dest() + ".part.validator").c_str()));

    ASSERT_EQ(get(url, dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(N));
    EXPECT_TRUE(resumed);
    std::vector<served> log = fault_log(key);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].status, 206);
    EXPECT_EQ(log[4].first, kept);

    // A part file of another address is not resumed.
    std::string other = "/fault/" + fault_key() + "/drop=0.5,status=404/blob/" + std::to_string(N);
    EXPECT_EQ(get(other, dest(), 0, 1000, 0), -1);
    ASSERT_TRUE(part_left());
    std::string fresh = fault_key();
    ASSERT_EQ(get("/fault/" + fresh + "/ok@B/blob/" + std::to_string(N), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == version_body(N, 'B'));
    ASSERT_EQ(fault_log(fresh).size(), 1u);
    EXPECT_EQ(fault_log(fresh)[0].first, 0u);
}

// What one download's sink saw.
struct observed {
    std::vector<int> permilles;
    uint64_t last_total = 0;
    std::vector<std::string> notes;
};

void observe_progress(void* context, int permille, uint64_t, uint64_t total)
{
    auto* o = static_cast<observed*>(context);
    o->permilles.push_back(permille);
    o->last_total = total;
}

void observe_note(void* context, const char* text) { static_cast<observed*>(context)->notes.push_back(text); }

TEST_F(download, ProgressSinkTakesOverFromTheBar)
{
    observed o;
    const http_sink sink{&o, observe_progress, observe_note, nullptr};
    const size_t n = 20 * 65536 + 5;
    std::string key = fault_key();
    ASSERT_EQ(get("/fault/" + key + "/drop=0.5,ok/blob/" + std::to_string(n), dest(), 0, 1000, 0, &sink), 0) << err;
    EXPECT_TRUE(seen.empty());  // nothing went to the window, not even the retry's sentence
    ASSERT_GE(o.permilles.size(), 2u);
    for (size_t i = 1; i < o.permilles.size(); i++) EXPECT_GE(o.permilles[i], o.permilles[i - 1]);
    EXPECT_EQ(o.permilles.back(), 1000);
    EXPECT_EQ(o.last_total, n);
    EXPECT_EQ(o.notes, std::vector<std::string>{"Connection lost. Trying again (1 of 3)..."});
}

// The observers travel with the call: two downloads at once each see their own only.
TEST_F(download, TwoDownloadsAtOnceNeverSeeEachOthersSink)
{
    observed a, b;
    const http_sink sink_a{&a, observe_progress, observe_note, nullptr};
    const http_sink sink_b{&b, observe_progress, observe_note, nullptr};
    const size_t na = 3 * 1048576 + 1, nb = 2 * 1048576 + 2;
    std::string url_a = base_url() + "/blob/" + std::to_string(na), url_b = base_url() + "/blob/" + std::to_string(nb);
    std::string dest_a = t / "a.bin", dest_b = t / "b.bin";
    char err_a[512] = "", err_b[512] = "";
    int rc_a = -2, rc_b = -2;
    std::thread ta([&] { rc_a = http_get(url_a.c_str(), dest_a.c_str(), 0, 1000, 0, err_a, sizeof err_a, nullptr, &sink_a); });
    std::thread tb([&] { rc_b = http_get(url_b.c_str(), dest_b.c_str(), 0, 1000, 0, err_b, sizeof err_b, nullptr, &sink_b); });
    ta.join();
    tb.join();
    ASSERT_EQ(rc_a, 0) << err_a;
    ASSERT_EQ(rc_b, 0) << err_b;
    EXPECT_EQ(a.last_total, na);
    EXPECT_EQ(b.last_total, nb);
    EXPECT_EQ(a.permilles.back(), 1000);
    EXPECT_EQ(b.permilles.back(), 1000);
    EXPECT_TRUE(read_file(dest_a) == expected_body(na));
    EXPECT_TRUE(read_file(dest_b) == expected_body(nb));
}

// ---- slow and odd networks ----

// A slow link: 2 KiB a second in pieces of 256 bytes, each well within the
// silence time-out of 1 s. The 16 KiB body takes 8 s, eight time-outs long,
// and far less than the 256 KiB block the body is stored in: the watch counts
// bytes as they arrive, not whole blocks. (A 1 MiB trickle would take over
// eight minutes; what it would show, these 8 s show.) Then the same link
// falling silent after 3000 bytes: what had arrived is in the part file, and
// the retry asks for the rest from byte 3000.
TEST_F(download, ASlowLinkFinishesAndWhatArrivedIsKept)
{
    http_timeout_ms = 1000;
    const size_t n = 16384;
    std::string key = fault_key();
    ASSERT_EQ(get("/fault/" + key + "/trickle=2048/blob/" + std::to_string(n), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(n));
    std::vector<served> log = fault_log(key);
    ASSERT_EQ(log.size(), 1u);  // one request: never given up
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].sent, n);
    EXPECT_TRUE(texts_of(seen).empty());
    EXPECT_GE(seen.size(), 20u);  // the bar moved with the pieces, not once at the end
    expect_moving_bar(seen, 0, 1000);

    seen.clear();
    key = fault_key();
    ASSERT_EQ(get("/fault/" + key + "/trickle=2048:3000,ok/blob/" + std::to_string(n), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(n));
    EXPECT_TRUE(resumed);
    log = fault_log(key);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sent, 3000u);
    EXPECT_EQ(log[1].status, 206);
    EXPECT_EQ(log[1].first, 3000u);  // the partial block was stored, not dropped
    EXPECT_EQ(log[1].sent, n - 3000);
    EXPECT_EQ(texts_of(seen), std::vector<std::string>{"Connection lost. Trying again (1 of 3)..."});
}

// Dead after half the body: each of the four attempts waits out the silence
// time-out, then the download fails and keeps its part for the next call.
TEST_F(download, ALinkThatStopsDeadFailsAfterTheTimeOut)
{
    http_timeout_ms = 1000;
    std::string key = fault_key();
    std::string url = base_url() + "/fault/" + key + "/stall=0.5,dead/blob/" + std::to_string(N);
    uint64_t started = GetTickCount64();
    EXPECT_EQ(get(url, dest(), 0, 1000, 0), -1);
    uint64_t took = GetTickCount64() - started;
    EXPECT_EQ(std::string(err), "The download was interrupted. Try again.");
    EXPECT_GE(took, 4u * 1000u);  // never given up before its silence lasted the time-out
    EXPECT_FALSE(exists(dest().c_str()));
    EXPECT_EQ(read_file(dest() + ".part").size(), N / 2);
    EXPECT_TRUE(exists((dest() + ".part.validator").c_str()));
    std::vector<served> log = fault_log(key);
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 1; i < log.size(); i++) {
        EXPECT_EQ(log[i].status, 206);
        EXPECT_EQ(log[i].first, N / 2);
        EXPECT_EQ(log[i].sent, 0u);
    }
    EXPECT_EQ(texts_of(seen), (std::vector<std::string>{"Connection lost. Trying again (1 of 3)...",
                                                        "Connection lost. Trying again (2 of 3)...",
                                                        "Connection lost. Trying again (3 of 3)..."}));
}

// Five drops, more than the three retries, but each attempt gets further:
// the count starts again after every one that moved the download forward.
TEST_F(download, ADownloadThatDropsButMovesForwardEachTimeFinishes)
{
    const double cuts[] = {0.15, 0.3, 0.45, 0.6, 0.75};
    std::string plan;
    for (double c : cuts) plan += "drop=" + std::to_string(c).substr(0, 4) + ",";
    std::string key = fault_key();
    ASSERT_EQ(get("/fault/" + key + "/" + plan + "ok/blob/" + std::to_string(N), dest(), 0, 1000, 0), 0) << err;
    EXPECT_TRUE(read_file(dest()) == expected_body(N));
    std::vector<served> log = fault_log(key);
    ASSERT_EQ(log.size(), 6u);
    for (size_t i = 1; i < log.size(); i++) {
        EXPECT_EQ(log[i].status, 206);
        EXPECT_EQ(log[i].first, static_cast<uint64_t>(cuts[i - 1] * N)) << "request " << i;
    }
    EXPECT_EQ(texts_of(seen), std::vector<std::string>(5, "Connection lost. Trying again (1 of 3)..."));
}

// A server that honours Range and ignores If-Range, or answers a range that
// does not continue the part: the part is dropped and the file fetched whole
// once, never two versions spliced. A second misfit after that fresh start
// fails the download.
TEST_F(download, ARangeAnswerThatDoesNotContinueThePartIsNeverSpliced)
{
    struct row { const char* name; const char* plan; char version; };
    const row rows[] = {
        {"the file changed and If-Range is ignored", "drop=0.5,range@B,ok", 'B'},
        {"the range starts elsewhere", "drop=0.5,range=1000,ok", 'A'},
        {"the range names another total", "drop=0.5,longer=1000,ok", 'A'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        seen.clear();
        std::string key = fault_key();
        ASSERT_EQ(get("/fault/" + key + "/" + r.plan + "/blob/" + std::to_string(N), dest(), 0, 1000, 0), 0) << err;
        EXPECT_TRUE(read_file(dest()) == version_body(N, r.version));  // byte for byte the one version
        EXPECT_FALSE(resumed);
        std::vector<served> log = fault_log(key);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1].status, 206);
        EXPECT_EQ(log[2].status, 200);
        EXPECT_EQ(log[2].first, 0u);
        EXPECT_EQ(log[2].sent, N);
        EXPECT_EQ(texts_of(seen), std::vector<std::string>{"Connection lost. Trying again (1 of 3)..."});
    }

    write_file(dest(), "the tool we already had");
    std::string key = fault_key();
    EXPECT_EQ(get("/fault/" + key + "/drop=0.5,range@B,drop=0.5,range@C/blob/" + std::to_string(N), dest(), 0, 1000, 0), -1);
    EXPECT_EQ(std::string(err), "The download was interrupted. Try again.");
    EXPECT_EQ(read_file(dest()), "the tool we already had");
    EXPECT_FALSE(part_left());
    EXPECT_EQ(fault_log(key).size(), 4u);
}

// Closing the window ends a retry's wait at once. http_cancel holds for the
// rest of the process, so the check runs in a process of its own (below).
TEST_F(download, CancellingEndsTheRetryWaitAtOnce)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string cmd = std::string("\"") + self + "\" --gtest_also_run_disabled_tests "
                      "--gtest_filter=download.DISABLED_CancelInAProcessOfItsOwn";
    std::string mark = t / "cancel_checked", key = fault_key();
    SetEnvironmentVariableA("CV_CANCEL_MARK", mark.c_str());
    SetEnvironmentVariableA("CV_CANCEL_KEY", key.c_str());
    process_options opt;
    kernel_handle child = start_process(cmd.c_str(), opt);
    SetEnvironmentVariableA("CV_CANCEL_MARK", nullptr);
    SetEnvironmentVariableA("CV_CANCEL_KEY", nullptr);
    ASSERT_TRUE(child);
    ASSERT_EQ(WaitForSingleObject(child.get(), 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(exists(mark.c_str())) << "the check did not run to its end";
    EXPECT_EQ(fault_log(key).size(), 1u);  // no request after the cancel
}

TEST_F(download, DISABLED_CancelInAProcessOfItsOwn)
{
    http_retry_wait_ms[0] = 600000;  // far longer than the test's deadline
    const char* given = getenv("CV_CANCEL_KEY");
    std::string key = given ? given : fault_key();
    std::string url = base_url() + "/fault/" + key + "/status=503/blob/1000";
    std::atomic<int> rc{-2};
    std::thread worker([&] { rc = http_get(url.c_str(), dest().c_str(), 0, 1000, 0, err, sizeof err); });
    auto waiting = [] {
        for (const posted& r : reported())
            if (r.msg == REPORT_PROGRESS && r.text == "The download server is busy. Trying again (1 of 3)...") return true;
        return false;
    };
    for (int i = 0; i < 600 && !waiting(); i++) Sleep(50);
    ASSERT_TRUE(waiting());
    http_cancel();
    for (int i = 0; i < 200 && rc == -2; i++) Sleep(50);  // ten seconds, against a wait of ten minutes
    bool ended = rc != -2;
    if (!ended) worker.detach();
    ASSERT_TRUE(ended);
    worker.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(std::string(err), "The download was cancelled.");
    // And no later download starts.
    EXPECT_EQ(http_get((base_url() + "/blob/10").c_str(), dest().c_str(), 0, 0, 0, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "The download was cancelled.");
    const char* mark = getenv("CV_CANCEL_MARK");
    if (mark && !HasFailure()) write_file(mark, "checked");
}

} // namespace
