// The main window's shared state: pages, the controls the pages address, the
// busy flags and the hooks through which the page modules (Online, Controls,
// Settings, self-update) take part in start-up, commands, timers and worker
// messages. GUI thread only, except where a comment says otherwise.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "app/action_rules.h"

// Pages, in the order of the navigation (5 is the Settings page's audio tab).
enum page : int { PAGE_PLAY = 0, PAGE_ONLINE = 1, PAGE_CONTROLS = 2, PAGE_SETTINGS = 3, PAGE_SETUP = 4, PAGE_AUDIO = 5 };
constexpr int PAGES = 6;
constexpr int PAGE_CONTROLS_MAX = 40;

// Window timers.
// (Number 2 was the Controls page's own 20 ms poll; a binding now waits on the
// animation's frames.)
enum : UINT_PTR { TIMER_LOBBY = 1, TIMER_ANIMATION = 3, TIMER_UPDATE_HOLD = 4 };
constexpr UINT ANIMATION_MS = 33;

// The launcher's version, as the version line and the update check show it.
// Defined in launcher_version.cpp, a file of its own that the launcher program
// links (the tests link launchers of other versions from the same objects).
extern const char* const LAUNCHER_VERSION;

// The single-instance mutex, held for the life of the process; the self-update
// closes it (and sets it to null) before it starts the new launcher.
extern HANDLE once_mutex;

extern int cur_page;     // the page shown; -1 before the first show_page
extern int settings_pg;  // the Settings tab shown last: PAGE_SETTINGS or PAGE_AUDIO
extern int cur_pg_add;   // the page that new controls join; -1: none (always visible)

// Controls the window itself addresses (ids in the comments).
extern HWND nav[5];                            // 100..104
extern HWND c_sub[2];                          // 650, 651
extern HWND page_title, page_help;             // 0, 900
extern HWND c_update, c_checkupd, c_version;   // 902, 904, 903
extern HWND c_play, c_off_status;              // 300, 302
extern HWND c_iso, c_build, c_log, c_prog, c_setup_status;  // 200, 202, 203, 204, 205
extern HWND c_join, c_on_status;               // 405, 406
// Setup's support buttons: 206 "Save support bundle...", 207 "Copy summary",
// 208 "Check and repair", 209 "Open game folder", 210 "Open logs".

// Enters control w in page p's list; ignored for p < 0 or a full list.
void page_add(int p, HWND w);
// Shows page p (0..5) and hides every other page's controls.
void show_page(int p);
// Brings Play, Join, Build and the Setup and Play offline status lines in line
// with the build record.
void refresh_state();
// Enables Play, Join and Build as the build record and what runs allow:
// disabled while the same thing runs, Play and Join while a build runs, Build
// while an update is applied; every other refusal is said when pressed.
void refresh_buttons();

// What runs now, as the action table counts it.
running_set running_actions();
// The table's verdict on starting a now; the actions in `besides` are left
// out of what runs (the update's swap asks without its own download).
verdict may_start(action a, running_set besides = 0);
// Whether a may start now (a join also needs the built game, build_check); a
// refusal's sentence goes into the status line given, in the error colour. False also when the same thing is under way.
bool may_start_or_say(action a, HWND status);

// One line at the end of the Setup page's build log box.
void log_box_line(const char* line);

// The window procedure of the class "CorvaneLauncher".
LRESULT CALLBACK wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
// The message loop hands every message it takes here before dispatching it:
// any but the animation's and the Controls page's ticks may change what the
// controls show.
void window_message_seen(const MSG& m);
// Starts timer 3 (33 ms: frames, tooltips, the Controls page's poll). A
// still window stops it while nothing needs it and starts it again with the
// next message.
void window_start_ticks();
// Every wrapped text's box grown to what its text needs in the font in use
// (a fallback font, another dpi): the rows under it move down, a tall field
// under them gives up the room. After the controls are made and filled.
void fit_texts();

// The registered message the window answers with a widget's drawn state:
// first parameter the control, second 0 for its on state, 1 for its progress,
// 2 for the state bits it was last drawn with; -1 when it is not registered.
UINT widget_query_msg();

// What starting and ending the game do to the window (game_launch.h).
struct play_view;
const play_view* window_play_ui();

// What the page modules add to the window. Each entry may stay null; the
// window then does what the page would do with nothing to handle.
struct page_hooks {
    // Commands and notifications: 1 when handled (notify: *result set).
    int (*controls_command)(int id, int code);
    int (*settings_command)(int id, int code);
    int (*online_command)(int id, int code);   // 401, 405, 408, 409 and Enter on page 1
    int (*update_command)(int id, int code);   // 902, 904
    int (*controls_notify)(NMHDR* n, LRESULT* result);
    int (*online_notify)(NMHDR* n, LRESULT* result);
    void (*leave_lobby)(const char* text, int error);  // the online game has ended
    // Page switching.
    void (*controls_page_shown)(int shown);
    void (*lobby_show)();          // page 1 shown: lobby or search view
    void (*audio_fill_devices)();  // page 5 shown
    // Timers and worker messages.
    void (*poll_lobby)();          // timer 1
    void (*controls_frame)();      // timer 3 while the Controls page shows
    void (*gtip_tick)();           // timer 3, after the frame
    int (*tips_pending)();         // 1 while a tooltip waits to show or is shown (a still window keeps ticking)
    void (*update_timer)();        // timer 4
    void (*online_found)(int count);
    void (*online_joined)(int ok);
    void (*on_update_msg)(WPARAM code, LPARAM value);  // a text in value is the window's to free
    // The themed slider (Settings page) and the aim speed it sets (Controls page).
    void (*slider_set)(HWND slider, int pos, int save);
    void (*controls_set_aim_speed)(int speed);  // the aim slider moved: store speed (100..300)
    // The message loop's first look at each message: 1 when taken.
    int (*controls_key_msg)(MSG* m);
    // What runs, for refresh_state and the action table.
    int (*lobby_open)();           // a lobby client exists
    int (*joining)();              // a join is running
    int (*searching)();            // a LAN search is running
    int (*updating)();             // an update is being applied
    int (*update_checking)();      // a release check is running
    int (*binding)();              // a controller binding runs
    int (*identifying)();          // identify runs
    // The window went to the background or was minimised: a binding or
    // identify stops, so that presses meant for another program bind nothing.
    void (*controls_interrupt)();
    // Start-up and shut-down.
    void (*update_cleanup)();      // step 5
    void (*controls_load)();       // right after the Controls page's controls
    void (*fill_stored)();         // step 13: the pages' own stored settings
    void (*update_start_check)();  // step 19
    void (*window_closing)();      // WM_DESTROY: close the lobby client
    // Support: the Setup page's support buttons (206..210), Check and repair's
    // end (the sentence is the window's to free), whether it runs, the first
    // page's notice after start-up, and registered messages nobody else takes.
    int (*support_command)(int id, int code);
    void (*check_done)(int ok, char* sentence);
    int (*checking)();
    void (*started)(HWND first_status);
    int (*window_message)(UINT msg, WPARAM wp, LPARAM lp);
};
extern page_hooks hooks;
