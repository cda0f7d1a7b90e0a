// Check and repair's look at a toolchain (every listed file: its size, then
// its SHA-256 compared with the list written at unpack time) against a bare
// SHA-256 pass over the same files in the same order, measured in the same
// run. The tool: 2000 files of 1 KiB to 64 KiB and 16 of 8 MiB (about 190
// MiB, shaped like a compiler's headers, libraries and programs). Goal:
// the check takes at most 1.2 times the bare pass.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/sha256.h"
#include "gamebuild/tool_files.h"

int main()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    snprintf(tc_dir, sizeof tc_dir, "%scv_check_bench_%lu", temp, GetCurrentProcessId());
    const tool_record tool = {"bench compiler", "", "", nullptr, "mingw64", "mingw64\\bin\\gcc.exe", 0, 0, 40};
    std::string root = std::string(tc_dir) + "\\mingw64";
    CreateDirectoryA(tc_dir, nullptr);
    CreateDirectoryA(root.c_str(), nullptr);
    for (const char* d : {"\\bin", "\\include", "\\lib"}) CreateDirectoryA((root + d).c_str(), nullptr);
    std::vector<std::string> files;
    std::string block(8u << 20, 0);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 2654435761u >> 11);
    auto put = [&](const std::string& path, size_t size) {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(block.data(), 1, size, f) != size) {
            printf("could not write %s\n", path.c_str());
            exit(1);
        }
        fclose(f);
        files.push_back(path);
    };
    put(root + "\\bin\\gcc.exe", 2u << 20);
    for (int i = 0; i < 2000; i++) put(root + "\\include\\h" + std::to_string(i) + ".h", 1024 + (i * 7919) % (63 * 1024));
    for (int i = 0; i < 16; i++) put(root + "\\lib\\lib" + std::to_string(i) + ".a", 8u << 20);
    if (write_tool_manifest(tool) != 0) {
        printf("could not write the file list\n");
        return 1;
    }

    constexpr int ROUNDS = 5;
    std::vector<double> check_s, bare_s;
    check_tool_files(tool, true);  // both find the files in the cache
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = now_s();
        tool_check c = check_tool_files(tool, true);
        check_s.push_back(now_s() - t0);
        if (c.files != static_cast<int>(files.size()) || c.missing || c.changed) {
            printf("the check found %d files, %d missing, %d changed\n", c.files, c.missing, c.changed);
            return 1;
        }
        t0 = now_s();
        char digest[65];
        for (const std::string& f : files) sha_file(f.c_str(), digest);
        bare_s.push_back(now_s() - t0);
    }
    del_tree(tc_dir);
    double check_t = median(check_s), bare_t = median(bare_s);
    printf("toolchain check of %zu files: %.3f s; bare SHA-256 pass: %.3f s; ratio %.3f (goal <= 1.2)\n", files.size(),
           check_t, bare_t, check_t / bare_t);
    return 0;
}
