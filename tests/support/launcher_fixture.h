#pragma once
// The real launcher started from a temporary install folder under Wine and
// driven from outside: its controls by id, texts, places and states, stored
// settings. Shared by the window's and the pages' GUI tests.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/win_test_support.h"

using clock_type = std::chrono::steady_clock;

// Polls cond until it holds or the time is up; the last answer.
inline bool eventually(const std::function<bool()>& cond, int seconds = 30)
{
    auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        if (cond()) return true;
        Sleep(50);
    }
    return cond();
}

// A command line of the host's shell, awaited: Wine hands back no process
// for a Linux program, so the shell leaves a marker file when it is done.
inline void run_on_host(const std::string& command)
{
    // Process ids repeat across Wine servers: the counter's value tells apart two copies.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::string marker = "/tmp/corvane_host_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(now.QuadPart);
    std::string seen = "Z:" + marker;
    for (char& c : seen) if (c == '/') c = '\\';
    process_options opt;
    opt.flags = 0;
    start_process(("Z:\\bin\\sh -c \"" + command + "; touch " + marker + "\"").c_str(), opt);
    EXPECT_TRUE(eventually([&] { return GetFileAttributesA(seen.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20)) << command;
    DeleteFileA(seen.c_str());
}

// An install folder of its own (the launcher, and for builds the source tree
// and the doubles as tools) and an application-data folder of its own.
struct launcher : ::testing::Test {
    temp_dir t;
    std::string app, appdata, record;
    kernel_handle proc;
    DWORD pid = 0;
    HWND w = nullptr;
    std::vector<std::string> extra_env;  // NAME=VALUE, for the launcher and so the game
    // start() returns once the launcher's message loop answers (every page
    // made and filled); off, as soon as its window shows.
    bool wait_settled = true;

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
    // The source tree makes it a released launcher, which checks for updates
    // at start: switched off, since these launchers ask the real service.
    void prepare_tools()
    {
        settings("update", "check", "0");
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
        for (const std::string& e : extra_env) block += e + '\0';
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
        // The window shows with its first page; the others are made before the
        // message loop starts, which answers this.
        if (wait_settled) {
            ASSERT_TRUE(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 60000, nullptr)) << "no message loop";
        }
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
    // A combo box's item texts, and its selection.
    std::vector<std::string> entries(int id) const
    {
        std::vector<std::string> out;
        int n = static_cast<int>(SendMessageA(item(id), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; i++) {
            // Wide: Wine hands an ANSI CB_GETLBTEXT across processes cut to one character.
            wchar_t wide[256] = L"";
            SendMessageW(item(id), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
            char buf[512] = "";
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, buf, sizeof buf, nullptr, nullptr);
            out.push_back(buf);
        }
        return out;
    }
    int selected(int id) const { return static_cast<int>(SendMessageA(item(id), CB_GETCURSEL, 0, 0)); }
    // A record in the launcher's memory, for the list view messages that
    // carry a pointer.
    struct remote {
        HANDLE p;
        char* at;
        explicit remote(HANDLE process) : p(process)
        {
            at = static_cast<char*>(VirtualAllocEx(p, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        }
        ~remote() { VirtualFreeEx(p, at, 0, MEM_RELEASE); }
    };
    // The text of a list view's cell.
    std::string list_cell(int list, int row, int col) const
    {
        remote r(proc.get());
        if (!r.at) return "<no memory>";
        LVITEMA it{};
        it.iSubItem = col;
        it.pszText = r.at + 512;
        it.cchTextMax = 256;
        WriteProcessMemory(proc.get(), r.at, &it, sizeof it, nullptr);
        SendMessageA(item(list), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(r.at));
        char buf[256] = "";
        ReadProcessMemory(proc.get(), r.at + 512, buf, sizeof buf - 1, nullptr);
        return buf;
    }
    // Pointer and keys through the X server (xdotool's arguments).
    void xdo(const std::string& args) const { run_on_host("/usr/bin/xdotool " + args); }
    void xdo(const char* format, ...) const
    {
        char args[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(args, sizeof args, format, ap);
        va_end(ap);
        xdo(std::string(args));
    }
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
