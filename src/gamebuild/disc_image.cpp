/*
 * Reads ISO 9660 folder records straight from an image, to see whether the root holds the wanted
 * program and how long the longest file path gets. Each of the two entry points opens the image
 * itself, checks the descriptor in sector 16 and takes the root's position from it. The disc check
 * then searches the root alone. The path measure keeps a list of folders to visit: iso_deepest_in
 * scans one folder and hands its sub-folders to a callback, which adds them to that list.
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
    // The top byte is widened first, since shifting it as an int could reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int seek64(FILE* f, uint64_t offset)
{
#ifdef _WIN32
    // Plain fseek takes a long, 32 bits on Windows, too small for offsets past 2 GiB.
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
            // Records don't cross sectors, so the next one can only start at the following
            // boundary: p = 2100 moves to 4096.
            p = p / SECTOR * SECTOR + SECTOR;
            continue;
        }
        if (p + 32 < n) {
            size_t k = rec[p + 32];
            // k >= len keeps the comparison inside this identifier, so a shorter name can't match
            // with bytes that follow it.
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
    if (seek64(f.get(), 16 * SECTOR) != 0 || fread(pvd, 1, SECTOR, f.get()) != SECTOR ||
        memcmp(pvd + 1, "CD001", 5) != 0) {
        snprintf(err, errsz, "%s", E_NOT_ISO);
        return -1;
    }
    // The root's own record starts at byte 156 of the descriptor; its extent is at +2 and its
    // length at +10, hence 158 and 166.
    uint64_t extent = le32(pvd + 158);
    uint32_t length = le32(pvd + 166);
    size_t n = length < MAX_ROOT_BYTES ? length : MAX_ROOT_BYTES;
    // A root of length 0 leaves this null, which ends in the wrong-disc sentence below, as does a
    // failed read.
    std::unique_ptr<unsigned char[]> root(n ? new (std::nothrow) unsigned char[n] : nullptr);
    if (!root || seek64(f.get(), extent * SECTOR) != 0 || fread(root.get(), 1, n, f.get()) != n ||
        !iso_records_have(root.get(), n, MAIN_PROGRAM)) {
        snprintf(err, errsz, "%s", E_WRONG_DISC);
        return -1;
    }
    return 0;
}

namespace {

constexpr int ISO_MAX_DEPTH = 8;
constexpr int ISO_MAX_FOLDERS = 4096;

// A record's name as the extractor writes it, in units (ASCII on a disc).
size_t record_name_units(const unsigned char* id, size_t k)
{
    size_t n = 0;
    while (n < k && id[n] != ';') n++;
    // Runs after the version is cut, so "DATA.;1" counts 4 and "A.BIN;1" counts 5.
    if (n > 0 && id[n - 1] == '.') n--;
    return n;
}

struct folder_entry {
    uint32_t extent, length;
    size_t units;
    int depth;
};

} // namespace

size_t iso_deepest_in(const unsigned char* rec, size_t n, size_t prefix,
                      void (*sub)(void* ctx, uint32_t extent, uint32_t length, size_t units), void* ctx)
{
    size_t deepest = 0;
    size_t p = 0;
    while (p < n) {
        size_t r = rec[p];
        if (r == 0) {
            p = p / SECTOR * SECTOR + SECTOR;
            continue;
        }
        // The first test comes first so that the name length at p + 32 is read only inside the
        // buffer.
        if (p + 33 <= n && p + 33 + rec[p + 32] <= n && r >= 33) {
            size_t k = rec[p + 32];
            const unsigned char* id = rec + p + 33;
            // One-byte names 0 and 1 stand for the folder itself and its parent; following them
            // would walk in circles.
            bool self_or_parent = k == 1 && (id[0] == 0 || id[0] == 1);
            if (!self_or_parent) {
                // One unit for the backslash, except in the root: prefix 4 and a 5-unit name give
                // 10.
                size_t units = prefix + (prefix ? 1 : 0) + record_name_units(id, k);
                // Bit 2 of the flags marks a folder. Its own length isn't counted, so only files
                // set the result.
                if (rec[p + 25] & 2) sub(ctx, le32(rec + p + 2), le32(rec + p + 10), units);
                else if (units > deepest) deepest = units;
            }
        }
        p += r;
    }
    return deepest;
}

size_t iso_deepest_path(const char* path)
{
    std::unique_ptr<FILE, file_closer> f(fopen(path, "rb"));
    unsigned char pvd[SECTOR];
    if (!f || seek64(f.get(), 16 * SECTOR) != 0 || fread(pvd, 1, SECTOR, f.get()) != SECTOR ||
        memcmp(pvd + 1, "CD001", 5) != 0)
        return 0;

    struct walk {
        folder_entry todo[ISO_MAX_FOLDERS];
        int count = 0, seen = 0, depth = 0;
    };
    std::unique_ptr<walk> w(new (std::nothrow) walk);
    if (!w) return 0;
    w->todo[w->count++] = {le32(pvd + 158), le32(pvd + 166), 0, 0};
    size_t deepest = 0;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[MAX_ROOT_BYTES]);
    if (!block) return 0;
    // The bound on folders visited ends the walk even when records point back to earlier folders.
    while (w->count > 0 && w->seen < ISO_MAX_FOLDERS) {
        folder_entry e = w->todo[--w->count];
        w->seen++;
        size_t n = e.length < MAX_ROOT_BYTES ? e.length : MAX_ROOT_BYTES;
        // A folder that can't be read is passed over, and the rest still count.
        if (seek64(f.get(), uint64_t(e.extent) * SECTOR) != 0 || fread(block.get(), 1, n, f.get()) != n) continue;
        // Set before the scan because the callback gives this depth to the sub-folders it adds;
        // the root is 0.
        w->depth = e.depth + 1;
        size_t d = iso_deepest_in(block.get(), n, e.units,
                                  [](void* ctx, uint32_t extent, uint32_t length, size_t units) {
                                      auto* w = static_cast<walk*>(ctx);
                                      // Deeper than the standard allows, or past the bound: not walked.
                                      if (w->depth < ISO_MAX_DEPTH && w->count < ISO_MAX_FOLDERS)
                                          w->todo[w->count++] = {extent, length, units, w->depth};
                                  },
                                  w.get());
        if (d > deepest) deepest = d;
    }
    return deepest;
}
