#pragma once
#include <atomic>
#include <cstddef>

#include <windows.h>

#include "core/handles.h"

// What starting and ending the game needs from the window. The window fills
// this in; nothing here touches a control itself.
struct play_view {
    void (*set_status)(const char* text, int error);  // the Play offline status line
    void (*enable_play)(int on);
    void (*minimise)();
    void (*restore)();                                // un-minimise and bring to the front
    void (*refresh_state)();
    void (*leave_lobby)(const char* text, int error); // the online page's way back
    int (*windowed_mode)();                           // the switch: 1, 0, or -1 when there is none
};
extern const play_view* play_ui;

extern kernel_handle game_proc;        // the running game (GUI thread only)
extern std::atomic<int> game_running;  // 1 from launch until its end is handled
extern int online_game;                // set by the online page after it launched a match

// Thread start used for the waiter; tests replace it to see a failure handled.
extern int (*game_thread_start)(void (*fn)(void*), void* arg);

// Starts the built game, with an online block (or null). 0 when it runs;
// -1 with one sentence in msg otherwise.
int launch_game(const char* extra, char* msg, size_t msgsz);

void do_play();                          // the Play button
void game_waiter(void* process);         // waits, then reports the game's end
void on_game_end(unsigned long code);    // the window's handling of that message
