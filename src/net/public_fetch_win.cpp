/*
 * Downloads a body with WinINet on a detached thread while the caller waits for a limited time.
 * The two sides meet in one fetch_state: the thread fills it under the mutex and signals, and the
 * caller wakes and moves the body out. Both hold a shared_ptr to it, so a thread that finishes
 * after the caller gave up still writes to live memory, and the last holder frees it.
 */
#include "net/public_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t BODY_MAX = 4u << 20;

struct fetch_state {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
    std::string body;
};

// Closes its handle on every return path; in fetch the request is declared after the session and
// therefore closed before it.
struct inet {
    HINTERNET h;
    explicit inet(HINTERNET v) : h(v) {}
    ~inet()
    {
        if (h) InternetCloseHandle(h);
    }
};

int fetch(const std::string& url, int timeout_ms, std::string* body)
{
    inet session(InternetOpenA("CorvaneLauncher/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.h) return -1;
    DWORD t = static_cast<DWORD>(timeout_ms);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(session.h, option, &t, sizeof t);
    inet req(InternetOpenUrlA(session.h, url.c_str(), "Accept: application/json\r\n", static_cast<DWORD>(-1),
                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES, 0));
    if (!req.h) return -1;
    DWORD status = 0, len = sizeof status;
    if (!HttpQueryInfoA(req.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr) ||
        status != 200)
        return -1;
    char buf[16384];
    for (DWORD got = 0;;) {
        if (!InternetReadFile(req.h, buf, sizeof buf, &got)) return -1;
        if (got == 0) break;
        // Checked before the append, so the body never grows past BODY_MAX; a longer one fails
        // instead of being cut.
        if (body->size() + got > BODY_MAX) return -1;
        body->append(buf, got);
    }
    return 0;
}

}  // namespace

int public_fetch(const char* url, int timeout_ms, std::string* body)
{
    auto st = std::make_shared<fetch_state>();
    // The thread may outlive this call, so it gets its own copy of the URL, not the caller's
    // pointer.
    std::string u = url;
    try {
        // Under Wine a server that never answers can hold a WinINet call for
        // good: the attempt runs on a thread of its own and is waited for.
        std::thread([st, u, timeout_ms] {
            std::string b;
            int r = fetch(u, timeout_ms, &b);
            std::lock_guard<std::mutex> lock(st->m);
            st->result = r;
            st->body = std::move(b);
            st->done = true;
            st->cv.notify_all();
        }).detach();
    } catch (...) {
        return -1;
    }
    std::unique_lock<std::mutex> lock(st->m);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wake-ups.
    if (!st->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms + 500), [&] { return st->done; })) return -1;
    if (st->result != 0) return -1;
    *body = std::move(st->body);
    return 0;
}
