/*
 * Starts the game as a child process and follows it to its end. launch_game checks that a start is
 * possible, puts together the command line, log file and environment, then gives the process
 * handle to game_waiter on a thread of its own. The waiter blocks until the process exits and
 * passes the code to reports; on_game_end clears the shared state and tells the player through
 * play_ui. do_play is the offline way in, while an online match supplies its extra environment
 * strings. play_ui must be set before do_play or on_game_end runs, since both use it unchecked.
 */
#include "app/game_launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/game_env.h"
#include "app/graphics_options.h"
#include "app/graphics_settings.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/report.h"
#include "core/threads.h"
#include "gamebuild/build_record.h"
#include "gamebuild/disc_image.h"
#include "support/crash_names.h"
#include "support/launcher_log.h"

const play_view* play_ui;
kernel_handle game_proc;
std::atomic<int> game_running;
// Nonzero makes on_game_end leave the lobby instead of reporting an offline result. launch_game
// doesn't set it, so whoever starts a match must.
int online_game;
int (*game_thread_start)(void (*fn)(void*), void* arg) = nt_start;

namespace {

launch_settings current_settings()
{
    launch_settings s{};
    // Only an explicit 1 turns borderless off: without a window to ask, the value stays -1 and the
    // game starts borderless.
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

// Returns 0, or -1 with a finished sentence in msg; a failed start leaves game_proc and
// game_running untouched. extra is null for offline play.
int launch_game(const char* extra, char* msg, size_t msgsz)
{
    // One game at a time: game_proc and its waiter belong to the running one.
    if (game_running.load()) {
        snprintf(msg, msgsz, "%s", "The game is running already. Close it first.");
        return -1;
    }
    if (!game_built(nullptr, 0)) {
        snprintf(msg, msgsz, "%s", "The game isn't built yet. Go to Setup first.");
        return -1;
    }
    char exe[PATH_LEN], iso[PATH_LEN];
    pj(exe, sizeof exe, game_dir, GAME_EXE);
    iso_of_build(iso, sizeof iso);
    if (!exists(iso)) {
        snprintf(msg, msgsz, "The disc image has moved (%s). Pick it again in Setup.", iso);
        return -1;
    }
    char cmd[2048];
    // The quotes keep paths with spaces in one argument. The middle path is relative and relies on
    // the working directory being game_dir.
    snprintf(cmd, sizeof cmd, "\"%s\" \"extracted\\%s\" \"%s\"", exe, MAIN_PROGRAM, iso);

    char log_path[PATH_LEN];
    pj(log_path, sizeof log_path, game_dir, "last_run_log.txt");
    // TRUE makes the log handle inheritable, which the child needs to write its output there.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    kernel_handle log(CreateFileA(log_path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));

    char own[2048];
    size_t own_len = env_own_items(own, sizeof own, current_settings());
    char* inherited = GetEnvironmentStringsA();
    char* env = env_merge(own, own_len, extra, inherited);
    if (inherited) FreeEnvironmentStringsA(inherited);

    // Stays in force when env_merge returns null, so that case shares the failure path below.
    unsigned long error = ERROR_NOT_ENOUGH_MEMORY;
    kernel_handle process;
    if (env) {
        process_options opt;
        opt.cwd = game_dir;
        opt.env = env;
        opt.output = log.get();
        process = start_process(cmd, opt, &error);
    }
    free(env);
    log.reset();
    if (!process) {
        snprintf(msg, msgsz, "Could not start the game (error %lu).", error);
        return -1;
    }

    // Without a waiter nobody would notice the game's end and Play would stay
    // disabled for good: stop the game we just started and say so instead.
    if (game_thread_start(game_waiter, process.get()) != 0) {
        TerminateProcess(process.get(), 1);
        // TerminateProcess only requests the end, so give the process up to five seconds to be
        // gone.
        WaitForSingleObject(process.get(), 5000);
        snprintf(msg, msgsz, "Could not start the game (error %lu).", static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY));
        return -1;
    }
    // The waiter borrowed the raw handle; moving the owner keeps that handle open until
    // on_game_end resets it.
    game_proc = std::move(process);
    game_running.exchange(1);
    launcher_log(extra ? "The game started for an online match." : "The game started.");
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

// Doesn't close the handle, which game_proc owns. An unreadable exit code is reported as 0, a
// normal end.
void game_waiter(void* process)
{
    HANDLE p = static_cast<HANDLE>(process);
    WaitForSingleObject(p, INFINITE);
    DWORD code;
    if (!GetExitCodeProcess(p, &code)) code = 0;
    reports->game_ended(code);
}

void on_game_end(unsigned long code)
{
    game_running.exchange(0);
    game_proc.reset();
    // 0xC000013A is the Windows status of a console program ended by Ctrl+C or by closing its
    // console, hence a normal end.
    launcher_log("The game ended with code 0x%lx (%s).", code,
                 code == 0 || code == 0xC000013A ? "a normal end" : is_crash_code(static_cast<uint32_t>(code))
                                                                      ? exception_name(static_cast<uint32_t>(code))
                                                                      : "an error");
    play_ui->restore();
    if (online_game) {
        // Cleared at once so that the next offline game isn't taken for a match.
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
    if (is_crash_code(static_cast<uint32_t>(code))) {
        game_crash_sentence(static_cast<uint32_t>(code), msg, sizeof msg);
        play_ui->set_status(msg, 1);
        return;
    }
    // Reached by codes that are neither normal nor a crash: an exit code of 1 shows as 0x1.
    snprintf(msg, sizeof msg, "The game stopped with an error (code 0x%lx). The log is in game\\last_run_log.txt.", code);
    play_ui->set_status(msg, 1);
}
