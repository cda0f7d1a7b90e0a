/*
 * Checks how a build is recorded and how its ID is worked out from the source trees. The fixture
 * lays out an install in a temporary folder and points the global folder paths at it, and the
 * tests then add files and call the functions under test, which look those paths up themselves.
 * Expected IDs are SHA-256 digests of a stream written out by hand: a file's relative name with
 * forward slashes, a zero byte, then its content without carriage returns. The last tests cover
 * the file listing and the newest header time that rest on the same folders.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "gamebuild/build_record.h"
#include "core/folders.h"
#include "core/hexdigits.h"
#include "support/win_test_support.h"

namespace {

// A launcher folder with its game folder and a source folder beside it.
struct launcher_tree : ::testing::Test {
    temp_dir t;
    void SetUp() override
    {
        make_dirs(t / "app\\source\\runtime");
        make_dirs(t / "app\\game");
        // Sets game_dir and src_dir from the launcher's path, so it has to run before game(),
        // src() or a build function is used. Corvane.exe itself is not created here.
        init_paths_from((t / "app\\Corvane.exe").c_str(), nullptr);
        ASSERT_EQ(std::string(src_dir), t / "app\\source");
    }
    std::string game(const std::string& rel) const { return std::string(game_dir) + "\\" + rel; }
    std::string src(const std::string& rel) const { return std::string(src_dir) + "\\" + rel; }
    void put(const std::string& path, const std::string& bytes)
    {
        make_dirs(path.substr(0, path.rfind('\\')));
        write_file(path, bytes);
    }
};

std::string build_id()
{
    char id[65] = "";
    EXPECT_EQ(compute_build_id(id), 0);
    return id;
}

// Hashes one tree by itself, so its order and filtering can be checked without the other trees
// that make up a build ID.
std::string tree_digest(const std::string& root, const char* prefix, int recurse)
{
    sha_ctx c;
    sha_init(&c);
    hash_tree(&c, root.c_str(), prefix, recurse);
    unsigned char d[32];
    sha_done(&c, d);
    char text[65];
    hex(d, 32, text);
    return text;
}

using namespace std::string_literals;

TEST_F(launcher_tree, GameBuiltNeedsBothFiles)
{
    struct row { bool exe, record; const char* record_text; int built; const char* id; };
    const row rows[] = {
        {false, false, "", 0, "untouched"},
        {false, true, "[build]\r\nhash=abc\r\n", 0, "untouched"},
        {true, false, "", 0, "untouched"},
        {true, true, "[build]\r\nhash=0123abcd\r\niso=C:\\d.iso\r\n", 1, "0123abcd"},
        {true, true, "[build]\r\niso=C:\\d.iso\r\n", 1, ""},  // edited by hand: built, empty ID
    };
    for (const row& r : rows) {
        // Both files go first, otherwise a row would inherit what the row before it wrote.
        DeleteFileA(game("corvane.exe").c_str());
        DeleteFileA(game("build.ini").c_str());
        if (r.exe) write_file(game("corvane.exe"), "MZ");
        if (r.record) write_file(game("build.ini"), r.record_text);
        // The marker text shows whether the buffer was written: it must survive when the game is
        // not built, while a record without a hash replaces it with an empty string.
        char id[65] = "untouched";
        EXPECT_EQ(game_built(id, sizeof id), r.built);
        EXPECT_STREQ(id, r.id);
        EXPECT_EQ(game_built(nullptr, 0), r.built);
    }
}

TEST_F(launcher_tree, IsoOfBuildReadsTheRecordOnly)
{
    char iso[260] = "junk";
    // Without a record the result is 0 and the old buffer content is cleared. On success the
    // result is the length of the path, 29 characters below.
    EXPECT_EQ(iso_of_build(iso, sizeof iso), 0);
    EXPECT_STREQ(iso, "");
    write_build_record("ffee", "D:\\Discs\\Corvane (Europe).iso");  // no corvane.exe: still read
    EXPECT_EQ(iso_of_build(iso, sizeof iso), 29);
    EXPECT_STREQ(iso, "D:\\Discs\\Corvane (Europe).iso");
    std::string rec = read_file(game("build.ini"));
    EXPECT_LT(rec.find("hash=ffee"), rec.find("iso="));  // hash is written first
}

TEST_F(launcher_tree, BuildIdOfTheDocumentedExample)
{
    put(src("netplay\\b.c"), "x\r\n");
    put(src("netplay\\A.h"), "h");
    // The s suffix keeps the zero byte inside each literal. A.h comes first although it was
    // written second, and x\r\n is hashed as x\n.
    EXPECT_EQ(build_id(), sha256_hex("netplay/A.h\0h"s "netplay/b.c\0x\n"s));
}

TEST_F(launcher_tree, TreesAreHashedInTheirFixedOrder)
{
    put(game("gen\\main.c"), "1");
    put(game("gen_iop\\snd.c"), "2");
    put(src("runtime\\rt.c"), "3");
    put(src("overrides\\fix.c"), "4");
    put(src("netplay\\net.c"), "5");
    put(src("overrides\\sub\\nested.c"), "not hashed: only runtime is searched below its top");
    put(game("gen\\readme.txt"), "not a source");
    // The literals are split after \0 because "\01" would be read as one octal escape. The trees
    // do not come alphabetically: runtime precedes overrides and netplay.
    EXPECT_EQ(build_id(), sha256_hex("gen/main.c\0" "1"s "gen_iop/snd.c\0" "2"s "runtime/rt.c\0" "3"s
                                  "overrides/fix.c\0" "4"s "netplay/net.c\0" "5"s));
}

TEST_F(launcher_tree, MissingTreesContributeNothing)
{
    // RemoveDirectoryA only removes an empty folder, which runtime still is at this point.
    RemoveDirectoryA(src("runtime").c_str());
    EXPECT_EQ(build_id(), sha256_hex(""));
    put(src("netplay\\n.inc"), "i");
    EXPECT_EQ(build_id(), sha256_hex("netplay/n.inc\0i"s));
}

TEST_F(launcher_tree, FilesSortIgnoringCase)
{
    put(src("overrides\\a.c"), "a");
    put(src("overrides\\B.c"), "B");
    put(src("overrides\\_z.c"), "z");
    // The underscore (0x5F) lies before a (0x61) but after A (0x41), so this order only comes out
    // if letters are compared in lower case.
    EXPECT_EQ(tree_digest(src("overrides"), "overrides/", 0),
              sha256_hex("overrides/_z.c\0z"s "overrides/a.c\0a"s "overrides/B.c\0B"s));
}

TEST_F(launcher_tree, RuntimeRecursesPastDotFolders)
{
    put(src("runtime\\gs_util.c"), "u");
    put(src("runtime\\gs\\x.c"), "x");
    put(src("runtime\\gs\\deep\\y.h"), "y");
    put(src("runtime\\.git\\hook.c"), "skipped");
    put(src("runtime\\gs\\.cache\\tmp.c"), "skipped");
    EXPECT_EQ(tree_digest(src("runtime"), "runtime/", 1),
              sha256_hex("runtime/gs/deep/y.h\0y"s "runtime/gs/x.c\0x"s "runtime/gs_util.c\0u"s));
}

TEST_F(launcher_tree, LineEndsDoNotChangeTheId)
{
    // Large enough that carriage returns fall on both sides of a 64 KiB block edge.
    std::string lf, crlf;
    // With CRLF the text has 8 bytes a line plus 34,890 digits, 106,890 bytes in all, so it
    // crosses the 65,536 edge once.
    for (int i = 0; i < 9000; i++) {
        std::string line = "int v" + std::to_string(i) + ";";
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    put(src("runtime\\big.c"), lf);
    std::string with_lf = build_id();
    put(src("runtime\\big.c"), crlf);
    EXPECT_EQ(build_id(), with_lf);
    put(src("runtime\\big.c"), lf + " ");
    EXPECT_NE(build_id(), with_lf);
}

TEST_F(launcher_tree, FileListGrowsPastItsFirstCapacity)
{
    for (int i = 0; i < 300; i++) put(src("runtime\\f" + std::to_string(i) + ".c"), "");
    put(src("runtime\\sub\\g.h"), "");
    static const char* const pats[] = {"*.c", "*.h"};
    rel_path* list = nullptr;
    int count = 0, cap = 0;
    // The list starts as a null pointer with no capacity and grows through the three pointers. The
    // caller owns the result and releases it with free.
    list_files_into(src("runtime").c_str(), "", pats, 2, 1, &list, &count, &cap);
    EXPECT_EQ(count, 301);
    EXPECT_EQ(cap, 512);
    qsort(list, count, sizeof(rel_path), cmp_rel);
    EXPECT_STREQ(list[0], "f0.c");
    EXPECT_STREQ(list[count - 1], "sub\\g.h");
    free(list);
}

void set_write_time(const std::string& path, uint64_t t)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

TEST_F(launcher_tree, NewestHeaderLooksAtHeadersOnly)
{
    EXPECT_EQ(newest_header(src("runtime").c_str()), 0u);
    put(src("runtime\\a.c"), "");
    EXPECT_EQ(newest_header(src("runtime").c_str()), 0u);

    // File times count steps of 100 nanoseconds, so a day is 86,400 times 10,000,000.
    const uint64_t day = 864000000000ull, base = 133000000000000000ull;
    put(src("runtime\\top.h"), "");
    put(src("runtime\\gs\\deep.inc"), "");
    put(src("runtime\\gs\\other.h"), "");
    set_write_time(src("runtime\\top.h"), base);
    set_write_time(src("runtime\\gs\\deep.inc"), base + 3 * day);
    set_write_time(src("runtime\\gs\\other.h"), base + day);
    set_write_time(src("runtime\\a.c"), base + 9 * day);  // sources do not count
    EXPECT_EQ(newest_header(src("runtime").c_str()), base + 3 * day);
    EXPECT_EQ(newest_header(src("missing").c_str()), 0u);
}

} // namespace
