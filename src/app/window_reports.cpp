#include "app/window_reports.h"

#include <cstdlib>
#include <cstring>

#include "app/window_messages.h"

namespace {

HWND target;

void post(unsigned msg, WPARAM wp, const char* text)
{
    // A null text stays null, and so does a copy _strdup has no memory for: the message still goes
    // out, without its text.
    char* copy = text ? _strdup(text) : nullptr;
    if (!PostMessageA(target, msg, wp, reinterpret_cast<LPARAM>(copy))) free(copy);
}

WPARAM signed_param(int v) { return static_cast<WPARAM>(static_cast<INT_PTR>(v)); }

const worker_reports to_window = {
    [](const char* line) { post(WM_CV_LOG, 0, line); },
    [](int pos, const char* text) { post(WM_CV_PROGRESS, signed_param(pos), text); },
    [](int ok) { PostMessageA(target, WM_CV_BUILD_DONE, ok, 0); },
    [](int found) { PostMessageA(target, WM_CV_SEARCH_DONE, found, 0); },
    [](int ok) { PostMessageA(target, WM_CV_JOINED, ok, 0); },
    [](unsigned long code) { PostMessageA(target, WM_CV_GAME_ENDED, code, 0); },
    [](int code, int value, const char* text) {
        // The failure sentence travels as a heap copy; the other events carry
        // their number.
        if (text) post(WM_CV_UPDATE, code, text);
        else PostMessageA(target, WM_CV_UPDATE, code, value);
    },
    [](int ok, const char* sentence) { post(WM_CV_CHECK_DONE, ok, sentence); },
};

} // namespace

const worker_reports* window_reports(HWND w)
{
    target = w;
    return &to_window;
}
