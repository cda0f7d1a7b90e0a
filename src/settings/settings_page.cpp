// The Settings page's commands, the graphics rows' enabled state, its part of
// start-up, and its entries in the window's hooks.
#include "settings/settings_page.h"

#include <cstdio>

#include "app/graphics_options.h"
#include "app/graphics_settings.h"
#include "app/window.h"
#include "core/folders.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

// The combo box of graphics row n has the id ROW_ID + n, so row 9 is 609; settings_command
// subtracts ROW_ID to get the row back.
constexpr int ROW_ID = 600, VSYNC_ID = 640, FPS_ID = 641, DEVICE_ID = 654, TEST_ID = 655, WINDOWED_ID = 901,
              SPECTATE_ID = 905, VOLUME_ID = 652;

// A themed check box flips its drawn state; the stored value is what it shows afterwards.
void toggle(int id, const char* section, const char* key)
{
    HWND box = GetDlgItem(wnd, id);
    th_set_on(box, !th_on(box));
    ini_set(section, key, th_on(box) ? "1" : "0");
}

void row_chosen(int row)
{
    HWND list = GetDlgItem(wnd, ROW_ID + row);
    LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (at < 0) return;
    // The choice's number travels as item data, so the stored value does not depend on the item's
    // place in the list.
    LRESULT choice = SendMessageA(list, CB_GETITEMDATA, at, 0);
    // Also stops CB_ERR (-1), and keeps a number outside the row's choices out of the settings.
    if (choice < 0 || choice >= gfx[row].count) return;
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(choice));
    ini_set("graphics", gfx[row].key, text);
    if (row == 0) gfx_enable();
}

// A quick second click can arrive as BN_DOUBLECLICKED instead of BN_CLICKED; ignoring it would
// leave a check box one flip behind the user.
bool clicked(int code) { return code == BN_CLICKED || code == BN_DOUBLECLICKED; }

} // namespace

void gfx_enable()
{
    bool hardware = gfx_get(0) == 0;
    // Starts at 1 so that the renderer row itself is never disabled here and can be switched back.
    for (int row = 1; row < GFX_ROWS; row++)
        EnableWindow(GetDlgItem(wnd, ROW_ID + row), row == GFX_ROWS - 1 || hardware);
}

int settings_command(int id, int code)
{
    // Notifications other than a new selection still return 1: the id belongs to this page
    // whatever the code.
    if (id >= ROW_ID && id < ROW_ID + GFX_ROWS) {
        if (code == CBN_SELCHANGE) row_chosen(id - ROW_ID);
        return 1;
    }
    switch (id) {
    case VSYNC_ID:
        if (clicked(code)) toggle(id, "graphics", "vsync");
        return 1;
    case FPS_ID:
        if (clicked(code)) toggle(id, "graphics", "fps");
        return 1;
    case WINDOWED_ID:
        if (clicked(code)) toggle(id, "display", "windowed");
        return 1;
    case SPECTATE_ID:
        if (clicked(code)) toggle(id, "online", "spectate");
        return 1;
    case DEVICE_ID:
        if (code == CBN_SELCHANGE) audio_device_chosen();
        return 1;
    case TEST_ID:
        if (clicked(code)) audio_test_start();
        return 1;
    }
    return 0;
}

void settings_fill_stored()
{
    // With save 0 the slider and its label show the stored volume without writing it back.
    slider_set(GetDlgItem(wnd, VOLUME_ID), audio_volume(), 0);
    gfx_enable();
    gtip_setup();
}

void settings_install()
{
    slider_proc = slider_wndproc;
    hooks.settings_command = settings_command;
    hooks.gtip_tick = gtip_tick;
    hooks.tips_pending = gtip_pending;
    hooks.audio_fill_devices = audio_fill_devices;
    hooks.fill_stored = settings_fill_stored;
    hooks.slider_set = slider_set;
}
