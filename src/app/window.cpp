// The main window: pages and their switching, the built state, and the window
// procedure that routes commands, timers and the workers' messages.
//
//   pages          page_add, show_page
//   built state    refresh_state
//   messages       the log box, progress, build finished, the game's window view
//   wndproc        commands, then every message the window handles
#include "app/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/game_launch.h"
#include "app/pad_navigation.h"
#include "app/setup_page.h"
#include "app/taskbar.h"
#include "app/window_messages.h"
#include "core/http_download.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "input/padmap.h"
#include "support/launcher_log.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

int cur_page = -1;
int settings_pg = PAGE_SETTINGS;
int cur_pg_add = -1;
HWND nav[5], c_sub[2], page_title, page_help, c_update, c_checkupd, c_version;
HWND c_play, c_off_status, c_iso, c_build, c_log, c_prog, c_setup_status, c_join, c_on_status;
page_hooks hooks;
HANDLE once_mutex;

namespace {

int pg_n[PAGES];
HWND pg_ctl[PAGES][PAGE_CONTROLS_MAX];

struct page_text { const char* title; const char* help; };
constexpr page_text PAGE_TEXT[PAGES] = {
    {"Play offline", "Play on this PC. Up to four controllers, as on the PS2."},
    {"Play online", "Join a server on your network or over the internet. Each player sees their own full-screen view."},
    {"Controls", "Controllers are found and set up automatically. Click a controller or key cell to rebind it."},
    {"Settings", "Point at a setting to see what it does. Changes apply the next time the game starts."},
    {"Setup", "Build the game from your own Corvane disc image. You only need to do this once."},
    {"Settings", "How the game sounds. Changes apply straight away, also while the game is running."},
};

constexpr int LOG_LIMIT = 60000, LOG_CUT = 20000;

bool call(int (*fn)()) { return fn && fn(); }

bool minimised;  // the animation (and with it the controller poll) rests while the window is minimised
bool ticking;    // timer 3 runs; a still window stops it when nothing needs it

void start_ticks()
{
    if (ticking || minimised || !wnd) return;
    SetTimer(wnd, TIMER_ANIMATION, ANIMATION_MS, nullptr);
    ticking = true;
}

void stop_ticks()
{
    if (!ticking) return;
    KillTimer(wnd, TIMER_ANIMATION);
    ticking = false;
}

// A still window ticks only while something may change without a message of
// its own: the Controls page polls the controllers, a tooltip waits to show
// or go, a lit control waits for the pointer to leave, a change is not drawn yet.
bool still_needs_ticks()
{
    if (cur_page == PAGE_CONTROLS || pad_navigation_wanted()) return true;
    if (hooks.tips_pending && hooks.tips_pending()) return true;
    return th_still_watch() != 0;
}

// A change of the looks: the native controls take the colours again and
// everything repaints.
void looks_changed()
{
    for (int i = 0; i < nthw; i++) {
        char cls[32] = "";
        if (thw[i].kind == TH_FIELD && GetClassNameA(thw[i].hwnd, cls, sizeof cls) && lstrcmpiA(cls, WC_LISTVIEWA) == 0)
            th_list_colors(thw[i].hwnd);
    }
    th_dark_title(wnd);
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    start_ticks();
}

void on_progress(int pos, char* text)
{
    if (pos >= 0) th_progress(c_prog, pos);
    if (building.load()) {
        if (pos >= 0) taskbar->progress(wnd, pos);
        else taskbar->state(wnd, taskbar_state::error);
    }
    if (text) set_status(c_setup_status, text, pos < 0);
    free(text);
}

void on_build_done(int ok)
{
    building.exchange(0);
    launcher_log(ok ? "Build ended: the game is built." : "Build ended: it stopped (the sentence above).");
    // A failure keeps the error state its sentence set; a build that ends
    // while the player looks elsewhere flashes its button until they come back.
    if (ok) taskbar->state(wnd, taskbar_state::none);
    else taskbar->state(wnd, taskbar_state::error);
    if (GetForegroundWindow() != wnd || IsIconic(wnd)) taskbar->flash(wnd);
    if (ok) {
        refresh_state();
        set_status(c_setup_status, "Done. The game is built and ready to play.", 0);
    } else {
        refresh_buttons();  // an older game may still be there to play
    }
}

// Play offline from the button or Enter: refused with its reason, or nothing
// while the game runs (as with the disabled button).
void play_offline()
{
    if (may_start_or_say(action::play, c_off_status)) do_play();
}

// How the game's start and end change the window.
const play_view window_play_view = {
    [](const char* text, int error) { set_status(c_off_status, text, error); },
    [](int on) { EnableWindow(c_play, on); },
    [] { ShowWindow(wnd, SW_MINIMIZE); },
    [] {
        ShowWindow(wnd, SW_RESTORE);
        SetForegroundWindow(wnd);
    },
    refresh_state,
    [](const char* text, int error) {
        if (hooks.leave_lobby) hooks.leave_lobby(text, error);
    },
    [] {
        HWND windowed = GetDlgItem(wnd, 901);
        return windowed ? th_on(windowed) : -1;
    },
};

int page_enter_command()
{
    switch (cur_page) {
    case PAGE_PLAY:
        play_offline();
        return 1;
    case PAGE_ONLINE:
        if (hooks.online_command) hooks.online_command(405, 0);
        return 1;
    case PAGE_SETUP:
        start_build();
        return 1;
    }
    return 1;  // nothing on the other pages
}

void on_command(int id, int code)
{
    if (id >= 100 && id <= 104) {
        show_page(id == 103 ? settings_pg : id - 100);
        return;
    }
    if (hooks.controls_command && hooks.controls_command(id, code)) return;
    if (hooks.settings_command && hooks.settings_command(id, code)) return;
    switch (id) {
    case IDOK:
        page_enter_command();
        return;
    case 300:
        play_offline();
        return;
    case 201:
        browse_iso();
        return;
    case 202:
        start_build();
        return;
    case 409:
        if (hooks.lobby_open && hooks.lobby_open()) {
            char address[256] = "";
            GetWindowTextA(GetDlgItem(wnd, 402), address, sizeof address);
            launcher_log("Left the lobby server %s.", address);
        }
        [[fallthrough]];
    case 401:
    case 405:
    case 408:
        if (hooks.online_command) hooks.online_command(id, code);
        return;
    case 650:
    case 651:
        if (code == BN_CLICKED || code == BN_DOUBLECLICKED) show_page(id == 650 ? PAGE_SETTINGS : PAGE_AUDIO);
        return;
    case 902:
    case 904:
        if (hooks.update_command) hooks.update_command(id, code);
        return;
    case 206:
    case 207:
    case 208:
    case 209:
    case 210:
        if (hooks.support_command) hooks.support_command(id, code);
        return;
    }
}

void on_timer(UINT_PTR id)
{
    switch (id) {
    case TIMER_LOBBY:
        if (hooks.poll_lobby) hooks.poll_lobby();
        return;
    case TIMER_ANIMATION:
        th_tick();
        if (hooks.gtip_tick) hooks.gtip_tick();
        if (cur_page == PAGE_CONTROLS && hooks.controls_frame) hooks.controls_frame();
        pad_navigation_tick(cur_page == PAGE_CONTROLS && hooks.controls_frame);
        if (th_still && !still_needs_ticks()) stop_ticks();
        return;
    case TIMER_UPDATE_HOLD:
        if (hooks.update_timer) hooks.update_timer();
        return;
    }
}

// Minimised, nothing is shown: the animation and the controller poll rest,
// and a binding or identify stops. Restored: a fresh frame at once, and the
// tooltips see where the pointer is now.
void set_minimised(bool now)
{
    if (now == minimised) return;
    minimised = now;
    if (now) {
        stop_ticks();
        if (cur_page == PAGE_CONTROLS && hooks.controls_page_shown) hooks.controls_page_shown(0);
        if (hooks.gtip_tick) hooks.gtip_tick();  // a tip shown now goes
        return;
    }
    start_ticks();
    if (cur_page == PAGE_CONTROLS && hooks.controls_page_shown) hooks.controls_page_shown(1);
    on_timer(TIMER_ANIMATION);
}

// The update's events for the launcher's log, by the numbers the update
// worker reports: 0 the check failed, 1 a newer release, 3 the update failed
// (a text), 4 ready to swap, 5 up to date.
void log_update_event(WPARAM code, LPARAM value)
{
    switch (code) {
    case 0: launcher_log("Update check: it failed, or no usable release was listed."); break;
    case 1: launcher_log("Update check: a newer release is there."); break;
    case 3: launcher_log("Update refused or failed: %s", value ? reinterpret_cast<const char*>(value) : ""); break;
    case 4: launcher_log("Update: unpacked and checked; applying it."); break;
    case 5: launcher_log("Update check: the launcher is up to date."); break;
    }
}

LRESULT control_colours(HDC dc, HWND control)
{
    if (th_contrast) {
        SetTextColor(dc, GetSysColor(IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    SetTextColor(dc, IsWindowEnabled(control) ? RGB(0xE8, 0xE1, 0xFA) : RGB(0x82, 0x78, 0xA0));
    SetBkColor(dc, RGB(0x18, 0x10, 0x34));
    return reinterpret_cast<LRESULT>(th_field_br);
}

} // namespace

void page_add(int p, HWND w)
{
    if (p < 0 || p >= PAGES || pg_n[p] >= PAGE_CONTROLS_MAX) return;
    pg_ctl[p][pg_n[p]++] = w;
}

void show_page(int p)
{
    int previous = cur_page;
    for (int q = 0; q < PAGES; q++)
        for (int i = 0; i < pg_n[q]; i++) ShowWindow(pg_ctl[q][i], q == p ? SW_SHOW : SW_HIDE);
    // Before the pages' hooks: the lobby view shows its controls only on its own page.
    cur_page = p;

    auto tabs = [](bool shown, int on) {
        for (int i = 0; i < 2; i++) {
            ShowWindow(c_sub[i], shown ? SW_SHOW : SW_HIDE);
            th_set_on(c_sub[i], shown && i == on);
        }
    };
    if (p == PAGE_ONLINE) {
        if (hooks.lobby_show) hooks.lobby_show();
        if (previous == PAGE_CONTROLS && hooks.controls_page_shown) hooks.controls_page_shown(0);
        tabs(false, -1);
    } else if (p == PAGE_CONTROLS) {
        if (hooks.controls_page_shown) hooks.controls_page_shown(1);
        tabs(false, -1);
    } else {
        if (previous == PAGE_CONTROLS && hooks.controls_page_shown) hooks.controls_page_shown(0);
        if (p == PAGE_AUDIO) {
            if (hooks.audio_fill_devices) hooks.audio_fill_devices();
            settings_pg = PAGE_AUDIO;
            tabs(true, 1);
        } else if (p == PAGE_SETTINGS) {
            settings_pg = PAGE_SETTINGS;
            tabs(true, 0);
        } else {
            tabs(false, -1);
        }
    }
    SetWindowTextA(page_title, PAGE_TEXT[p].title);
    SetWindowTextA(page_help, PAGE_TEXT[p].help);
    InvalidateRect(page_title, nullptr, TRUE);
    InvalidateRect(page_help, nullptr, TRUE);
    for (int i = 0; i < 5; i++) th_set_on(nav[i], i == p || (i == PAGE_SETTINGS && p == PAGE_AUDIO));
    th_tick();
}

namespace {

bool in_page(int p, HWND w)
{
    for (int i = 0; i < pg_n[p]; i++)
        if (pg_ctl[p][i] == w) return true;
    return false;
}

int page_of(HWND w)
{
    for (int p = 0; p < PAGES; p++)
        if (in_page(p, w)) return p;
    return -1;
}

void move_window(HWND w, int dy, int dh)
{
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(w, nullptr, r.left, r.top + dy, r.right - r.left, r.bottom - r.top + dh,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The box of w grows by dh; what lies under it on its page (in its columns)
// moves down as far as needed to keep gap pixels to it, and the first tall field
// under it (a log, a list) gives up that much of its height instead of
// pushing on further.
void grow(HWND w, int dh, int gap)
{
    th_widget* g = th_find(w);
    if (!g || dh <= 0) return;
    RECT old = g->rect;
    g->rect.bottom += dh;
    move_window(w, 0, dh);
    int page = page_of(w);
    auto below = [&](const th_widget& r) {
        if (&r == g || r.rect.top < old.bottom) return false;
        if (r.rect.right <= old.left || r.rect.left >= old.right) return false;
        return page < 0 || in_page(page, r.hwnd);
    };
    int top = 1 << 30;
    for (int i = 0; i < nthw; i++)
        if (below(thw[i])) top = std::min(top, static_cast<int>(thw[i].rect.top));
    int shift = g->rect.bottom + gap - top;
    if (top == 1 << 30 || shift <= 0) return;
    int stop = 1 << 30;  // under the tall field that takes the shift, nothing moves
    for (int i = 0; i < nthw; i++)
        if (below(thw[i]) && thw[i].kind == TH_FIELD && thw[i].rect.bottom - thw[i].rect.top >= scaled(100))
            stop = std::min(stop, static_cast<int>(thw[i].rect.bottom));
    for (int i = 0; i < nthw; i++) {
        th_widget& r = thw[i];
        if (!below(r) || r.rect.top >= stop) continue;
        bool absorbs = r.kind == TH_FIELD && r.rect.bottom == stop;
        r.rect.top += shift;
        if (!absorbs) r.rect.bottom += shift;
        move_window(r.hwnd, shift, absorbs ? -shift : 0);
    }
}

// How much taller w's box must be for its text (0 when it fits).
int missing_height(HWND w)
{
    SIZE need{}, room{};
    if (!th_text_fit(w, &need, &room)) return 0;
    return need.cy > room.cy ? need.cy - room.cy : 0;
}

} // namespace

void fit_texts()
{
    // The help line shows each page's sentence in turn: room for the longest.
    char shown[256] = "";
    GetWindowTextA(page_help, shown, sizeof shown);
    int help = 0;
    for (const page_text& t : PAGE_TEXT) {
        SetWindowTextA(page_help, t.help);
        help = std::max(help, missing_height(page_help));
    }
    SetWindowTextA(page_help, shown);
    grow(page_help, help, scaled(6));  // into the room above the page bodies first
    for (int p = 0; p < PAGES; p++)
        for (int i = 0; i < pg_n[p]; i++) grow(pg_ctl[p][i], missing_height(pg_ctl[p][i]), scaled(10));
    th_widgets_changed();
}

running_set running_actions()
{
    running_set r = 0;
    auto add = [&r](bool on, action a) {
        if (on) r |= bit(a);
    };
    add(building.load() != 0, action::build);
    add(game_running.load() != 0 && !online_game, action::play);
    add(game_running.load() != 0 && online_game, action::match);
    add(call(hooks.joining), action::join);
    add(call(hooks.lobby_open), action::lobby);
    add(call(hooks.searching), action::search);
    add(call(hooks.update_checking), action::update_check);
    add(call(hooks.updating), action::update_apply);
    add(call(hooks.binding), action::binding);
    add(call(hooks.identifying), action::identify);
    add(call(hooks.checking), action::repair);
    return r;
}

verdict may_start(action a, running_set besides) { return action_check(a, running_actions() & ~besides); }

bool may_start_or_say(action a, HWND status)
{
    verdict v = build_check(a, game_built(nullptr, 0) != 0);
    if (v.kind == verdict_kind::allowed) v = may_start(a);
    if (v.kind == verdict_kind::refused) set_status(status, v.sentence, 1);
    return v.kind == verdict_kind::allowed;
}

void refresh_buttons()
{
    // The refusals a disabled button stands for; the others are said when pressed.
    auto usable = [](action a, running_set disabling) {
        return action_check(a, running_actions() & disabling).kind == verdict_kind::allowed;
    };
    constexpr running_set GAME = bit(action::play) | bit(action::match);
    bool built = game_built(nullptr, 0) != 0;
    EnableWindow(c_play, built && usable(action::play, bit(action::build) | GAME));
    EnableWindow(c_join, build_check(action::join, built).kind == verdict_kind::allowed &&
                             usable(action::join, bit(action::build) | bit(action::join) | bit(action::lobby) | GAME));
    EnableWindow(c_build, usable(action::build, bit(action::build) | bit(action::update_apply) | bit(action::repair)));
}

void log_box_line(const char* line)
{
    // Past 60000 characters the oldest 20000 go first (the cut may fall inside a line).
    if (GetWindowTextLengthA(c_log) > LOG_LIMIT) {
        SendMessageA(c_log, EM_SETSEL, 0, LOG_CUT);
        SendMessageA(c_log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    int end = GetWindowTextLengthA(c_log);
    SendMessageA(c_log, EM_SETSEL, end, end);
    SendMessageA(c_log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
    SendMessageA(c_log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void refresh_state()
{
    char id[65] = "";
    bool running = game_running.load() != 0;
    refresh_buttons();
    if (game_built(id, sizeof id)) {
        if (building.load()) return;
        char text[160];
        snprintf(text, sizeof text,
                 "The game is built and ready (build ID %.12s). Building again picks up any changes.", id);
        set_status(c_setup_status, text, 0);
        if (c_build) {  // made after the first frame when Setup is not the first page
            SetWindowTextA(c_build, "Build again");
            InvalidateRect(c_build, nullptr, FALSE);
        }
        if (!running) set_status(c_off_status, "Ready.", 0);
        return;
    }
    if (building.load()) return;
    set_status(c_setup_status, "Not built yet. Pick your disc image and press Build game.", 0);
    if (!running) set_status(c_off_status, "Run Setup first to build the game from your disc.", 1);
}

const play_view* window_play_ui() { return &window_play_view; }

UINT widget_query_msg()
{
    static UINT msg = RegisterWindowMessageA("CorvaneWidgetState");
    return msg;
}

namespace {

// The animation's frames come many times a second and change nothing the
// frames read of the controls by themselves: the Controls page's work on them
// changes texts and the table, which every frame reads anyway, and says so
// itself when it changes more (the device list).
bool steady_tick(HWND w, UINT msg, WPARAM wp)
{
    return msg == WM_TIMER && w == wnd && wp == TIMER_ANIMATION;
}

// What programs outside ask the window (tests, benchmarks) changes nothing,
// and must not make the frames look at the controls again.
// So does the hit test that the registry's own look for the window under the
// pointer sends (others come with the pointer moving over another window).
bool query(UINT msg)
{
    return (msg == WM_NCHITTEST && th_finding_pointer) || msg == th_frames_msg() || msg == th_first_paint_msg() || msg == widget_query_msg();
}

} // namespace

void window_start_ticks() { start_ticks(); }

void window_message_seen(const MSG& m)
{
    if (steady_tick(m.hwnd, m.message, m.wParam)) return;
    th_widgets_changed();
    if (th_still) start_ticks();
}

LRESULT CALLBACK wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    // Also what reaches the window outside the loop: sent messages, and
    // those a message box's or a move's own loop hands on.
    if (!steady_tick(w, msg, wp) && !query(msg)) {
        th_widgets_changed();
        if (th_still) start_ticks();
    }
    switch (msg) {
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        if (th_looks_refresh()) looks_changed();
        break;
    case WM_COMMAND:
        on_command(LOWORD(wp), HIWORD(wp));
        return 0;
    case WM_TIMER:
        on_timer(wp);
        return 0;
    case WM_CV_LOG:
        log_box_line(reinterpret_cast<char*>(lp) ? reinterpret_cast<char*>(lp) : "");
        free(reinterpret_cast<char*>(lp));
        return 0;
    case WM_CV_PROGRESS:
        on_progress(static_cast<int>(static_cast<INT_PTR>(wp)), reinterpret_cast<char*>(lp));
        return 0;
    case WM_CV_BUILD_DONE:
        on_build_done(static_cast<int>(wp));
        return 0;
    case WM_CV_SEARCH_DONE:
        if (hooks.online_found) hooks.online_found(static_cast<int>(wp));
        return 0;
    case WM_CV_JOINED: {
        char address[256] = "";
        GetWindowTextA(GetDlgItem(w, 402), address, sizeof address);
        launcher_log(wp ? "Joined the lobby server %s." : "Could not join the lobby server %s.", address);
        if (hooks.online_joined) hooks.online_joined(static_cast<int>(wp));
        return 0;
    }
    case WM_CV_GAME_ENDED:
        on_game_end(static_cast<unsigned long>(wp));
        return 0;
    case WM_CV_CHECK_DONE:
        if (hooks.check_done) hooks.check_done(static_cast<int>(wp), reinterpret_cast<char*>(lp));
        else free(reinterpret_cast<char*>(lp));
        return 0;
    case WM_CV_UPDATE:
        log_update_event(wp, lp);
        if (hooks.on_update_msg) hooks.on_update_msg(wp, lp);
        else if (wp == 3 || wp == 6) free(reinterpret_cast<char*>(lp));  // a sentence nobody shows
        return 0;
    case WM_SIZE:
        set_minimised(wp == SIZE_MINIMIZED);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE && hooks.controls_interrupt) hooks.controls_interrupt();
        break;
    case WM_PAINT:
        th_paint(w);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DRAWITEM: {
        auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (combo_drawitem(d) || th_drawitem(d)) return 1;
        break;
    }
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (m->CtlType != ODT_COMBOBOX) break;
        m->itemHeight = combo_item_height(static_cast<int>(m->itemID));
        return 1;
    }
    case WM_SETCURSOR:
        if (th_is_clickable(reinterpret_cast<HWND>(wp))) {
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            return 1;
        }
        break;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(lp);
        LRESULT result = 0;
        if (hooks.controls_notify && hooks.controls_notify(n, &result)) return result;
        if (hooks.online_notify && hooks.online_notify(n, &result)) return result;
        break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        return control_colours(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_DEVICECHANGE:
        pm_devices_changed();
        pad_navigation_devices_changed();
        break;
    case WM_CLOSE:
        if (building.load() &&
            MessageBoxA(w, "The game is still being built. Stop and close?", "Corvane",
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
        DestroyWindow(w);
        return 0;
    case WM_DESTROY:
        http_cancel();  // a download waiting to try again gives up now
        if (hooks.window_closing) hooks.window_closing();
        PostQuitMessage(0);
        return 0;
    }
    if (msg == th_frames_msg()) return th_frames;
    if (msg == th_first_paint_msg()) return static_cast<LRESULT>(th_first_paint);
    if (msg == widget_query_msg()) {
        // For tests driving the window from outside: a widget's drawn state.
        HWND control = reinterpret_cast<HWND>(wp);
        th_widget* r = th_find(control);
        if (r && (lp == 3 || lp == 4)) {  // the text's measured size and its room, as MAKELONG(width, height)
            SIZE need{}, room{};
            if (!th_text_fit(control, &need, &room)) return 0;
            const SIZE& s = lp == 3 ? need : room;
            return MAKELONG(s.cx, s.cy);
        }
        return !r ? -1 : lp == 0 ? r->on : lp == 1 ? r->progress : static_cast<LRESULT>(th_drawn_state(control));
    }
    if (msg >= 0xC000 && hooks.window_message && hooks.window_message(msg, wp, lp)) return 0;
    return DefWindowProcA(w, msg, wp, lp);
}
