// Every control of the window, created once at start-up: the sidebar, the
// header and the first page before the first frame, the other pages right
// after it. The numbers are the layout at 96 dpi; s() scales them.
#include "app/layout.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/graphics_options.h"
#include "app/graphics_settings.h"
#include "app/window.h"
#include "input/padmap.h"
#include "ui/accessible.h"
#include "ui/controls.h"
#include "ui/resource_ids.h"
#include "ui/theme.h"
#include "ui/widget_draw.h"
#include "ui/widget_registry.h"

namespace {

// Builds the window's child controls with fixed coordinates and leaves the handles that other code
// needs in shared variables such as nav, c_iso and c_log. Each page has one function, which
// make_page runs with cur_pg_add set, so that the ctl_added callback can enter each new control
// under its page. The fonts, the dpi and the main window must exist first, and
// create_first_controls must run before create_other_controls with the same page. The order of
// creation is also the Tab order, which the controller navigation walks too. Control ids are plain
// numbers that start-up and navigation code repeat, so a change here must be made there as well.
int s(int px) { return scaled(px); }

constexpr const char* SETUP_HINT =
    "Corvane (Europe, KVRN-40719) as an .iso. The first build downloads a C compiler and Python (about 300 MB, "
    "checked against their published checksums) and needs about 3 GB of disk space.";

// A read-only multi-line box with dark scroll bars (the changelog and the
// build log), and the field frame around it.
HWND text_box(int id, int x, int y, int w, int h, HFONT font, int fx, int fy, int fw, int fh, int header)
{
    HWND e = ctl("EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, 0, id, s(x), s(y), s(w), s(h),
                 font);
    if (!e) return nullptr;
    SendMessageA(e, EM_SETLIMITTEXT, 0, 0);  // the log box holds more than the default 32 K
    th_dark(e, L"DarkMode_Explorer");
    // The frame is a drawn widget tied to the edit box, with its own larger rectangle. Its on
    // member carries the scaled height of a header strip, or 0 for none. The changelog's strip
    // runs from 274 to 304, just above its text at 307.
    if (th_widget* f = th_add(e, TH_FIELD, s(fx), s(fy), s(fw), s(fh))) f->on = header ? s(header) : 0;
    return e;
}

void sidebar_and_header()
{
    static const char* const nav_text[5] = {"Play offline", "Play online", "Controls", "Settings", "Setup"};
    static const wchar_t nav_icon[5] = {0xE768, 0xE774, 0xE7FC, 0xE9E9, 0xE713};
    // The index is the page number and the id is 100 plus it; switch_page in the controller
    // navigation sends the same ids. The step is scaled on its own and then multiplied, which
    // keeps the gaps equal at any dpi.
    for (int i = 0; i < 5; i++)
        nav[i] = w_button(nav_text[i], TH_NAV, 100 + i, s(18), s(176) + s(54) * i, s(224), s(46), f_brand, nav_icon[i]);
    c_update = w_button("Update", TH_PRIMARY, 902, s(18), s(456), s(224), s(42), f_btn, 0xE896);
    // Its place from 456 to 498 stays empty while it is hidden, because the controls below have
    // fixed positions.
    ShowWindow(c_update, SW_HIDE);
    c_checkupd = w_button("Check for updates", TH_SECONDARY, 904, s(18), s(528), s(224), s(36), f_btn, 0);
    char version[64];
    snprintf(version, sizeof version, "Version %s", LAUNCHER_VERSION);
    c_version = w_label(version, TH_HINT, 903, s(22), s(572), s(216), s(38), f_small);
    page_title = w_label("", TH_TITLE, 0, s(302), s(38), s(324), s(56), f_title);
    c_sub[0] = w_button("Graphics", TH_NAV, 650, s(648), s(46), s(138), s(42), f_brand, 0xE7F4);
    c_sub[1] = w_button("Audio", TH_NAV, 651, s(794), s(46), s(138), s(42), f_brand, 0xE767);
    page_help = w_label("", TH_HINT, 900, s(308), s(96), s(624), s(22), f_small);
}

void play_offline_page()
{
    c_play = w_button("Play", TH_PRIMARY, 300, s(308), s(136), s(240), s(62), f_big, 0xE768);
    c_off_status = w_label("", TH_STATUS, 302, s(308), s(218), s(624), s(44), f_ui);
    w_label("WHAT'S NEW", TH_HEADER, 0, s(316), s(276), s(608), s(28), f_small);
    HWND box = text_box(0, 318, 307, 608, 265, f_ui, 308, 274, 624, 304, 30);
    th_acc_name(box, "What's new");
    // The window keeps its own copy of the text, so the buffer can be freed at once. After a
    // failed allocation notes is null: the box stays empty and free does nothing.
    char* notes = changelog_text();
    if (box && notes) SetWindowTextA(box, notes);
    free(notes);
}

void play_online_page()
{
    w_button("Search my network", TH_SECONDARY, 401, s(308), s(136), s(200), s(38), f_btn, 0);
    w_button("Watch a teammate when you're out", TH_CHECK, 905, s(602), s(140), s(330), s(30), f_btn, 0);
    static const char* const titles[5] = {"SERVER", "FOUND ON", "ADDRESS", "PLAYERS", "PING"};
    // These do not go through s(): they are shares that add up to 100 (31 + 17 + 24 + 17 + 11),
    // not pixels.
    static const int widths[5] = {31, 17, 24, 17, 11};
    th_acc_name(w_list(400, s(308), s(186), s(624), s(146), 5, titles, widths), "Servers");
    w_label("Address", TH_CAPTION, 0, s(308), s(344), s(296), s(22), f_ui);
    w_label("Your name", TH_CAPTION, 0, s(620), s(344), s(148), s(22), f_ui);
    w_label("Password (if any)", TH_CAPTION, 0, s(784), s(344), s(148), s(22), f_ui);
    HWND addr = w_edit(0, 402, s(308), s(369), s(296), s(38));
    th_acc_name(addr, "Address");
    // This message takes wide text, unlike the ANSI calls around it. The example is only a cue: it
    // goes away when the field gets the focus, and reading the empty field does not return it.
    SendMessageW(addr, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(L"myhost.net:27420"));
    HWND name = w_edit(0, 403, s(620), s(369), s(148), s(38));
    // The limit holds for typing and pasting, not for text set by the program, which is why
    // fill_stored cuts the stored name to 31 characters itself.
    SendMessageA(name, EM_SETLIMITTEXT, 31, 0);
    th_acc_name(name, "Your name");
    HWND pass = w_edit(ES_PASSWORD, 404, s(784), s(369), s(148), s(38));
    SendMessageA(pass, EM_SETLIMITTEXT, 63, 0);
    th_acc_name(pass, "Password (if any)");
    c_on_status = w_label("", TH_STATUS, 406, s(308), s(419), s(424), s(44), f_small);
    c_join = w_button("Join", TH_PRIMARY, 405, s(752), s(419), s(180), s(42), f_btn, 0);
    // LBS_NOINTEGRALHEIGHT keeps the box at its exact height instead of shrinking it to whole
    // rows, so the 7 pixel margin inside the frame stays even above and below.
    HWND lobby = ctl("LISTBOX", "", LBS_NOSEL | LBS_NOINTEGRALHEIGHT, 0, 407, s(318), s(480), s(404), s(91), f_ui);
    th_add(lobby, TH_FIELD, s(308), s(473), s(424), s(105));
    th_acc_name(lobby, "Players in the lobby");
    w_button("Start match", TH_PRIMARY, 408, s(752), s(473), s(180), s(42), f_btn, 0);
    w_button("Leave", TH_SECONDARY, 409, s(752), s(525), s(180), s(36), f_btn, 0);
}

void controls_page()
{
    w_label("Player", TH_CAPTION, 0, s(308), s(141), s(56), s(24), f_ui);
    HWND player = w_combo(500, s(364), s(136), s(118), s(200));
    th_acc_name(player, "Player");
    for (int i = 1; i <= 4; i++) {
        char text[16];
        snprintf(text, sizeof text, "Player %d", i);
        SendMessageA(player, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // List index 0 is Player 1, so the index is one less than the number shown. Selecting by
    // message sends no change notification.
    SendMessageA(player, CB_SETCURSEL, 0, 0);
    w_label("Controller", TH_CAPTION, 0, s(502), s(141), s(80), s(24), f_ui);
    th_acc_name(w_combo(501, s(582), s(136), s(214), s(300)), "Controller");
    w_button("Keyboard", TH_CHECK, 502, s(816), s(136), s(116), s(30), f_btn, 0);
    w_label("", TH_HINT, 506, s(308), s(180), s(488), s(36), f_small);
    w_button("Identify", TH_SECONDARY, 512, s(816), s(180), s(116), s(34), f_btn, 0);
    w_label("Aim speed", TH_CAPTION, 0, s(308), s(229), s(96), s(24), f_ui);
    HWND aim = w_slider(504, s(404), s(225), s(316), s(30));
    th_acc_name(aim, "Aim speed", w_label("", TH_CAPTION, 505, s(732), s(229), s(64), s(24), f_ui));
    w_button("Invert Y", TH_CHECK, 503, s(816), s(224), s(116), s(30), f_btn, 0);
    static const char* const titles[3] = {"PS2 CONTROL", "CONTROLLER", "KEYBOARD"};
    static const int widths[3] = {30, 40, 30};
    HWND list = w_list(507, s(308), s(268), s(624), s(258), 3, titles, widths);
    th_acc_name(list, "Bindings");
    // The row number equals the index in pm_ps2_names. Only the first column is filled here.
    for (int r = 0; r < PM_ROWS; r++) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = const_cast<char*>(pm_ps2_names[r]);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    w_button("Bind controller", TH_SECONDARY, 508, s(308), s(540), s(160), s(38), f_btn, 0);
    w_button("Bind keys", TH_SECONDARY, 509, s(480), s(540), s(116), s(38), f_btn, 0);
    w_button("Clear", TH_SECONDARY, 510, s(608), s(540), s(96), s(38), f_btn, 0);
    w_button("Reset to defaults", TH_SECONDARY, 511, s(752), s(540), s(180), s(38), f_btn, 0);
    // Last, because the hook can then rely on every control of this page being there.
    if (hooks.controls_load) hooks.controls_load();
}

void graphics_page()
{
    for (int j = 0; j < GFX_ROWS; j++) {
        // Two columns of five: row 7 goes to x 632, y 136 + 44 * 2 = 224. The switches below stand
        // at 356, the next step after the fifth row. An eleventh row would land on top of row 5,
        // so a larger GFX_ROWS needs a new layout.
        int x = j / 5 == 0 ? 308 : 632, y = 136 + 44 * (j % 5);
        w_label(gfx[j].label, TH_CAPTION, 0, s(x), s(y) + s(5), s(104), s(24), f_ui);
        HWND list = w_combo(600 + j, s(x) + s(104), s(y), s(196), s(320));
        th_acc_name(list, gfx[j].label);
        int stored = gfx_get(j);
        // List position and choice number can differ, so each item carries its choice as item
        // data. With the order 2, 0, 1 and a stored choice of 0, the second item is selected.
        for (int pos = 0; pos < gfx[j].count; pos++) {
            int choice = gfx_listed(j, pos);
            LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gfx[j].choice[choice]));
            SendMessageA(list, CB_SETITEMDATA, at, choice);
            if (choice == stored) SendMessageA(list, CB_SETCURSEL, at, 0);
        }
    }
    // The switches get their stored state later, when fill_stored finds them by these ids.
    w_button("Windowed mode", TH_CHECK, 901, s(308), s(356), s(190), s(30), f_btn, 0);
    w_button("VSync", TH_CHECK, 640, s(632), s(356), s(100), s(30), f_btn, 0);
    w_button("Show FPS", TH_CHECK, 641, s(748), s(356), s(184), s(30), f_btn, 0);
}

void audio_page()
{
    w_label("Volume", TH_CAPTION, 0, s(308), s(141), s(130), s(24), f_ui);
    HWND volume = w_slider(652, s(438), s(137), s(418), s(30));
    th_acc_name(volume, "Volume", w_label("", TH_CAPTION, 653, s(868), s(141), s(64), s(24), f_ui));
    w_label("Output device", TH_CAPTION, 0, s(308), s(195), s(130), s(24), f_ui);
    th_acc_name(w_combo(654, s(438), s(190), s(334), s(320)), "Output device");
    w_button("Test sound", TH_SECONDARY, 655, s(788), s(189), s(144), s(34), f_btn, 0);
}

void setup_page()
{
    w_label("Your disc image", TH_CAPTION, 0, s(308), s(136), s(624), s(22), f_ui);
    // No length limit is set here; start_build reads the field into a buffer longer than a path,
    // so that it can refuse one that is too long.
    c_iso = w_edit(0, 200, s(308), s(162), s(484), s(38));
    th_acc_name(c_iso, "Your disc image");
    w_button("Browse...", TH_SECONDARY, 201, s(804), s(162), s(128), s(38), f_btn, 0);
    w_label(SETUP_HINT, TH_HINT, 900, s(308), s(210), s(624), s(36), f_small);
    c_build = w_button("Build game", TH_PRIMARY, 202, s(308), s(256), s(190), s(42), f_btn, 0);
    c_prog = w_label("", TH_PROGRESS, 204, s(518), s(272), s(414), s(10), f_ui);
    th_acc_name(c_prog, "Build progress");
    c_setup_status = w_label("", TH_STATUS, 205, s(308), s(312), s(624), s(36), f_small);
    c_log = text_box(203, 318, 362, 406, 208, f_mono, 308, 354, 420, 224, 0);
    th_acc_name(c_log, "Build log");
    // Beside the log: what a player who needs help reaches for.
    static const char* const support_text[5] = {"Save support bundle...", "Copy summary", "Check and repair",
                                                "Open game folder", "Open logs"};
    // The ids run from 206 to 210 in the order of the texts, so reordering the texts alone would
    // change what each button does.
    for (int i = 0; i < 5; i++)
        w_button(support_text[i], TH_SECONDARY, 206 + i, s(740), s(354) + s(44) * i, s(192), s(36), f_btn, 0);
}

} // namespace

// Each source byte gives at most two, plus the final zero, hence the size of the buffer. A missing
// or empty resource gives an empty string; null means only that the allocation failed.
char* changelog_text()
{
    DWORD size = 0;
    const unsigned char* raw = th_resource(RES_CHANGELOG, &size);
    char* out = static_cast<char*>(malloc(2 * static_cast<size_t>(size) + 1));
    if (!out) return nullptr;
    size_t n = 0;
    for (DWORD i = 0; raw && i < size; i++) {
        // Existing CRs are dropped and one is put before each LF, so files with LF or CR LF line
        // ends give the same text and no CR is doubled.
        if (raw[i] == '\r') continue;
        if (raw[i] == '\n') out[n++] = '\r';
        out[n++] = static_cast<char>(raw[i]);
    }
    out[n] = 0;
    return out;
}

namespace {

// The pages in the order they are made.
struct page_maker { int page; void (*make)(); };
// Both create functions walk this table, so a page without an entry is never made, and one entered
// twice would be made twice.
constexpr page_maker PAGES_IN_ORDER[] = {
    {PAGE_PLAY, play_offline_page}, {PAGE_ONLINE, play_online_page}, {PAGE_CONTROLS, controls_page},
    {PAGE_SETTINGS, graphics_page},  {PAGE_AUDIO, audio_page},        {PAGE_SETUP, setup_page},
};

void make_page(const page_maker& p)
{
    // The callback reads this during each creation. Back at -1, controls made later belong to no
    // page.
    cur_pg_add = p.page;
    p.make();
    cur_pg_add = -1;
}

} // namespace

// Until the other pages are made, their handles are not set, so start-up code may touch only the
// controls of this page, the sidebar and the header.
void create_first_controls(int first)
{
    cur_pg_add = -1;
    sidebar_and_header();
    for (const page_maker& p : PAGES_IN_ORDER)
        if (p.page == first) make_page(p);
}

// A different page than in the first call would go wrong twice: with Play first and Setup here,
// Play would be made again and Setup never.
void create_other_controls(int first)
{
    // Hidden, so that none of them draws itself over the frame on the screen.
    ctl_hidden = true;
    for (const page_maker& p : PAGES_IN_ORDER)
        if (p.page != first) make_page(p);
    // Left set, it would also hide controls created afterwards.
    ctl_hidden = false;
}
