// The real launcher under Xvfb and Wine, driven from outside as a user would:
// its controls by id, their texts, places and states, page switching, stored
// settings, a whole build from the Setup page and the game started from Play.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/win_test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Polls cond until it holds or the time is up; the last answer.
bool eventually(const std::function<bool()>& cond, int seconds = 30)
{
    auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        if (cond()) return true;
        Sleep(50);
    }
    return cond();
}

std::string disc(const char* name) { return exe_folder() + "\\..\\test_discs\\" + name; }

// An install folder of its own (the launcher, and for builds the source tree
// and the doubles as tools) and an application-data folder of its own.
struct launcher : ::testing::Test {
    temp_dir t;
    std::string app, appdata, record;
    kernel_handle proc;
    DWORD pid = 0;
    HWND w = nullptr;

    void SetUp() override
    {
        app = t / "app";
        record = t / "game_record.txt";
        make_dirs(app);
        // The launcher asks the system for the roaming folder (under Wine the
        // prefix's, whatever APPDATA says): each test starts with no settings.
        char folder[MAX_PATH] = "";
        ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
        appdata = folder;
        make_dirs(appdata + "\\Corvane");
        DeleteFileA((appdata + "\\Corvane\\launcher.ini").c_str());
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\Corvane.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE));
    }
    void TearDown() override
    {
        if (proc && WaitForSingleObject(proc.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(proc.get(), 1);
            WaitForSingleObject(proc.get(), 10000);
        }
        DeleteFileA((appdata + "\\Corvane\\launcher.ini").c_str());
    }
    void settings(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileStringA(section, key, value, (appdata + "\\Corvane\\launcher.ini").c_str());
    }
    std::string setting(const char* section, const char* key)
    {
        char v[512] = "";
        GetPrivateProfileStringA(section, key, "", v, sizeof v, (appdata + "\\Corvane\\launcher.ini").c_str());
        return v;
    }
    // The source tree and both tools, as a finished first build left them.
    void prepare_tools()
    {
        std::string src = app + "\\source";
        for (const char* d : {"recompiler", "overrides", "runtime", "netplay"}) make_dirs(src + "\\" + d);
        for (const char* s : {"iso_extract.py", "ee_recomp.py", "vu_recomp.py", "iop_recomp.py"})
            write_file(src + "\\recompiler\\" + s, "# the port's script\n");
        write_file(src + "\\overrides\\overrides.txt", "");
        write_file(src + "\\runtime\\rt.c", "int rt;\n");
        write_file(src + "\\netplay\\net.c", "int net;\n");
        make_dirs(app + "\\toolchain\\python");
        make_dirs(app + "\\toolchain\\mingw64\\bin");
        CopyFileA((exe_folder() + "\\python.exe").c_str(), (app + "\\toolchain\\python\\python.exe").c_str(), FALSE);
        CopyFileA((exe_folder() + "\\gcc.exe").c_str(), (app + "\\toolchain\\mingw64\\bin\\gcc.exe").c_str(), FALSE);
        CopyFileA((exe_folder() + "\\corvane.exe").c_str(),
                  (app + "\\toolchain\\mingw64\\bin\\game_double.exe").c_str(), FALSE);
    }
    void start()
    {
        // Our environment with APPDATA pointing at the test's folder.
        std::string block;
        char* env = GetEnvironmentStringsA();
        for (char* p = env; *p; p += strlen(p) + 1)
            if (_strnicmp(p, "APPDATA=", 8) != 0 && _strnicmp(p, "CV_TEST_", 8) != 0) block += std::string(p) + '\0';
        FreeEnvironmentStringsA(env);
        block += "APPDATA=" + appdata + '\0';
        block += "CV_TEST_RECORD=" + record + '\0';
        block += '\0';
        process_options opt;
        opt.env = block.c_str();
        opt.flags = 0;
        unsigned long error = 0;
        proc = start_process(("\"" + app + "\\Corvane.exe\"").c_str(), opt, &error);
        ASSERT_TRUE(proc) << error;
        pid = GetProcessId(proc.get());
        ASSERT_TRUE(eventually([&] {
            w = FindWindowA("CorvaneLauncher", nullptr);
            DWORD owner = 0;
            if (w) GetWindowThreadProcessId(w, &owner);
            return w && owner == pid && IsWindowVisible(w);
        }, 60)) << "no launcher window";
    }

    HWND item(int id) const { return GetDlgItem(w, id); }
    std::string text(HWND c) const
    {
        char buf[4096] = "";
        SendMessageA(c, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    std::string text(int id) const { return text(item(id)); }
    bool visible(int id) const { return IsWindowVisible(item(id)) != 0; }
    bool enabled(int id) const { return IsWindowEnabled(item(id)) != 0; }
    int error_flag(int id) const { return static_cast<int>(GetWindowLongPtrA(item(id), GWLP_USERDATA)); }
    LRESULT widget(int id, int what) const
    {
        return SendMessageA(w, RegisterWindowMessageA("CorvaneWidgetState"), reinterpret_cast<WPARAM>(item(id)), what);
    }
    RECT place(HWND c) const
    {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    void click(int id) const { SendMessageA(item(id), BM_CLICK, 0, 0); }
    // Enter as the dialog keyboard handling sees it: a key press in the
    // control that has the focus.
    void press_enter() const
    {
        GUITHREADINFO gi{sizeof gi};
        GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi);
        HWND target = gi.hwndFocus ? gi.hwndFocus : w;
        PostMessageA(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageA(target, WM_KEYUP, VK_RETURN, 0xC01C0001);
    }
    std::string title() const
    {
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r = place(c);
            if (r.left == MulDiv(302, dpi(), 96) && r.top == MulDiv(38, dpi(), 96)) return text(c);
        }
        return "";
    }
    static int dpi()
    {
        HDC screen = GetDC(nullptr);
        int d = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return d;
    }
    // The window as the X server shows it, into screenshots/<name>.png beside
    // the test programs' folder, taken by ImageMagick's import (a Linux program
    // started from here; Wine cannot tell its exit code, so the file is awaited).
    void screenshot(const std::string& name) const
    {
        RECT r;
        GetWindowRect(w, &r);
        std::string folder = exe_folder() + "\\..\\screenshots";
        CreateDirectoryA(folder.c_str(), nullptr);
        std::string file = folder + "\\" + name + ".png";
        DeleteFileA(file.c_str());
        std::string unix_file = file.substr(2);  // the Z: drive is the root
        for (char& c : unix_file) if (c == '\\') c = '/';
        char cmd[1024];
        snprintf(cmd, sizeof cmd, "Z:\\usr\\bin\\import -window root -crop %ldx%ld+%ld+%ld +repage \"%s\"",
                 r.right - r.left, r.bottom - r.top, r.left, r.top, unix_file.c_str());
        process_options opt;
        opt.flags = 0;
        // Wine gives no handle for a Linux program: the file tells when it is done.
        start_process(cmd, opt);
        eventually([&] { return !read_file(file).empty(); }, 20);
    }
    bool exited(int seconds) const { return WaitForSingleObject(proc.get(), seconds * 1000) == WAIT_OBJECT_0; }
};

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
        {204, "", 518, 272, 414, 10},            {203, "", 318, 362, 610, 208},
    };
    int d = dpi();
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        HWND c = item(r.id);
        ASSERT_NE(c, nullptr);
        if (r.text) {
            EXPECT_EQ(text(c), r.text);
        }
        RECT p = place(c);
        EXPECT_EQ(p.left, MulDiv(r.x, d, 96));
        EXPECT_EQ(p.top, MulDiv(r.y, d, 96));
        EXPECT_EQ(p.right - p.left, MulDiv(r.wd, d, 96));
        EXPECT_EQ(p.bottom - p.top, MulDiv(r.h, d, 96));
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
