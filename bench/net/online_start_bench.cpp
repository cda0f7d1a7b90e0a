// The online match's game start next to the offline one, in one launcher and
// one run: from the server's start message (the moment the benchmark's own
// player in the lobby receives it) to the game's program running, against
// from a press of Play on the Play offline page to the same. The game is the
// game double, which notes the moment its program began. The launcher reads
// its lobby every 100 ms, so the online start should add no more than that.
//   online_start_bench.exe [runs, 15]   with CV_LOBBY_PORT: a lobby server on loopback
//   (CV_BENCH_RUNS gives the runs too)
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_clock.h"
#include "net/lockstep.h"
#include "support/win_test_support.h"

namespace {

constexpr const char* BUILD_ID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* LEFT_MATCH = "You left the match. Join again any time.";

HWND wnd;
std::string record;

// Polls cond for up to seconds; the last answer.
template <class F> bool within(double seconds, F cond)
{
    double end = now_s() + seconds;
    while (now_s() < end) {
        if (cond()) return true;
        Sleep(1);
    }
    return cond();
}

HWND item(int id) { return GetDlgItem(wnd, id); }
double failed(const char* what)
{
    fprintf(stderr, "%s\n", what);
    return -1;
}
void click(int id) { SendMessageA(item(id), BM_CLICK, 0, 0); }
std::string text(int id)
{
    char buf[512] = "";
    SendMessageA(item(id), WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    return buf;
}

// The moment, in seconds of the performance counter, that the game double's
// program began; -1 when it did not start within 30 s.
double game_began()
{
    std::string rec;
    if (!within(30, [&] { return (rec = read_file(record)).find('\n') != std::string::npos; }))
        return failed("the game did not start");
    if (rec.rfind("started=", 0) != 0) return failed("the game double notes no start");
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(_atoi64(rec.c_str() + 8)) / static_cast<double>(f.QuadPart);
}

// Play on the Play offline page; ms to the game's program, or -1.
double offline_once()
{
    click(100);
    if (!within(30, [] { return IsWindowEnabled(item(300)) && !IsIconic(wnd); })) return failed("Play stays disabled");
    DeleteFileA(record.c_str());
    double t0 = now_s();
    click(300);
    double t1 = game_began();
    // The game double ends at once: the window comes back with Play usable.
    if (!within(30, [] { return IsWindowEnabled(item(300)) && !IsIconic(wnd); }))
        return failed("the window did not come back after the game");
    return t1 < 0 ? -1 : (t1 - t0) * 1000;
}

// The benchmark's player leads a lobby, the launcher joins it, the benchmark
// starts the match; ms from the start message to the game's program, or -1.
// A player presses Start at any moment of the launcher's 100 ms lobby reads:
// the start goes out phase_ms after the launcher first showed the lobby.
double online_once(std::uint16_t port, int phase_ms)
{
    std::uint8_t build[32];
    for (int i = 0; i < 32; i++) build[i] = static_cast<std::uint8_t>(strtoul(std::string(BUILD_ID + 2 * i, 2).c_str(), nullptr, 16));
    ls_client* c = nullptr;
    char err[256] = "";
    // The lobby is free again once the last match's players are gone.
    within(10, [&] { return (c = ls_connect("127.0.0.1", port, "Bench", "", build, err, sizeof err)) != nullptr; });
    if (!c) {
        fprintf(stderr, "no lobby: %s\n", err);
        return -1;
    }
    click(101);
    std::string address = "127.0.0.1:" + std::to_string(port);
    SendMessageA(item(402), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(address.c_str()));
    click(405);
    double took = -1;
    ls_event ev;
    // In once the server lists both players and the launcher shows them.
    if (within(30, [&] { return ls_next_event(c, &ev) && ev.kind == LS_EV_LOBBY && ev.count == 2; }) &&
        within(30, [] { return text(406).rfind("In ", 0) == 0; })) {
        Sleep(static_cast<DWORD>(phase_ms));
        while (ls_next_event(c, &ev)) {}
        DeleteFileA(record.c_str());
        ls_request_start(c);
        double t0 = -1, end = now_s() + 5;
        while (t0 < 0 && now_s() < end)
            if (ls_next_event(c, &ev) && ev.kind == LS_EV_START) t0 = now_s();
        double t1 = game_began();
        if (t0 < 0) failed("no start message");
        if (t0 > 0 && t1 > 0) took = (t1 - t0) * 1000;
        if (!within(30, [] { return text(406) == LEFT_MATCH && IsWindowEnabled(item(405)); }))
            took = failed("the page did not come back after the game");
    } else {
        failed("the launcher did not get into the lobby");
    }
    ls_close(c);
    return took;
}

std::string launcher_env(const std::string& appdata)
{
    std::string block;
    char* env = GetEnvironmentStringsA();
    for (char* p = env; *p; p += strlen(p) + 1)
        if (_strnicmp(p, "APPDATA=", 8) != 0 && _strnicmp(p, "CV_TEST_", 8) != 0) block += std::string(p) + '\0';
    FreeEnvironmentStringsA(env);
    for (const std::string& e : {"APPDATA=" + appdata, "CV_TEST_RECORD=" + record, std::string("CV_TEST_EXIT=0")})
        block += e + '\0';
    return block + '\0';
}

} // namespace

int main(int argc, char** argv)
{
    const char* runs_text = argc > 1 ? argv[1] : getenv("CV_BENCH_RUNS");
    int runs = runs_text ? atoi(runs_text) : 15;
    const char* port_text = getenv("CV_LOBBY_PORT");
    if (!port_text) {
        fprintf(stderr, "CV_LOBBY_PORT names no lobby server\n");
        return 1;
    }
    auto port = static_cast<std::uint16_t>(atoi(port_text));

    // A finished build: the game double as the game, its build record.
    temp_dir t;
    std::string app = t / "app";
    make_dirs(app + "\\game");
    CopyFileA((exe_folder() + "\\Corvane.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE);
    CopyFileA((exe_folder() + "\\corvane.exe").c_str(), (app + "\\game\\corvane.exe").c_str(), FALSE);
    write_file(t / "disc.iso", "disc");
    write_file(app + "\\game\\build.ini", "[build]\r\nhash=" + std::string(BUILD_ID) + "\r\niso=" + (t / "disc.iso") + "\r\n");
    record = t / "game_record.txt";
    char appdata[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appdata);
    make_dirs(std::string(appdata) + "\\Corvane");
    DeleteFileA((std::string(appdata) + "\\Corvane\\launcher.ini").c_str());

    std::string env = launcher_env(appdata), cmd = "\"" + app + "\\Corvane.exe\"";
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &si, &pi)) {
        fprintf(stderr, "the launcher did not start (%lu)\n", GetLastError());
        return 1;
    }
    within(60, [&] {
        wnd = FindWindowA("CorvaneLauncher", nullptr);
        DWORD owner = 0;
        if (wnd) GetWindowThreadProcessId(wnd, &owner);
        return wnd && owner == pi.dwProcessId && IsWindowVisible(wnd);
    });
    int rc = 1;
    if (wnd) {
        // The first start of each loads the game's program from disk.
        offline_once();
        online_once(port, 0);
        std::vector<double> off, on;
        for (int i = 0; i < runs; i++) {
            // The start's moments spread evenly over the poll period.
            double a = offline_once(), b = online_once(port, (2 * i + 1) * 50 / runs);
            if (a < 0 || b < 0) break;
            off.push_back(a);
            on.push_back(b);
        }
        if (static_cast<int>(on.size()) == runs && runs > 0) {
            auto lo = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
            auto hi = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
            double mo = median(off), mn = median(on);
            printf("game start, median of %d (range): offline, Play to the game's program, %.1f ms (%.0f to %.0f); "
                   "online, the server's start message to the game's program, %.1f ms (%.0f to %.0f)\n",
                   runs, mo, lo(off), hi(off), mn, lo(on), hi(on));
            printf("the online start adds %.1f ms (goal: at most the lobby poll period, 100 ms; about half of it "
                   "on average, as the start comes at any moment of the launcher's lobby reads)\n",
                   mn - mo);
            rc = 0;
        } else {
            fprintf(stderr, "a game start failed (status: %s)\n", text(406).c_str());
        }
        PostMessageA(wnd, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
}
