#include "app/game_launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/game_env.h"
#include "app/graphics_options.h"
#include "build/build_record.h"
#include "core/folders.h"
#include "core/process.h"
#include "net/net_sock.h"

const play_view* play_ui;
HANDLE game_proc;
std::atomic<int> game_running;
int online_game;
int (*game_thread_start)(void (*fn)(void*), void* arg) = nt_start;

int gfx_get(int row)
{
    char v[16];
    ini_get("graphics", gfx[row].key, v, sizeof v);
    return gfx_choice(row, v);
}

namespace {

launch_settings current_settings()
{
    launch_settings s{};
    int windowed = play_ui && play_ui->windowed_mode ? play_ui->windowed_mode() : -1;
    s.borderless = windowed == 1 ? 0 : 1;
    char movies[8];
    ini_get("game", "movies", movies, sizeof movies);
    s.skip_movies = movies[0] == '0';
    for (int row = 0; row < GFX_ROWS; row++) s.choice[row] = gfx_get(row);
    s.vsync = ini_flag("graphics", "vsync", 0);
    s.show_fps = ini_flag("graphics", "fps", 1);
    s.ini_path = ini_path;
    return s;
}

} // namespace

int launch_game(const char* extra, char* msg, size_t msgsz)
{
    if (!game_built(nullptr, 0)) {
        snprintf(msg, msgsz, "%s", "The game isn't built yet. Go to Setup first.");
        return -1;
    }
    char exe[PATH_LEN], iso[PATH_LEN];
    pj(exe, sizeof exe, game_dir, "corvane.exe");
    iso_of_build(iso, sizeof iso);
    if (!exists(iso)) {
        snprintf(msg, msgsz, "The disc image has moved (%s). Pick it again in Setup.", iso);
        return -1;
    }
    char cmd[2048];
    snprintf(cmd, sizeof cmd, "\"%s\" \"extracted\\KVRN_407.19\" \"%s\"", exe, iso);

    char log_path[PATH_LEN];
    pj(log_path, sizeof log_path, game_dir, "last_run_log.txt");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE log = CreateFileA(log_path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = si.hStdError = log == INVALID_HANDLE_VALUE ? nullptr : log;

    char own[2048];
    size_t own_len = env_own_items(own, sizeof own, current_settings());
    char* inherited = GetEnvironmentStringsA();
    char* env = env_merge(own, own_len, extra, inherited);
    if (inherited) FreeEnvironmentStringsA(inherited);

    PROCESS_INFORMATION pi{};
    BOOL ok = env && CreateProcessA(nullptr, cmd, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, env, game_dir, &si, &pi);
    DWORD error = ok ? 0 : (env ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
    free(env);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!ok) {
        snprintf(msg, msgsz, "Could not start the game (error %lu).", static_cast<unsigned long>(error));
        return -1;
    }
    CloseHandle(pi.hThread);

    // Without a waiter nobody would notice the game's end and Play would stay
    // disabled for good: stop the game we just started and say so instead.
    if (game_thread_start(game_waiter, pi.hProcess) != 0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        snprintf(msg, msgsz, "Could not start the game (error %lu).", static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY));
        return -1;
    }
    game_proc = pi.hProcess;
    game_running.exchange(1);
    return 0;
}

void do_play()
{
    char msg[400];
    if (launch_game(nullptr, msg, sizeof msg) != 0) {
        play_ui->set_status(msg, 1);
        return;
    }
    play_ui->set_status("The game is running. Close its window to come back here.", 0);
    play_ui->enable_play(0);
    play_ui->minimise();
}

void game_waiter(void* process)
{
    HANDLE p = static_cast<HANDLE>(process);
    WaitForSingleObject(p, INFINITE);
    DWORD code;
    if (!GetExitCodeProcess(p, &code)) code = 0;
    PostMessageA(wnd, WM_CV_GAME_ENDED, code, 0);
}

void on_game_end(unsigned long code)
{
    game_running.exchange(0);
    if (game_proc) CloseHandle(game_proc);
    game_proc = nullptr;
    play_ui->restore();
    if (online_game) {
        online_game = 0;
        if (code == 3)
            play_ui->leave_lobby(
                "The online match stopped: the game lost the connection to the server, or the match was ended.", 1);
        else
            play_ui->leave_lobby("You left the match. Join again any time.", 0);
        play_ui->refresh_state();
        return;
    }
    play_ui->refresh_state();
    if (code == 0 || code == 0xC000013A) return;
    char msg[160];
    snprintf(msg, sizeof msg, "The game stopped with an error (code 0x%lx). The log is in game\\last_run_log.txt.", code);
    play_ui->set_status(msg, 1);
}
