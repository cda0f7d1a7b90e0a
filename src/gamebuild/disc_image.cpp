/*
 * Recognises the supported disc from its volume descriptor and root folder alone. disc_check_image
 * follows the descriptor to the root folder, loads it and has iso_records_have walk the records;
 * the step that fails picks the sentence in err.
 */
#include "gamebuild/disc_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* E_OPEN = "Could not open the disc image. Check the file is there and not in use.";
constexpr const char* E_NOT_ISO = "That file is not a disc image (.iso). Pick the Corvane ISO you made from your disc.";
constexpr const char* E_WRONG_DISC =
    "This disc image isn't the European Corvane (KVRN-40719). Only that version is supported.";

constexpr uint64_t SECTOR = 2048;
constexpr size_t MAX_ROOT_BYTES = 1048576;  // only the first MiB of root records is searched

uint32_t le32(const unsigned char* p)
{
    // The cast keeps a top byte of 128 or more out of an int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int seek64(FILE* f, uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

struct file_closer {
    void operator()(FILE* f) const { fclose(f); }
};

} // namespace

bool iso_records_have(const unsigned char* rec, size_t n, const char* name)
{
    const size_t len = strlen(name);
    bool found = false;
    size_t p = 0;
    while (p < n) {
        size_t r = rec[p];
        if (r == 0) {  // no more records in this sector
            // Records don't cross sectors, so the rest is padding: p = 2100 moves to 4096.
            p = p / SECTOR * SECTOR + SECTOR;
            continue;
        }
        // Byte 32 is the identifier's length, so it must lie inside the buffer before it is read.
        if (p + 32 < n) {
            size_t k = rec[p + 32];
            if (p + 33 + k <= n && k >= len && memcmp(rec + p + 33, name, len) == 0) found = true;
        }
        p += r;
    }
    return found;
}

int disc_check_image(const char* path, char* err, size_t errsz)
{
    std::unique_ptr<FILE, file_closer> f(fopen(path, "rb"));
    if (!f) {
        snprintf(err, errsz, "%s", E_OPEN);
        return -1;
    }
    unsigned char pvd[SECTOR];
    // The volume descriptors start at sector 16, byte 32768.
    if (seek64(f.get(), 16 * SECTOR) != 0 || fread(pvd, 1, SECTOR, f.get()) != SECTOR ||
        memcmp(pvd + 1, "CD001", 5) != 0) {
        snprintf(err, errsz, "%s", E_NOT_ISO);
        return -1;
    }
    // The root folder's own record starts at byte 156: its extent is at +2, its length at +10.
    uint64_t extent = le32(pvd + 158);
    uint32_t length = le32(pvd + 166);
    size_t n = length < MAX_ROOT_BYTES ? length : MAX_ROOT_BYTES;
    std::unique_ptr<unsigned char[]> root(n ? new (std::nothrow) unsigned char[n] : nullptr);
    // A zero length leaves root null and ends as the wrong disc, as does a short read.
    if (!root || seek64(f.get(), extent * SECTOR) != 0 || fread(root.get(), 1, n, f.get()) != n ||
        !iso_records_have(root.get(), n, MAIN_PROGRAM)) {
        snprintf(err, errsz, "%s", E_WRONG_DISC);
        return -1;
    }
    return 0;
}
