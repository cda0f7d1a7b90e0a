// The Controls page of the real launcher under Xvfb and Wine, with the
// stand-in XInput and DirectInput libraries beside it, driven as a user would:
// clicks on the table's cells, the check boxes and the drop-down lists and
// every key press go through the X server (xdotool); the pads are scripted
// through the stand-ins' files. What was stored is read back from the controls
// file, the table through a buffer in the launcher's memory, the drawn row
// being bound from the screen.
#include "support/launcher_fixture.h"

#include <commctrl.h>

#include <cstdio>

namespace {

constexpr int ROWS = 24;
// The rows as the controls file names them.
const char* const row_key[ROWS] = {
    "D-pad_up", "D-pad_down", "D-pad_left", "D-pad_right", "Cross", "Circle", "Square", "Triangle",
    "L1", "R1", "L2", "R2", "L3", "R3", "Start", "Select",
    "Left_stick_up", "Left_stick_down", "Left_stick_left", "Left_stick_right",
    "Right_stick_up", "Right_stick_down", "Right_stick_left", "Right_stick_right"};

std::string row_name(int row)
{
    std::string s = row_key[row];
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

constexpr const char* ONE_PAD_INFO = "Player 1 uses: Xbox controller 1 (set up automatically). The keyboard works too.";
constexpr const char* LET_GO = "Let go of Xbox controller 1 for the next one.";

struct controls_page : launcher {
    std::string controls, xpads, dpads, seen;
    std::string xlist;  // what the XInput stand-in's file says now

    void SetUp() override
    {
        launcher::SetUp();
        controls = t / "controls.ini";
        xpads = t / "xpads.txt";
        dpads = t / "dpads.txt";
        seen = t / "xpads_seen.txt";
        // Loaded from the launcher's folder first (the test runs with Wine's
        // native overrides for both).
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\fake_xinput\\xinput1_4.dll").c_str(),
                              (app + "\\xinput1_4.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\fake_dinput\\dinput8.dll").c_str(), (app + "\\dinput8.dll").c_str(),
                              FALSE));
    }

    // xinput: the XInput stand-in's pads ("0=0": one pad in slot 0, nothing
    // pressed); dinput: the DirectInput stand-in's controllers.
    void start_page(const char* xinput, const char* dinput = "")
    {
        set_xpads(xinput);
        set_dpads(dinput);
        extra_env = {"CV_CONTROLS=" + controls, "CV_FAKE_XINPUT=@" + xpads, "CV_FAKE_XINPUT_SEEN=" + seen,
                     "CV_FAKE_DINPUT=@" + dpads};
        ASSERT_NO_FATAL_FAILURE(start());
        click(102);
        ASSERT_TRUE(eventually([&] { return visible(507); }));
    }

    // A stand-in's file replaced whole. The stand-in reads it on every poll;
    // while it has it open, Wine refuses to replace it, so the swap waits for
    // a moment it is free.
    void swap_in(const std::string& file, const std::string& content) const
    {
        std::string next = file + ".new";
        write_file(next, content);
        ASSERT_TRUE(eventually([&] { return MoveFileExA(next.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; },
                               5));
    }
    void set_xpads(const std::string& list)
    {
        xlist = list;
        swap_in(xpads, list);
    }
    void set_dpads(const std::string& list) const { swap_in(dpads, list); }
    // Returns once the launcher has polled the XInput pads as they are now
    // (and finished that tick): a note the stand-in reports back is changed.
    void polled()
    {
        static int serial;
        std::string marked = xlist + "#" + std::to_string(++serial);
        swap_in(xpads, marked);
        ASSERT_TRUE(eventually([&] { return read_file(seen) == marked; }, 10)) << read_file(seen);
        text(506);  // a sent message: the tick that read it is over
    }

    std::string stored(int player, const std::string& key) const
    {
        char v[256] = "";
        std::string section = "player" + std::to_string(player);
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "<missing>", v, sizeof v, controls.c_str());
        return v;
    }
    std::string stored_pad(int player, int row) const { return stored(player, std::string("pad.") + row_key[row]); }
    std::string stored_key(int player, int row) const { return stored(player, std::string("key.") + row_key[row]); }
    bool info_is(const std::string& want) const
    {
        return eventually([&] { return text(506) == want; }, 10);
    }

    std::string cell(int row, int col) const { return list_cell(507, row, col); }
    void select_row(int row) const
    {
        remote r(proc.get());
        LVITEMA it{};
        it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
        WriteProcessMemory(proc.get(), r.at, &it, sizeof it, nullptr);
        SendMessageA(item(507), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(r.at));
    }
    // A cell's place on the screen.
    RECT cell_rect(int row, int col) const
    {
        remote r(proc.get());
        RECT rc{col == 0 ? LVIR_LABEL : LVIR_BOUNDS, col, 0, 0};
        WriteProcessMemory(proc.get(), r.at, &rc, sizeof rc, nullptr);
        SendMessageA(item(507), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(r.at));
        ReadProcessMemory(proc.get(), r.at, &rc, sizeof rc, nullptr);
        MapWindowPoints(item(507), nullptr, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    void click_at(long x, long y) const { xdo("mousemove %ld %ld click 1", x, y); }
    void click_middle(int id) const
    {
        RECT r;
        GetWindowRect(item(id), &r);
        click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void click_cell(int row, int col) const
    {
        RECT r = cell_rect(row, col);
        click_at(r.left + 12, (r.top + r.bottom) / 2);
    }
    void key(const char* name) const { xdo("key %s", name); }
    // An entry of a drop-down list picked with the pointer and the keys.
    void pick(int id, const char* keys) const
    {
        click_middle(id);
        ASSERT_TRUE(eventually([&] { return SendMessageA(item(id), CB_GETDROPPEDSTATE, 0, 0) != 0; }, 10));
        xdo("key --delay 30 %s", keys);
        ASSERT_TRUE(eventually([&] { return SendMessageA(item(id), CB_GETDROPPEDSTATE, 0, 0) == 0; }, 10));
    }
    // The colour of a screen point, as the X server shows it.
    COLORREF pixel(long x, long y) const
    {
        std::string file = t / "pixel.txt";
        DeleteFileA(file.c_str());
        // The temporary folder is on the prefix's C: drive; Wine tells its Linux name.
        using unix_name_fn = char*(CDECL*)(LPCWSTR);
        auto unix_name = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_UTF8, 0, file.c_str(), -1, wide, MAX_PATH);
        char* linux_name = unix_name ? unix_name(wide) : nullptr;
        if (!linux_name) return CLR_INVALID;
        std::string target = linux_name;
        HeapFree(GetProcessHeap(), 0, linux_name);
        run_on_host("/usr/bin/import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:" +
           target);
        int r = -1, g = -1, b = -1;
        std::string txt = read_file(file);
        size_t at = txt.find("0,0: (");
        if (at == std::string::npos || sscanf(txt.c_str() + at + 6, "%d,%d,%d", &r, &g, &b) != 3) return CLR_INVALID;
        return RGB(r, g, b);
    }
};

// One XInput pad: the info lines of two players, the aim speeds, the check
// boxes, Clear with and without a selected row and Reset to defaults.
TEST_F(controls_page, OneXInputPadPlayersInfoBoxesClearAndResetToDefaults)
{
    write_file(controls, "[player1]\naim_speed=120\n[player2]\naim_speed=101\n"
                         "[player3]\ncontroller=none\nkeyboard=1\npad.Cross=b5\nkey.Cross=65\n");
    ASSERT_NO_FATAL_FAILURE(start_page("0=0"));
    EXPECT_EQ(text(506), ONE_PAD_INFO);
    EXPECT_EQ(entries(501), (std::vector<std::string>{"Automatic", "None", "Xbox controller 1"}));
    EXPECT_EQ(selected(501), 0);
    EXPECT_EQ(cell(4, 0), "Cross");
    EXPECT_EQ(cell(4, 1), "A");
    EXPECT_EQ(cell(10, 1), "LT");
    EXPECT_EQ(cell(4, 2), "X");
    EXPECT_EQ(widget(504, 1), 100);  // slider position 10
    EXPECT_EQ(text(505), "1.2x");
    EXPECT_EQ(widget(502, 0), 1);

    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Return"));
    EXPECT_EQ(text(506), "No free controller for Player 2 right now. Plug one in and it's picked up automatically.");
    EXPECT_EQ(cell(4, 1), "A / Cross");  // no device: the generic names
    EXPECT_EQ(widget(504, 1), 10);
    EXPECT_EQ(text(505), "1.0x");
    EXPECT_EQ(widget(502, 0), 0);
    EXPECT_EQ(widget(503, 0), 1);

    // The boxes: stored at once, the info line follows the keyboard.
    click_middle(502);
    ASSERT_TRUE(eventually([&] { return stored(2, "keyboard") == "1"; })) << stored(2, "keyboard");
    EXPECT_EQ(text(506), "No free controller for Player 2 right now. Plug one in and it's picked up automatically. "
                         "The keyboard works.");
    click_middle(503);
    ASSERT_TRUE(eventually([&] { return stored(2, "invert_y") == "0"; }));
    EXPECT_EQ(widget(503, 0), 0);
    EXPECT_EQ(stored(1, "invert_y"), "1");

    // Clear with no row selected changes nothing; with one, that row only.
    std::string before = read_file(controls);
    click(510);
    EXPECT_EQ(read_file(controls), before);
    select_row(5);
    click(510);
    EXPECT_EQ(stored(2, "pad.Circle"), "");
    EXPECT_EQ(stored(2, "key.Circle"), "0");
    EXPECT_EQ(stored(2, "pad.Cross"), "b0");
    EXPECT_EQ(cell(5, 1), "-");
    EXPECT_EQ(cell(5, 2), "-");

    // Reset to defaults for player 3: the bindings only.
    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Down Return"));
    EXPECT_EQ(text(506), "Player 3 doesn't use a controller. The keyboard works.");
    EXPECT_EQ(selected(501), 1);
    EXPECT_EQ(stored(3, "pad.Cross"), "b5");
    click(511);
    EXPECT_EQ(stored(3, "pad.Cross"), "b0");
    EXPECT_EQ(stored(3, "key.Cross"), "88");
    EXPECT_EQ(stored(3, "controller"), "none");
    EXPECT_EQ(stored(3, "keyboard"), "1");
    EXPECT_EQ(stored(2, "pad.Circle"), "");  // player 2 keeps its cleared row

    // A click at the aim slider's middle: position 50, 2.0x, stored for player 3.
    click_middle(504);
    ASSERT_TRUE(eventually([&] { return stored(3, "aim_speed") == "200"; })) << stored(3, "aim_speed");
    EXPECT_EQ(text(505), "2.0x");
    EXPECT_EQ(stored(1, "aim_speed"), "120");
}

// Player 2 takes the pad player 1 picked: player 1 goes back to Automatic and,
// with no other pad, has none. Player 2's pad unplugged: "(not connected)".
TEST_F(controls_page, PickingAControllerAndUnpluggingIt)
{
    ASSERT_NO_FATAL_FAILURE(start_page("0=0"));
    ASSERT_NO_FATAL_FAILURE(pick(501, "End Return"));
    ASSERT_TRUE(eventually([&] { return stored(1, "controller") == "xinput:0"; })) << stored(1, "controller");
    EXPECT_EQ(stored(1, "controller_name"), "Xbox controller 1");
    EXPECT_EQ(text(506), ONE_PAD_INFO);

    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Return"));
    EXPECT_EQ(text(506), "No free controller for Player 2 right now. Plug one in and it's picked up automatically.");
    ASSERT_NO_FATAL_FAILURE(pick(501, "End Return"));
    ASSERT_TRUE(eventually([&] { return stored(2, "controller") == "xinput:0"; })) << stored(2, "controller");
    EXPECT_EQ(stored(1, "controller"), "auto");
    EXPECT_EQ(stored(1, "controller_name"), "Xbox controller 1");
    EXPECT_EQ(text(506), "Player 2 uses: Xbox controller 1 (set up automatically).");
    EXPECT_EQ(cell(4, 1), "A");

    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Return"));
    EXPECT_EQ(selected(501), 0);
    EXPECT_EQ(text(506),
              "No free controller for Player 1 right now. Plug one in and it's picked up automatically. "
              "The keyboard works.");
    EXPECT_EQ(cell(4, 1), "A / Cross");

    // Unplugged while player 2 is shown: its name, "(not connected)", selected;
    // the page looks every 25th tick of 20 ms.
    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Return"));
    auto unplugged = clock_type::now();
    ASSERT_NO_FATAL_FAILURE(set_xpads(""));
    const std::vector<std::string> gone{"Automatic", "None", "Xbox controller 1 (not connected)"};
    ASSERT_TRUE(eventually([&] { return entries(501) == gone && selected(501) == 2; }, 10));
    printf("unplugging noticed after %lld ms\n",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - unplugged)
                                      .count()));
    EXPECT_EQ(text(506), "Player 2's controller (Xbox controller 1) isn't connected.");
    EXPECT_EQ(stored(2, "controller"), "xinput:0");
    EXPECT_EQ(cell(4, 1), "A / Cross");
}

// Controllers through DirectInput: a PlayStation pad names its buttons as
// printed on it, another make by its button numbers with the best-guess
// sentence; Identify names the pad pressed and its player; a cell click binds
// a DirectInput button.
TEST_F(controls_page, DirectInputPadsByLayoutIdentifyAndABinding)
{
    ASSERT_NO_FATAL_FAILURE(start_page("", "054c,0,Wireless Controller;1234,0,Arcade Pad"));
    EXPECT_EQ(text(506), "Player 1 uses: Wireless Controller (PlayStation layout, set up automatically). The keyboard "
                         "works too.");
    EXPECT_EQ(entries(501), (std::vector<std::string>{"Automatic", "None", "Wireless Controller", "Arcade Pad"}));
    struct label { int row; const char* want; };
    for (label l : {label{4, "Cross"}, label{5, "Circle"}, label{6, "Square"}, label{7, "Triangle"}, label{10, "L2"},
                    label{14, "Options"}, label{15, "Share / Create"}, label{0, "D-pad up"}})
        EXPECT_EQ(cell(l.row, 1), l.want) << l.row;

    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Return"));
    EXPECT_EQ(text(506), "Player 2 uses: Arcade Pad (an unknown model, so its buttons are a best guess: check them "
                         "below).");
    for (label l : {label{4, "Button 2"}, label{5, "Button 3"}, label{6, "Button 1"}, label{7, "Button 4"},
                    label{10, "Button 7"}, label{0, "Hat up"}})
        EXPECT_EQ(cell(l.row, 1), l.want) << l.row;
    screenshot("controls_other_make");

    // Identify: device button 3 of the arcade pad.
    click(512);
    EXPECT_EQ(text(512), "Stop");
    EXPECT_EQ(text(506), "Press a button on any controller to see its name.");
    ASSERT_NO_FATAL_FAILURE(set_dpads("054c,0,Wireless Controller;1234,8,Arcade Pad"));
    EXPECT_TRUE(info_is("That was \"Arcade Pad\" (pick it in the Controller list). Player 2 uses it now."))
        << text(506);
    // Leaving the page stops it.
    click(100);
    EXPECT_EQ(text(512), "Identify");
    click(102);
    EXPECT_EQ(text(506), "Player 2 uses: Arcade Pad (an unknown model, so its buttons are a best guess: check them "
                         "below).");

    // The CONTROLLER cell of Cross, then device button 2: virtual button 1.
    ASSERT_NO_FATAL_FAILURE(set_dpads("054c,0,Wireless Controller;1234,0,Arcade Pad"));
    click_cell(4, 1);
    ASSERT_TRUE(info_is("Press the button or move the stick on Arcade Pad for Cross.  Esc or Cancel stops."))
        << text(506);
    ASSERT_NO_FATAL_FAILURE(set_dpads("054c,0,Wireless Controller;1234,4,Arcade Pad"));
    ASSERT_TRUE(eventually([&] { return stored(2, "pad.Cross") == "b1"; })) << stored(2, "pad.Cross");
    EXPECT_TRUE(eventually([&] { return text(510) == "Clear"; }));
    EXPECT_EQ(cell(4, 1), "Button 3");
    EXPECT_EQ(stored(1, "pad.Cross"), "b0");

    // Esc stops a controller's binding too, however short the press (xdotool
    // lets it go at once), and nothing is bound.
    const std::string circle = stored_pad(2, 5);
    click_cell(5, 1);
    ASSERT_TRUE(info_is("Press the button or move the stick on Arcade Pad for Circle.  Esc or Cancel stops."))
        << text(506);
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    EXPECT_TRUE(eventually([&] { return text(510) == "Clear"; })) << text(510);
    EXPECT_EQ(text(506), "Player 2 uses: Arcade Pad (an unknown model, so its buttons are a best guess: check them "
                         "below).");
    EXPECT_EQ(stored_pad(2, 5), circle);
}

// Bind keys through the X server, every row in order: a held key binds once,
// Shift and Ctrl bind their generic codes, Skip leaves a row as it was, the
// file holds each key at once; Esc stops without binding Esc; leaving the
// page stops a binding.
TEST_F(controls_page, BindKeysEveryRowWithRealKeyPresses)
{
    ASSERT_NO_FATAL_FAILURE(start_page("0=0"));
    click_middle(509);
    ASSERT_TRUE(eventually([&] { return text(509) == "Skip"; }));
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(text(510), "Cancel");
    EXPECT_EQ(text(508), "Bind controller");
    EXPECT_EQ(text(506),
              "Binding every key.  Press a key for D-pad up.  Skip leaves this one as it is; Esc or Cancel stops.");
    EXPECT_EQ(cell(0, 2), "Waiting...");
    auto prompt = [](int row) {
        return "Binding every key.  Press a key for " + row_name(row) +
               ".  Skip leaves this one as it is; Esc or Cancel stops.";
    };

    ASSERT_NO_FATAL_FAILURE(key("w"));
    ASSERT_TRUE(eventually([&] { return stored_key(1, 0) == "87"; })) << stored_key(1, 0);
    EXPECT_TRUE(info_is(prompt(1))) << text(506);
    EXPECT_EQ(cell(0, 2), "W");

    // Held down: bound once. Ticks pass with A still down (the key scan runs
    // on each), then the next row takes a different key.
    ASSERT_NO_FATAL_FAILURE(xdo("keydown a"));
    ASSERT_TRUE(eventually([&] { return stored_key(1, 1) == "65"; }));
    ASSERT_NO_FATAL_FAILURE(polled());
    ASSERT_NO_FATAL_FAILURE(polled());
    EXPECT_EQ(stored_key(1, 2), "37");
    EXPECT_EQ(text(506), prompt(2));
    ASSERT_NO_FATAL_FAILURE(key("b"));
    ASSERT_TRUE(eventually([&] { return stored_key(1, 2) == "66"; })) << stored_key(1, 2);
    ASSERT_NO_FATAL_FAILURE(xdo("keyup a"));

    // Left Shift binds the generic code.
    ASSERT_NO_FATAL_FAILURE(key("Shift_L"));
    ASSERT_TRUE(eventually([&] { return stored_key(1, 3) == "16"; })) << stored_key(1, 3);

    // Skip leaves Cross as it is.
    ASSERT_TRUE(info_is(prompt(4)));
    click(509);
    EXPECT_EQ(text(506), prompt(5));
    EXPECT_EQ(stored_key(1, 4), "88");

    // The rest in order, right Shift and right Ctrl as their generic codes.
    struct press { const char* key; int code; };
    const press rest[] = {{"Shift_R", 16}, {"Control_R", 17}, {"d", 'D'}, {"f", 'F'}, {"g", 'G'}, {"h", 'H'},
                          {"i", 'I'}, {"j", 'J'}, {"k", 'K'}, {"l", 'L'}, {"m", 'M'}, {"n", 'N'}, {"o", 'O'},
                          {"p", 'P'}, {"r", 'R'}, {"t", 'T'}, {"u", 'U'}, {"v", 'V'}, {"5", '5'}};
    for (int row = 5; row < ROWS; row++) {
        SCOPED_TRACE(row_name(row));
        const press& p = rest[row - 5];
        ASSERT_NO_FATAL_FAILURE(key(p.key));
        ASSERT_TRUE(eventually([&] { return stored_key(1, row) == std::to_string(p.code); })) << stored_key(1, row);
        if (row + 1 < ROWS) {
            ASSERT_TRUE(info_is(prompt(row + 1))) << text(506);
        }
    }
    // After the last row the wizard is over.
    EXPECT_TRUE(eventually([&] { return text(509) == "Bind keys"; }));
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(text(506), ONE_PAD_INFO);
    EXPECT_EQ(cell(23, 2), "5");
    EXPECT_EQ(cell(7, 2), "D");

    // Esc stops without binding Esc.
    click(509);
    ASSERT_EQ(text(509), "Skip");
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    ASSERT_TRUE(eventually([&] { return text(509) == "Bind keys"; }));
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(stored_key(1, 0), "87");
    EXPECT_EQ(read_file(controls).find("=27\r\n"), std::string::npos);
    EXPECT_EQ(read_file(controls).find("=27\n"), std::string::npos);
    EXPECT_EQ(cell(0, 2), "W");
    EXPECT_EQ(text(506), ONE_PAD_INFO);

    // Leaving the page stops a binding.
    click(509);
    ASSERT_EQ(text(509), "Skip");
    click(100);
    EXPECT_EQ(text(509), "Bind keys");
    EXPECT_EQ(text(510), "Clear");
    click(102);
    EXPECT_EQ(cell(0, 2), "W");
}

// Minimised while a binding runs (as when a match starts): the binding stops
// with the usual texts, the animation and the controller poll rest (no frame
// drawn, no pad read), presses meanwhile bind nothing and controls.ini stays
// as it was; restored, a fresh frame comes at once and the poll goes on.
TEST_F(controls_page, MinimisedTheBindingStopsAndTheTimersRest)
{
    ASSERT_NO_FATAL_FAILURE(start_page("0=0"));
    auto frames = [&] {
        DWORD_PTR n = 0;
        SendMessageTimeoutA(w, RegisterWindowMessageA("CorvaneRenderedFrames"), 0, 0, SMTO_ABORTIFHUNG, 5000, &n);
        return static_cast<long long>(n);
    };
    click_middle(508);
    ASSERT_TRUE(eventually([&] { return text(508) == "Skip"; })) << text(506);
    ASSERT_NO_FATAL_FAILURE(polled());
    std::string file = read_file(controls);

    PostMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(eventually([&] { return IsIconic(w) != 0; }, 10));
    EXPECT_TRUE(eventually([&] { return text(508) == "Bind controller"; }, 10));
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(text(506), ONE_PAD_INFO);
    EXPECT_NE(cell(0, 1), "Waiting...");

    // A press while minimised: nothing reads it, nothing is drawn. Twenty
    // ticks of either timer would have passed in the wait.
    long long drawn = frames();
    std::string before_seen = read_file(seen);
    set_xpads("0=1000");  // A, the bottom face button
    Sleep(700);
    EXPECT_EQ(frames(), drawn) << "frames drawn while minimised";
    EXPECT_EQ(read_file(seen), before_seen) << "pads polled while minimised";
    EXPECT_EQ(read_file(controls), file);
    set_xpads("0=0");

    ShowWindow(w, SW_RESTORE);
    ASSERT_TRUE(eventually([&] { return !IsIconic(w); }, 10));
    EXPECT_TRUE(eventually([&] { return frames() > drawn; }, 2)) << "no fresh frame";
    ASSERT_NO_FATAL_FAILURE(polled());
    EXPECT_EQ(text(508), "Bind controller");
    EXPECT_EQ(read_file(controls), file);
}

// Bind controller from an empty map, every row with the pad as a player would
// use it: a button held from the start binds only once pressed again, each
// row waits until everything is let go, a trigger binds "a4+" and the wizard
// waits for it to be let go; the pad unplugged during a binding stops it.
TEST_F(controls_page, BindControllerEveryRowWithTheLetGoWaits)
{
    std::string empty = "[player1]\n";
    for (const char* k : row_key) empty += std::string("pad.") + k + "=\n";
    write_file(controls, empty);
    ASSERT_NO_FATAL_FAILURE(start_page("0=1000"));  // A held from the start
    EXPECT_EQ(cell(4, 1), "-");
    click(508);
    EXPECT_EQ(text(508), "Skip");
    EXPECT_EQ(text(509), "Bind keys");
    EXPECT_EQ(text(506), "Press the button or move the stick on Xbox controller 1 for D-pad up.  Skip leaves this one "
                         "as it is; Esc or Cancel stops.");
    EXPECT_EQ(cell(0, 1), "Waiting...");
    auto prompt = [](int row) {
        return "Press the button or move the stick on Xbox controller 1 for " + row_name(row) +
               ".  Skip leaves this one as it is; Esc or Cancel stops.";
    };

    // A and d-pad up down: d-pad up binds, A was held from the start (it
    // comes first otherwise). A, still held, does not hold up the next row.
    ASSERT_NO_FATAL_FAILURE(set_xpads("0=1001"));
    ASSERT_TRUE(eventually([&] { return stored_pad(1, 0) == "b12"; })) << stored_pad(1, 0);
    EXPECT_TRUE(info_is(LET_GO)) << text(506);
    EXPECT_EQ(cell(0, 1), "D-pad up");
    ASSERT_NO_FATAL_FAILURE(set_xpads("0=1000"));
    ASSERT_TRUE(info_is(prompt(1))) << text(506);

    // Each row's input, as the stand-in takes it: buttons, then left and right
    // trigger, left stick X and Y (up is positive), right stick X and Y.
    struct input { const char* pads; const char* token; };
    const input inputs[ROWS] = {
        {"", "b12"},  // bound above
        {"0=0002", "b13"}, {"0=0004", "b14"}, {"0=0008", "b15"}, {"0=1000", "b0"},
        {"0=2000", "b1"}, {"0=4000", "b2"}, {"0=8000", "b3"}, {"0=0100", "b4"},
        {"0=0200", "b5"}, {"0=0:255", "a4+"}, {"0=0:0:255", "a5+"}, {"0=0040", "b8"},
        {"0=0080", "b9"}, {"0=0010", "b7"}, {"0=0020", "b6"}, {"0=0:0:0:0:32767", "a1-"},
        {"0=0:0:0:0:-32768", "a1+"}, {"0=0:0:0:-32768", "a0-"}, {"0=0:0:0:32767", "a0+"},
        {"0=0:0:0:0:0:0:32767", "a3-"}, {"0=0:0:0:0:0:0:-32768", "a3+"}, {"0=0:0:0:0:0:-32768", "a2-"},
        {"0=0:0:0:0:0:32767", "a2+"}};
    for (int row = 1; row < ROWS; row++) {
        SCOPED_TRACE(row_name(row));
        ASSERT_NO_FATAL_FAILURE(set_xpads(inputs[row].pads));
        ASSERT_TRUE(eventually([&] { return stored_pad(1, row) == inputs[row].token; })) << stored_pad(1, row);
        if (row == ROWS - 1) break;
        ASSERT_TRUE(info_is(LET_GO)) << text(506);
        if (row == 10) {
            // L2 still pulled and R2 pulled too: still waiting, R2 not bound.
            ASSERT_NO_FATAL_FAILURE(set_xpads("0=0:255:255"));
            ASSERT_NO_FATAL_FAILURE(polled());
            EXPECT_EQ(text(506), LET_GO);
            EXPECT_EQ(stored_pad(1, 11), "");
        }
        ASSERT_NO_FATAL_FAILURE(set_xpads("0=0"));
        ASSERT_TRUE(info_is(prompt(row + 1))) << text(506);
    }
    EXPECT_TRUE(eventually([&] { return text(508) == "Bind controller"; }));
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(text(506), ONE_PAD_INFO);
    EXPECT_EQ(cell(10, 1), "LT");
    EXPECT_EQ(cell(16, 1), "Left stick up");

    // Unplugged during a binding.
    ASSERT_NO_FATAL_FAILURE(set_xpads("0=0"));
    click(508);
    ASSERT_EQ(text(508), "Skip");
    ASSERT_NO_FATAL_FAILURE(set_xpads(""));
    ASSERT_TRUE(info_is("The controller was unplugged.")) << text(506);
    EXPECT_EQ(text(508), "Bind controller");
    EXPECT_EQ(stored_pad(1, 0), "b12");

    // Identify with no pads.
    ASSERT_TRUE(eventually([&] { return entries(501).size() == 2; }));
    click(512);
    EXPECT_EQ(text(506), "No controllers are connected.");
    EXPECT_EQ(text(512), "Identify");
}

// A click on a cell binds that row only: KEYBOARD a key, CONTROLLER the pad,
// PS2 CONTROL the pad when the player has one, else a key when the keyboard
// works for the player. The row being bound is drawn white on red.
TEST_F(controls_page, CellClicksBindThatRowOnly)
{
    // Rows 0..6 are wholly in view (a partly shown row scrolls under the
    // pointer when clicked).
    ASSERT_NO_FATAL_FAILURE(start_page("0=0"));
    click_cell(6, 2);
    ASSERT_TRUE(info_is("Press a key for Square.  Esc or Cancel stops.")) << text(506);
    EXPECT_EQ(cell(6, 2), "Waiting...");
    EXPECT_EQ(text(509), "Bind keys");
    EXPECT_EQ(text(510), "Cancel");
    RECT bound = cell_rect(6, 0), other = cell_rect(5, 0);
    long x = bound.right - 6;
    EXPECT_TRUE(eventually([&] { return pixel(x, (bound.top + bound.bottom) / 2) == RGB(150, 32, 44); }, 10));
    EXPECT_NE(pixel(x, (other.top + other.bottom) / 2), RGB(150, 32, 44));
    screenshot("controls_binding_a_row");
    ASSERT_NO_FATAL_FAILURE(key("k"));
    ASSERT_TRUE(eventually([&] { return stored_key(1, 6) == "75"; })) << stored_key(1, 6);
    EXPECT_TRUE(eventually([&] { return text(510) == "Clear"; }));
    EXPECT_EQ(text(506), ONE_PAD_INFO);
    EXPECT_EQ(stored_key(1, 5), "67");
    EXPECT_EQ(stored_key(1, 7), "83");
    EXPECT_EQ(cell(6, 2), "K");
    EXPECT_NE(pixel(x, (bound.top + bound.bottom) / 2), RGB(150, 32, 44));

    click_cell(5, 1);
    ASSERT_TRUE(info_is("Press the button or move the stick on Xbox controller 1 for Circle.  Esc or Cancel stops."))
        << text(506);
    EXPECT_EQ(cell(5, 1), "Waiting...");
    EXPECT_EQ(text(508), "Bind controller");
    ASSERT_NO_FATAL_FAILURE(set_xpads("0=0100"));
    ASSERT_TRUE(eventually([&] { return stored_pad(1, 5) == "b4"; })) << stored_pad(1, 5);
    EXPECT_TRUE(eventually([&] { return text(510) == "Clear"; }));
    EXPECT_EQ(text(506), ONE_PAD_INFO);  // no let-go wait for a single row
    EXPECT_EQ(cell(5, 1), "LB");
    EXPECT_EQ(stored_pad(1, 6), "b2");
    EXPECT_EQ(stored_key(1, 5), "67");
    ASSERT_NO_FATAL_FAILURE(set_xpads("0=0"));

    // PS2 CONTROL with a pad: the pad; Cancel stops it, nothing stored.
    click_cell(3, 0);
    ASSERT_TRUE(info_is("Press the button or move the stick on Xbox controller 1 for D-pad right.  Esc or Cancel "
                        "stops."))
        << text(506);
    click(510);
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(cell(3, 1), "D-pad right");
    EXPECT_EQ(stored_pad(1, 3), "b15");

    // Player 2 has no pad and no keyboard: nothing to bind; with the keyboard, a key.
    ASSERT_NO_FATAL_FAILURE(pick(500, "Home Down Return"));
    click_cell(4, 0);
    ASSERT_TRUE(info_is("Player 2 has no controller to bind. Plug one in or pick one above.")) << text(506);
    EXPECT_EQ(text(510), "Clear");
    click_cell(4, 1);
    ASSERT_TRUE(info_is("Player 2 has no controller to bind. Plug one in or pick one above.")) << text(506);
    click_middle(502);
    ASSERT_TRUE(eventually([&] { return stored(2, "keyboard") == "1"; }));
    click_cell(4, 0);
    ASSERT_TRUE(info_is("Press a key for Cross.  Esc or Cancel stops.")) << text(506);
    ASSERT_NO_FATAL_FAILURE(key("j"));
    ASSERT_TRUE(eventually([&] { return stored_key(2, 4) == "74"; })) << stored_key(2, 4);
    EXPECT_EQ(stored_key(1, 4), "88");
    EXPECT_EQ(stored_key(2, 5), "67");
}

} // namespace
