// The Play online page. Everything runs on the GUI thread except the search
// and join workers, which report through core/report.h.
//
//   state        the lobby client, busy flags, the join's parameters
//   view         lobby_view (search view or lobby view)
//   search       do_search, search_worker, online_found, online_notify
//   join         do_join, join_worker, online_joined
//   lobby        poll_lobby, start_match, leave_lobby
//   commands     online_command, online_install
#include "net/online_page.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/game_launch.h"
#include "app/window.h"
#include "core/folders.h"
#include "core/hexdigits.h"
#include "core/report.h"
#include "core/threads.h"
#include "gamebuild/build_record.h"
#include "net/lan_search.h"
#include "net/lockstep.h"
#include "net/online_text.h"
#include "net/public_fetch.h"
#include "net/public_list.h"
#include "ui/controls.h"
#include "ui/theme.h"

namespace {

constexpr int SEARCH_MS = 1200;
constexpr int LAN_MAX = 32;
constexpr int FOUND_MAX = LAN_MAX + PUBLIC_MAX;
// The public part of a search: the list within a few seconds, then every
// listed host pinged, eight at a time, within two seconds in all.
constexpr int LIST_TIMEOUT_MS = 5000;
constexpr int PING_TOTAL_MS = 2000, PING_IN_FLIGHT = 8, PING_WAIT_MS = 600;
constexpr UINT LOBBY_POLL_MS = 100;

constexpr const char* SEARCHING = "Looking for servers on your network...";
constexpr const char* FOUND_SOME = "Pick a server and press Join, or type an address below.";
constexpr const char* FOUND_NONE = "No servers found on your network. For an internet game, type the host's address below.";
constexpr const char* LIST_FAILED = "Couldn't reach the public server list. Servers on your network are shown.";
constexpr const char* NO_ADDRESS = "Pick a server from the list or type its address.";
constexpr const char* BAD_PORT = "The port must be a number from 1 to 65535.";
constexpr const char* JOINED = "Joined. Waiting for the player list...";
constexpr const char* STARTING = "Starting...";
constexpr const char* YOU_LEFT = "You left the server.";
constexpr const char* MATCH_NOT_HERE =
    "The match started while the game was running here, so you left the lobby. Close the game and join again.";
constexpr const char* MATCH_DURING_BUILD =
    "The match started while the game was being built, so you left the lobby. Join again once the build has finished.";

// The connection; the join worker stores it, the GUI thread reads it at any time.
std::atomic<ls_client*> lsc{nullptr};
int joining, searching;

// Written before the join worker starts and not again while it runs.
char j_host[ONLINE_HOST_LEN];
std::uint16_t j_port;
char j_name[ONLINE_NAME_LEN];
char j_pass[ONLINE_PASS_LEN];
char j_err[256];  // the worker's sentence, read after its report

// A row of the server list: a server of this network (the LAN search) or of
// the public list, with the launcher's ping of its host.
struct found_row {
    ls_server s;
    bool internet;
    int ping_ms;
};

// The search worker's until its report.
ls_server search_results[LAN_MAX];
public_lobby public_results[PUBLIC_MAX];
int public_count;          // -1: the list could not be read
char search_list_url[512];  // the list's address for this search, "" for none
found_row found[FOUND_MAX];
int nfound;
char lobby_names[4][ONLINE_NAME_LEN];
// The lobby's status line as last written: the server repeats the player list
// every second, and an unchanged list must not wipe a refusal or a notice.
char lobby_status[200];

HWND item(int id) { return GetDlgItem(wnd, id); }
void status(const char* text, int error) { set_status(c_on_status, text, error); }

bool may(action a) { return may_start_or_say(a, c_on_status); }

// Lobby view with the start button for the leader, or the search view.
// Controls are only shown while the page is: a lobby can end on another page.
void lobby_view(bool on)
{
    bool page = cur_page == PAGE_ONLINE;
    ls_client* c = lsc.load();
    ShowWindow(item(407), on && page ? SW_SHOW : SW_HIDE);
    ShowWindow(item(409), on && page ? SW_SHOW : SW_HIDE);
    ShowWindow(item(408), on && page && c && ls_is_leader(c) ? SW_SHOW : SW_HIDE);
    for (int id : {401, 400, 402, 403, 404}) EnableWindow(item(id), !on);
    if (on)
        EnableWindow(c_join, FALSE);
    else
        refresh_buttons();  // Join as the build and what runs allow
}

// ---- search

// The list's address: launcher.ini's [online] list_url ("none" turns the
// public list off), else the build's.
void list_url(char* out, std::size_t size)
{
    char v[512] = "";
    ini_get("online", "list_url", v, sizeof v);
    if (!v[0]) snprintf(v, sizeof v, "%s", CV_LOBBY_LIST_URL);
    if (strcmp(v, "none") == 0) v[0] = 0;
    snprintf(out, size, "%s", v);
}

void public_search()
{
    std::string base = search_list_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string body;
    if (public_fetch((base + "/v1/servers").c_str(), LIST_TIMEOUT_MS, &body) != 0) {
        public_count = -1;
        return;
    }
    int n = public_list_read(body.data(), body.size(), public_results, PUBLIC_MAX);
    if (n < 0) {
        public_count = -1;
        return;
    }
    public_ping(public_results, n, PING_TOTAL_MS, PING_IN_FLIGHT, PING_WAIT_MS);
    public_sort(public_results, n);
    public_count = n;
}

void search_worker(void*)
{
    public_count = 0;
    std::thread internet;
    if (search_list_url[0]) {
        try {
            internet = std::thread(public_search);
        } catch (...) {
            public_count = -1;
        }
    }
    int n = ls_lan_search(LOBBY_PORT, SEARCH_MS, search_results, LAN_MAX);
    if (internet.joinable()) internet.join();
    reports->search_finished(n);
}

void do_search()
{
    if (!may(action::search)) return;
    searching = 1;
    list_url(search_list_url, sizeof search_list_url);
    EnableWindow(item(401), FALSE);
    status(SEARCHING, 0);
    if (nt_start(search_worker, nullptr) != 0) {
        searching = 0;
        EnableWindow(item(401), TRUE);
    }
}

void list_text(HWND list, int row, int column, char* text)
{
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = text;
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&it));
}

void add_row(HWND list, const found_row& f)
{
    server_row r = format_server_row(f.s);
    char ping[32];
    format_ping(f.internet, f.ping_ms, ping, sizeof ping);
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    it.pszText = r.name;
    int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
    if (row < 0) return;
    list_text(list, row, 1, const_cast<char*>(found_where(f.internet)));
    list_text(list, row, 2, r.address);
    list_text(list, row, 3, r.players);
    list_text(list, row, 4, ping);
}

void online_found(int count)
{
    searching = 0;
    EnableWindow(item(401), lsc.load() == nullptr);
    int lan = count < 0 ? 0 : count > LAN_MAX ? LAN_MAX : count;
    nfound = 0;
    for (int i = 0; i < lan; i++) found[nfound++] = {search_results[i], false, -1};
    // The network's own servers first; a listed server that is also one of
    // them shows once, as found on this network.
    for (int i = 0; i < public_count && nfound < FOUND_MAX; i++) {
        const public_lobby& p = public_results[i];
        bool here = false;
        for (int k = 0; k < lan; k++)
            here = here || (found[k].s.port == p.s.port && strcmp(found[k].s.address, p.s.address) == 0);
        if (!here) found[nfound++] = {p.s, true, p.ping_ms};
    }
    HWND list = item(400);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < nfound; i++) add_row(list, found[i]);
    // The report is the search view's: a join made meanwhile owns the line.
    if (joining || lsc.load()) return;
    if (public_count < 0)
        status(LIST_FAILED, 1);
    else
        status(nfound ? FOUND_SOME : FOUND_NONE, 0);
}

void do_join();

int online_notify(NMHDR* n, LRESULT* result)
{
    if (n->idFrom != 400) return 0;
    if (n->code == static_cast<UINT>(NM_CUSTOMDRAW)) {  // a full lobby, or one playing, is greyed
        auto* d = reinterpret_cast<NMLVCUSTOMDRAW*>(n);
        *result = CDRF_DODEFAULT;
        if (d->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (d->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            auto row = static_cast<int>(d->nmcd.dwItemSpec);
            if (row >= 0 && row < nfound && public_greyed(found[row].s)) {
                d->clrText = RGB(0x86, 0x7E, 0x9C);
                *result = CDRF_NEWFONT;
            }
        }
        return 1;
    }
    if (n->code != LVN_ITEMCHANGED && n->code != static_cast<UINT>(NM_DBLCLK)) return 0;
    int row = static_cast<int>(SendMessageA(n->hwndFrom, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row >= 0 && row < nfound) {
        char address[80];
        snprintf(address, sizeof address, "%s:%u", found[row].s.address, static_cast<unsigned>(found[row].s.port));
        SetWindowTextA(item(402), address);
        if (n->code == static_cast<UINT>(NM_DBLCLK)) do_join();
    }
    *result = 0;
    return 1;
}

// ---- join

void join_worker(void*)
{
    char id[65] = "";
    std::uint8_t build[32] = {};
    // A build ID that is missing or not 64 hex digits greets as 32 zero bytes.
    if (game_built(id, sizeof id) && strlen(id) == 64 && unhex(id, build, sizeof build) != 0)
        memset(build, 0, sizeof build);
    ls_client* c = ls_connect(j_host, j_port, j_name, j_pass, build, j_err, sizeof j_err);
    lsc.store(c);
    reports->joined(c != nullptr);
}

void store(const char* key, const char* text)
{
    char value[ONLINE_HOST_LEN + 2];
    profile_value(text, value, sizeof value);
    ini_set("online", key, value);
}

void do_join()
{
    if (!may(action::join)) return;
    char address[ONLINE_HOST_LEN] = "";
    GetWindowTextA(item(402), address, sizeof address);
    j_name[0] = j_pass[0] = 0;
    GetWindowTextA(item(403), j_name, sizeof j_name);
    GetWindowTextA(item(404), j_pass, sizeof j_pass);
    address_result r = parse_address(address, j_host, sizeof j_host, &j_port);
    if (r != address_result::ok) {
        status(r == address_result::empty ? NO_ADDRESS : BAD_PORT, 1);
        SetFocus(item(402));
        return;
    }
    if (!j_name[0]) snprintf(j_name, sizeof j_name, "Player");
    store("address", address);
    store("name", j_name);

    joining = 1;
    EnableWindow(c_join, FALSE);
    char text[ONLINE_HOST_LEN + 40];
    snprintf(text, sizeof text, "Connecting to %s:%u ...", j_host, static_cast<unsigned>(j_port));
    status(text, 0);
    if (nt_start(join_worker, nullptr) != 0) {
        joining = 0;
        refresh_buttons();
    }
}

void close_client();

void online_joined(int ok)
{
    joining = 0;
    if (!ok || !lsc.load()) {
        status(j_err, 1);
        refresh_buttons();  // Join as the build and what runs allow
        return;
    }
    verdict v = may_start(action::lobby, bit(action::lobby));
    if (v.kind == verdict_kind::refused) {  // something started while the join was on its way
        close_client();
        status(v.sentence, 1);
        refresh_state();
        return;
    }
    SendMessageA(item(407), LB_RESETCONTENT, 0, 0);
    lobby_status[0] = 0;
    lobby_view(true);
    status(JOINED, 0);
    SetTimer(wnd, TIMER_LOBBY, LOBBY_POLL_MS, nullptr);
}

// ---- lobby

void close_client()
{
    ls_client* c = lsc.exchange(nullptr);
    if (c) ls_close(c);
    KillTimer(wnd, TIMER_LOBBY);
}

void leave_lobby(const char* text, int error)
{
    close_client();
    lobby_view(false);
    if (text) status(text, error);
}

void show_players(ls_client* c, const ls_event& ev)
{
    take_lobby_names(ev, lobby_names);
    HWND list = item(407);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int count = ev.count < 0 ? 0 : ev.count > LS_MAX_PLAYERS ? LS_MAX_PLAYERS : ev.count;
    char row[128];
    for (int i = 0; i < count; i++) {
        format_lobby_row(ev.players[i], ls_slot(c), row, sizeof row);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    // The server repeats the list every second, also during the match: the
    // running match keeps its own status line.
    if (online_game) return;
    char text[200];
    format_lobby_status(ls_server_name(c), count, ls_is_leader(c), text, sizeof text);
    if (strcmp(text, lobby_status) == 0) return;
    snprintf(lobby_status, sizeof lobby_status, "%s", text);
    status(text, 0);
}

void start_match(const ls_event& ev)
{
    // The server started the match while this PC cannot take part (the game
    // runs offline): leave, so that the others do not wait for this player.
    // A second start of the running match changes nothing.
    verdict v = may_start(action::match);
    if (v.kind == verdict_kind::ignored) return;
    if (v.kind == verdict_kind::refused) {
        leave_lobby(running_actions() & bit(action::build) ? MATCH_DURING_BUILD : MATCH_NOT_HERE, 1);
        refresh_state();
        return;
    }
    char id[65] = "";
    game_built(id, sizeof id);
    char block[2048];
    online_block(block, sizeof block, {j_host, j_port, j_name, j_pass, id}, ev, lobby_names);
    char msg[400];
    if (launch_game(block, msg, sizeof msg) != 0) {
        leave_lobby(msg, 1);
        return;
    }
    online_game = 1;
    char text[160];
    snprintf(text, sizeof text,
             "The match is running (input delay %d frames). Close the game window to come back here.", ev.delay);
    status(text, 0);
    ShowWindow(item(408), SW_HIDE);
    refresh_state();  // Play stays disabled while this game runs
    ShowWindow(wnd, SW_MINIMIZE);
}

void poll_lobby()
{
    ls_event ev;
    for (ls_client* c; (c = lsc.load()) && ls_next_event(c, &ev);) {
        switch (ev.kind) {
        case LS_EV_LOBBY:
            show_players(c, ev);
            break;
        case LS_EV_NOTICE:
            status(ev.text, 0);
            break;
        case LS_EV_LEADER:
            lobby_view(true);
            break;
        case LS_EV_START:
            start_match(ev);
            break;
        case LS_EV_CLOSED:
        case LS_EV_LOST: {
            if (online_game) {  // the game's end reports
                close_client();
                return;
            }
            char text[200];
            format_left_server(ev.text, text, sizeof text);
            leave_lobby(text, 1);
            return;
        }
        default:
            break;
        }
    }
}

// ---- commands

int online_command(int id, int)
{
    switch (id) {
    case 401:
        do_search();
        return 1;
    case 405:
        do_join();
        return 1;
    case 408:
        if (ls_client* c = lsc.load()) {
            if (!may(action::match)) return 1;
            ls_request_start(c);
            status(STARTING, 0);
        }
        return 1;
    case 409:
        leave_lobby(YOU_LEFT, 0);
        refresh_state();
        return 1;
    }
    return 0;
}

} // namespace

void online_install()
{
    hooks.online_command = online_command;
    hooks.online_notify = online_notify;
    hooks.leave_lobby = leave_lobby;
    hooks.lobby_show = [] { lobby_view(lsc.load() != nullptr); };
    hooks.poll_lobby = poll_lobby;
    hooks.online_found = online_found;
    hooks.online_joined = online_joined;
    hooks.lobby_open = [] { return lsc.load() != nullptr ? 1 : 0; };
    hooks.joining = [] { return joining; };
    hooks.searching = [] { return searching; };
    hooks.window_closing = close_client;
}
