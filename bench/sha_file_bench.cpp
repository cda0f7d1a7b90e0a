// sha_file on a 256 MiB file against hashing the same bytes from memory with
// the same platform hash, in 64 KiB pieces. Goal: ratio of throughputs >= 0.9.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_clock.h"
#include "core/sha256.h"

// Writes a generated buffer to a temporary file, then hashes the file and the buffer in turn. Both
// timings are taken in each round, so a slow spell of the machine tends to touch both. The medians
// of the five rounds give the printed figures.
int main()
{
    constexpr size_t SIZE = 256u << 20, BLOCK = 64 * 1024;
    constexpr int ROUNDS = 5;
    std::unique_ptr<unsigned char[]> data(new unsigned char[SIZE]);
    for (size_t i = 0; i < SIZE; i++) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);

    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    snprintf(path, sizeof path, "%scv_sha_bench_%lu.bin", dir, GetCurrentProcessId());
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(data.get(), 1, SIZE, f) != SIZE) {
        printf("could not write %s\n", path);
        return 1;
    }
    fclose(f);

    char text[65];
    sha_file(path, text);  // warm the file cache
    std::vector<double> file_s, mem_s;
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = now_s();
        sha_file(path, text);
        file_s.push_back(now_s() - t0);

        t0 = now_s();
        sha_ctx c;
        sha_init(&c);
        // SIZE is a whole multiple of BLOCK, 4096 pieces; otherwise the last sha_add would read
        // past the buffer.
        for (size_t off = 0; off < SIZE; off += BLOCK) sha_add(&c, data.get() + off, BLOCK);
        unsigned char d[32];
        sha_done(&c, d);
        mem_s.push_back(now_s() - t0);
    }
    DeleteFileA(path);

    double mb = SIZE / 1048576.0, file_t = median(file_s), mem_t = median(mem_s);
    // Throughput is the inverse of time, so the ratio is memory time over file time: 0.18 s
    // against 0.20 s gives 0.9.
    printf("sha_file 256 MiB: %.0f MB/s; from memory: %.0f MB/s; ratio %.3f (goal >= 0.9)\n", mb / file_t,
           mb / mem_t, mem_t / file_t);
    return 0;
}
