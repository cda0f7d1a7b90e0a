// The announce client on libcurl.
#include "announce.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "lobby_log.h"

namespace {

constexpr int RETRY_S = 30;            // after a failure
constexpr int NEXT_MIN_S = 5, NEXT_MAX_S = 300;
constexpr std::size_t ANSWER_MAX = 16384;

std::once_flag curl_once;

// libcurl may deliver one answer in several pieces, so they are appended. Returning anything but
// size * n fails the transfer, and run then logs it as a list server it cannot reach.
std::size_t take(char* data, std::size_t size, std::size_t n, void* to)
{
    auto* s = static_cast<std::string*>(to);
    std::size_t k = size * n;
    if (s->size() + k > ANSWER_MAX) return 0;  // ends the transfer: no list server answers that much
    s->append(data, k);
    return k;
}

}  // namespace

// Shared by the announce thread and the caller of announce_stop. The strings, port and flags are
// set before the thread starts and never change, so run reads them without the lock. stop is
// guarded by m and ends the wait between requests; quitting is atomic because the transfer's
// callback reads it without m.
struct announcer {
    std::string url;       // the announce endpoint: URL + "/v1/announce"
    std::string base;      // as given, for the log
    std::uint16_t port = 0;
    bool verbose = true, journal = false;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<bool> quitting{false};  // read by a transfer under way
    std::thread t;
};

void announce_outcome(long status, const char* body, const char* url, char* line, std::size_t size, bool* warning,
                      int* next_s)
{
    *warning = true;
    *next_s = RETRY_S;
    // With exceptions off, a body that is not JSON gives a discarded value; is_object is false for
    // it, so it ends in the failure text below.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (status == 200 && j.is_object() && j.contains("listed") && j["listed"].is_number_integer()) {
        long long listed = j["listed"].get<long long>();
        if (j.contains("next") && j["next"].is_number_integer()) {
            // Clamped so that an answer can neither make the thread hammer the server nor silence
            // it for long: 2 becomes 5, 1000 becomes 300. A refusal's "next" is not read; the
            // retry stays at 30 s.
            long long n = j["next"].get<long long>();
            *next_s = static_cast<int>(n < NEXT_MIN_S ? NEXT_MIN_S : n > NEXT_MAX_S ? NEXT_MAX_S : n);
        }
        *warning = false;
        std::snprintf(line, size, "listed on %s: %lld %s", url, listed, listed == 1 ? "lobby" : "lobbies");
        return;
    }
    std::string why;
    if (j.is_object() && j.contains("error") && j["error"].is_string()) why = j["error"].get<std::string>();
    if (why.size() > 200) why.resize(200);
    if (!why.empty())
        std::snprintf(line, size, "the list server at %s answered %ld: %s", url, status, why.c_str());
    else
        std::snprintf(line, size, "the list server at %s answered %ld, not a list server's answer", url, status);
}

namespace {

// The thread's loop: one request, one outcome line, then a wait that announce_stop can cut short.
// Without a handle it still loops, so the failure is logged once and the thread waits to be
// stopped.
void run(announcer* a)
{
    CURL* h = curl_easy_init();
    std::string last;
    // Must outlive every transfer: CURLOPT_POSTFIELDS keeps the pointer and does not copy. The
    // same holds for the header list, freed only after the loop.
    std::string body = "{\"discovery_port\": " + std::to_string(a->port) + "}";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    for (;;) {
        int next = RETRY_S;
        char line[512] = "";
        bool warning = true;
        if (!h) {
            std::snprintf(line, sizeof line, "cannot announce to %s: libcurl did not start", a->base.c_str());
        } else {
            std::string answer;
            char curl_err[CURL_ERROR_SIZE] = "";
            // Clears the options, which still point at the last pass's answer and curl_err, but
            // keeps open connections for reuse. Every option must therefore be set again below.
            curl_easy_reset(h);
            curl_easy_setopt(h, CURLOPT_URL, a->url.c_str());
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
            // Without this libcurl may use signals for timeouts, which is not safe in a program
            // with several threads.
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
            curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h, CURLOPT_USERAGENT, "corvane_lobby");
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_err);
            // A stop ends a transfer under way (nonzero aborts it).
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, a);
            // The plus turns the lambda into a plain function pointer; curl_easy_setopt is
            // variadic and would not convert it.
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, +[](void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                return static_cast<announcer*>(p)->quitting.load() ? 1 : 0;
            });
            CURLcode rc = curl_easy_perform(h);
            // Checked before rc, so that a transfer aborted by announce_stop is not logged as an
            // unreachable server.
            if (a->quitting.load()) break;
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            if (rc != CURLE_OK)
                std::snprintf(line, sizeof line, "cannot reach the list server at %s: %s", a->base.c_str(),
                              curl_err[0] ? curl_err : curl_easy_strerror(rc));
            else
                announce_outcome(status, answer.c_str(), a->base.c_str(), line, sizeof line, &warning, &next);
        }
        if (last != line && (warning || a->verbose))
            lobby_log_write(stdout, warning ? log_level::warning : log_level::info, 0, line, a->journal);
        // Kept even when nothing was printed: with verbose off, failure, success, failure logs the
        // failure twice, as the quiet success lies between.
        last = line;
        std::unique_lock<std::mutex> lock(a->m);
        // The predicate is tested before sleeping too, so a stop set during the request ends the
        // loop at once.
        if (a->cv.wait_for(lock, std::chrono::seconds(next), [a] { return a->stop; })) break;
    }
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
}

}  // namespace

announcer* announce_start(const char* url, std::uint16_t discovery_port, bool verbose, bool journal, char* err,
                          std::size_t errsz)
{
    std::string base = url;
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) {
        std::snprintf(err, errsz, "--announce needs an http:// or https:// address of a list server");
        return nullptr;
    }
    if (discovery_port == 0) {
        std::snprintf(err, errsz, "--announce needs LAN discovery on (the list server asks the lobbies on its port)");
        return nullptr;
    }
    // Global setup must come before any easy handle; the flag keeps it to once per process however
    // many announcers start.
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto* a = new announcer;
    a->base = base;
    a->url = base + "/v1/announce";
    a->port = discovery_port;
    a->verbose = verbose;
    a->journal = journal;
    // Started last, because run reads the fields above without a lock.
    a->t = std::thread(run, a);
    return a;
}

void announce_stop(announcer* a)
{
    if (!a) return;
    {
        std::lock_guard<std::mutex> lock(a->m);
        a->stop = true;
    }
    // Set as well as stop: the condition variable only wakes a waiting thread, while this one
    // aborts a running transfer. The join must precede the delete, as run uses a until it returns.
    a->quitting.store(true);
    a->cv.notify_all();
    if (a->t.joinable()) a->t.join();
    delete a;
}
