// Start-up to the first painted frame: the launcher against a bare Win32
// program that opens an empty window, started alternately in the same run.
// For the launcher the moment is when its first frame was painted on the
// screen (it tells the performance counter's value of that moment once its
// message loop answers: the pages it makes after that frame do not count);
// for the bare program, when its message loop answers after it painted.
//   startup_bench.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_clock.h"

namespace {

std::string folder()
{
    char p[MAX_PATH];
    GetModuleFileNameA(nullptr, p, sizeof p);
    std::string s(p);
    return s.substr(0, s.rfind('\\'));
}

struct target { const char* exe; const char* cls; bool frames; };

// Milliseconds from CreateProcess to the painted window, or -1.
double start_once(const target& t)
{
    std::string cmd = "\"" + folder() + "\\" + t.exe + "\"";
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    double t0 = now_s() * 1000;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    UINT frames_msg = RegisterWindowMessageA("CorvaneRenderedFrames");
    double took = -1;
    while (now_s() * 1000 - t0 < 60000) {
        HWND w = FindWindowA(t.cls, nullptr);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == pi.dwProcessId && IsWindowVisible(w)) {
            // A sent message is answered once the program's message loop
            // runs, after it has painted its window.
            DWORD_PTR frames = 0;
            bool painted = t.frames ? SendMessageTimeoutA(w, frames_msg, 0, 0, SMTO_ABORTIFHUNG, 1000, &frames) && frames > 0
                                    : SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &frames) != 0;
            if (painted) {
                took = now_s() * 1000 - t0;
                DWORD_PTR at = 0;
                if (t.frames && SendMessageTimeoutA(w, RegisterWindowMessageA("CorvaneFirstPaint"), 0, 0,
                                                    SMTO_ABORTIFHUNG, 1000, &at) && at) {
                    LARGE_INTEGER f;
                    QueryPerformanceFrequency(&f);
                    took = static_cast<double>(static_cast<long long>(at)) * 1000 / static_cast<double>(f.QuadPart) - t0;
                }
                PostMessageA(w, WM_CLOSE, 0, 0);
                break;
            }
        }
        Sleep(1);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 9;
    const target launcher{"Corvane.exe", "CorvaneLauncher", true}, bare{"bare_window.exe", "CorvaneBareWindow", false};
    start_once(launcher);  // the first start of each loads the libraries from disk
    start_once(bare);
    std::vector<double> a, b;
    for (int i = 0; i < runs; i++) {
        a.push_back(start_once(launcher));
        b.push_back(start_once(bare));
    }
    double la = median(a), lb = median(b);
    printf("start-up to the first painted frame, median of %d: launcher %.1f ms, bare window %.1f ms, ratio %.2f (goal 1.5)\n",
           runs, la, lb, lb > 0 ? la / lb : 0.0);
    return 0;
}
