// The compile phase against bare baselines, under Wine:
//  1. Scheduling: 400 units whose compiler (the test double) takes a fixed
//     50 ms each; compile_phase's wall time against a bare scheduler that
//     starts the same processes in P slots and waits for any, nothing else.
//     Goal: ratio at most 1.05. Also the ratio to the ideal, units x time / P.
//  2. Incremental check: 5,000 up-to-date units; compile_phase's wall time
//     (goal under 0.5 s) against a bare loop reading the same attributes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "gamebuild/compile.h"
#include "app/window_messages.h"
#include "app/window_reports.h"
#include "core/folders.h"
#include "core/process.h"

namespace {

// Cuts the program's own path at the last backslash, so the result has none at its end and callers
// add their own.
std::string exe_folder()
{
    char p[MAX_PATH];
    GetModuleFileNameA(nullptr, p, sizeof p);
    std::string s(p);
    return s.substr(0, s.rfind('\\'));
}

// Binary mode keeps the bytes as given, and an existing file is replaced.
void put(const std::string& path, const std::string& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Takes the queued messages without dispatching them. Log and progress messages carry a heap
// string in lParam that the receiver must free; DefWindowProcA, the window's only handler, would
// not do it.
void drain()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_CV_LOG || m.message == WM_CV_PROGRESS) free(reinterpret_cast<char*>(m.lParam));
    }
}

// A launcher tree with n runtime units in `folders` sub-folders.
std::string make_tree(const char* name, int n, int folders, const std::string& body)
{
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string app = std::string(tmp) + name;
    // Clears what an earlier, interrupted run left, so that old units are not counted with the new
    // ones.
    del_tree(app.c_str());
    CreateDirectoryA(app.c_str(), nullptr);
    // Parents stand before their children, because CreateDirectoryA makes one level at a time.
    for (const char* d : {"\\source", "\\source\\runtime", "\\toolchain", "\\toolchain\\mingw64",
                          "\\toolchain\\mingw64\\bin", "\\game"})
        CreateDirectoryA((app + d).c_str(), nullptr);
    for (int f = 0; f < folders; f++) CreateDirectoryA((app + "\\source\\runtime\\d" + std::to_string(f)).c_str(), nullptr);
    for (int i = 0; i < n; i++)
        put(app + "\\source\\runtime\\d" + std::to_string(i % folders) + "\\u" + std::to_string(i) + ".c", body);
    // The test double lies beside this program and is copied to where bare_schedule looks for the
    // toolchain's compiler.
    CopyFileA((exe_folder() + "\\gcc.exe").c_str(), (app + "\\toolchain\\mingw64\\bin\\gcc.exe").c_str(), FALSE);
    // No Corvane.exe is put in the tree; only its path is given, to derive the folders from.
    init_paths_from((app + "\\Corvane.exe").c_str(), nullptr);
    return app;
}

// P slots, the same compiler processes started the same way, wait for any:
// nothing else (no time stamps, no messages, no log lines).
double bare_schedule(int slots)
{
    // The command lines are built before the clock starts, so the string work is not timed.
    std::vector<std::string> cmds;
    char gcc[MAX_PATH], log_path[MAX_PATH];
    snprintf(gcc, sizeof gcc, "%s\\mingw64\\bin\\gcc.exe", tc_dir);
    snprintf(log_path, sizeof log_path, "%s\\build_log.txt", game_dir);
    for (int i = 0; i < nunits; i++)
        cmds.push_back(std::string("\"") + gcc + "\" -c -O2 \"" + units[i].source + "\" -o \"" + units[i].object + "\"");
    double t0 = now_s();
    // slots may be at most 64: that is the room here and also the most handles
    // WaitForMultipleObjects accepts.
    HANDLE running[64];
    int nrun = 0;
    size_t next = 0;
    // The TRUE makes the log handle inheritable; without it the compiler could not write to it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    while (next < cmds.size() || nrun > 0) {
        while (next < cmds.size() && nrun < slots) {
            // Append access puts each write at the end of the file, so compilers running side by
            // side do not overwrite each other's output.
            HANDLE log = CreateFileA(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            STARTUPINFOA si{sizeof si};
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            si.hStdOutput = si.hStdError = log;
            PROCESS_INFORMATION pi{};
            std::string c = cmds[next++];
            // Started suspended, so that the priority is set before the compiler runs its first
            // instruction.
            BOOL ok = CreateProcessA(nullptr, c.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW | BELOW_NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                                     game_dir, &si, &pi);
            // The child holds its own inherited handle by now, so the parent's copy can go.
            CloseHandle(log);
            if (ok) {
                SetPriorityClass(pi.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
                ResumeThread(pi.hThread);
                CloseHandle(pi.hThread);
                running[nrun++] = pi.hProcess;
            }
        }
        DWORD w = WaitForMultipleObjects(nrun, running, FALSE, INFINITE) - WAIT_OBJECT_0;
        CloseHandle(running[w]);
        // The last handle fills the gap, which keeps the array dense for the next wait: with A, B,
        // C running and A finished, C moves to slot 0 and nrun becomes 2.
        running[w] = running[--nrun];
    }
    return now_s() - t0;
}

} // namespace

// Each part builds its own temporary tree, times compile_phase and the bare baseline on it, prints
// the ratio and deletes the tree. A missed goal is only printed; the exit code is 1 only when the
// first part's compile phase fails.
int main()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CvBuildBench";
    RegisterClassA(&wc);
    // Reports become window messages, as in the launcher.
    set_reports(window_reports(CreateWindowA("CvBuildBench", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr)));
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int slots = static_cast<int>(si.dwNumberOfProcessors);
    char err[512] = "";

    // 1. Scheduling.
    const int N = 400, MS = 50;
    std::string app = make_tree("cv_sched_bench", N, 8, "SLEEP_MS=" + std::to_string(MS));
    std::vector<double> ours, bare;
    for (int round = 0; round < 1; round++) {
        // With no objects left, every unit has to be compiled again.
        del_tree((app + "\\game\\build").c_str());
        double t0 = now_s();
        if (compile_phase(err, sizeof err) != 0) {
            printf("compile phase failed: %s\n", err);
            return 1;
        }
        // The time is taken before drain, so emptying the queue is not charged to compile_phase.
        ours.push_back(now_s() - t0);
        drain();
        del_tree((app + "\\game\\build").c_str());
        // bare_schedule makes no folders itself, so those for the objects must exist before its
        // clock starts.
        CreateDirectoryA((app + "\\game\\build").c_str(), nullptr);
        for (int f = 0; f < 8; f++)
            CreateDirectoryA((app + "\\game\\build\\runtime").c_str(), nullptr),
                CreateDirectoryA((app + "\\game\\build\\runtime\\d" + std::to_string(f)).c_str(), nullptr);
        bare.push_back(bare_schedule(slots));
    }
    // For 8 slots the ideal is 400 x 50 / 1000 / 8 = 2.5 s, with nothing counted for starting
    // processes.
    double o = median(ours), b = median(bare), ideal = N * MS / 1000.0 / slots;
    printf("compile scheduling, %d units of %d ms on %d slots: %.2f s; bare scheduler %.2f s; ratio %.3f (goal <= 1.05); "
           "ratio to the ideal %.2f s: %.3f\n", N, MS, slots, o, b, o / b, ideal, o / ideal);
    del_tree(app.c_str());

    // 2. Incremental check.
    const int M = 5000;
    app = make_tree("cv_incr_bench", M, 50, "int x;\n");
    CreateDirectoryA((app + "\\game\\build").c_str(), nullptr);
    CreateDirectoryA((app + "\\game\\build\\runtime").c_str(), nullptr);
    for (int f = 0; f < 50; f++) CreateDirectoryA((app + "\\game\\build\\runtime\\d" + std::to_string(f)).c_str(), nullptr);
    Sleep(50);  // objects strictly newer than their sources
    for (int i = 0; i < M; i++)
        put(app + "\\game\\build\\runtime\\d" + std::to_string(i % 50) + "\\u" + std::to_string(i) + ".o", "OBJ");
    std::vector<double> check, attrs;
    for (int round = 0; round < 5; round++) {
        double t0 = now_s();
        compile_phase(err, sizeof err);
        check.push_back(now_s() - t0);
        drain();
        t0 = now_s();
        WIN32_FILE_ATTRIBUTE_DATA a;
        // Two reads per unit, object and source, so 5,000 units cost 10,000 calls. This is the
        // floor the check is compared with.
        for (int i = 0; i < nunits; i++) {
            GetFileAttributesExA(units[i].object, GetFileExInfoStandard, &a);
            GetFileAttributesExA(units[i].source, GetFileExInfoStandard, &a);
        }
        attrs.push_back(now_s() - t0);
    }
    printf("incremental check of %d up-to-date units: %.3f s (goal < 0.5 s); bare attribute reads %.3f s; ratio %.2f\n",
           nunits, median(check), median(attrs), median(check) / median(attrs));
    del_tree(app.c_str());
    return 0;
}
