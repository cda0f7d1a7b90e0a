// The workers' reports as the window receives them: message numbers and
// parameters, texts as heap copies.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/window_messages.h"
#include "app/window_reports.h"
#include "support/win_test_support.h"

namespace {

// One message as the window procedure got it. For messages that carry a text, lp is reduced to 1
// or 0 (pointer present or null), since a heap address can't be compared with a fixed row.
struct message {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    std::string text;
};
std::vector<message> received;

LRESULT CALLBACK collect(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    // Relies on the report messages being numbered without gaps from WM_CV_LOG to WM_CV_UPDATE.
    if (msg < WM_CV_LOG || msg > WM_CV_UPDATE) return DefWindowProcA(w, msg, wp, lp);
    // An update carries a text only with wp 3; with wp 2 its lp is a plain number such as 640,
    // which must not be read or freed as a pointer.
    bool has_text = msg == WM_CV_LOG || msg == WM_CV_PROGRESS || (msg == WM_CV_UPDATE && wp == 3);
    char* text = has_text ? reinterpret_cast<char*>(lp) : nullptr;
    received.push_back({msg, wp, has_text ? (text ? 1 : 0) : lp, text ? text : ""});
    free(text);  // as the window does
    return 0;
}

TEST(WindowReports, EachReportIsItsMessageWithItsParameters)
{
    HWND w = message_window(collect);
    ASSERT_NE(w, nullptr);
    const worker_reports* r = window_reports(w);
    std::thread worker([r] {
        r->log_line("Compiled a.c");
        r->progress(250, "Extracting...");
        r->progress(-1, "The build stopped.");
        r->progress(500, nullptr);
        r->build_finished(1);
        r->search_finished(3);
        r->joined(0);
        r->game_ended(0xC000013A);
        r->update_event(2, 640, nullptr);
        r->update_event(3, 0, "The download was interrupted. Try again.");
    });
    // Joined before any message is pumped, so a report that waited for the window to handle it
    // would hang here.
    worker.join();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG m;
    // PeekMessageA doesn't block, so the deadline still ends the loop when a report is lost.
    while (received.size() < 10 && std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        Sleep(5);
    }
    DestroyWindow(w);

    struct want { UINT msg; WPARAM wp; LPARAM lp; const char* text; };
    // Literal message numbers, so renumbering the constants fails the test.
    const want rows[] = {
        {0x8001, 0, 1, "Compiled a.c"},
        {0x8002, 250, 1, "Extracting..."},
        {0x8002, static_cast<WPARAM>(-1), 1, "The build stopped."},
        {0x8002, 500, 0, ""},
        {0x8003, 1, 0, ""},
        {0x8004, 3, 0, ""},
        {0x8005, 0, 0, ""},
        {0x8006, 0xC000013A, 0, ""},
        {0x8007, 2, 640, ""},
        {0x8007, 3, 1, "The download was interrupted. Try again."},
    };
    // Must stop the test on a mismatch, as the loop indexes received by row.
    ASSERT_EQ(received.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].msg, rows[i].msg);
        EXPECT_EQ(received[i].wp, rows[i].wp);
        EXPECT_EQ(received[i].lp, rows[i].lp);  // for texts: 1 when one came
        EXPECT_EQ(received[i].text, rows[i].text);
    }
}

} // namespace
