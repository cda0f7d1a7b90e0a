// Test double for the compiler and linker.
//   gcc.exe -c -O1|-O2 ... -I"a" -I"b" -I"c" -I"d" SOURCE -o OBJECT
//       writes OBJECT; a source containing FAIL_COMPILE fails with an error on
//       stderr; one containing SLEEP_MS=<n> takes n ms. With CV_TEST_COMPILE_WAIT=<file>
//       in the environment, each compile first waits (at most a minute) until that file exists.
//   gcc.exe -o EXE @RSP ...flags
//       checks every object the response file lists, writes EXE (a copy of
//       game_double.exe when that lies beside this program, so the game runs);
//       fails when "fail_link" exists in the working folder.
// Every call is recorded as a file in the folder gcc_calls of the working folder, tab-separated:
//   compile  opt  include...  source  object  start_ms  end_ms  priority_class  first_PATH_entry
//   link  exe  objects  the whole command line  first_PATH_entry
#include <cstring>
#include <string>
#include <vector>

#include "double_support.h"

namespace {

std::string first_path_entry()
{
    char buf[32768];
    DWORD n = GetEnvironmentVariableA("PATH", buf, sizeof buf);
    std::string p(buf, n < sizeof buf ? n : 0);
    return p.substr(0, p.find(';'));
}

std::string cwd()
{
    char b[MAX_PATH];
    GetCurrentDirectoryA(sizeof b, b);
    return b;
}

int compile(int argc, char** argv)
{
    ULONGLONG start = GetTickCount64();
    std::string opt, source, object;
    std::vector<std::string> includes;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-O1" || a == "-O2") opt = a;
        else if (a.rfind("-I", 0) == 0) includes.push_back(a.substr(2));
        else if (a == "-o" && i + 1 < argc) object = argv[++i];
        else if (a[0] != '-') source = a;
    }
    char wait_for[MAX_PATH];
    if (GetEnvironmentVariableA("CV_TEST_COMPILE_WAIT", wait_for, sizeof wait_for))
        for (int i = 0; i < 1200 && !file_exists(wait_for); i++) Sleep(50);
    std::string text = slurp(source);
    if (size_t s = text.find("SLEEP_MS="); s != std::string::npos) Sleep(atoi(text.c_str() + s + 9));
    bool fail = text.find("FAIL_COMPILE") != std::string::npos || !file_exists(source);

    std::string line = "compile\t" + opt;
    for (auto& inc : includes) line += "\t" + inc;
    line += "\t" + source + "\t" + object + "\t" + std::to_string(start) + "\t" + std::to_string(GetTickCount64()) +
            "\t" + std::to_string(GetPriorityClass(GetCurrentProcess())) + "\t" + first_path_entry();
    record_call(cwd() + "\\gcc_calls", line);
    if (fail) {
        fprintf(stderr, "%s:1:1: error: this unit fails on request\n", source.c_str());
        return 1;
    }
    printf("compiled %s\n", source.c_str());
    return write_if_changed(object, "OBJ " + source + "\n") ? 0 : 1;
}

int link(int argc, char** argv)
{
    std::string exe, rsp, all;
    for (int i = 1; i < argc; i++) {
        all += (i > 1 ? " " : "") + std::string(argv[i]);
        if (!strcmp(argv[i], "-o") && i + 1 < argc) exe = argv[i + 1];
        if (argv[i][0] == '@') rsp = argv[i] + 1;
    }
    std::string list = slurp(rsp);
    int objects = 0;
    bool ok = !list.empty();
    for (size_t p = 0; p < list.size();) {
        size_t e = list.find('\n', p);
        std::string l = list.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e == std::string::npos ? list.size() : e + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.size() < 2 || l.front() != '"' || l.back() != '"') continue;
        std::string path = l.substr(1, l.size() - 2);
        for (char& c : path) if (c == '/') c = '\\';
        objects++;
        if (!file_exists(path)) {
            fprintf(stderr, "ld: cannot find %s\n", path.c_str());
            ok = false;
        }
    }
    record_call(cwd() + "\\gcc_calls",
                "link\t" + exe + "\t" + std::to_string(objects) + "\t" + all + "\t" + first_path_entry());
    if (file_exists(cwd() + "\\fail_link")) {
        fprintf(stderr, "ld: failing on request\n");
        return 1;
    }
    if (!ok) return 1;
    // With a game double beside the compiler the link "makes" a game that runs.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string game = std::string(self).substr(0, std::string(self).rfind('\\')) + "\\game_double.exe";
    if (file_exists(game)) {
        if (!CopyFileA(game.c_str(), exe.c_str(), FALSE)) return 1;
        printf("linked %s\n", exe.c_str());
        return 0;
    }
    FILE* f = fopen(exe.c_str(), "wb");
    if (!f) return 1;
    fprintf(f, "MZ linked %d objects\n", objects);
    fclose(f);
    printf("linked %s\n", exe.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "-c")) return compile(argc, argv);
    return link(argc, argv);
}
