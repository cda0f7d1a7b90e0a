// The Settings page of the real launcher under Xvfb and Wine, driven as a user
// would: the pointer, clicks, drags and keys go through the X server
// (xdotool); state is read back from the controls, the tip window and the
// settings file.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/launcher_fixture.h"

namespace {

long long ms_since(clock_type::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count();
}

struct settings_page : launcher {
    void open(int nav, int shown)
    {
        click(nav);
        ASSERT_TRUE(eventually([&] { return visible(shown); }));
    }

    static int s(int px) { return MulDiv(px, dpi(), 96); }

    // The screen point at (x, y) of a control's client area, or of the main
    // window's client area for id 0.
    POINT at(int id, int x, int y) const
    {
        POINT p{x, y};
        ClientToScreen(id ? item(id) : w, &p);
        return p;
    }
    void move_to(POINT p) const { xdo("mousemove %ld %ld", p.x, p.y); }
    void click_at(POINT p) const { xdo("mousemove %ld %ld click 1", p.x, p.y); }
    // The middle of a control.
    POINT middle(int id) const
    {
        RECT r;
        GetClientRect(item(id), &r);
        return at(id, r.right / 2, r.bottom / 2);
    }
    void keys(const char* names) const { xdo("key --delay 30 %s", names); }

    HWND tip() const
    {
        HWND found = nullptr;
        for (HWND h = FindWindowA("CorvaneTip", nullptr); h; h = FindWindowExA(nullptr, h, "CorvaneTip", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner == pid) found = h;
        }
        return found;
    }
    bool tip_shows(const std::string& start_of_text) const
    {
        HWND h = tip();
        return h && IsWindowVisible(h) && text(h).rfind(start_of_text, 0) == 0;
    }
    bool tip_hidden() const
    {
        HWND h = tip();
        return !h || !IsWindowVisible(h);
    }
};

// Each row lists its choices in display order with their choice indices; a
// choice made with the pointer and the keys stores its index.
TEST_F(settings_page, GraphicsRowsListTheirChoicesAndStoreTheChoiceIndex)
{
    settings("graphics", "aa", "6");
    start();
    open(103, 600);
    struct row { int id; std::vector<std::string> shown; std::vector<int> index; int selected; };
    const std::vector<row> rows = {
        {600, {"Hardware (GPU)", "Software (native only)"}, {0, 1}, 0},
        {601, {"Native (448p)", "2x (896p)", "2.5x (1080p)", "3x (1344p)", "3.2x (1440p)", "4x (1792p)",
               "4.8x (2160p, 4K)"}, {0, 1, 2, 3, 5, 4, 6}, 2},
        {602, {"Off", "FXAA", "SMAA", "MSAA 2x", "MSAA 4x", "MSAA 8x", "MSAA 4x + FXAA"}, {0, 1, 6, 2, 3, 4, 5}, 2},
        {603, {"Like the PS2 (fast)", "Exact PS2 (slower)", "Plain"}, {0, 1, 2}, 0},
        {604, {"As the PS2 does", "Nearest (sharp)", "Bilinear (smooth)"}, {0, 1, 2}, 0},
        {605, {"Smooth (bilinear)", "Sharp bilinear", "Nearest (pixelated)"}, {0, 1, 2}, 0},
        {606, {"Off", "Low", "Medium", "High"}, {0, 1, 2, 3}, 0},
        {607, {"As the PS2 does", "Vivid", "Brighter", "More contrast", "Vivid + contrast"}, {0, 1, 2, 3, 4}, 0},
        {608, {"Off", "Scanlines (light)", "Scanlines (strong)"}, {0, 1, 2}, 0},
        {609, {"Widescreen (16:9)", "4:3, keep shape", "4:3, stretch to fill"}, {0, 1, 2}, 0},
    };
    static const char* const keys_of[10] = {"renderer", "scale", "aa", "blend", "texfilter",
                                            "dispfilter", "sharpen", "colour", "tv", "shape"};
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(entries(r.id), r.shown);
        for (size_t i = 0; i < r.index.size(); i++)
            EXPECT_EQ(SendMessageA(item(r.id), CB_GETITEMDATA, i, 0), r.index[i]) << i;
        EXPECT_EQ(selected(r.id), r.selected);
    }
    // The last entry of rows 1..9 through the open list: its index is stored.
    for (int row = 1; row < 10; row++) {
        SCOPED_TRACE(row);
        const auto& r = rows[row];
        click_at(middle(r.id));
        ASSERT_TRUE(eventually([&] { return SendMessageA(item(r.id), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
        keys("End Return");
        std::string want = std::to_string(r.index.back());
        ASSERT_TRUE(eventually([&] { return setting("graphics", keys_of[row]) == want; })) << setting("graphics", keys_of[row]);
        EXPECT_EQ(selected(r.id), static_cast<int>(r.shown.size()) - 1);
    }
    // "3.2x (1440p)", the fifth entry, is choice 5.
    click_at(middle(601));
    ASSERT_TRUE(eventually([&] { return SendMessageA(item(601), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    keys("Home Down Down Down Down Return");
    ASSERT_TRUE(eventually([&] { return setting("graphics", "scale") == "5"; })) << setting("graphics", "scale");
    EXPECT_EQ(text(item(601)), "3.2x (1440p)");

    // Software greys rows 1..8 at once and leaves Shape; Hardware enables them.
    click_at(middle(600));
    keys("End Return");
    ASSERT_TRUE(eventually([&] { return setting("graphics", "renderer") == "1"; }));
    for (int id = 601; id <= 608; id++) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(609));
    EXPECT_TRUE(enabled(600));
    click_at(middle(600));
    keys("Home Return");
    ASSERT_TRUE(eventually([&] { return setting("graphics", "renderer") == "0"; }));
    for (int id = 600; id <= 609; id++) EXPECT_TRUE(enabled(id)) << id;
}


// The three switches store "1" and "0"; a stored windowed=yes starts off.
// The spectate box of the Online page is handled here too.
TEST_F(settings_page, SwitchesStoreOneAndZero)
{
    settings("display", "windowed", "yes");
    start();
    open(103, 600);
    struct row { int id; const char* section; const char* key; int starts; };
    const row rows[] = {
        {901, "display", "windowed", 0}, {640, "graphics", "vsync", 0}, {641, "graphics", "fps", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(widget(r.id, 0), r.starts);
        for (int flip = 1; flip <= 2; flip++) {
            int on = (r.starts + flip) % 2;
            click_at(middle(r.id));
            ASSERT_TRUE(eventually([&] { return setting(r.section, r.key) == (on ? "1" : "0"); }));
            EXPECT_EQ(widget(r.id, 0), on);
        }
    }
    open(101, 905);
    EXPECT_EQ(widget(905, 0), 1);
    click_at(middle(905));
    ASSERT_TRUE(eventually([&] { return setting("online", "spectate") == "0"; }));
    EXPECT_EQ(widget(905, 0), 0);
}

// Hovering a row for 450 ms shows its tip below it; another row hides it and
// starts a new wait; a press or an opened list hides it.
TEST_F(settings_page, TooltipsFollowThePointer)
{
    start();
    open(103, 600);
    POINT client{0, 0};
    ClientToScreen(w, &client);
    RECT area;
    GetClientRect(w, &area);
    // A point on a row's caption, which belongs to its hover area.
    auto row_point = [&](int row) { return at(0, s(row < 5 ? 308 : 632) + s(40), s(136 + 44 * (row % 5)) + s(17)); };

    auto before = clock_type::now();
    move_to(row_point(1));
    ASSERT_TRUE(eventually([&] { return tip_shows("How many times sharper"); })) << text(tip());
    EXPECT_GE(ms_since(before), 450);
    RECT r;
    GetWindowRect(tip(), &r);
    EXPECT_EQ(r.left, client.x + s(308));
    EXPECT_EQ(r.top, client.y + s(136 + 44 + 36) + s(6));  // below the area
    EXPECT_EQ(r.right - r.left, s(380));

    before = clock_type::now();
    move_to(row_point(2));
    ASSERT_TRUE(eventually([&] { return tip_shows("Smooths jagged edges."); })) << text(tip());
    EXPECT_GE(ms_since(before), 450);  // a new wait, not the Resolution row's
    GetWindowRect(tip(), &r);
    EXPECT_EQ(r.top, client.y + s(136 + 88 + 36) + s(6));

    // The Shape row, right column: moved left to keep 24 free at the edge.
    move_to(row_point(9));
    ASSERT_TRUE(eventually([&] { return tip_shows("Widescreen shows"); })) << text(tip());
    GetWindowRect(tip(), &r);
    EXPECT_EQ(r.right, client.x + area.right - s(24));
    EXPECT_EQ(r.top, client.y + s(136 + 176 + 36) + s(6));

    // A press hides it, and it stays hidden while the button is down.
    xdo("mousedown 1");
    ASSERT_TRUE(eventually([&] { return tip_hidden(); }));
    xdo("mouseup 1");
    ASSERT_TRUE(eventually([&] { return tip_shows("Widescreen shows"); }));

    // Opening the row's list hides it.
    click_at(middle(609));
    ASSERT_TRUE(eventually([&] { return SendMessageA(item(609), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    ASSERT_TRUE(eventually([&] { return tip_hidden(); }));
    keys("Escape");
    ASSERT_TRUE(eventually([&] { return SendMessageA(item(609), CB_GETDROPPEDSTATE, 0, 0) == 0; }));

    // Another window in front hides it at the next tick, with the pointer
    // still on the row; back in front, the tip comes again.
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "CorvaneTestOther";
        RegisterClassA(&wc);
        HWND other = CreateWindowExA(0, "CorvaneTestOther", "other", WS_POPUP | WS_VISIBLE, 0, 0, s(120), s(80), nullptr,
                                     nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(other);
        auto pump = [] {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        };
        SetForegroundWindow(other);
        bool hidden = eventually([&] { pump(); return GetForegroundWindow() == other && tip_hidden(); });
        DestroyWindow(other);
        pump();
        ASSERT_TRUE(hidden) << "the tip stayed in front of another window";
        SetForegroundWindow(w);
        ASSERT_TRUE(eventually([&] { return tip_shows("Widescreen shows"); }));
    }

    // A switch's area is its box.
    move_to(middle(640));
    ASSERT_TRUE(eventually([&] { return tip_shows("Waits for your screen's refresh"); })) << text(tip());
    // Leaving every area hides it.
    move_to(at(0, s(150), s(300)));
    ASSERT_TRUE(eventually([&] { return tip_hidden(); }));
}

// The Audio tab: the device list, a stored device that is missing, the volume
// slider by click, drag and keys.
TEST_F(settings_page, AudioTabDevicesAndVolumeSlider)
{
    settings("audio", "device", "USB DAC");
    start();
    open(103, 600);
    EXPECT_EQ(text(653), "100%");  // no volume stored
    EXPECT_EQ(widget(652, 1), 1000);
    open(651, 652);
    std::vector<std::string> list = entries(654);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.front(), "Default (same as Windows)");
    EXPECT_EQ(list.back(), "USB DAC (not connected)");
    EXPECT_EQ(selected(654), static_cast<int>(list.size()) - 1);
    click_at(middle(654));
    ASSERT_TRUE(eventually([&] { return SendMessageA(item(654), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    keys("Home Return");
    ASSERT_TRUE(eventually([&] { return setting("audio", "device").empty(); })) << setting("audio", "device");
    EXPECT_EQ(selected(654), 0);

    RECT c;
    GetClientRect(item(652), &c);
    int m = s(9), track = c.right - 2 * m, mid_y = c.bottom / 2;
    auto volume_is = [&](int v) {
        return eventually([&] { return setting("audio", "volume") == std::to_string(v); }) &&
               text(653) == std::to_string(v) + "%";
    };
    // Clicks at the margins and the middle.
    struct click_row { int x; int volume; };
    const click_row clicks[] = {{m, 0}, {c.right - m, 100}, {m + track / 2, 50}};
    for (const click_row& k : clicks) {
        click_at(at(652, k.x, mid_y));
        EXPECT_TRUE(volume_is(k.volume)) << k.x << ": " << setting("audio", "volume");
        EXPECT_EQ(widget(652, 1), k.volume * 10);
    }
    // A drag, also beyond the control's left end.
    POINT p = at(652, m + track / 4, mid_y);
    xdo("mousemove %ld %ld mousedown 1", p.x, p.y);
    EXPECT_TRUE(volume_is(25));
    p = at(652, m + track * 3 / 4, mid_y);
    move_to(p);
    EXPECT_TRUE(volume_is(75));
    p = at(652, -s(40), mid_y);
    move_to(p);
    EXPECT_TRUE(volume_is(0));
    xdo("mouseup 1");

    // Keys: from 37 to 40, 35, 60, 35, 100 and 0.
    click_at(at(652, m + (37 * track + 50) / 100, mid_y));
    ASSERT_TRUE(volume_is(37)) << setting("audio", "volume");
    struct key_row { const char* key; int volume; };
    const key_row key_rows[] = {{"Right", 40}, {"Left", 35}, {"Prior", 60}, {"Next", 35}, {"End", 100}, {"Home", 0}};
    for (const key_row& k : key_rows) {
        keys(k.key);
        EXPECT_TRUE(volume_is(k.volume)) << k.key << ": " << setting("audio", "volume");
    }
}

} // namespace
