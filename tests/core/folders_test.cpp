#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/folders.h"
#include "support/win_test_support.h"

namespace {

// Lays out temp\games\corvane\bin\Corvane.exe with "runtime" folders where a case puts them.
struct search_case {
    const char* name;
    std::vector<std::string> runtime_at;  // relative to temp; "runtime" is appended
    std::string expect;                   // relative to temp
};

TEST(InitPaths, SourceFolderSearchTriesFourCandidatesInOrder)
{
    // Each row but the last puts "runtime" at the expected folder and at farther ones, so a search
    // in the wrong order picks the wrong one. From bin, the parent is games\corvane and the
    // grandparent is games.
    const search_case cases[] = {
        {"source beside the launcher wins", {"games\\corvane\\bin\\source", "games\\corvane\\bin", "games"},
         "games\\corvane\\bin\\source"},
        {"launcher folder", {"games\\corvane\\bin", "games\\corvane", "games"}, "games\\corvane\\bin"},
        {"parent", {"games\\corvane", "games"}, "games\\corvane"},
        {"grandparent", {"games"}, "games"},
        {"nothing found gives the grandparent", {}, "games"},
    };
    for (const search_case& c : cases) {
        temp_dir t;
        make_dirs(t / "games\\corvane\\bin\\source");  // a "source" without "runtime" is not taken
        for (const std::string& at : c.runtime_at) make_dirs(t / (at + "\\runtime"));
        // Corvane.exe is never created here: the folders come from the text of its path.
        init_paths_from((t / "games\\corvane\\bin\\Corvane.exe").c_str(), nullptr);
        EXPECT_EQ(std::string(src_dir), t / c.expect) << c.name;
        EXPECT_EQ(std::string(app_dir), t / "games\\corvane\\bin") << c.name;
    }
}

TEST(InitPaths, RuntimeMustBeAFolder)
{
    temp_dir t;
    make_dirs(t / "a\\b\\app");
    // A check for mere existence would accept this file and stop at a\b\app. The search has to go
    // on to the parent, a\b, where "runtime" is a folder.
    write_file(t / "a\\b\\app\\runtime", "not a folder");
    make_dirs(t / "a\\b\\runtime");
    init_paths_from((t / "a\\b\\app\\Corvane.exe").c_str(), nullptr);
    EXPECT_EQ(std::string(src_dir), t / "a\\b");
}

TEST(InitPaths, ToolAndGameFoldersAndSettingsFile)
{
    temp_dir t;
    make_dirs(t / "app");
    // The second argument is the folder that receives Corvane\launcher.ini. With null, as below,
    // the settings file sits beside the executable.
    init_paths_from((t / "app\\Corvane.exe").c_str(), t.path.c_str());
    EXPECT_EQ(std::string(tc_dir), t / "app\\toolchain");
    EXPECT_EQ(std::string(game_dir), t / "app\\game");
    EXPECT_EQ(std::string(ini_path), t / "Corvane\\launcher.ini");
    EXPECT_TRUE(is_dir((t / "Corvane").c_str()));  // created for the settings
    EXPECT_FALSE(exists(tc_dir));                  // created only when a build needs them
    EXPECT_FALSE(exists(game_dir));

    init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
    EXPECT_EQ(std::string(ini_path), t / "app\\launcher.ini");
}

TEST(Pj, JoinsOrGivesNoPathButNeverACutOne)
{
    char buf[10];
    EXPECT_EQ(pj(buf, sizeof buf, "C:\\a", "b.txt"), -1);
    EXPECT_STREQ(buf, "");  // a cut path would name another file
    EXPECT_EQ(pj(buf, sizeof buf, "a", "b"), 0);
    EXPECT_STREQ(buf, "a\\b");
}

TEST(Exists, FilesAndFolders)
{
    temp_dir t;
    write_file(t / "f.txt", "x");
    EXPECT_TRUE(exists((t / "f.txt").c_str()));
    EXPECT_FALSE(is_dir((t / "f.txt").c_str()));
    EXPECT_TRUE(exists(t.path.c_str()));
    EXPECT_TRUE(is_dir(t.path.c_str()));
    EXPECT_FALSE(exists((t / "missing").c_str()));
    EXPECT_FALSE(is_dir((t / "missing").c_str()));
}

// Object folders are made below the build folder; a path cut at the limit
// (an install folder near 260 characters) may end above it and must not be
// read past its end.
TEST(MakeDirsBelow, MakesEveryLevelAndNothingOutside)
{
    temp_dir t;
    std::string base = t / "build";
    make_dirs(base);
    struct row { std::string path; int rc; const char* made; };
    // "buildings" begins with "build", so comparing the prefix alone would let it through; a
    // separator and a name must follow the base.
    const row rows[] = {
        {base + "\\runtime\\gs\\deep", 0, "runtime\\gs\\deep"},
        {base + "\\net", 0, "net"},
        {base, -1, nullptr},                        // the base itself
        {base + "\\", -1, nullptr},
        {base.substr(0, base.size() - 3), -1, nullptr},  // cut short of the base
        {t / "buildings\\x", -1, nullptr},          // a sibling sharing the prefix
    };
    for (const row& r : rows) {
        EXPECT_EQ(make_dirs_below(base.c_str(), r.path.c_str()), r.rc) << r.path;
        if (r.made) {
            EXPECT_TRUE(is_dir((base + "\\" + r.made).c_str())) << r.path;
        }
    }
    // A refused path must also leave nothing behind on disk.
    EXPECT_FALSE(exists((t / "buildings").c_str()));
}

// The update's path check measures the source tree as Windows counts it:
// UTF-16 units of the deepest relative path, a name of three-byte
// characters counted once each, hidden folders included.
TEST(DeepestBelow, CountsTheDeepestRelativePathInUnits)
{
    temp_dir t;
    EXPECT_EQ(deepest_below((t / "missing").c_str()), 0u);
    make_dirs(t / "tree");
    EXPECT_EQ(deepest_below((t / "tree").c_str()), 0u);
    write_file(t / "tree\\a.txt", "x");
    EXPECT_EQ(deepest_below((t / "tree").c_str()), 5u);
    const std::string han = "\xe6\x9d\x8e\xe6\x98\x8e";  // two characters, six bytes
    make_dirs(t / ("tree\\runtime\\" + han));
    write_file(t / ("tree\\runtime\\" + han + "\\b.c"), "x");
    EXPECT_EQ(deepest_below((t / "tree").c_str()), strlen("runtime\\") + 2 + strlen("\\b.c"));
    make_dirs(t / "tree\\.git\\objects\\ab");
    write_file(t / "tree\\.git\\objects\\ab\\cdef0123", "x");
    EXPECT_EQ(deepest_below((t / "tree").c_str()), strlen(".git\\objects\\ab\\cdef0123"));
}

struct settings_file : ::testing::Test {
    temp_dir t;
    // Runs before each test on a new fixture object, so every test starts without a settings file.
    // appdata is made here because init_paths_from adds only the Corvane folder below it.
    void SetUp() override
    {
        make_dirs(t / "app");
        make_dirs(t / "appdata");
        init_paths_from((t / "app\\Corvane.exe").c_str(), (t / "appdata").c_str());
    }
};

TEST_F(settings_file, MissingFileReadsAsDefaultsAndFirstWriteCreatesIt)
{
    init_paths_from((t / "app\\Corvane.exe").c_str(), (t / "no_appdata").c_str());
    // The junk shows that reading a missing key empties the buffer as well as returning 0.
    char buf[32] = "junk";
    EXPECT_EQ(ini_get("online", "name", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ini_flag("online", "spectate", 1), 1);
    EXPECT_EQ(ini_flag("graphics", "vsync", 0), 0);
    EXPECT_FALSE(exists(ini_path));
    // That appdata folder does not exist, so neither can the Corvane folder:
    // settings cannot be saved and keep reading as defaults.
    EXPECT_EQ(ini_set("online", "name", "Ada"), 0);
    EXPECT_EQ(ini_get("online", "name", buf, sizeof buf), 0);

    // Here the parent folder exists, so the Corvane folder can be made and the same write
    // succeeds.
    init_paths_from((t / "app\\Corvane.exe").c_str(), t.path.c_str());
    // ini_set returns nonzero on success and 0 on failure, the reverse of make_dirs_below.
    EXPECT_NE(ini_set("online", "name", "Ada"), 0);
    EXPECT_TRUE(exists((t / "Corvane\\launcher.ini").c_str()));
    EXPECT_EQ(ini_get("online", "name", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Ada");
    EXPECT_NE(read_file(t / "Corvane\\launcher.ini").find("[online]"), std::string::npos);
}

TEST_F(settings_file, WriteIsReadBackAtOnceAndOtherKeysStay)
{
    // The write to another section comes between two writes of the same key, so the last one must
    // replace the old value without losing volume.
    ini_set("graphics", "scale", "3");
    ini_set("audio", "volume", "40");
    ini_set("graphics", "scale", "1");
    char buf[8];
    ini_get("graphics", "scale", buf, sizeof buf);
    EXPECT_STREQ(buf, "1");
    ini_get("audio", "volume", buf, sizeof buf);
    EXPECT_STREQ(buf, "40");
}

TEST_F(settings_file, FlagRules)
{
    struct row { const char* value; int def; int expect; };
    // The first character decides: "1abc" is on, while "01" is off although its number is one. An
    // empty value counts as missing and gives the default.
    const row rows[] = {
        {"1", 0, 1}, {"1abc", 0, 1}, {"10000000000", 0, 1},
        {"0", 1, 0}, {"yes", 1, 0}, {"true", 1, 0}, {"01", 1, 0},
        {"", 0, 0}, {"", 1, 1},
    };
    for (const row& r : rows) {
        ini_set("display", "windowed", r.value);
        EXPECT_EQ(ini_flag("display", "windowed", r.def), r.expect) << "'" << r.value << "' default " << r.def;
    }
}

TEST_F(settings_file, LongValueIsCutToTheBuffer)
{
    std::string name(40, 'n');
    ini_set("online", "name", name.c_str());
    char buf[32];
    // Unlike pj, ini_get returns the length after cutting: 31 of the 40 characters, with the last
    // byte kept for the terminator.
    EXPECT_EQ(ini_get("online", "name", buf, sizeof buf), 31);
    EXPECT_EQ(std::string(buf), name.substr(0, 31));
    // A buffer of one byte has room for the terminator alone; starting from 'x' shows that it is
    // written.
    char tiny[1] = {'x'};
    EXPECT_EQ(ini_get("online", "name", tiny, 1), 0);
    EXPECT_EQ(tiny[0], 0);
}

} // namespace
