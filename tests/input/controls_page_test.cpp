// The Controls page of the real launcher under Xvfb and Wine, with the
// stand-in XInput library beside it: players and controllers, the info line,
// the bindings table, Clear, Reset to defaults, and Bind keys driven by real
// key presses through the X server (xdotool). What was stored is read back
// from the controls file, the table through a buffer in the launcher's memory.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/process.h"
#include "support/win_test_support.h"

namespace {

bool eventually(const std::function<bool()>& cond, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        Sleep(50);
    }
    return cond();
}

struct controls_page : ::testing::Test {
    temp_dir t;
    std::string app, controls;
    kernel_handle proc;
    DWORD pid = 0;
    HWND w = nullptr;

    void SetUp() override
    {
        app = t / "app";
        controls = t / "controls.ini";
        make_dirs(app);
        make_dirs(t / "appdata");
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\Corvane.exe").c_str(), (app + "\\Corvane.exe").c_str(), FALSE));
        // Loaded from the launcher's folder first (the test runs with Wine's
        // native override for xinput1_4).
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\fake_xinput\\xinput1_4.dll").c_str(),
                              (app + "\\xinput1_4.dll").c_str(), FALSE));
    }
    void TearDown() override
    {
        if (proc && WaitForSingleObject(proc.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(proc.get(), 1);
            WaitForSingleObject(proc.get(), 10000);
        }
    }
    // pads: the stand-in's CV_FAKE_XINPUT ("0=0": one pad in slot 0, nothing pressed).
    void start(const char* pads)
    {
        std::string block;
        char* env = GetEnvironmentStringsA();
        for (char* p = env; *p; p += strlen(p) + 1)
            if (_strnicmp(p, "APPDATA=", 8) != 0 && _strnicmp(p, "CV_", 3) != 0) block += std::string(p) + '\0';
        FreeEnvironmentStringsA(env);
        block += "APPDATA=" + (t / "appdata") + '\0';
        block += "CV_CONTROLS=" + controls + '\0';
        block += std::string("CV_FAKE_XINPUT=") + pads + '\0';
        block += '\0';
        process_options opt;
        opt.env = block.c_str();
        opt.flags = 0;
        unsigned long error = 0;
        proc = start_process(("\"" + app + "\\Corvane.exe\"").c_str(), opt, &error);
        ASSERT_TRUE(proc) << error;
        pid = GetProcessId(proc.get());
        ASSERT_TRUE(eventually([&] {
            w = FindWindowA("CorvaneLauncher", nullptr);
            DWORD owner = 0;
            if (w) GetWindowThreadProcessId(w, &owner);
            return w && owner == pid && IsWindowVisible(w);
        }, 60)) << "no launcher window";
        click(102);
        ASSERT_TRUE(eventually([&] { return IsWindowVisible(item(507)) != 0; }));
    }

    // The stand-in's pads, changed while the launcher runs (start with "@" + pads_file()).
    std::string pads_file() const { return t / "pads.txt"; }
    void set_pads(const char* pads) const
    {
        std::string next = t / "pads.new";
        write_file(next, pads);
        // The stand-in reads the file on every poll; while it has it open, Wine
        // refuses to replace it, so the swap waits for a moment it is free.
        ASSERT_TRUE(eventually(
            [&] { return MoveFileExA(next.c_str(), pads_file().c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }, 5));
    }
    int combo_count() const { return static_cast<int>(SendMessageA(item(501), CB_GETCOUNT, 0, 0)); }

    HWND item(int id) const { return GetDlgItem(w, id); }
    std::string text(int id) const
    {
        char buf[1024] = "";
        SendMessageA(item(id), WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    // A widget's drawn state: what 0 its on state, 1 its progress (0..1000).
    LRESULT widget(int id, int what) const
    {
        return SendMessageA(w, RegisterWindowMessageA("CorvaneWidgetState"), reinterpret_cast<WPARAM>(item(id)), what);
    }
    void click(int id) const { SendMessageA(item(id), BM_CLICK, 0, 0); }
    // A pick in a drop-down list, as the list reports it to the window.
    void pick(int id, int entry) const
    {
        SendMessageA(item(id), CB_SETCURSEL, entry, 0);
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(item(id)));
    }
    std::string stored(int player, const char* key) const
    {
        char v[256] = "";
        std::string section = "player" + std::to_string(player);
        GetPrivateProfileStringA(section.c_str(), key, "<missing>", v, sizeof v, controls.c_str());
        return v;
    }

    // List view messages with their record in the launcher's memory.
    struct remote {
        HANDLE p;
        char* at;
        explicit remote(HANDLE process) : p(process)
        {
            at = static_cast<char*>(VirtualAllocEx(p, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        }
        ~remote() { VirtualFreeEx(p, at, 0, MEM_RELEASE); }
    };
    std::string cell(int row, int col) const
    {
        remote r(proc.get());
        if (!r.at) return "<no memory>";
        LVITEMA it{};
        it.iSubItem = col;
        it.pszText = r.at + 512;
        it.cchTextMax = 256;
        WriteProcessMemory(proc.get(), r.at, &it, sizeof it, nullptr);
        SendMessageA(item(507), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(r.at));
        char buf[256] = "";
        ReadProcessMemory(proc.get(), r.at + 512, buf, sizeof buf - 1, nullptr);
        return buf;
    }
    void select_row(int row) const
    {
        remote r(proc.get());
        LVITEMA it{};
        it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
        WriteProcessMemory(proc.get(), r.at, &it, sizeof it, nullptr);
        SendMessageA(item(507), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(r.at));
    }

    // Keys through the X server into the focused window. Wine runs the Linux
    // program but hands back no process for it, so callers wait for the key's
    // effect instead.
    void xdotool(const std::string& args) const
    {
        process_options opt;
        opt.flags = 0;
        start_process(("Z:\\usr\\bin\\xdotool " + args).c_str(), opt);
    }
    // The launcher in front with the keyboard focus, as after a click on it.
    void bring_to_front() const
    {
        ASSERT_TRUE(eventually([&] {
            SetForegroundWindow(w);
            return GetForegroundWindow() == w;
        }));
    }
};

TEST_F(controls_page, OneXInputPadPlayersInfoClearAndResetToDefaults)
{
    write_file(controls, "[player1]\naim_speed=120\n[player2]\naim_speed=101\n"
                         "[player3]\ncontroller=none\nkeyboard=1\npad.Cross=b5\nkey.Cross=65\n");
    start("0=0");
    EXPECT_EQ(text(506), "Player 1 uses: Xbox controller 1 (set up automatically). The keyboard works too.");
    EXPECT_EQ(SendMessageA(item(501), CB_GETCOUNT, 0, 0), 3);  // Automatic, None, the pad
    EXPECT_EQ(SendMessageA(item(501), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(cell(4, 0), "Cross");
    EXPECT_EQ(cell(4, 1), "A");
    EXPECT_EQ(cell(10, 1), "LT");
    EXPECT_EQ(widget(504, 1), 100);  // slider position 10
    EXPECT_EQ(text(505), "1.2x");
    EXPECT_EQ(widget(502, 0), 1);

    pick(500, 1);
    EXPECT_EQ(text(506), "No free controller for Player 2 right now. Plug one in and it's picked up automatically.");
    EXPECT_EQ(cell(4, 1), "A / Cross");  // no device: the generic names
    EXPECT_EQ(widget(504, 1), 10);
    EXPECT_EQ(text(505), "1.0x");
    EXPECT_EQ(widget(502, 0), 0);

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

    // Reset to defaults for player 3: the bindings only.
    pick(500, 2);
    EXPECT_EQ(text(506), "Player 3 doesn't use a controller. The keyboard works.");
    EXPECT_EQ(SendMessageA(item(501), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(stored(3, "pad.Cross"), "b5");
    click(511);
    EXPECT_EQ(stored(3, "pad.Cross"), "b0");
    EXPECT_EQ(stored(3, "key.Cross"), "88");
    EXPECT_EQ(stored(3, "controller"), "none");
    EXPECT_EQ(stored(3, "keyboard"), "1");
    EXPECT_EQ(stored(2, "pad.Circle"), "");  // player 2 keeps its cleared row

    // A click at the aim slider's middle: position 50, 2.0x, stored for player 3.
    bring_to_front();
    RECT r;
    GetWindowRect(item(504), &r);
    xdotool("mousemove " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
            " click 1");
    ASSERT_TRUE(eventually([&] { return stored(3, "aim_speed") == "200"; })) << stored(3, "aim_speed");
    EXPECT_EQ(text(505), "2.0x");
    EXPECT_EQ(stored(1, "aim_speed"), "120");
}

TEST_F(controls_page, BindKeysWithRealKeyPresses)
{
    start("0=0");
    bring_to_front();
    click(509);
    EXPECT_EQ(text(509), "Skip");
    EXPECT_EQ(text(510), "Cancel");
    EXPECT_EQ(text(508), "Bind controller");
    EXPECT_EQ(text(506),
              "Binding every key.  Press a key for D-pad up.  Skip leaves this one as it is; Esc or Cancel stops.");
    EXPECT_EQ(cell(0, 2), "Waiting...");

    xdotool("key w");
    ASSERT_TRUE(eventually([&] { return stored(1, "key.D-pad_up") == "87"; })) << stored(1, "key.D-pad_up");
    EXPECT_TRUE(eventually([&] { return text(506).find("for D-pad down.") != std::string::npos; })) << text(506);
    EXPECT_EQ(cell(0, 2), "W");

    // Held down: bound once; the next row takes a different key meanwhile.
    xdotool("keydown a");
    ASSERT_TRUE(eventually([&] { return stored(1, "key.D-pad_down") == "65"; }));
    Sleep(400);  // twenty ticks of the key scan with A still down: room to bind it again
    EXPECT_EQ(stored(1, "key.D-pad_left"), "37");
    xdotool("key b");
    ASSERT_TRUE(eventually([&] { return stored(1, "key.D-pad_left") == "66"; })) << stored(1, "key.D-pad_left");
    xdotool("keyup a");

    // Shift binds the generic code.
    xdotool("key shift");
    ASSERT_TRUE(eventually([&] { return stored(1, "key.D-pad_right") == "16"; })) << stored(1, "key.D-pad_right");

    // Skip leaves Cross as it is.
    ASSERT_TRUE(eventually([&] { return text(506).find("for Cross.") != std::string::npos; }));
    click(509);
    EXPECT_EQ(text(506),
              "Binding every key.  Press a key for Circle.  Skip leaves this one as it is; Esc or Cancel stops.");
    EXPECT_EQ(stored(1, "key.Cross"), "88");

    // Esc stops without binding Esc.
    xdotool("key Escape");
    ASSERT_TRUE(eventually([&] { return text(509) == "Bind keys"; }));
    EXPECT_EQ(text(510), "Clear");
    EXPECT_EQ(stored(1, "key.Circle"), "67");
    EXPECT_EQ(read_file(controls).find("=27\r\n"), std::string::npos);
    EXPECT_EQ(read_file(controls).find("=27\n"), std::string::npos);
    EXPECT_EQ(cell(5, 2), "C");
    EXPECT_EQ(text(506), "Player 1 uses: Xbox controller 1 (set up automatically). The keyboard works too.");

    // Leaving the page stops a binding.
    click(509);
    ASSERT_EQ(text(509), "Skip");
    click(100);
    EXPECT_EQ(text(509), "Bind keys");
    EXPECT_EQ(text(510), "Clear");
    click(102);
    EXPECT_EQ(cell(0, 2), "W");
}

TEST_F(controls_page, BindControllerThenUnplugThenIdentify)
{
    set_pads("0=1000");  // A held from the start
    start(("@" + pads_file()).c_str());
    click(508);
    EXPECT_EQ(text(508), "Skip");
    EXPECT_EQ(text(509), "Bind keys");
    EXPECT_EQ(text(506), "Press the button or move the stick on Xbox controller 1 for D-pad up.  Skip leaves this one "
                         "as it is; Esc or Cancel stops.");
    EXPECT_EQ(cell(0, 1), "Waiting...");

    // A and B down: B binds, A was held at the start (it comes first otherwise).
    set_pads("0=3000");
    ASSERT_TRUE(eventually([&] { return stored(1, "pad.D-pad_up") == "b1"; })) << stored(1, "pad.D-pad_up");
    EXPECT_TRUE(eventually([&] { return text(506) == "Let go of Xbox controller 1 for the next one."; })) << text(506);
    EXPECT_EQ(cell(0, 1), "B");
    // B let go; A has been down since the start, so the wait is over.
    set_pads("0=1000");
    ASSERT_TRUE(eventually([&] { return text(506).find("for D-pad down.") != std::string::npos; })) << text(506);

    set_pads("");
    ASSERT_TRUE(eventually([&] { return text(506) == "The controller was unplugged."; })) << text(506);
    EXPECT_EQ(text(508), "Bind controller");
    EXPECT_EQ(stored(1, "pad.D-pad_down"), "b13");

    // Identify: a press names the pad and its player.
    // The view was left as it was during the binding; the pad coming back rebuilds it.
    set_pads("0=0");
    ASSERT_TRUE(eventually([&] {
        return text(506) == "Player 1 uses: Xbox controller 1 (set up automatically). The keyboard works too.";
    })) << text(506);
    click(512);
    EXPECT_EQ(text(512), "Stop");
    EXPECT_EQ(text(506), "Press a button on any controller to see its name.");
    set_pads("0=0008");
    ASSERT_TRUE(eventually([&] {
        return text(506) == "That was \"Xbox controller 1\" (pick it in the Controller list). Player 1 uses it now.";
    })) << text(506);
    click(512);
    EXPECT_EQ(text(512), "Identify");

    set_pads("");
    ASSERT_TRUE(eventually([&] { return combo_count() == 2; }));
    click(512);
    EXPECT_EQ(text(506), "No controllers are connected.");
    EXPECT_EQ(text(512), "Identify");
}

} // namespace
