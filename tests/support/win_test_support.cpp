#include "support/win_test_support.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/hexdigits.h"
#include "core/process.h"
#include "core/sha256.h"

std::string exe_folder()
{
    char p[MAX_PATH];
    GetModuleFileNameA(nullptr, p, sizeof p);
    std::string s(p);
    return s.substr(0, s.rfind('\\'));
}

temp_dir::temp_dir()
{
    static int serial;
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%scvtest_%lu_%d_%lu", base, GetCurrentProcessId(), ++serial, GetTickCount());
    CreateDirectoryA(name, nullptr);
    path = name;
}

temp_dir::~temp_dir() { del_tree(path.c_str()); }

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_dirs(const std::string& path)
{
    for (size_t i = path.find('\\', 3); ; i = path.find('\\', i + 1)) {
        CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
        if (i == std::string::npos) break;
    }
}

HWND message_window(WNDPROC proc)
{
    // One class per procedure; registering it again is harmless.
    char name[64];
    snprintf(name, sizeof name, "CvTestSink%p", reinterpret_cast<void*>(proc));
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    return CreateWindowA(name, "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

std::string sha256_hex(const std::string& bytes)
{
    sha_ctx c;
    sha_init(&c);
    sha_add(&c, bytes.data(), bytes.size());
    unsigned char d[32];
    sha_done(&c, d);
    char text[65];
    hex(d, 32, text);
    return text;
}

std::vector<posted> posts;

LRESULT CALLBACK collect_posts(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CV_LOG || msg == WM_CV_PROGRESS) {
        char* text = reinterpret_cast<char*>(lp);
        posts.push_back({msg, static_cast<int>(wp), text ? text : ""});
        free(text);
        return 0;
    }
    if (msg == WM_CV_BUILD_DONE || msg == WM_CV_GAME_ENDED) {
        posts.push_back({msg, static_cast<int>(wp), ""});
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}
