// http_get of a 256 MiB file from a local HTTPS server against a bare WinINet
// read loop that discards the data, and the growth of the peak working set
// while http_get runs. Goals: throughput ratio >= 0.9, growth < 4 MiB.
// Runs inside run_https_tests.sh with CV_HTTPS_STATIC_DIR holding "blob"
// (256 MiB) and "small" (run_benchmarks.sh sets this up).
// usage: http_get_bench [DESTINATION_FOLDER]
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_clock.h"
#include "bench_wininet.h"
#include "app/window_messages.h"
#include "app/window_reports.h"
#include "core/folders.h"
#include "core/http_download.h"
#include "core/process.h"

namespace {

constexpr uint64_t BODY_SIZE = 256ull << 20;
constexpr int ROUNDS = 7;

LRESULT CALLBACK sink(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CV_PROGRESS) {
        free(reinterpret_cast<char*>(lp));
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

void drain()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// User and kernel time of this process so far, in seconds.
double cpu_s()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto s = [](FILETIME f) { return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
    return s(kernel) + s(user);
}

} // namespace

int main(int argc, char** argv)
{
    const char* port = getenv("CV_HTTPS_STATIC_PORT");
    if (!port) {
        printf("run me through bench/run_benchmarks.sh\n");
        return 1;
    }
    std::string base = std::string("https://localhost:") + port;
    std::string url = base + "/blob";
    char dir[MAX_PATH], dest[MAX_PATH], err[512];
    // The destination folder may be given (default: the temporary folder).
    if (argc > 1) snprintf(dir, sizeof dir, "%s\\", argv[1]);
    else GetTempPathA(sizeof dir, dir);
    snprintf(dest, sizeof dest, "%scv_http_bench.bin", dir);

    // Progress goes to a window as in a build, and is drained after each run.
    WNDCLASSA wc{};
    wc.lpfnWndProc = sink;
    wc.lpszClassName = "CvBenchSink";
    RegisterClassA(&wc);
    // Reports become window messages, as in the launcher.
    set_reports(window_reports(CreateWindowA("CvBenchSink", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr)));

    // A small download first loads WinINet and the TLS stack, which a launcher
    // has done anyway; then the big one shows what the transfer itself costs.
    if (http_get((base + "/small").c_str(), dest, 0, 1000, 0, err, sizeof err) != 0) {
        printf("http_get failed: %s\n", err);
        return 1;
    }
    drain();
    size_t peak_before = peak_working_set();
    if (http_get(url.c_str(), dest, 0, 1000, 0, err, sizeof err) != 0) {
        printf("http_get failed: %s\n", err);
        return 1;
    }
    size_t growth = peak_working_set() - peak_before;
    drain();

    // Interleaved rounds, so that the machine's ups and downs hit both alike.
    // The processor time each takes too: on a busy machine the wall clock
    // also measures the other programs.
    std::vector<double> get_s, bare_s, bare_big_s, get_cpu, bare_big_cpu;
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = now_s();
        uint64_t n = bare_read(url);
        bare_s.push_back(now_s() - t0);
        if (n != BODY_SIZE) {
            printf("bare read got %llu bytes\n", static_cast<unsigned long long>(n));
            return 1;
        }
        double c0 = cpu_s();
        t0 = now_s();
        bare_read(url, 256 * 1024);
        bare_big_s.push_back(now_s() - t0);
        bare_big_cpu.push_back(cpu_s() - c0);
        c0 = cpu_s();
        t0 = now_s();
        http_get(url.c_str(), dest, 0, 1000, 0, err, sizeof err);
        get_s.push_back(now_s() - t0);
        get_cpu.push_back(cpu_s() - c0);
        drain();
    }
    DeleteFileA(dest);

    double mb = BODY_SIZE / 1048576.0, g = median(get_s), b = median(bare_s);
    double bb = median(bare_big_s);
    printf("http_get 256 MiB: %.0f MB/s; bare WinINet read loop: %.0f MB/s; ratio %.3f (goal >= 0.9)\n", mb / g,
           mb / b, b / g);
    printf("  the same loop with http_get's 256 KiB blocks: %.0f MB/s; ratio %.3f\n", mb / bb, bb / g);
    printf("  processor time: http_get %.2f s, the 256 KiB loop %.2f s (ratio %.3f)\n", median(get_cpu),
           median(bare_big_cpu), median(bare_big_cpu) / median(get_cpu));
    printf("peak working set growth during http_get: %.2f MiB (goal < 4 MiB)\n", growth / 1048576.0);

    // A resume: the test server drops the connection at 90 %; what it sends
    // after the first request, over the file's size, is what the resume moved.
    const char* test_port = getenv("CV_HTTPS_PORT");
    if (!test_port) return 0;
    std::string test_base = std::string("https://localhost:") + test_port;
    std::string key = "bench" + std::to_string(GetCurrentProcessId());
    constexpr uint64_t RESUME_SIZE = 64ull << 20;
    std::string resume_url = test_base + "/fault/" + key + "/drop=0.9,ok/blob/" + std::to_string(RESUME_SIZE);
    if (http_get(resume_url.c_str(), dest, 0, 0, 0, err, sizeof err) != 0) {
        printf("resumed http_get failed: %s\n", err);
        return 1;
    }
    char log_file[MAX_PATH];
    snprintf(log_file, sizeof log_file, "%scv_http_bench.log", dir);
    if (http_get((test_base + "/faultlog/" + key).c_str(), log_file, 0, 0, 0, err, sizeof err) != 0) {
        printf("no fault log: %s\n", err);
        return 1;
    }
    unsigned long long sent_after_drop = 0, first = 0, sent = 0;
    int status = 0, requests = 0;
    if (FILE* f = fopen(log_file, "rb")) {
        while (fscanf(f, "%d %llu %llu", &status, &first, &sent) == 3)
            if (requests++ > 0) sent_after_drop += sent;
        fclose(f);
    }
    DeleteFileA(log_file);
    DeleteFileA(dest);
    printf("resume after a drop at 90 %% of 64 MiB: %d requests; the resume moved %.1f %% of the file (goal <= 12 %%)\n",
           requests, 100.0 * static_cast<double>(sent_after_drop) / RESUME_SIZE);
    return 0;
}
