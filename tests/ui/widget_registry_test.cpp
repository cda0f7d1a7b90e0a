// The widget registry with real windows: lookups skip field frames, the
// 129th registration fails while the control keeps working, and th_widgets
// reads each control's state from its window (enabled, visible, user data).
// Runs under Xvfb: controls are only visible inside a shown window.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "pixel_rules.h"
#include "ui/widget_registry.h"

namespace {

using pixel_rules::blend;
using pixel_rules::w8;

constexpr u32 BG = 0x203040;
constexpr int CLICK_ID = 4242;

int clicks;

LRESULT CALLBACK parent_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && LOWORD(wp) == CLICK_ID && HIWORD(wp) == BN_CLICKED) clicks++;
    return DefWindowProcA(w, msg, wp, lp);
}

HWND child(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id = 0)
{
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, wnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

// Runs the thread's messages until pred holds or two seconds pass.
template <typename Pred>
bool pump_until(Pred pred)
{
    DWORD end = GetTickCount() + 2000;
    while (!pred() && GetTickCount() < end) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        if (!pred()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return pred();
}

// One shown main window with a frame and a few registered controls, made
// once: the registry only grows, so every test shares these records.
struct registry : ::testing::Test {
    static inline HWND edit, list, primary, disabled, hidden, status_ok, status_err, caption, title;
    static inline HFONT big;

    static void SetUpTestSuite()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = parent_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "WidgetRegistryTest";
        RegisterClassA(&wc);
        wnd = CreateWindowExA(0, wc.lpszClassName, "widgets", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                              wc.hInstance, nullptr);
        ASSERT_NE(wnd, nullptr);
        ASSERT_EQ(th_frame_make(400, 300), 0);
        ASSERT_NE(fr, nullptr);
        // Big, aliased letters: every text pixel is exactly the text colour.
        big = CreateFontA(-40, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");

        edit = child("EDIT", "", 0, 10, 10, 100, 30);
        ASSERT_NE(th_add(edit, TH_FIELD, 8, 8, 104, 34), nullptr);
        list = child("STATIC", "", 0, 14, 81, 92, 25);  // below its header strip, as a list view sits
        th_widget* frame = th_add(list, TH_FIELD, 8, 48, 104, 64);
        ASSERT_NE(frame, nullptr);
        frame->on = 30;
        primary = child("BUTTON", "Play", BS_OWNERDRAW, 150, 10, 100, 40);
        ASSERT_NE(th_add(primary, TH_PRIMARY, 150, 10, 100, 40), nullptr);
        disabled = child("BUTTON", "Play", BS_OWNERDRAW | WS_DISABLED, 150, 60, 100, 40);
        ASSERT_NE(th_add(disabled, TH_PRIMARY, 150, 60, 100, 40), nullptr);
        hidden = CreateWindowExA(0, "BUTTON", "Play", WS_CHILD | BS_OWNERDRAW, 150, 110, 100, 40, wnd, nullptr, nullptr, nullptr);
        ASSERT_NE(th_add(hidden, TH_PRIMARY, 150, 110, 100, 40), nullptr);
        status_ok = child("STATIC", "WWW", 0, 10, 160, 120, 50);
        status_err = child("STATIC", "WWW", 0, 10, 220, 120, 50);
        SetWindowLongPtrA(status_err, GWLP_USERDATA, 1);
        for (HWND s : {status_ok, status_err}) {
            RECT r;
            GetWindowRect(s, &r);
            MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
            th_widget* rec = th_add(s, TH_STATUS, r.left, r.top, r.right - r.left, r.bottom - r.top);
            ASSERT_NE(rec, nullptr);
            rec->font = big;
        }
        title = child("STATIC", "Ox", 0, 250, 200, 140, 60);
        th_font_title = big;
        ASSERT_NE(th_add(title, TH_TITLE, 250, 200, 140, 60), nullptr);
        caption = child("STATIC", "Volume", 0, 280, 10, 100, 20);
        ASSERT_NE(th_add(caption, TH_CAPTION, 280, 10, 100, 20), nullptr);
    }

    static u32 at(int x, int y) { return fr[y * fw + x]; }
    static void draw_on_plain_frame()
    {
        GdiFlush();
        std::fill(fr, fr + fw * fh, BG);
        th_widgets(0.0, 0);
        th_widgets(0.0, 1);
        GdiFlush();
    }
};

TEST_F(registry, FieldFramesDoNotAnswerLookups)
{
    EXPECT_EQ(th_find(edit), nullptr);
    EXPECT_EQ(th_find(list), nullptr);
    EXPECT_EQ(th_on(list), 0);  // its header height is not an on state
    th_set_on(list, 7);
    th_progress(list, 500);
    int frames = 0;
    for (int i = 0; i < nthw; i++)
        if (thw[i].hwnd == list) {
            frames++;
            EXPECT_EQ(thw[i].on, 30);
            EXPECT_EQ(thw[i].progress, 0);
        }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(th_is_clickable(edit), 0);
    DRAWITEMSTRUCT d{};
    d.hwndItem = edit;
    EXPECT_EQ(th_drawitem(&d), 0);
    EXPECT_EQ(th_find(nullptr), nullptr);
    EXPECT_EQ(th_add(nullptr, TH_PRIMARY, 0, 0, 10, 10), nullptr);
}

TEST_F(registry, StateOperations)
{
    th_widget* r = th_find(primary);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, TH_PRIMARY);
    EXPECT_EQ(r->rect.right, 250);
    EXPECT_EQ(r->rect.bottom, 50);
    th_set_on(primary, 1);
    EXPECT_EQ(th_on(primary), 1);
    th_set_on(primary, 0);
    EXPECT_EQ(th_on(primary), 0);
    struct { int in, stored; } cases[] = {{2000, 1000}, {-5, 0}, {437, 437}, {1000, 1000}};
    for (auto c : cases) {
        th_progress(primary, c.in);
        EXPECT_EQ(r->progress, c.stored) << c.in;
    }
    EXPECT_EQ(th_is_clickable(primary), 1);
    EXPECT_EQ(th_is_clickable(disabled), 0);
    EXPECT_EQ(th_is_clickable(caption), 0);
    HWND stranger = child("BUTTON", "x", 0, 0, 0, 1, 1);
    EXPECT_EQ(th_on(stranger), 0);
    th_set_on(stranger, 1);  // no record: only invalidated
    EXPECT_EQ(th_find(stranger), nullptr);
}

TEST_F(registry, WidgetsDrawFromTheirWindowsState)
{
    draw_on_plain_frame();
    // Disabled: the flat body, and no glow around it.
    EXPECT_EQ(at(160, 80), blend(BG, 0x3C2D5A, w8(0.7f)));  // beside the text
    EXPECT_EQ(at(200, 104), BG);
    // Hidden: not drawn at all.
    EXPECT_EQ(at(200, 130), BG);
    // A list's frame with its header strip; an edit's without.
    EXPECT_EQ(at(60, 60), blend(0x181034, 0xFFFFFF, w8(0.05f)));
    EXPECT_EQ(at(60, 40), 0x181034u);  // the edit's frame, just below the edit
    EXPECT_EQ(at(60, 38), BG);          // the edit paints its own place

    // The status lines: amber, and red for the one whose user data is 1.
    auto text_colours = [](HWND s) {
        RECT r;
        GetWindowRect(s, &r);
        MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
        std::vector<u32> seen;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++)
                if (at(x, y) != BG && (seen.empty() || seen.back() != at(x, y))) seen.push_back(at(x, y));
        return seen;
    };
    auto ok = text_colours(status_ok), err = text_colours(status_err);
    ASSERT_FALSE(ok.empty());
    ASSERT_FALSE(err.empty());
    for (u32 c : ok) EXPECT_EQ(c, 0xFFCD64u);
    for (u32 c : err) EXPECT_EQ(c, 0xFF786Eu);

    // The title, lettered by GDI: a dark outline round letters in the row colours.
    int outline = 0, letters = 0;
    for (int y = 200; y < 260; y++)
        for (int x = 250; x < 390; x++) {
            outline += at(x, y) == 0x08040C;
            letters += at(x, y) == th_title_row_colour(y - 200, 60);
        }
    EXPECT_GT(outline, 50);
    EXPECT_GT(letters, 50);

    // The flag is read every frame: clearing it turns the line amber.
    SetWindowLongPtrA(status_err, GWLP_USERDATA, 0);
    draw_on_plain_frame();
    for (u32 c : text_colours(status_err)) EXPECT_EQ(c, 0xFFCD64u);
    SetWindowLongPtrA(status_err, GWLP_USERDATA, 1);
}

TEST_F(registry, DrawItemCopiesTheControlsPartOfTheFrame)
{
    draw_on_plain_frame();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, 100, -40, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    DRAWITEMSTRUCT d{};
    d.hwndItem = disabled;
    d.hDC = dc;
    d.rcItem = {0, 0, 100, 40};
    EXPECT_EQ(th_drawitem(&d), 1);
    GdiFlush();
    const u32* got = static_cast<const u32*>(bits);
    int differ = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 100; x++) differ += (got[y * 100 + x] & 0xFFFFFF) != at(150 + x, 60 + y);
    EXPECT_EQ(differ, 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST_F(registry, The129thRegistrationFailsAndTheControlStillWorks)
{
    while (nthw < TH_MAX_WIDGETS) {
        HWND b = child("BUTTON", "filler", BS_OWNERDRAW, 0, 280, 10, 10);
        ASSERT_NE(th_add(b, TH_SECONDARY, 0, 280, 10, 10), nullptr);
    }
    HWND last = child("BUTTON", "Clear", BS_PUSHBUTTON, 300, 250, 80, 30, CLICK_ID);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(th_add(last, TH_SECONDARY, 300, 250, 80, 30), nullptr);
    EXPECT_EQ(nthw, TH_MAX_WIDGETS);
    EXPECT_EQ(th_find(last), nullptr);
    EXPECT_EQ(th_is_clickable(last), 0);
    // Unregistered, the button is still a button.
    clicks = 0;
    SendMessageA(last, BM_CLICK, 0, 0);
    EXPECT_TRUE(pump_until([] { return clicks == 1; }));
    // And the registry still draws what it holds.
    draw_on_plain_frame();
    EXPECT_EQ(at(160, 80), blend(BG, 0x3C2D5A, w8(0.7f)));  // beside the text
}

} // namespace
