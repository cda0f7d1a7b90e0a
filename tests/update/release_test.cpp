// What a release relies on in the launcher: the checksum list's signature
// checked with the system's cryptography against throwaway keys made by
// run_signature_tests.sh (each case with the launcher's answer), and the
// version resource of Corvane.exe, which Windows shows in its properties.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/hexdigits.h"
#include "support/win_test_support.h"
#include "update/release_signature.h"
#include "update/update_worker.h"

namespace {

constexpr const char* NO_SIGNATURE = "The update has no signature, so it was not installed.";
constexpr const char* BAD_SIGNATURE = "The update's signature is not valid, so it was not installed.";

std::string win_path(const char* unix_path)
{
    std::string p = std::string("Z:") + unix_path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

release_key key_from(const char* env)
{
    release_key k{};
    const char* hex_text = getenv(env);
    EXPECT_TRUE(hex_text && strlen(hex_text) == 130) << env;
    if (hex_text && strlen(hex_text) == 130) {
        EXPECT_EQ(unhex(hex_text, k.point, sizeof k.point), 0);
    }
    return k;
}

struct signature : ::testing::Test {
    std::string dir;
    release_key mine{}, stranger{};
    void SetUp() override
    {
        const char* d = getenv("CV_SIG_DIR");
        if (!d) GTEST_SKIP() << "no keys (run through run_signature_tests.sh)";
        dir = win_path(d);
        mine = key_from("CV_SIG_KEY");
        stranger = key_from("CV_SIG_OTHER_KEY");
    }
    // The launcher's answer for the list with the signature file name (none:
    // the release lists no signature): "" when it trusts the list.
    std::string answer(std::span<const release_key> keys, const char* sig_file, const std::string& list) const
    {
        std::string sig = sig_file ? dir + "\\" + sig_file : "";
        char err[300] = "";
        int r = sums_signature_check(keys, list.data(), list.size(), sig_file ? sig.c_str() : nullptr, err, sizeof err);
        EXPECT_EQ(r == 0, err[0] == 0) << err;
        return err;
    }
};

TEST_F(signature, EachFormWithTheLaunchersAnswer)
{
    const std::string list = read_file(dir + "\\SHA256SUMS.txt");
    ASSERT_FALSE(list.empty());
    const release_key one[] = {mine};
    struct row { const char* what; const char* sig; std::string list; const char* answer; };
    const row rows[] = {
        {"a good signature", "good.sig", list, ""},
        {"a signature of other bytes", "other_bytes.sig", list, BAD_SIGNATURE},
        {"a truncated signature", "truncated.sig", list, BAD_SIGNATURE},
        {"a signature by another key pair", "other_pair.sig", list, BAD_SIGNATURE},
        {"the list changed by one byte", "good.sig", [&] { std::string l = list; l[3] ^= 1; return l; }(),
         BAD_SIGNATURE},
        {"the list with a line added", "good.sig", list + std::string(64, 'f') + "  evil.zip\n", BAD_SIGNATURE},
        {"no signature listed", nullptr, list, NO_SIGNATURE},
        {"the signature file missing", "gone.sig", list, NO_SIGNATURE},
        {"the list itself as the signature", "SHA256SUMS.txt", list, BAD_SIGNATURE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(answer(one, r.sig, r.list), r.answer);
    }
}

// Key rotation: a launcher trusting the old and the new key takes a release
// signed with either; one without keys (a development build) takes the list
// on its checksums alone, as before signatures.
TEST_F(signature, SeveralKeysAndNone)
{
    const std::string list = read_file(dir + "\\SHA256SUMS.txt");
    const release_key both[] = {stranger, mine};
    EXPECT_EQ(answer(both, "good.sig", list), "");
    EXPECT_EQ(answer(both, "other_pair.sig", list), "");
    EXPECT_EQ(answer(both, "other_bytes.sig", list), BAD_SIGNATURE);
    EXPECT_EQ(answer({}, nullptr, list), "");
    EXPECT_EQ(answer({}, "other_bytes.sig", list), "");
    // A key that is no point of the curve verifies nothing.
    release_key broken = mine;
    broken.point[64] ^= 1;
    const release_key bad[] = {broken};
    EXPECT_EQ(answer(bad, "good.sig", list), BAD_SIGNATURE);
    std::string sig = read_file(dir + "\\good.sig");
    EXPECT_EQ(signed_by_release_key(bad, list.data(), list.size(), sig.data(), sig.size()), 0);
    EXPECT_EQ(signed_by_release_key(both, list.data(), list.size(), sig.data(), sig.size()), 1);
}

// The launcher's file properties: the version from VERSION (CV_VERSION here).
std::string version_value(const std::vector<char>& info, const char* name)
{
    char* text = nullptr;
    UINT len = 0;
    std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &len) || !text) return "<none>";
    return text;
}

TEST(VersionInfo, LauncherPropertiesCarryTheVersion)
{
    std::string exe = exe_folder() + "\\Corvane.exe";
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << exe;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    EXPECT_EQ(version_value(info, "ProductVersion"), CV_VERSION);
    EXPECT_EQ(version_value(info, "FileVersion"), CV_VERSION);
    EXPECT_EQ(version_value(info, "ProductName"), "Corvane");
    EXPECT_EQ(version_value(info, "FileDescription"), "Corvane launcher");
    EXPECT_EQ(version_value(info, "OriginalFilename"), "Corvane.exe");
    EXPECT_EQ(version_value(info, "LegalCopyright").find("The Corvane port contributors"), 7u)
        << version_value(info, "LegalCopyright");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(sscanf(CV_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The updater reads the same version out of a downloaded launcher
    // without the version library and without running it; a file that is no
    // program has none.
    char read[64] = "untouched";
    ASSERT_TRUE(launcher_version_of(exe.c_str(), read, sizeof read));
    EXPECT_STREQ(read, CV_VERSION);
    char cut[4];
    ASSERT_TRUE(launcher_version_of(exe.c_str(), cut, sizeof cut));
    EXPECT_EQ(std::string(cut), std::string(CV_VERSION).substr(0, 3));
    char tmp[MAX_PATH] = "";
    GetTempPathA(sizeof tmp, tmp);
    std::string not_a_program = std::string(tmp) + "cv_release_test_" + std::to_string(GetCurrentProcessId()) + ".exe";
    write_file(not_a_program, std::string(4096, 'M'));
    EXPECT_FALSE(launcher_version_of(not_a_program.c_str(), read, sizeof read));
    DeleteFileA(not_a_program.c_str());
    EXPECT_FALSE(launcher_version_of((exe_folder() + "\\missing.exe").c_str(), read, sizeof read));
}

} // namespace
