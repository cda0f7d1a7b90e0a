#include "core/download_progress.h"

int dl_permille(uint64_t so_far, uint64_t total)
{
    if (so_far > total) return 1000;
    return static_cast<int>(static_cast<double>(so_far) / static_cast<double>(total) * 1000.0);
}

int dl_position(uint64_t so_far, uint64_t total, int from, int to)
{
    if (so_far > total) return to;
    return from + static_cast<int>(static_cast<double>(so_far) / static_cast<double>(total) * (to - from));
}
