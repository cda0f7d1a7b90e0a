// The real launcher under Xvfb and Wine, driven from outside as a user would:
// its controls by id, their texts, places and states, page switching, stored
// settings, a whole build from the Setup page and the game started from Play.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

// Every addressed control of the layout: id, text, place at the screen's dpi.
TEST_F(launcher, FirstStartShowsSetupWithEveryControlInPlace)
{
    if (const char* want = getenv("CV_EXPECT_DPI")) {
        ASSERT_EQ(dpi(), atoi(want)) << "the screen's dpi";
    }
    start();
    struct row { int id; const char* text; int x, y, wd, h; };
    const row rows[] = {
        {100, "Play offline", 18, 176, 224, 46}, {101, "Play online", 18, 230, 224, 46},
        {102, "Controls", 18, 284, 224, 46},     {103, "Settings", 18, 338, 224, 46},
        {104, "Setup", 18, 392, 224, 46},        {904, "Check for updates", 18, 528, 224, 36},
        {902, "Update", 18, 456, 224, 42},       {903, "Version 0.0.18-alpha", 22, 572, 216, 38},
        {650, "Graphics", 648, 46, 138, 42},     {651, "Audio", 794, 46, 138, 42},
        {300, "Play", 308, 136, 240, 62},        {302, nullptr, 308, 218, 624, 44},
        {401, "Search my network", 308, 136, 200, 38},
        {905, "Watch a teammate when you're out", 602, 140, 330, 30},
        {405, "Join", 752, 419, 180, 42},        {406, "", 308, 419, 424, 44},
        {407, "", 318, 480, 404, 91},            {408, "Start match", 752, 473, 180, 42},
        {409, "Leave", 752, 525, 180, 36},       {502, "Keyboard", 816, 136, 116, 30},
        {512, "Identify", 816, 180, 116, 34},    {504, "", 404, 225, 316, 30},
        {503, "Invert Y", 816, 224, 116, 30},    {508, "Bind controller", 308, 540, 160, 38},
        {509, "Bind keys", 480, 540, 116, 38},   {510, "Clear", 608, 540, 96, 38},
        {511, "Reset to defaults", 752, 540, 180, 38}, {901, "Windowed mode", 308, 356, 190, 30},
        {640, "VSync", 632, 356, 100, 30},       {641, "Show FPS", 748, 356, 184, 30},
        {652, "", 438, 137, 418, 30},            {655, "Test sound", 788, 189, 144, 34},
        {201, "Browse...", 804, 162, 128, 38},   {202, "Build game", 308, 256, 190, 42},
        {204, "", 518, 272, 414, 10},            {203, "", 318, 362, 406, 208},
        {206, "Save support bundle...", 740, 354, 192, 36}, {207, "Copy summary", 740, 398, 192, 36},
        {208, "Check and repair", 740, 442, 192, 36},       {209, "Open game folder", 740, 486, 192, 36},
        {210, "Open logs", 740, 530, 192, 36},
    };
    int d = dpi();
    // Setup's hint is as tall as its text needs in the font in use; the rows
    // under it keep 10 pixels (at 96 dpi) to it, and the build log gives up
    // the room.
    HWND hint = nullptr;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (text(c).rfind("Corvane (Europe, KVRN-40719) as an .iso.", 0) == 0) hint = c;
    ASSERT_NE(hint, nullptr);
    RECT hint_at = place(hint);
    EXPECT_EQ(hint_at.top, MulDiv(210, d, 96));
    EXPECT_GE(hint_at.bottom - hint_at.top, MulDiv(36, d, 96));
    int shift = std::max(0, static_cast<int>(hint_at.bottom) + MulDiv(10, d, 96) - MulDiv(256, d, 96));
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        HWND c = item(r.id);
        ASSERT_NE(c, nullptr);
        if (r.text) {
            EXPECT_EQ(text(c), r.text);
        }
        RECT p = place(c);
        bool under_hint = r.id >= 202 && r.id <= 210, log = r.id == 203;
        EXPECT_EQ(p.left, MulDiv(r.x, d, 96));
        EXPECT_EQ(p.top, MulDiv(r.y, d, 96) + (under_hint ? shift : 0));
        EXPECT_EQ(p.right - p.left, MulDiv(r.wd, d, 96));
        EXPECT_EQ(p.bottom - p.top, MulDiv(r.h, d, 96) - (log ? shift : 0));
    }
    // Combo boxes and edits: their places come from the frame rectangles.
    for (int id : {500, 501, 600, 609, 654}) EXPECT_NE(item(id), nullptr) << id;
    EXPECT_EQ(place(item(600)).left, MulDiv(308, d, 96) + MulDiv(104, d, 96));
    EXPECT_EQ(place(item(605)).left, MulDiv(632, d, 96) + MulDiv(104, d, 96));

    // First start: Setup, not built.
    EXPECT_EQ(title(), "Setup");
    EXPECT_TRUE(visible(202));
    EXPECT_FALSE(visible(300));
    EXPECT_FALSE(visible(902));  // Update waits for a newer release
    EXPECT_EQ(text(205), "Not built yet. Pick your disc image and press Build game.");
    EXPECT_EQ(error_flag(205), 0);
    EXPECT_EQ(widget(104, 0), 1);  // the Setup button is lit
    EXPECT_EQ(widget(100, 0), 0);
}

TEST_F(launcher, NavigationShowsEachPageAndSettingsReturnsToItsLastTab)
{
    start();
    struct row { int nav; const char* title; int shown; std::vector<int> hidden; bool tabs; };
    const row rows[] = {
        {100, "Play offline", 300, {401, 500, 600, 652, 202}, false},
        {101, "Play online", 401, {300, 500, 600, 652, 202}, false},
        {102, "Controls", 507, {300, 401, 600, 652, 202}, false},
        {103, "Settings", 600, {300, 401, 500, 652, 202}, true},
        {104, "Setup", 202, {300, 401, 500, 600, 652}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        click(r.nav);
        ASSERT_TRUE(eventually([&] { return title() == r.title; }, 10));
        EXPECT_TRUE(visible(r.shown));
        for (int id : r.hidden) EXPECT_FALSE(visible(id)) << id;
        EXPECT_EQ(visible(650), r.tabs);
        EXPECT_EQ(visible(651), r.tabs);
        for (int n = 100; n <= 104; n++) EXPECT_EQ(widget(n, 0), n == r.nav ? 1 : 0) << n;
        Sleep(200);  // a few animation frames, so the picture shows the page
        screenshot(std::string("page_") + r.title);
    }
    // The Audio tab, then elsewhere, then Settings again: the Audio tab.
    click(103);
    click(651);
    ASSERT_TRUE(eventually([&] { return visible(652); }, 10));
    EXPECT_FALSE(visible(600));
    EXPECT_EQ(widget(651, 0), 1);
    EXPECT_EQ(widget(650, 0), 0);
    EXPECT_EQ(text(900), "How the game sounds. Changes apply straight away, also while the game is running.");
    click(100);
    click(103);
    ASSERT_TRUE(eventually([&] { return visible(652); }, 10));
    EXPECT_EQ(widget(103, 0), 1);  // lit for the audio tab too
}

TEST_F(launcher, StoredSettingsAppearInTheirControls)
{
    settings("online", "name", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");  // 40 characters
    settings("online", "address", "lan-host:27421");
    settings("display", "windowed", "yes");
    settings("graphics", "vsync", "1");
    settings("graphics", "fps", "0");
    settings("online", "spectate", "0");
    settings("setup", "iso", "D:\\discs\\Corvane (Europe).iso");
    start();
    EXPECT_EQ(text(403), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
    EXPECT_EQ(text(402), "lan-host:27421");
    EXPECT_EQ(text(200), "D:\\discs\\Corvane (Europe).iso");
    EXPECT_EQ(widget(901, 0), 0);  // only a value beginning with "1" switches it on
    EXPECT_EQ(widget(640, 0), 1);
    EXPECT_EQ(widget(641, 0), 0);
    EXPECT_EQ(widget(905, 0), 0);
}

// The first frame shows before the other pages are made: a player who clicks
// a page's button the moment the window takes input finds that page whole,
// with the stored settings in its controls.
TEST_F(launcher, EachPageClickedAtOnceAfterStartIsWholeWithItsSettings)
{
    settings("online", "address", "lan-host:27421");
    settings("graphics", "vsync", "1");
    settings("setup", "iso", "D:\\discs\\Corvane (Europe).iso");
    wait_settled = false;  // the clicks go in as soon as the window shows
    start();
    auto press = [&](int id) {
        RECT r;
        GetWindowRect(item(id), &r);
        xdo("mousemove %ld %ld click 1", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    struct row { int nav; const char* title; int control; };
    const row rows[] = {{101, "Play online", 402}, {102, "Controls", 507}, {103, "Settings", 640},
                        {104, "Setup", 200},       {100, "Play offline", 300}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        press(r.nav);
        ASSERT_TRUE(eventually([&] { return title() == r.title; }, 10));
        EXPECT_TRUE(visible(r.control));
    }
    EXPECT_EQ(text(402), "lan-host:27421");
    EXPECT_EQ(widget(640, 0), 1);
    EXPECT_EQ(text(200), "D:\\discs\\Corvane (Europe).iso");
    EXPECT_EQ(SendMessageA(item(507), LVM_GETITEMCOUNT, 0, 0), 24);
    EXPECT_EQ(text(205), "Not built yet. Pick your disc image and press Build game.");
}

// A sentence longer than the version line's two lines ends there in "...";
// the pointer resting on the line shows it whole in a tooltip.
TEST_F(launcher, ALongVersionLineShowsWholeInATooltip)
{
    start();
    RECT r;
    GetWindowRect(item(904), &r);
    xdo("mousemove %ld %ld click 1", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const std::string sentence = "Updates work in the released launcher only (this one has no source folder).";
    ASSERT_TRUE(eventually([&] { return text(903) == sentence; }, 10)) << text(903);
    auto tip = [&]() -> HWND {
        HWND found = nullptr;
        EnumThreadWindows(GetWindowThreadProcessId(w, nullptr), [](HWND h, LPARAM out) {
            char cls[64] = "";
            GetClassNameA(h, cls, sizeof cls);
            if (_stricmp(cls, "tooltips_class32") == 0 && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&found));
        return found;
    };
    EXPECT_EQ(tip(), nullptr);
    GetWindowRect(item(903), &r);
    // Two moves: a tooltip starts its wait at a move over its area.
    xdo("mousemove %ld %ld", r.left + 20, (r.top + r.bottom) / 2);
    xdo("mousemove %ld %ld", r.left + 24, (r.top + r.bottom) / 2);
    HWND shown = nullptr;
    ASSERT_TRUE(eventually([&] { return (shown = tip()) != nullptr; }, 10)) << "no tooltip";
    EXPECT_EQ(text(shown), sentence);
}

// A control's looks follow the pointer and the keyboard, though the window
// reads them only when a message may have changed them: lit while the pointer
// is on it, dark once the pointer has left the window (nothing but the leave
// notice tells), the focus ring where Tab puts the focus.
TEST_F(launcher, ControlsLookAsThePointerAndTheKeyboardLeaveThem)
{
    start();
    auto state = [&](HWND c) {  // 0 also for a control that is not drawn (a native field)
        LRESULT s = SendMessageA(w, RegisterWindowMessageA("CorvaneWidgetState"), reinterpret_cast<WPARAM>(c), 2);
        return s < 0 ? 0u : static_cast<unsigned>(s);
    };
    constexpr unsigned HOVER = 2, FOCUS = 8;
    RECT r;
    GetWindowRect(item(102), &r);
    xdo("mousemove %ld %ld", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(eventually([&] { return (state(item(102)) & HOVER) != 0; }, 10)) << state(item(102));
    EXPECT_EQ(state(item(101)) & HOVER, 0u);
    xdo("mousemove %d %d", GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
    ASSERT_TRUE(eventually([&] { return (state(item(102)) & HOVER) == 0; }, 10)) << state(item(102));

    auto focused = [&] {
        GUITHREADINFO gi{sizeof gi};
        GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi);
        return gi.hwndFocus;
    };
    // Tab until a drawn control has the focus (a native field draws its own).
    bool ring = false;
    for (int tabs = 0; tabs < 6 && !ring; tabs++) {
        HWND before = focused();
        ASSERT_NE(before, nullptr);
        PostMessageA(before, WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageA(before, WM_KEYUP, VK_TAB, 0xC00F0001);
        ASSERT_TRUE(eventually([&] { return focused() != before; }, 10)) << "Tab moved nothing";
        HWND now = focused();
        ring = eventually([&] { return (state(now) & FOCUS) != 0; }, 2);
    }
    EXPECT_TRUE(ring) << "no focus ring after Tab";
}

TEST_F(launcher, EnterOnEachPageDoesWhatThatPageDoes)
{
    start();
    // Setup: Enter starts a build, here one with no image, which explains itself.
    press_enter();
    ASSERT_TRUE(eventually([&] { return text(205) == "Pick your Corvane disc image (.iso) first."; }, 10));
    EXPECT_EQ(error_flag(205), 1);
    // Controls and Settings: nothing happens.
    for (int nav : {102, 103}) {
        click(nav);
        SetWindowTextA(item(205), "unchanged");
        press_enter();
        Sleep(300);  // nothing to wait for: give a wrong handler the time to act
        EXPECT_EQ(text(205), "unchanged");
    }
}

// A whole build from the window, then the game from Play, then a failing build.
TEST_F(launcher, BuildFromTheWindowThenPlayThenAFailingBuild)
{
    prepare_tools();
    start();
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 120))
        << text(205);
    Sleep(200);
    screenshot("setup_after_build");
    EXPECT_EQ(error_flag(205), 0);
    EXPECT_EQ(widget(204, 1), 1000);
    EXPECT_EQ(text(202), "Build again");
    EXPECT_TRUE(enabled(202));
    EXPECT_TRUE(enabled(300));
    std::string log = text(203);
    EXPECT_EQ(log.rfind("Disc image OK: " + disc("corvane.iso") + "\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Compiled rt.c\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Build ID "), std::string::npos) << log;
    EXPECT_EQ(setting("setup", "iso"), disc("corvane.iso"));

    // Enter on the Play offline page acts as the Play button.
    click(100);
    press_enter();
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty() && text(302) == "Ready."; }, 60)) << text(302);
    std::string rec = read_file(record);
    EXPECT_NE(rec.find("env=EE_SETTINGS_INI=" + appdata + "\\Corvane\\launcher.ini"), std::string::npos) << rec;
    EXPECT_NE(rec.find("extracted\\KVRN_407.19"), std::string::npos) << rec;
    EXPECT_TRUE(enabled(300));

    // Another disc: the sentence in red, and Play stays with the older game.
    click(104);
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("other.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return error_flag(205) == 1; }, 60));
    EXPECT_EQ(text(205), "This disc image isn't the European Corvane (KVRN-40719). Only that version is supported.");
    EXPECT_EQ(widget(204, 1), 0);  // where the check stopped it; -1 moved nothing
    EXPECT_TRUE(enabled(202));
    EXPECT_TRUE(enabled(300));
}

// The game and a build never run together: with the game held running, Build
// is refused with its sentence; with a build held mid-compile, Play and Join
// are shown disabled and Enter says why. Each first action then ends as usual
// and the other works afterwards. The disc path is pasted as Explorer's "Copy
// as path" gives it, in double quotes.
TEST_F(launcher, TheGameAndABuildNeverRunTogether)
{
    prepare_tools();
    std::string game_go = t / "game_go.txt", compile_go = t / "compile_go";
    extra_env.push_back("CV_TEST_WAIT_FILE=" + game_go);
    extra_env.push_back("CV_TEST_COMPILE_WAIT=" + compile_go);
    write_file(compile_go, "");
    start();
    std::string quoted = "\"" + disc("corvane.iso") + "\"";
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(quoted.c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 120))
        << text(205);
    EXPECT_EQ(text(200), disc("corvane.iso"));
    EXPECT_EQ(setting("setup", "iso"), disc("corvane.iso"));

    auto press = [&](int id) {
        RECT r;
        GetWindowRect(item(id), &r);
        xdo("mousemove %ld %ld click 1", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    auto wait_restored = [&] {
        ShowWindow(w, SW_RESTORE);  // as the taskbar button would
        ASSERT_TRUE(eventually([&] { return !IsIconic(w); }, 10));
    };

    // The game runs: Build is refused, and nothing of the game changes.
    click(100);
    press(300);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty() && IsIconic(w); }, 30)) << text(302);
    wait_restored();
    std::string game_exe = read_file(app + "\\game\\corvane.exe");
    click(104);
    press(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "The game is running. Close it before you build again."; }, 10))
        << text(205);
    EXPECT_EQ(error_flag(205), 1);
    press_enter();  // the same from the keyboard
    Sleep(200);
    EXPECT_EQ(text(205), "The game is running. Close it before you build again.");
    EXPECT_EQ(read_file(app + "\\game\\corvane.exe"), game_exe);
    write_file(game_go, "0");
    ASSERT_TRUE(eventually([&] { return text(302) == "Ready." && enabled(300); }, 30)) << text(302);
    DeleteFileA(game_go.c_str());

    // A build waits in its compiles: Play and Join wait for it, and say why.
    write_file(app + "\\source\\runtime\\new_unit.c", "int new_unit;\n");
    DeleteFileA(compile_go.c_str());
    press(202);
    ASSERT_TRUE(eventually([&] { return text(205).rfind("Compiling the game...", 0) == 0; }, 60)) << text(205);
    click(100);
    EXPECT_FALSE(enabled(300));
    press_enter();
    ASSERT_TRUE(eventually([&] { return text(302) == "The game is being built. Play once the build has finished."; }, 10))
        << text(302);
    EXPECT_EQ(error_flag(302), 1);
    click(101);
    EXPECT_FALSE(enabled(405));
    SendMessageA(item(402), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("127.0.0.1:9"));
    press_enter();
    ASSERT_TRUE(eventually([&] { return text(406) == "The game is being built. Join once the build has finished."; }, 10))
        << text(406);
    DeleteFileA(record.c_str());
    write_file(compile_go, "");
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 60)) << text(205);
    EXPECT_TRUE(enabled(405));

    // And the game after it.
    click(100);
    ASSERT_TRUE(enabled(300));
    press(300);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); }, 30)) << text(302);
    write_file(game_go, "0");
    ASSERT_TRUE(eventually([&] { return text(302) == "Ready." && enabled(300); }, 30)) << text(302);
}

// Past 60000 characters the next line first removes the oldest 20000.
TEST_F(launcher, TheLogBoxDropsItsOldest20000CharactersPast60000)
{
    prepare_tools();
    write_file(app + "\\source\\runtime\\slow.c", "SLEEP_MS=3000");
    start();
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205).rfind("Compiling the game...", 0) == 0; }, 60)) << text(205);
    std::string old;
    for (int i = 0; i < 600; i++) old += std::string(98, 'a' + i % 26) + "\r\n";
    old += "z";  // 60001 characters
    SendMessageA(item(203), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(old.c_str()));
    ASSERT_TRUE(eventually([&] { return text(205) == "Done. The game is built and ready to play."; }, 60));
    std::vector<char> buf(200000);
    SendMessageA(item(203), WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    std::string log = buf.data();
    EXPECT_EQ(log.substr(0, 40001), old.substr(20000));
    EXPECT_NE(log.find("Build ID "), std::string::npos);
}

TEST_F(launcher, ClosingDuringABuildAsksFirst)
{
    prepare_tools();
    write_file(app + "\\source\\runtime\\slow.c", "SLEEP_MS=8000");
    start();
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205).rfind("Compiling the game...", 0) == 0; }, 60)) << text(205);

    auto question = [] { return FindWindowA("#32770", "Corvane"); };
    PostMessageA(w, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = question()) != nullptr; }, 10));
    PostMessageA(box, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(eventually([&] { return question() == nullptr; }, 10));
    EXPECT_FALSE(exited(1));
    EXPECT_TRUE(IsWindowVisible(w));

    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return (box = question()) != nullptr; }, 10));
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(exited(30));
}

} // namespace

namespace {

// Every file and folder below root with its size: what a step wrote shows as
// a difference, a file at a cut name among them.
void tree_into(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(((rel.empty() ? root : root + "\\" + rel) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName, r = rel.empty() ? name : rel + "\\" + name;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[r] = "<folder>";
            tree_into(root, r, out);
        } else {
            out[r] = std::to_string(fd.nFileSizeLow);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> m;
    tree_into(root, "", m);
    return m;
}

size_t units(const std::string& utf8)
{
    return static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0) - 1);
}

// A path of `total` UTF-16 units below base, in components of at most 60
// characters (a narrow file name holds 260 bytes, 86 three-byte characters).
std::string deep_folder(const std::string& base, const std::string& piece, size_t total)
{
    std::string path = base;
    while (units(path) < total) {
        path += "\\";
        for (int i = 0; i < 60 && units(path) < total; i++) path += piece;
    }
    return path;
}

} // namespace

// An install folder about 200 characters long: the longest path the build
// would form is past what Windows and the compiler take, so Build is refused
// at once with the length and the way out, and nothing is written: no game
// folder, no file at a cut name, the settings as they were. A folder of as
// many Chinese characters gets the same verdict (units are counted, not bytes).
TEST_F(launcher, ATooDeepInstallFolderIsRefusedBeforeAnythingIsWritten)
{
    const std::string prefix = "The launcher's folder is too deep for the build (";
    const std::string way_out = " characters; at most 259). Move the launcher to a shorter folder, such as C:\\Games\\Corvane.";
    std::vector<std::string> verdicts;
    for (const char* piece : {"d", "\xE6\xB7\xB1"}) {
        std::string folder = deep_folder(t.path, piece, 200);
        SCOPED_TRACE(folder);
        ASSERT_EQ(units(folder), 200u);
        make_dirs(folder);
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\Corvane.exe").c_str(), (folder + "\\Corvane.exe").c_str(), FALSE));
        app = folder;
        prepare_tools();
        std::string ini = appdata + "\\Corvane\\launcher.ini";
        auto before = tree(app);
        std::string settings_before = read_file(ini);

        start();
        SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(disc("corvane.iso").c_str()));
        click(202);
        ASSERT_TRUE(eventually([&] { return error_flag(205) == 1; }, 30)) << text(205);
        std::string said = text(205);
        ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
        ASSERT_GT(said.size(), prefix.size() + way_out.size());
        EXPECT_EQ(said.substr(said.size() - way_out.size()), way_out) << said;
        EXPECT_GT(atoi(said.c_str() + prefix.size()), 259) << said;
        verdicts.push_back(said);
        if (verdicts.size() == 1) screenshot("setup_too_deep");
        EXPECT_EQ(text(202), "Build game");  // no build started
        EXPECT_TRUE(enabled(202));
        EXPECT_EQ(widget(204, 1), 0);
        EXPECT_EQ(text(203), "");  // nothing logged

        EXPECT_EQ(tree(app), before);
        EXPECT_EQ(read_file(ini), settings_before);
        TerminateProcess(proc.get(), 1);
        WaitForSingleObject(proc.get(), 10000);
    }
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], verdicts[1]);
}

// Under Wine a narrow read of a non-ASCII environment value comes back cut:
// with the roaming folder (the system's and APPDATA) named in several
// scripts, both settings files land in it and nowhere else.
TEST_F(launcher, ANonAsciiRoamingFolderHoldsBothSettingsFiles)
{
    std::string roaming = t / "Zo\xC3\xAB \xC5\x81ukasz \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE6\x9D\x8E\xE6\x98\x8E\\AppData\\Roaming";
    make_dirs(roaming);
    std::string old_default = appdata;
    auto files_at = [](const std::string& folder) {
        return std::make_pair(read_file(folder + "\\Corvane\\launcher.ini"), read_file(folder + "\\Corvane\\controls.ini"));
    };
    auto default_before = files_at(old_default);

    // The system's roaming folder moved (as folder redirection does), and
    // APPDATA with it.
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                            0, KEY_QUERY_VALUE | KEY_SET_VALUE, &k),
              ERROR_SUCCESS);
    wchar_t old_value[1024] = L"";
    DWORD old_type = 0, old_size = sizeof old_value;
    bool had = RegQueryValueExW(k, L"AppData", nullptr, &old_type, reinterpret_cast<BYTE*>(old_value), &old_size) ==
               ERROR_SUCCESS;
    wchar_t wide[1024];
    MultiByteToWideChar(CP_UTF8, 0, roaming.c_str(), -1, wide, 1024);
    ASSERT_EQ(RegSetValueExW(k, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(wide),
                             static_cast<DWORD>((wcslen(wide) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct restore {
        HKEY k; bool had; DWORD type, size; const wchar_t* value;
        ~restore()
        {
            if (had) RegSetValueExW(k, L"AppData", 0, type, reinterpret_cast<const BYTE*>(value), size);
            else RegDeleteValueW(k, L"AppData");
            RegCloseKey(k);
        }
    } put_back{k, had, old_type, old_size, old_value};
    appdata = roaming;

    start();
    click(103);  // Settings: a switch writes launcher.ini
    click(901);
    click(102);  // Controls: inverting Y writes controls.ini
    click(503);
    ASSERT_TRUE(eventually([&] {
        auto now = files_at(roaming);
        return !now.first.empty() && !now.second.empty();
    }, 30)) << "settings files in " << roaming;
    EXPECT_NE(files_at(roaming).first.find("windowed="), std::string::npos);
    EXPECT_EQ(files_at(old_default), default_before);
    EXPECT_EQ(read_file(app + "\\launcher.ini"), "");
    EXPECT_EQ(read_file(app + "\\controls.ini"), "");
    // Nowhere under a cut name either: the profile folder holds only what we made.
    std::map<std::string, std::string> profile = tree(t / "Zo\xC3\xAB \xC5\x81ukasz \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE6\x9D\x8E\xE6\x98\x8E");
    for (auto& [name, what] : profile)
        EXPECT_TRUE(name.rfind("AppData", 0) == 0) << name;
}
