// The controls file for real: the path rule, a save/load round trip through
// the private-profile functions, hand-edited files, and key names.
#include "input/padmap.h"
#include "padmap_expect.h"
#include "support/win_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The path is decided once per process, so CV_CONTROLS is set before main().
std::string controls_file()
{
    // The lambda runs once, on the first call, and later calls return the same string. The process
    // id in the name keeps test programs running at the same time off each other's file, and a
    // file left under that name is deleted first.
    static std::string path = [] {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        char p[MAX_PATH];
        snprintf(p, sizeof p, "%scv_controls_%lu.ini", tmp, GetCurrentProcessId());
        DeleteFileA(p);
        SetEnvironmentVariableA("CV_CONTROLS", p);
        return std::string(p);
    }();
    return path;
}
// Here for its initialiser, which runs during static initialisation. Without it the first call
// would come from a fixture's SetUp, after main() has begun.
const std::string early = controls_file();

// Deletes the file on both sides of each test, so none reads what another saved; the load without
// a file in HandEditedFileAndNoFile depends on that.
struct controls_file_test : ::testing::Test {
    void SetUp() override { DeleteFileA(controls_file().c_str()); }
    void TearDown() override { DeleteFileA(controls_file().c_str()); }
};

// Blank lines are dropped and a trailing CR is cut, so an index into the result counts only
// section headers and entries.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) v.push_back(l);
    }
    return v;
}

}  // namespace

TEST(ControlsPath, RuleForEnvironmentValues)
{
    temp_dir t;
    char out[MAX_PATH];
    pm_config_path_for("C:\\x\\my controls.ini", t.path.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "C:\\x\\my controls.ini");
    pm_config_path_for("", nullptr, out, sizeof out);
    EXPECT_STREQ(out, ".\\controls.ini");  // the current folder, never the Windows folder
    pm_config_path_for(nullptr, "", out, sizeof out);
    EXPECT_STREQ(out, ".\\controls.ini");
    // Written through that name, the file lands in the current folder.
    char was[MAX_PATH];
    GetCurrentDirectoryA(sizeof was, was);
    // The current folder belongs to the whole process, so it is put back right after the write,
    // before an expectation can end the test.
    SetCurrentDirectoryA(t.path.c_str());
    WritePrivateProfileStringA("player1", "keyboard", "1", out);
    SetCurrentDirectoryA(was);
    EXPECT_NE(read_file(t / "controls.ini").find("keyboard=1"), std::string::npos);

    pm_config_path_for(nullptr, t.path.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), t / "Corvane\\controls.ini");
    // Nothing in the test makes this folder: asking for the path has created it.
    DWORD a = GetFileAttributesA((t / "Corvane").c_str());
    EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
    pm_config_path_for("", t.path.c_str(), out, sizeof out);  // existing folder is fine
    EXPECT_EQ(std::string(out), t / "Corvane\\controls.ini");

    // Too long for the buffer or for Windows: no file at all, never a cut name.
    std::string deep(400, 'd');
    pm_config_path_for(deep.c_str(), nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    // The path needs 21 bytes with its terminator and only 10 are offered, so the result is empty.
    pm_config_path_for("C:\\x\\my controls.ini", nullptr, out, 10);
    EXPECT_STREQ(out, "");
}

TEST_F(controls_file_test, SaveAndLoadRoundTripThroughTheFile)
{
    EXPECT_EQ(std::string(pm_config_path()), controls_file());

    pad_config cfg[PM_PLAYERS];
    for (int p = 0; p < PM_PLAYERS; ++p) pm_defaults(p, &cfg[p]);
    snprintf(cfg[0].controller, sizeof cfg[0].controller, "di:0a1b2c3d-00e5-f00d-80010203abcdef0f");
    snprintf(cfg[0].controller_name, sizeof cfg[0].controller_name, "Wireless Controller");
    snprintf(cfg[1].controller, sizeof cfg[1].controller, "none");
    cfg[1].keyboard = 1;
    cfg[0].keyboard = 0;
    cfg[2].invert_y = 0;
    cfg[3].aim_speed = 300;
    cfg[0].pad[4][0] = 0;
    snprintf(cfg[3].pad[23], 8, "a7-");
    cfg[2].keys[12] = 160;
    cfg[2].keys[0] = 0;
    pm_save(cfg);

    pad_config back[PM_PLAYERS];
    // A recognisable fill: a field that pm_load leaves unset would hold 0x33 bytes and differ from
    // what was saved.
    memset(back, 0x33, sizeof back);
    pm_load(back);
    expect_same_configs(back, cfg);

    auto l = lines(read_file(controls_file()));
    // Per player: one header, five settings, then a pad and a key line for each row. That makes 54
    // lines, so player 2 starts at index 54.
    ASSERT_EQ(l.size(), 4u * (1 + 5 + 2 * PM_ROWS));
    const char* head[] = {"[player1]", "controller=di:0a1b2c3d-00e5-f00d-80010203abcdef0f",
                          "controller_name=Wireless Controller", "keyboard=0", "invert_y=1", "aim_speed=100",
                          "pad.D-pad_up=b12", "key.D-pad_up=38", "pad.D-pad_down=b13", "key.D-pad_down=40",
                          "pad.D-pad_left=b14", "key.D-pad_left=37", "pad.D-pad_right=b15", "key.D-pad_right=39",
                          "pad.Cross=", "key.Cross=88"};
    for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(l[i], head[i]) << i;
    EXPECT_EQ(l[53], "key.Right_stick_right=0");
    EXPECT_EQ(l[54], "[player2]");
    EXPECT_EQ(l[55], "controller=none");
    // 4 * 54 - 2 = 214, the last line but one: player 4's last pad entry, with its key entry after
    // it.
    EXPECT_EQ(l[4 * 54 - 2], "pad.Right_stick_right=a7-");
}

TEST_F(controls_file_test, HandEditedFileAndNoFile)
{
    pad_config cfg[PM_PLAYERS], want;
    pm_load(cfg);  // no file at all
    for (int p = 0; p < PM_PLAYERS; ++p) {
        pm_defaults(p, &want);
        // Compares raw bytes, so what lies behind the end of each string has to match too.
        EXPECT_EQ(memcmp(&cfg[p], &want, sizeof want), 0) << p;
    }

    write_file(controls_file(),
               "[player1]\r\npad.Cross=\r\nkey.Start=abc\r\naim_speed=1000\r\npad.L2=a1234567890\r\n"
               "keyboard=\r\n[player2]\r\ncontroller=xinput:1\r\naim_speed=50\r\ninvert_y=0\r\n"
               "[player4]\r\naim_speed=abc\r\nkeyboard=junk\r\n");
    pm_load(cfg);
    // An entry that is present but empty clears the binding; the next row, absent from the file,
    // keeps its default.
    EXPECT_STREQ(cfg[0].pad[4], "");
    EXPECT_STREQ(cfg[0].pad[5], "b1");
    EXPECT_EQ(cfg[0].keys[14], 0);
    // 1000 is brought down to 300, and player 2's 50 comes back as 100.
    EXPECT_EQ(cfg[0].aim_speed, 300);
    // Cut to seven characters plus the terminator.
    EXPECT_STREQ(cfg[0].pad[10], "a123456");
    EXPECT_EQ(cfg[0].keyboard, 1);
    EXPECT_STREQ(cfg[1].controller, "xinput:1");
    EXPECT_EQ(cfg[1].aim_speed, 100);
    EXPECT_EQ(cfg[1].invert_y, 0);
    // The file has no [player3] section, so defaults apply.
    EXPECT_STREQ(cfg[2].controller, "auto");
    EXPECT_EQ(cfg[3].aim_speed, 100);
    EXPECT_EQ(cfg[3].keyboard, 0);
}

TEST(KeyLabels, NamesFromTheKeyboardLayout)
{
    char out[64];
    EXPECT_STREQ(pm_key_label(0, out, sizeof out), "-");
    EXPECT_STREQ(pm_key_label(1, out, sizeof out), "Key 1");   // mouse button: no scan code
    EXPECT_STREQ(pm_key_label(7, out, sizeof out), "Key 7");   // unassigned code
    EXPECT_STREQ(pm_key_label(300, out, sizeof out), "Key 300");

    char up[64], pad8[64], x[64];
    pm_key_label(38, up, sizeof up);
    pm_key_label(104, pad8, sizeof pad8);
    pm_key_label(88, x, sizeof x);
    EXPECT_STRNE(up, "Key 38");
    // Both keys share one scan code and differ only in the extended-key flag; a lookup without
    // that flag would give them the same name.
    EXPECT_STRNE(up, pad8);  // the arrow, not the numeric pad's 8
    EXPECT_STREQ(x, "X");

    // Room for two characters and the terminator: "Key 1" is cut to "Ke".
    char small[3];
    pm_key_label(1, small, sizeof small);
    EXPECT_STREQ(small, "Ke");
}
