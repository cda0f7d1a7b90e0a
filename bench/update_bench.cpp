// The self-update's two costs, under Wine:
//  1. The archive download (update_download: the work folder made anew, the
//     archive saved with progress to update_prog, whose events become window
//     messages as in the launcher) of a 256 MiB file from a local HTTPS server,
//     against a bare WinINet read loop that discards the same body; rounds
//     interleaved, medians. Goal: ratio >= 0.9. Also the growth of the peak
//     working set while the update downloads (goal: a few MiB at most, the
//     body is streamed).
//  2. The swap (update_swap, steps 2 to 7) of a launcher and a source tree
//     of 2,000 files, then the restart's start of a program (steps 8 and 9);
//     and once more with the previous update's source.old still there, which
//     step 2 deletes first.
// Runs inside run_https_tests.sh with CV_HTTPS_STATIC_DIR holding "blob"
// (run_benchmarks.sh sets this up).
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_wininet.h"
#include "app/window_messages.h"
#include "app/window_reports.h"
#include "core/folders.h"
#include "core/process.h"
#include "update/update_worker.h"

namespace {

constexpr uint64_t BODY_SIZE = 256ull << 20;
constexpr int ROUNDS = 9, SWAP_ROUNDS = 3;
constexpr int SOURCE_FOLDERS = 40, FILES_PER_FOLDER = 50;

std::string exe_folder()
{
    char p[MAX_PATH];
    GetModuleFileNameA(nullptr, p, sizeof p);
    std::string s(p);
    return s.substr(0, s.rfind('\\'));
}

int events;

LRESULT CALLBACK sink(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CV_UPDATE) {
        events++;
        if (wp == 3 || wp == 6) free(reinterpret_cast<char*>(lp));
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

void drain()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

void put(const std::string& path, const std::string& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// A source tree of SOURCE_FOLDERS x FILES_PER_FOLDER files of about 4 KiB.
void make_tree(const std::string& root)
{
    CreateDirectoryA(root.c_str(), nullptr);
    std::string body(4000, 'c');
    for (int d = 0; d < SOURCE_FOLDERS; d++) {
        std::string folder = root + (d == 0 ? "\\runtime" : "\\part" + std::to_string(d));
        CreateDirectoryA(folder.c_str(), nullptr);
        for (int f = 0; f < FILES_PER_FOLDER; f++) put(folder + "\\unit" + std::to_string(f) + ".c", body);
    }
}

} // namespace

int main()
{
    const char* port = getenv("CV_HTTPS_STATIC_PORT");
    if (!port) {
        printf("run me through bench/run_benchmarks.sh\n");
        return 1;
    }
    std::string url = std::string("https://localhost:") + port + "/blob";

    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string app = std::string(tmp) + "cv_update_bench";
    del_tree(app.c_str());
    CreateDirectoryA(app.c_str(), nullptr);
    std::string exe = app + "\\Corvane.exe";
    init_paths_from(exe.c_str(), nullptr);

    WNDCLASSA wc{};
    wc.lpfnWndProc = sink;
    wc.lpszClassName = "CvUpdateBenchSink";
    RegisterClassA(&wc);
    set_reports(window_reports(CreateWindowA("CvUpdateBenchSink", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                             nullptr)));

    // 1. The download. A first small round loads WinINet and TLS, as the
    // release check has done in a launcher before any update.
    snprintf(up_zip_url, sizeof up_zip_url, "%s", url.c_str());
    snprintf(up_zip_name, sizeof up_zip_name, "Corvane-Launcher-bench.zip");
    bare_read(url);
    char err[300];
    size_t peak_before = peak_working_set();
    if (update_download(err, sizeof err) != 0) {
        printf("update_download failed: %s\n", err);
        return 1;
    }
    size_t growth = peak_working_set() - peak_before;
    drain();
    int events_per_download = events;

    std::vector<double> up_s, bare_s, bare_big_s;
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = now_s();
        if (bare_read(url) != BODY_SIZE) {
            printf("the bare read got a short body\n");
            return 1;
        }
        bare_s.push_back(now_s() - t0);
        t0 = now_s();
        bare_read(url, 256 * 1024);
        bare_big_s.push_back(now_s() - t0);
        // As after a start-up's clean-up: no work folder from the last round.
        del_tree((app + "\\update").c_str());
        t0 = now_s();
        if (update_download(err, sizeof err) != 0) {
            printf("update_download failed: %s\n", err);
            return 1;
        }
        up_s.push_back(now_s() - t0);
        drain();
    }
    double mb = BODY_SIZE / 1048576.0, u = median(up_s), b = median(bare_s);
    printf("update archive 256 MiB: %.0f MB/s; bare WinINet read loop: %.0f MB/s; ratio %.3f (goal >= 0.9)\n", mb / u,
           mb / b, b / u);
    double bb = median(bare_big_s);
    printf("  the same loop with the download's 256 KiB blocks: %.0f MB/s; ratio %.3f\n", mb / bb, bb / u);
    printf("peak working set growth during the update download: %.2f MiB; %d progress events per download\n",
           growth / 1048576.0, events_per_download);

    // 2. The swap: each round an installed launcher and source tree and an
    // unpacked release beside them. Usually the start-up's clean-up has
    // removed the last update's leftovers; the last round has a source.old of
    // the same size still there, which step 2 deletes first.
    std::string launcher = std::string(5 << 20, 'L');
    std::vector<double> swap_s, start_s;
    double leftover_s = 0;
    for (int r = 0; r <= SWAP_ROUNDS; r++) {
        bool leftover = r == SWAP_ROUNDS;
        del_tree((app + "\\source").c_str());
        del_tree((app + "\\source.old").c_str());
        del_tree((app + "\\update").c_str());
        DeleteFileA((exe + ".old").c_str());
        put(exe, launcher);
        make_tree(app + "\\source");
        if (leftover) make_tree(app + "\\source.old");
        std::string root = app + "\\update\\new";
        CreateDirectoryA((app + "\\update").c_str(), nullptr);
        CreateDirectoryA(root.c_str(), nullptr);
        make_tree(root + "\\source");
        put(root + "\\Corvane.exe", launcher);
        put(root + "\\NOTICE.txt", "notice");

        double t0 = now_s();
        if (update_swap(exe.c_str(), root.c_str(), err, sizeof err) != 0) {
            printf("update_swap failed: %s\n", err);
            return 1;
        }
        double took = now_s() - t0;
        if (leftover) {
            leftover_s = took;
            break;
        }
        swap_s.push_back(took);

        HANDLE mutex = CreateMutexA(nullptr, FALSE, "CorvaneUpdateBenchOnce");
        t0 = now_s();
        CloseHandle(mutex);
        process_options opt;
        opt.cwd = app.c_str();
        opt.flags = 0;
        opt.inherit_handles = false;
        kernel_handle p = start_process(("\"" + exe_folder() + "\\exit_with.exe\" 0").c_str(), opt);
        start_s.push_back(now_s() - t0);
        if (!p) {
            printf("the restart's program did not start\n");
            return 1;
        }
        WaitForSingleObject(p.get(), INFINITE);
    }
    int n = SOURCE_FOLDERS * FILES_PER_FOLDER;
    printf("swap (steps 2 to 7, a %d-file source tree, no leftovers): %.1f ms; restart (steps 8 and 9): %.1f ms; "
           "steps 2 to 9: %.1f ms\n",
           n, median(swap_s) * 1000, median(start_s) * 1000, (median(swap_s) + median(start_s)) * 1000);
    printf("swap with a leftover %d-file source.old to delete first: %.1f ms\n", n, leftover_s * 1000);
    del_tree(app.c_str());
    return 0;
}
