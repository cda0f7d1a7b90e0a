// Support from the window: the support bundle written under a user, profile
// folder and computer name unusual enough to search for (none of them, nor
// the online password, in any byte of any file; the install and the settings
// unchanged), a bundle to a folder that cannot be written, the save dialog,
// and the launcher's own crashes on the window's thread, on a worker and
// inside the handler. The launcher is the test's own (support_launcher,
// test_launcher_support.cpp): the shipped one takes no crash trigger.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

constexpr const char* CRASHED = "The launcher closed unexpectedly last time. Save a support bundle to report it.";

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string utf16le(const std::string& utf8)
{
    wchar_t w[512];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w, 512);
    return n > 1 ? std::string(reinterpret_cast<const char*>(w), (n - 1) * 2) : "";
}

// The Linux name of a path on the prefix's drives, as Wine tells it.
std::string unix_name(const std::string& path)
{
    using unix_name_fn = char*(CDECL*)(LPCWSTR);
    auto fn = reinterpret_cast<unix_name_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = fn ? fn(wide) : nullptr;
    if (!name) return "";
    std::string s = name;
    HeapFree(GetProcessHeap(), 0, name);
    return s;
}

std::string local_crashes()
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    return std::string(folder) + "\\Corvane\\crashes";
}

std::vector<std::string> files_in(const std::string& folder, const char* pattern)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}

// Every file below root with its contents' digest.
void tree_into(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(((rel.empty() ? root : root + "\\" + rel) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName, r = rel.empty() ? name : rel + "\\" + name;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) tree_into(root, r, out);
        else out[r] = sha256_hex(read_file(root + "\\" + r));
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> m;
    tree_into(root, "", m);
    return m;
}

struct support : launcher {
    std::string bundle_to;  // the file that names where the bundle goes
    void SetUp() override
    {
        launcher::SetUp();
        bundle_to = t / "bundle_to.txt";
        extra_env.push_back("CV_TEST_BUNDLE_TO=" + bundle_to);
        use_support_launcher(app);
    }
    void use_support_launcher(const std::string& folder)
    {
        make_dirs(folder);
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\support_launcher.exe").c_str(), (folder + "\\Corvane.exe").c_str(), FALSE));
    }
    void crash_message(int how) const
    {
        PostMessageA(w, RegisterWindowMessageA("CorvaneCrashTest"), how, 0);
    }
    DWORD exit_code() const
    {
        DWORD code = 0;
        GetExitCodeProcess(proc.get(), &code);
        return code;
    }
};

// A crash on the window's thread and on a worker: a minidump and its text
// report, the sentence once at the next start. A crash inside the handler
// ends the process without hanging.
TEST_F(support, CrashesLeaveAReportAndTheNextStartSaysSoOnce)
{
    std::string crashes = local_crashes();
    struct row { int how; const char* thread; };
    const row rows[] = {{0, "(the window's thread)"}, {1, "(a worker thread)"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.thread);
        for (const std::string& f : files_in(crashes, "*")) DeleteFileA((crashes + "\\" + f).c_str());
        start();
        crash_message(r.how);
        ASSERT_TRUE(exited(60)) << "the launcher did not end";
        EXPECT_EQ(exit_code(), 0xC0000005u);
        std::vector<std::string> texts = files_in(crashes, "crash-*.txt"), dumps = files_in(crashes, "crash-*.dmp");
        ASSERT_EQ(texts.size(), 1u);
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(read_file(crashes + "\\" + dumps[0]).substr(0, 4), "MDMP");
        std::string report = read_file(crashes + "\\" + texts[0]);
        for (const std::string& want : {std::string("Corvane launcher 0.0.18-alpha crashed."),
                                        std::string("Exception: 0xc0000005 (access violation)"),
                                        std::string("Address: Corvane.exe+0x"), std::string(r.thread),
                                        std::string("Stack:\r\n   0  Corvane.exe+0x"), "Dump: " + dumps[0]})
            EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;

        start();  // the next start says so, once
        EXPECT_EQ(text(205), CRASHED);
        EXPECT_EQ(error_flag(205), 1);
        TerminateProcess(proc.get(), 1);
        WaitForSingleObject(proc.get(), 10000);
        start();
        EXPECT_EQ(text(205), "Not built yet. Pick your disc image and press Build game.");
        TerminateProcess(proc.get(), 1);
        WaitForSingleObject(proc.get(), 10000);
    }

    // The handler itself crashes: one guard, and the process ends.
    for (const std::string& f : files_in(crashes, "*")) DeleteFileA((crashes + "\\" + f).c_str());
    start();
    crash_message(2);
    ASSERT_TRUE(exited(60)) << "the launcher hangs in its crash handler";
    EXPECT_EQ(exit_code(), 0xC0000005u);
    EXPECT_TRUE(files_in(crashes, "crash-*.dmp").empty());
}

// The launcher's own crash reports: the last five are kept.
TEST_F(support, OnlyTheLastFiveCrashReportsAreKept)
{
    std::string crashes = local_crashes();
    make_dirs(crashes);
    for (const std::string& f : files_in(crashes, "*")) DeleteFileA((crashes + "\\" + f).c_str());
    for (int i = 1; i <= 7; i++) {
        std::string stem = crashes + "\\crash-2026010" + std::to_string(i) + "-120000-1";
        write_file(stem + ".txt", "report");
        write_file(stem + ".dmp", "MDMP");
    }
    start();
    std::vector<std::string> texts = files_in(crashes, "crash-*.txt");
    std::sort(texts.begin(), texts.end());
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.front(), "crash-20260103-120000-1.txt");
    EXPECT_EQ(files_in(crashes, "crash-*.dmp").size(), 5u);
    EXPECT_EQ(text(205), "Not built yet. Pick your disc image and press Build game.");  // no crash of its own
}

// The launcher's own log: time-stamped lines of start-up and of the failure
// sentences the window shows; a full launcher.log (1 MiB) becomes
// launcher.1.log and a new one begins, so two files are kept.
TEST_F(support, TheLaunchersLogKeepsTwoFilesOfAtMostOneMiB)
{
    std::string folder = local_crashes();
    folder.resize(folder.size() - strlen("\\crashes"));
    make_dirs(folder);
    std::string log = folder + "\\launcher.log", old = folder + "\\launcher.1.log";
    DeleteFileA(old.c_str());
    std::string full;
    while (full.size() < (1u << 20) - 40) full += "2027-01-01 00:00:00 an older line of the launcher's log\r\n";
    write_file(log, full);
    start();
    click(202);  // no disc image: a failure sentence
    ASSERT_TRUE(eventually([&] { return read_file(log).find("Shown: Pick your Corvane disc image (.iso) first.") != std::string::npos; }, 10))
        << read_file(log);
    EXPECT_EQ(read_file(old), full);
    std::string now = read_file(log);
    EXPECT_LE(now.size(), 1u << 20);
    ASSERT_GE(now.size(), 20u);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    EXPECT_EQ(sscanf(now.c_str(), "%4d-%2d-%2d %2d:%2d:%2d ", &y, &mo, &d, &h, &mi, &sec), 6) << now;
    EXPECT_NE(now.find(" Corvane launcher 0.0.18-alpha started (Windows "), std::string::npos) << now;
    EXPECT_EQ(now.find("\\users\\"), std::string::npos) << now;  // the profile folder only as %USERPROFILE%
    // Open game folder without a game folder says so.
    click(209);
    EXPECT_EQ(text(205), "There is no game folder yet: build the game first.");
}

// The bundle under unusual names, read back by Python's zipfile on the host.
TEST_F(support, TheBundleGivesAwayNoNameNoPasswordAndChangesNothing)
{
    const std::string user = "Quixbert Zyngfeld-\xC3\x98rnsk", computer = "ZYLQUOX-77", password = "pw-Vexillum-991";
    std::string profile = t / ("Users\\" + user);
    make_dirs(profile + "\\Desktop");
    SetEnvironmentVariableA("USERNAME", user.c_str());
    SetEnvironmentVariableA("USERPROFILE", profile.c_str());
    SetEnvironmentVariableA("COMPUTERNAME", computer.c_str());
    struct restore {
        ~restore()
        {
            SetEnvironmentVariableA("USERNAME", nullptr);
            SetEnvironmentVariableA("USERPROFILE", nullptr);
            SetEnvironmentVariableA("COMPUTERNAME", nullptr);
        }
    } put_back;
    char wine_user[256] = "";
    DWORD n = sizeof wine_user;
    GetUserNameA(wine_user, &n);  // the name Windows gives, as the launcher reads it too

    // The install in the profile, a disc image on its Desktop, logs and
    // settings that mention every name and the password.
    app = profile + "\\Downloads\\Corvane";
    use_support_launcher(app);
    prepare_tools();
    std::string iso = profile + "\\Desktop\\corvane.iso";
    write_file(iso, std::string(4096, 'i'));
    make_dirs(app + "\\game");
    write_file(app + "\\game\\build_log.txt", "Disc image OK: " + iso + "\r\nuser " + user + " on " + computer +
                                                  " pass " + password + "\r\nStopped: Could not open " + iso + ".\r\n");
    write_file(app + "\\game\\last_run_log.txt", "game ran as " + user + "\r\n");
    write_file(app + "\\game\\build.ini", "[build]\r\nhash=" + std::string(64, 'a') + "\r\niso=" + iso + "\r\n");
    write_file(app + "\\game\\corvane.exe", "MZ");
    settings("online", "address", "lobby.example.net:27420");
    settings("online", "password", password.c_str());
    settings("setup", "iso", iso.c_str());
    write_file(appdata + "\\Corvane\\controls.ini", "[player1]\r\nkeyboard=1\r\n");
    std::string out = t / "out";
    make_dirs(out);
    std::string zip = out + "\\bundle.zip";
    write_file(bundle_to, zip);

    start();
    SendMessageA(item(404), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.c_str()));  // typed on the Online page
    auto install_before = tree(app);
    std::string ini_before = read_file(appdata + "\\Corvane\\launcher.ini"),
                controls_before = read_file(appdata + "\\Corvane\\controls.ini");
    click(104);
    click(206);
    ASSERT_TRUE(eventually([&] { return text(205).rfind("Saved the support bundle: ", 0) == 0; }, 30)) << text(205);
    EXPECT_EQ(error_flag(205), 0);
    Sleep(200);
    screenshot("setup_support_bundle_saved");

    // Python checks every CRC and unpacks it.
    std::string unpacked = out + "\\unpacked";
    make_dirs(unpacked);
    std::string script = out + "\\unzip.py";
    write_file(script, "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                       "z.extractall(sys.argv[2])\nopen(sys.argv[2]+'/.names','w').write('\\n'.join(z.namelist()))\n");
    run_on_host("/usr/bin/python3 '" + unix_name(script) + "' '" + unix_name(zip) + "' '" + unix_name(unpacked) + "'");
    std::string names = read_file(unpacked + "\\.names");
    ASSERT_FALSE(names.empty()) << "Python could not read the bundle";
    for (const char* want : {"summary.txt", "contents.txt", "build_log.txt", "last_run_log.txt", "launcher.log",
                             "launcher.ini", "controls.ini", "build.ini"})
        EXPECT_NE(names.find(want), std::string::npos) << want << " in\n" << names;

    std::vector<std::string> needles = {user, computer, password, profile, lower(user), lower(computer)};
    if (wine_user[0] && strlen(wine_user) >= 3) needles.push_back(wine_user);
    std::string contents = read_file(unpacked + "\\contents.txt");
    size_t start_at = 0;
    while (start_at < names.size()) {
        size_t end = names.find('\n', start_at);
        std::string name = names.substr(start_at, end == std::string::npos ? std::string::npos : end - start_at);
        start_at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty() || name.back() == '/') continue;
        std::string path = unpacked + "\\" + name;
        for (char& c : path) if (c == '/') c = '\\';
        std::string bytes = read_file(path), folded = lower(bytes);
        for (const std::string& needle : needles) {
            EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " in " << name;
            EXPECT_EQ(folded.find(lower(needle)), std::string::npos) << needle << " in " << name;
            EXPECT_EQ(bytes.find(utf16le(needle)), std::string::npos) << needle << " (UTF-16) in " << name;
        }
        EXPECT_NE(contents.find(name + "\r\n"), std::string::npos) << name << " missing from contents.txt";
    }
    std::string summary = read_file(unpacked + "\\summary.txt");
    for (const char* want : {"Launcher version: 0.0.18-alpha", "Install folder: %USERPROFILE%\\Downloads\\Corvane",
                             "Image: %USERPROFILE%\\Desktop\\corvane.iso", "Last lobby server: lobby.example.net:27420",
                             "Logical processors: ", "Free space on the install's drive: ", "Wine: ",
                             "next step: Could not open %USERPROFILE%\\Desktop\\corvane.iso."})
        EXPECT_NE(summary.find(want), std::string::npos) << want << "\n" << summary;
    EXPECT_EQ(read_file(unpacked + "\\launcher.ini").find("password"), std::string::npos);
    EXPECT_NE(read_file(unpacked + "\\launcher.ini").find("address=lobby.example.net:27420"), std::string::npos);

    // Nothing of the install or the settings changed.
    EXPECT_EQ(tree(app), install_before);
    EXPECT_EQ(read_file(appdata + "\\Corvane\\launcher.ini"), ini_before);
    EXPECT_EQ(read_file(appdata + "\\Corvane\\controls.ini"), controls_before);

    // A folder that cannot be written: one sentence, and no file left.
    write_file(bundle_to, "Z:\\proc\\Corvane-support.zip");
    click(206);
    ASSERT_TRUE(eventually([&] { return error_flag(205) == 1; }, 30)) << text(205);
    std::string said = text(205);
    EXPECT_EQ(said, "The support bundle could not be saved because the folder Z:\\proc cannot be written.");
    EXPECT_TRUE(files_in(out, "*.part").empty());
    EXPECT_TRUE(GetFileAttributesA("Z:\\proc\\Corvane-support.zip.part") == INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tree(app), install_before);

    // Copy summary: the same summary as text on the clipboard.
    click(207);
    ASSERT_TRUE(eventually([&] { return text(205) == "The summary is on the clipboard."; }, 10)) << text(205);
    std::string clip;
    if (OpenClipboard(nullptr)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            auto* wtext = static_cast<const wchar_t*>(GlobalLock(h));
            char buf[65536] = "";
            WideCharToMultiByte(CP_UTF8, 0, wtext, -1, buf, sizeof buf, nullptr, nullptr);
            clip = buf;
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    EXPECT_EQ(clip.rfind("Corvane launcher support summary\r\nLauncher version: 0.0.18-alpha\r\n", 0), 0u) << clip;
    EXPECT_NE(clip.find("Install folder: %USERPROFILE%\\Downloads\\Corvane"), std::string::npos) << clip;
    EXPECT_EQ(clip.find(user), std::string::npos);
}

// Without the test's path the standard save dialog opens with the bundle's
// name; cancelling it writes nothing.
TEST_F(support, SaveOpensTheSaveDialogWithTheBundlesName)
{
    start();
    PostMessageA(item(206), BM_CLICK, 0, 0);  // posted: the dialog's own loop runs in the launcher
    HWND dialog = nullptr;
    ASSERT_TRUE(eventually([&] {
        dialog = FindWindowA("#32770", "Save support bundle");
        return dialog != nullptr;
    }, 30));
    std::string name;
    EnumChildWindows(dialog, [](HWND c, LPARAM out) {
        char cls[32] = "", buf[512] = "";
        GetClassNameA(c, cls, sizeof cls);
        SendMessageA(c, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        if (_stricmp(cls, "Edit") == 0 && strncmp(buf, "Corvane-support-", 16) == 0) *reinterpret_cast<std::string*>(out) = buf;
        return TRUE;
    }, reinterpret_cast<LPARAM>(&name));
    EXPECT_EQ(name.size(), strlen("Corvane-support-20270104-090507.zip")) << name;
    EXPECT_EQ(name.substr(name.size() > 4 ? name.size() - 4 : 0), ".zip");
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(eventually([&] { return FindWindowA("#32770", "Save support bundle") == nullptr; }, 10));
    EXPECT_EQ(text(205), "Not built yet. Pick your disc image and press Build game.");
}

} // namespace
