// The Controls page (window side). The texts, the aim arithmetic and the
// binding steps are in controls_text.cpp; here they meet the controls, the
// controllers, the keyboard and the controls file.
//
// Sections: state · views (table, info line, captions, player) · devices ·
// binding · identify · commands and notifications · hooks.
#include "input/controls_page.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "app/window.h"
#include "input/controls_text.h"
#include "input/padmap.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

// ---- State ----

constexpr int COMBO_MAX = 19;  // auto, none, 16 devices, one not connected
constexpr int SIG_LEN = 1023;
constexpr unsigned IDLE_REFRESH = 15;  // animation frames between device list checks, about 500 ms

int cplayer;
pad_config pcfg[PM_PLAYERS];
pad_device cdevs[PM_MAX_DEVICES];
int ncdevs;
char combo_keys[COMBO_MAX][PM_ID_LEN];
int ncombo;
char devs_sig[SIG_LEN + 1];
unsigned ctl_ticks;

capture_record cap;

struct identify_record {
    int active;
    uint32_t t0;
    int count;
    char ids[PM_MAX_DEVICES][PM_ID_LEN];
    pad_state states[PM_MAX_DEVICES];
    char message[160];
} ident;

HWND item(int id) { return GetDlgItem(wnd, id); }
uint32_t now_ms() { return GetTickCount(); }
bool foreground() { return GetForegroundWindow() == wnd; }

// The thread's keyboard state moves only with the key messages it takes, and
// the foreground only with messages to the window; every message counts as a
// change of the widget registry. So a binding reads the keyboard and the
// foreground again only after a change (under Wine each read is a round trip
// to the Wine server): keyboard_read_at is th_changes() at the last read.
unsigned keyboard_read_at;

// The whole keyboard in one call (under Wine each key asked alone is a round
// trip to the Wine server): down[vk] is 1 for every key that is down, as the
// thread's key messages up to now left it.
void keyboard_down(uint8_t down[256])
{
    BYTE state[256] = {};
    GetKeyboardState(state);
    for (int vk = 0; vk < 256; vk++) down[vk] = (state[vk] & 0x80) ? 1 : 0;
}

void save() { pm_save(pcfg); }

// ---- Views ----

int player_device(pad_device* out)
{
    int at[PM_PLAYERS];
    pm_assign(pcfg, cdevs, ncdevs, at);
    if (at[cplayer] < 0) return 0;
    if (out) *out = cdevs[at[cplayer]];
    return 1;
}

void set_cell(HWND list, int row, int col, const char* text)
{
    LVITEMA it{};
    it.iSubItem = col;
    it.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&it));
}

void controls_fill_list()
{
    HWND list = item(507);
    pad_device dev;
    int layout = player_device(&dev) ? dev.layout : 0;
    const pad_config& c = pcfg[cplayer];
    for (int r = 0; r < PM_ROWS; r++) {
        char pad[64], key[64];
        pm_token_label(layout, c.pad[r], pad, sizeof pad);
        pm_key_label(c.keys[r], key, sizeof key);
        if (cap.active && cap.row == r) snprintf(cap.keys ? key : pad, 64, "Waiting...");
        set_cell(list, r, 1, pad);
        set_cell(list, r, 2, key);
    }
}

void set_info(const char* text)
{
    SetWindowTextA(item(506), text);
    InvalidateRect(item(506), nullptr, FALSE);
}

void controls_info()
{
    char text[512];
    if (cap.active) {
        controls_binding_info(text, sizeof text, cap);
    } else if (ident.active) {
        snprintf(text, sizeof text, "%s", ident.message[0] ? ident.message : CONTROLS_IDENTIFY_WAIT);
    } else {
        pad_device dev;
        int has = player_device(&dev);
        controls_idle_info(text, sizeof text, cplayer, pcfg[cplayer], has ? &dev : nullptr);
    }
    set_info(text);
}

void set_caption(int id, const char* text)
{
    HWND b = item(id);
    SetWindowTextA(b, text);
    InvalidateRect(b, nullptr, FALSE);
}

void controls_buttons()
{
    set_caption(508, cap.active && cap.all && !cap.keys ? "Skip" : "Bind controller");
    set_caption(509, cap.active && cap.all && cap.keys ? "Skip" : "Bind keys");
    set_caption(510, cap.active ? "Cancel" : "Clear");
    set_caption(512, ident.active ? "Stop" : "Identify");
}

void redraw_table() { InvalidateRect(item(507), nullptr, TRUE); }

void add_entry(HWND combo, const char* text, const char* key)
{
    if (ncombo >= COMBO_MAX) return;
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    snprintf(combo_keys[ncombo++], PM_ID_LEN, "%s", key);
}

// The slider's own module sets it (and its label) when it is there.
void show_aim(int speed)
{
    int pos = aim_slider_pos(speed);
    if (hooks.slider_set) {
        hooks.slider_set(item(504), pos, 0);
        return;
    }
    th_progress(item(504), pos * 10);
    char text[16];
    aim_label(pos, text, sizeof text);
    SetWindowTextA(item(505), text);
    InvalidateRect(item(505), nullptr, FALSE);
}

void controls_show_player()
{
    const pad_config& c = pcfg[cplayer];
    HWND combo = item(501);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    ncombo = 0;
    add_entry(combo, "Automatic", "auto");
    add_entry(combo, "None", "none");
    int sel = strcmp(c.controller, "none") == 0 ? 1 : 0;
    bool found = false;
    for (int i = 0; i < ncdevs; i++) {
        if (strcmp(cdevs[i].id, c.controller) == 0) {
            sel = ncombo;
            found = true;
        }
        add_entry(combo, cdevs[i].name, cdevs[i].id);
    }
    if (!found && strcmp(c.controller, "auto") != 0 && strcmp(c.controller, "none") != 0) {
        char text[PM_NAME_LEN + 32];
        snprintf(text, sizeof text, "%s (not connected)", c.controller_name[0] ? c.controller_name : "Controller");
        sel = ncombo;
        add_entry(combo, text, c.controller);
    }
    SendMessageA(combo, CB_SETCURSEL, sel, 0);
    InvalidateRect(combo, nullptr, FALSE);
    th_set_on(item(502), c.keyboard);
    th_set_on(item(503), c.invert_y);
    show_aim(c.aim_speed);
    controls_fill_list();
    controls_info();
}

// ---- Devices ----

void controls_refresh_devices()
{
    ncdevs = pm_devices(cdevs, PM_MAX_DEVICES);
    char sig[SIG_LEN + 1] = "";
    size_t len = 0;
    for (int i = 0; i < ncdevs && len < SIG_LEN; i++) {
        int n = snprintf(sig + len, sizeof sig - len, "%s;", cdevs[i].id);
        if (n < 0) break;
        len += static_cast<size_t>(n);
        if (len > SIG_LEN) len = SIG_LEN;
    }
    // A binding keeps the view as it is; the signature is taken only with a
    // rebuild, so that a change during the binding shows once it is over.
    if (strcmp(sig, devs_sig) == 0 || cap.active) return;
    snprintf(devs_sig, sizeof devs_sig, "%s", sig);
    controls_show_player();
    th_widgets_changed();  // also during an animation frame, which does not count as a change
}

// ---- Binding ----

// Ends a binding (also one that ended by itself) and shows the page as it is.
void capture_end()
{
    bool was = cap.active != 0;
    cap.active = 0;
    controls_fill_list();
    controls_info();
    controls_buttons();
    if (was) redraw_table();
}

void capture_cancel()
{
    if (cap.active) capture_end();
}

void capture_show()
{
    HWND list = item(507);
    LVITEMA it{};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
    SendMessageA(list, LVM_ENSUREVISIBLE, cap.row, FALSE);
    controls_fill_list();
    controls_info();
    controls_buttons();
    redraw_table();
}

void capture_next()
{
    if (capture_advance(cap, now_ms())) {
        capture_show();
        return;
    }
    // Ended by the advance itself: the bound row loses its colour too.
    capture_end();
    redraw_table();
}

void bind_key(int vk)
{
    pcfg[cplayer].keys[cap.row] = vk;
    save();
    cap.held[vk] = 1;
    capture_next();
}

void ident_stop();

void capture_start(int row, int keys, int all)
{
    if (row < 0 || row >= PM_ROWS) {
        set_info(CONTROLS_PICK_ROW);
        return;
    }
    if (ident.active) ident_stop();
    capture_cancel();
    capture_begin(cap, row, keys, all, now_ms());
    keyboard_read_at = th_changes();
    if (keys) {
        uint8_t down[256];
        keyboard_down(down);
        for (int vk = 1; vk <= 255; vk++)
            if (down[vk]) cap.held[vk] = 1;
    } else {
        pad_device dev;
        if (!player_device(&dev)) {
            char text[160];
            controls_no_device_text(text, sizeof text, cplayer);
            set_info(text);
            return;
        }
        snprintf(cap.device_id, sizeof cap.device_id, "%s", dev.id);
        snprintf(cap.device_name, sizeof cap.device_name, "%s", dev.name);
        if (!pm_state(cap.device_id, &cap.base)) return;
        cap.hold = cap.base;
    }
    cap.active = 1;
    capture_show();
}

void capture_step()
{
    uint32_t now = now_ms();
    if (capture_timed_out(cap, now)) {
        capture_end();
        set_info(CONTROLS_TIMED_OUT);
        return;
    }
    if (th_changes() != keyboard_read_at) {
        keyboard_read_at = th_changes();
        bool front = foreground();
        uint8_t down[256] = {};
        if (front) keyboard_down(down);
        if (front && down[VK_ESCAPE]) {
            capture_end();
            return;
        }
        if (cap.keys) {
            if (!front) return;
            int row = cap.row;
            int vk = capture_key_scan(cap, down);
            if (!vk) return;
            keyboard_read_at = th_changes() - 1;  // another key may be down with it: the next tick reads again
            pcfg[cplayer].keys[row] = vk;
            save();
            capture_next();
            return;
        }
    }
    if (cap.keys) return;
    pad_state state;
    int ok = pm_state(cap.device_id, &state);
    char token[PM_TOKEN_LEN];
    switch (capture_pad_step(cap, ok ? &state : nullptr, now, token, sizeof token)) {
    case pad_step::unplugged:
        capture_end();
        set_info(CONTROLS_UNPLUGGED);
        break;
    case pad_step::bound:
        snprintf(pcfg[cplayer].pad[cap.row], PM_TOKEN_LEN, "%s", token);
        save();
        capture_next();
        break;
    case pad_step::wait_over:
        controls_info();
        break;
    case pad_step::nothing:
        break;
    }
}

// ---- Identify ----

void ident_stop()
{
    ident.active = 0;
    controls_buttons();
    controls_info();
}

void ident_start()
{
    capture_cancel();
    memset(&ident, 0, sizeof ident);
    ident.active = 1;
    ident.t0 = now_ms();
    pad_device devs[PM_MAX_DEVICES];
    int n = pm_devices(devs, PM_MAX_DEVICES);
    for (int i = 0; i < n && ident.count < PM_MAX_DEVICES; i++) {
        if (!pm_state(devs[i].id, &ident.states[ident.count])) continue;
        snprintf(ident.ids[ident.count++], PM_ID_LEN, "%s", devs[i].id);
    }
    if (ident.count == 0) {
        ident.active = 0;
        set_info(CONTROLS_NO_CONTROLLERS);
        controls_buttons();
        return;
    }
    controls_buttons();
    controls_info();
}

void ident_tick()
{
    if (now_ms() - ident.t0 > IDENTIFY_TIMEOUT_MS) {
        ident_stop();
        return;
    }
    pad_device devs[PM_MAX_DEVICES];
    int n = pm_devices(devs, PM_MAX_DEVICES);
    for (int i = 0; i < n; i++) {
        int k = 0;
        while (k < ident.count && strcmp(ident.ids[k], devs[i].id) != 0) k++;
        pad_state s;
        if (k == ident.count) {
            if (ident.count < PM_MAX_DEVICES && pm_state(devs[i].id, &s)) {
                ident.states[ident.count] = s;
                snprintf(ident.ids[ident.count++], PM_ID_LEN, "%s", devs[i].id);
            }
            continue;
        }
        if (!pm_state(devs[i].id, &s)) continue;
        char token[PM_TOKEN_LEN];
        int pressed = pm_capture(&ident.states[k], &s, token, sizeof token);
        ident.states[k] = s;
        if (!pressed) continue;
        int at[PM_PLAYERS], user = -1;
        pm_assign(pcfg, cdevs, ncdevs, at);
        for (int p = 0; p < PM_PLAYERS && user < 0; p++)
            if (at[p] >= 0 && strcmp(cdevs[at[p]].id, devs[i].id) == 0) user = p;
        controls_identify_text(ident.message, sizeof ident.message, devs[i].name, user);
        ident.t0 = now_ms();
        controls_info();
    }
}

// ---- Commands and notifications ----

bool clicked(int code) { return code == 0 || code == 5; }

void toggle(int id, int& flag)
{
    HWND b = item(id);
    th_set_on(b, !th_on(b));
    flag = th_on(b);
    save();
}

void pick_controller()
{
    int sel = static_cast<int>(SendMessageA(item(501), CB_GETCURSEL, 0, 0));
    if (sel < 0 || sel >= ncombo) return;
    pad_config& c = pcfg[cplayer];
    snprintf(c.controller, sizeof c.controller, "%s", combo_keys[sel]);
    for (int i = 0; i < ncdevs; i++)
        if (strcmp(cdevs[i].id, c.controller) == 0) snprintf(c.controller_name, sizeof c.controller_name, "%s", cdevs[i].name);
    if (sel >= 2)
        for (int p = 0; p < PM_PLAYERS; p++)
            if (p != cplayer && strcmp(pcfg[p].controller, c.controller) == 0) snprintf(pcfg[p].controller, PM_ID_LEN, "auto");
    save();
    controls_fill_list();
    controls_info();
}

void clear_row()
{
    int row = static_cast<int>(SendMessageA(item(507), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0 || row >= PM_ROWS) return;
    pcfg[cplayer].pad[row][0] = 0;
    pcfg[cplayer].keys[row] = 0;
    save();
    controls_fill_list();
}

void reset_defaults()
{
    capture_cancel();
    pad_config d;
    pm_defaults(cplayer, &d);
    memcpy(pcfg[cplayer].pad, d.pad, sizeof d.pad);
    memcpy(pcfg[cplayer].keys, d.keys, sizeof d.keys);
    save();
    controls_fill_list();
    controls_info();
}

int controls_command(int id, int code)
{
    if (id < 500 || id > 512 || (id >= 504 && id <= 507)) return 0;
    switch (id) {
    case 500:
        if (code == CBN_SELCHANGE) {
            capture_cancel();
            int sel = static_cast<int>(SendMessageA(item(500), CB_GETCURSEL, 0, 0));
            if (sel >= 0 && sel < PM_PLAYERS) cplayer = sel;
            controls_show_player();
        }
        break;
    case 501:
        if (code == CBN_SELCHANGE) pick_controller();
        break;
    case 502:
        if (clicked(code)) {
            toggle(502, pcfg[cplayer].keyboard);
            controls_info();
        }
        break;
    case 503:
        if (clicked(code)) toggle(503, pcfg[cplayer].invert_y);
        break;
    case 508:
    case 509:
        if (clicked(code)) {
            int keys = id == 509;
            if (cap.active && cap.all && cap.keys == keys)
                capture_next();
            else
                capture_start(0, keys, 1);
        }
        break;
    case 510:
        if (clicked(code)) {
            if (cap.active)
                capture_end();
            else
                clear_row();
        }
        break;
    case 511:
        reset_defaults();
        break;
    case 512:
        if (clicked(code)) {
            if (ident.active)
                ident_stop();
            else
                ident_start();
        }
        break;
    }
    return 1;
}

void cell_clicked(const NMITEMACTIVATE* a, bool dbl)
{
    LVHITTESTINFO hit{};
    hit.pt = a->ptAction;
    SendMessageA(item(507), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    int row = hit.iItem >= 0 ? hit.iItem : a->iItem;
    int col = hit.iItem >= 0 ? hit.iSubItem : a->iSubItem;
    if (dbl && cap.active && row == cap.row) return;
    int keys;
    if (col == 2)
        keys = 1;
    else if (col == 1 || player_device(nullptr))
        keys = 0;
    else
        keys = pcfg[cplayer].keyboard ? 1 : 0;
    capture_start(row, keys, 0);
}

int controls_notify(NMHDR* n, LRESULT* result)
{
    if (n->idFrom != 507) return 0;
    if (n->code == NM_CLICK || n->code == NM_DBLCLK) {
        auto* a = reinterpret_cast<NMITEMACTIVATE*>(n);
        if (a->iItem < 0 || a->iItem >= PM_ROWS) return 0;
        cell_clicked(a, n->code == NM_DBLCLK);
        *result = 0;
        return 1;
    }
    if (n->code == NM_CUSTOMDRAW) {
        auto* d = reinterpret_cast<NMLVCUSTOMDRAW*>(n);
        if (d->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (d->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cap.active &&
                   static_cast<int>(d->nmcd.dwItemSpec) == cap.row) {
            d->clrText = RGB(255, 255, 255);
            d->clrTextBk = RGB(150, 32, 44);
            *result = CDRF_NEWFONT;
        } else {
            *result = CDRF_DODEFAULT;
        }
        return 1;
    }
    return 0;
}

// ---- Hooks ----

void controls_load() { pm_load(pcfg); }

void controls_page_shown(int shown)
{
    if (shown) {
        pm_poll();
        devs_sig[0] = 1;
        devs_sig[1] = 0;
        controls_refresh_devices();
        return;
    }
    capture_cancel();
    if (ident.active) ident_stop();
}

// An animation frame (timer 3, 33 ms) while the page shows. The page has no
// timer of its own: keys come by message, and a controller's press lasts far
// longer than a frame. Idle, the controllers are polled and every half second
// the device list is checked for changes. A binding keeps the page's view as
// it is: the device list is looked at again once it is over. A binding or
// identify changes only texts and the table; a change of what else the frames
// show (a control shown, hidden or enabled) must call th_widgets_changed.
void controls_frame()
{
    pm_poll();
    if (cap.active || ident.active) {
        if (cap.active) capture_step();
        if (ident.active) ident_tick();
        return;
    }
    if (ctl_ticks++ % IDLE_REFRESH == 0) controls_refresh_devices();
}

int controls_key_msg(MSG* m)
{
    if (!cap.active) return 0;
    int vk = static_cast<int>(m->wParam);
    bool down = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
    if (!cap.keys) {
        // A controller's binding takes no keys, but Esc stops it, also when
        // it is let go again before a tick could see it held.
        if (!down || vk != VK_ESCAPE) return 0;
        capture_end();
        return 1;
    }
    if (m->message == WM_KEYUP || m->message == WM_SYSKEYUP) {
        capture_key_up(cap, vk);
        // Released, so no longer held: a press that follows before the next
        // tick's scan binds (both Shift keys give the same code). The state
        // as of this message still shows the code down while the other key
        // of the pair is held.
        if (vk >= 1 && vk <= 255 && !(GetKeyState(vk) & 0x8000)) cap.held[vk] = 0;
        return 0;  // the focused control still sees it
    }
    if (!down) return 0;
    switch (capture_key_message(cap, vk, (m->lParam & (1L << 30)) != 0)) {
    case key_msg::cancel:
        capture_end();
        break;
    case key_msg::ignore:
        break;
    case key_msg::bind:
        bind_key(vk);
        break;
    }
    return 1;
}

void controls_set_aim_speed(int speed)
{
    pcfg[cplayer].aim_speed = speed;
    save();
}

} // namespace

void controls_install()
{
    hooks.controls_command = controls_command;
    hooks.controls_notify = controls_notify;
    hooks.controls_page_shown = controls_page_shown;
    hooks.controls_frame = controls_frame;
    hooks.controls_key_msg = controls_key_msg;
    hooks.controls_load = controls_load;
    hooks.controls_set_aim_speed = controls_set_aim_speed;
    hooks.binding = [] { return cap.active; };
    hooks.identifying = [] { return ident.active; };
    hooks.controls_interrupt = [] {
        capture_cancel();
        if (ident.active) ident_stop();
    };
}
