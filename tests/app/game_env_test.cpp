/*
 * Checks the environment text handed to the game, without starting one. The graphics table and the
 * reading of stored choices come first, then the launcher's own entries, the online block and the
 * merge with inherited entries. Blocks are split back into lists and compared by position, since
 * the order of entries is part of what is promised. Guard bytes behind the buffers show any write
 * past the given size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/game_env.h"
#include "app/graphics_options.h"

namespace {

// Splits a run of NUL-terminated entries. len counts each entry's NUL but must leave out the
// block's closing one, which would come out as an extra empty string.
std::vector<std::string> strings(const char* block, size_t len)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < len; at += strlen(block + at) + 1) out.emplace_back(block + at);
    return out;
}

// The braces zero what isn't set here, so skip_movies is off and the default list has no
// EE_SKIP_MOVIES entry.
launch_settings defaults(const char* ini = "C:\\Users\\p\\AppData\\Roaming\\Corvane\\launcher.ini")
{
    launch_settings s{};
    s.borderless = 1;
    for (int r = 0; r < GFX_ROWS; r++) s.choice[r] = gfx[r].def;
    s.vsync = 0;
    s.show_fps = 1;
    s.ini_path = ini;
    return s;
}

// What the table gives when each row stands at its default, in the order the entries are written.
// Tests index into it, so a new or moved row changes the positions they expect.
const std::vector<std::string> default_table = {
    "EE_RENDERER=hw", "EE_SCALE=2.5", "EE_MSAA=1", "EE_FXAA=0", "EE_SMAA=0", "EE_BLEND_ACCURATE=1",
    "EE_TEXFILTER=0", "EE_DISPLAY_FILTER=0", "EE_SHARPEN=0", "EE_BRIGHTNESS=50", "EE_CONTRAST=50",
    "EE_SATURATION=50", "EE_SCANLINES=0", "EE_WIDESCREEN=1", "EE_ASPECT=keep"};

TEST(GraphicsTable, EveryChoiceHasAssignmentsOfTheGamesOwnNames)
{
    for (int r = 0; r < GFX_ROWS; r++) {
        EXPECT_GE(gfx[r].count, 2);
        EXPECT_LE(gfx[r].count, 8);
        EXPECT_GE(gfx[r].def, 0);
        EXPECT_LT(gfx[r].def, gfx[r].count);
        for (int c = 0; c < gfx[r].count; c++) {
            ASSERT_TRUE(gfx[r].env[c] && gfx[r].env[c][0]) << r << "/" << c;
            std::vector<std::string> parts;
            // One choice may carry several assignments. Each arrives as a pointer and a length, so
            // the string is built from both instead of relying on a NUL.
            gfx_each_assignment(gfx[r].env[c], [](const char* a, size_t n, void* ctx) {
                static_cast<std::vector<std::string>*>(ctx)->emplace_back(a, n);
            }, &parts);
            for (auto& p : parts) {
                EXPECT_EQ(p.rfind("EE_", 0), 0u) << p;
                EXPECT_NE(p.find('='), std::string::npos) << p;
                EXPECT_EQ(p.find(' '), std::string::npos) << p;
            }
        }
        // As many positions as choices, and each slot must be hit: that leaves no room for a
        // duplicate. at() throws on an index outside the row.
        std::vector<bool> listed(gfx[r].count);
        for (int pos = 0; pos < gfx[r].count; pos++) listed.at(gfx_listed(r, pos)) = true;
        for (bool l : listed) EXPECT_TRUE(l) << "row " << r << " lists every choice once";
    }
    EXPECT_EQ(gfx_listed(1, 4), 5);  // 3.2x before 4x
    EXPECT_EQ(gfx_listed(2, 2), 6);  // SMAA third
}

TEST(GraphicsTable, StoredValues)
{
    struct row { int row; const char* stored; int choice; };
    // Row 1 has default 2: empty, negative, too large and overflowing values fall back to it. Text
    // without a number reads as 0, a valid choice, so "abc" gives 0 and not the default; "5x"
    // keeps its leading 5.
    const row rows[] = {
        {1, "", 2}, {1, "7", 2}, {1, "-1", 2}, {1, "abc", 0}, {1, " 4", 4}, {1, "5x", 5},
        {1, "99999999999999999999", 2}, {2, "6", 6}, {0, "1", 1},
    };
    for (const row& r : rows) EXPECT_EQ(gfx_choice(r.row, r.stored), r.choice) << r.row << " '" << r.stored << "'";
}

TEST(GameEnvironment, DefaultsInTheirOrder)
{
    char buf[2048];
    size_t n = env_own_items(buf, sizeof buf, defaults("C:\\s.ini"));
    std::vector<std::string> want = {"EE_BORDERLESS=1"};
    want.insert(want.end(), default_table.begin(), default_table.end());
    want.insert(want.end(), {"EE_VSYNC=0", "EE_SHOW_FPS=1", "EE_SETTINGS_INI=C:\\s.ini"});
    EXPECT_EQ(strings(buf, n), want);

    launch_settings s = defaults("C:\\s.ini");
    s.skip_movies = true;
    s.borderless = 0;
    s.choice[1] = 4;
    n = env_own_items(buf, sizeof buf, s);
    auto got = strings(buf, n);
    EXPECT_EQ(got[0], "EE_BORDERLESS=0");
    EXPECT_EQ(got[1], "EE_SKIP_MOVIES=1");
    // Two switches and the renderer come before it, hence index 3.
    EXPECT_EQ(got[3], "EE_SCALE=4");
}

TEST(GameEnvironment, NeverOverflowsAndKeepsTheSettingsPathLast)
{
    std::string long_path(3000, 'p');
    // The path alone is longer than the largest size, so it gets cut in each round.
    for (size_t size : {2048u, 300u, 100u, 20u}) {
        std::vector<char> buf(size + 16, '#');
        size_t n = env_own_items(buf.data(), size, defaults(long_path.c_str()));
        EXPECT_LE(n, size);
        for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "wrote past the buffer at " << size;
        auto got = strings(buf.data(), n);
        ASSERT_FALSE(got.empty());
        std::string whole = "EE_SETTINGS_INI=" + long_path;
        // Finding the last entry at position 0 of the whole one means it is a prefix of it.
        EXPECT_EQ(whole.rfind(got.back(), 0), 0u) << size << ": the path entry, cut to the room left, comes last";
    }
    // Short of room: table assignments stop whole, the switches go, and the
    // path entry takes what is left.
    char small[120];
    auto got = strings(small, env_own_items(small, sizeof small, defaults("C:\\s.ini")));
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::string("EE_SETTINGS_INI=C:\\s.ini").rfind(got.back(), 0), 0u) << got.back();
    // Skips the borderless switch at the front and the path at the end; what lies between must
    // match the table from its start, hence i - 1.
    for (size_t i = 1; i + 1 < got.size(); i++)
        EXPECT_EQ(got[i], default_table[i - 1]) << "whole table assignments only";
    for (auto& g : got) EXPECT_EQ(g.find("EE_VSYNC"), std::string::npos);
}

TEST(GameEnvironment, OnlineBlock)
{
    // Places 1 and 3 are named, which fits mask 5 (binary 101). The empty and the null name give
    // no entry, while the empty password still gives "CV_NET_PASS=".
    online_session o{"lobby.example.net", 27420, "Ada", "", nullptr, 0x1A, 3, 5,
                     {"Ada", "", "Bob", nullptr}};
    std::string build(64, 'c');
    o.build_id = build.c_str();
    char buf[2048];
    size_t n = env_online_block(buf, sizeof buf, o);
    EXPECT_EQ(buf[n - 1], 0);
    EXPECT_EQ(buf[n - 2], 0);  // the closing NUL after the last entry's
    // n includes the closing NUL, env_strings_len does not.
    EXPECT_EQ(env_strings_len(buf), n - 1);
    std::vector<std::string> want = {"EE_DETERMINISTIC=1", "EE_SKIP_MOVIES=1", "CV_NET_HOST=lobby.example.net",
                                     "CV_NET_PORT=27420", "CV_NET_NAME=Ada", "CV_NET_PASS=",
                                     "CV_NET_BUILD=" + build, "CV_NET_TOKEN=000000000000001a", "CV_NET_DELAY=3",
                                     "CV_NET_MASK=5", "CV_NET_NAME1=Ada", "CV_NET_NAME3=Bob"};
    EXPECT_EQ(strings(buf, n - 1), want);

    // Tiny buffers stay terminated and within bounds.
    for (size_t size : {2u, 10u, 40u}) {
        std::vector<char> b(size + 8, '#');
        size_t m = env_online_block(b.data(), size, o);
        EXPECT_LE(m, size);
        EXPECT_EQ(b[m - 1], 0);
        for (size_t i = size; i < b.size(); i++) ASSERT_EQ(b[i], '#');
    }
}

TEST(GameEnvironment, MergeKeepsOrderAndDuplicates)
{
    // own is passed by length, without a closing NUL: sizeof minus 1 drops the one the literal
    // adds. The other two have no length and must end in an empty string.
    const char own[] = "A=1\0EE_SKIP_MOVIES=1\0";
    const char extra[] = "EE_SKIP_MOVIES=1\0B=2\0\0";
    const char inherited[] = "PATH=C:\\x\0CV_CONTROLS=C:\\c.ini\0\0";
    char* m = env_merge(own, sizeof own - 1, extra, inherited);
    ASSERT_NE(m, nullptr);
    size_t len = env_strings_len(m);
    EXPECT_EQ(strings(m, len), (std::vector<std::string>{"A=1", "EE_SKIP_MOVIES=1", "EE_SKIP_MOVIES=1", "B=2",
                                                          "PATH=C:\\x", "CV_CONTROLS=C:\\c.ini"}));
    EXPECT_EQ(m[len], 0);
    // The merged block belongs to the caller and is released with free.
    free(m);
    m = env_merge(own, sizeof own - 1, nullptr, inherited);
    // A null extra adds nothing: two own entries and two inherited ones remain.
    EXPECT_EQ(strings(m, env_strings_len(m)).size(), 4u);
    free(m);
}

} // namespace
