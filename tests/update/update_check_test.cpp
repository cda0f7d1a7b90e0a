// The release check's fetch against the local HTTPS server (run_https_tests.sh):
// the listing is fetched whole each time and leaves nothing in %TEMP%.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/folders.h"
#include "core/http_download.h"
#include "core/report.h"
#include "support/win_test_support.h"
#include "update/release_keys.h"
#include "update/update_worker.h"

namespace {

std::string listing_url;  // where this program's release check asks

std::string served(const std::string& path)
{
    const char* port = getenv("CV_HTTPS_PORT");
    return std::string("https://localhost:") + (port ? port : "0") + path;
}

std::string temp_file(const char* name)
{
    char tmp[MAX_PATH] = "";
    GetTempPathA(sizeof tmp, tmp);
    return std::string(tmp) + name;
}

} // namespace

int release_listing_url(const char*, char* out, size_t size)
{
    return snprintf(out, size, "%s", listing_url.c_str()) < static_cast<int>(size) ? 0 : -1;
}
std::span<const release_key> release_keys() { return {}; }

namespace {

// A listing that breaks off half way and then meets a busy server: the check
// fails, and neither the half it got nor its validator stays in %TEMP% (a
// download of any other file would keep both for a resume). A leftover of a
// check that was killed goes too.
TEST(ReleaseCheck, TheListingLeavesNoPartFileInTemp)
{
    int waits[HTTP_RETRIES];
    std::copy(http_retry_wait_ms, http_retry_wait_ms + HTTP_RETRIES, waits);
    for (int& w : http_retry_wait_ms) w = 50;
    std::string part = temp_file("cv_releases.json.part"), validator = part + ".validator";
    std::string key = std::to_string(GetCurrentProcessId()) + "_listing";
    listing_url = served("/fault/" + key + "/drop=0.5,status=503/blob/300000");
    write_file(part, "what a killed check left");
    write_file(validator, listing_url + "\n\"A\"\n300000\n");

    record_reports();
    std::thread(update_check_worker, "0.0.18-alpha").join();
    std::vector<posted> got = reported();
    set_reports(nullptr);
    std::copy(waits, waits + HTTP_RETRIES, http_retry_wait_ms);

    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, REPORT_UPDATE);
    EXPECT_EQ(got[0].pos, UP_FAILED_CHECK);
    EXPECT_FALSE(exists(part.c_str()));
    EXPECT_FALSE(exists(validator.c_str()));
    EXPECT_FALSE(exists(temp_file("cv_releases.json").c_str()));
    char log[256] = "";
    ASSERT_EQ(http_get(served("/faultlog/" + key).c_str(), temp_file("cv_faultlog.txt").c_str(), 0, 0, 0, log,
                       sizeof log), 0) << log;
    std::string text = read_file(temp_file("cv_faultlog.txt"));
    DeleteFileA(temp_file("cv_faultlog.txt").c_str());
    // Asked from the start (the leftover was not resumed), half of it came, then busy.
    EXPECT_EQ(text, "200 0 150000\n503 0 0\n503 0 0\n503 0 0\n");
}

} // namespace
