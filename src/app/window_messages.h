#pragma once
// Messages that the window side posts to the main window for the workers'
// reports (WM_APP = 0x8000). Any text that travels with one is a malloc'd copy
// that the window frees.
enum : unsigned {
    WM_CV_LOG = 0x8001,          // 0, text of one log line (no line break)
    WM_CV_PROGRESS = 0x8002,     // position 0..1000 or -1 (error text), status text or null
    WM_CV_BUILD_DONE = 0x8003,   // 1 success, 0 failure
    WM_CV_SEARCH_DONE = 0x8004,  // number of LAN servers found
    WM_CV_JOINED = 0x8005,       // 1 connected, 0 failed
    WM_CV_GAME_ENDED = 0x8006,   // the game's exit code
    WM_CV_UPDATE = 0x8007,       // update event code; per mille, or a text, or 0
    WM_CV_CHECK_DONE = 0x8008,   // Check and repair ended: 1 all well, 0 not; its sentence
};
