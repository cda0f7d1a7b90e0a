/*
 * Reads and writes the [build] section of build.ini and derives the build ID from the source
 * trees. compute_build_id runs one digest through hash_tree for five trees in a fixed order;
 * hash_tree takes its files from list_files_into, which newest_header uses too. The order of trees
 * and files is part of the ID, so changing it gives the same sources another ID. The list belongs
 * to whoever started it and is released with free.
 */
#include "gamebuild/build_record.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/folders.h"
#include "core/handles.h"
#include "core/hexdigits.h"

static void record_path(char* buf, size_t size)
{
    pj(buf, size, game_dir, "build.ini");
}

int game_built(char* buf, int size)
{
    char exe[PATH_LEN], rec[PATH_LEN];
    pj(exe, sizeof exe, game_dir, GAME_EXE);
    record_path(rec, sizeof rec);
    // Both are needed: the build worker writes the record after linking, so a program alone may
    // come from a build that stopped before its end.
    if (!exists(exe) || !exists(rec)) return 0;
    if (buf && size > 0) GetPrivateProfileStringA("build", "hash", "", buf, size, rec);
    return 1;
}

int iso_of_build(char* buf, int size)
{
    if (size <= 0) return 0;
    char rec[PATH_LEN];
    record_path(rec, sizeof rec);
    return static_cast<int>(GetPrivateProfileStringA("build", "iso", "", buf, size, rec));
}

static void append(rel_path** list, int* count, int* cap, const char* rel, const char* name)
{
    if (*count == *cap) {
        int want = *cap ? *cap * 2 : 256;
        // The result is held apart from *list, so that after a failed realloc the caller still
        // owns the old block and the count still matches it. Capacity goes 256, 512, 1024 and so
        // on.
        auto* grown = static_cast<rel_path*>(realloc(*list, sizeof(rel_path) * want));
        if (!grown) return;  // out of memory: the entry is dropped
        *list = grown;
        *cap = want;
    }
    if (rel[0]) snprintf((*list)[*count], sizeof(rel_path), "%s\\%s", rel, name);
    else snprintf((*list)[*count], sizeof(rel_path), "%s", name);
    ++*count;
}

void list_files_into(const char* root, const char* rel, const char* const* patterns, int npatterns,
                     int recurse, rel_path** list, int* count, int* cap)
{
    char folder[PATH_LEN], spec[PATH_LEN];
    if (rel[0]) pj(folder, sizeof folder, root, rel);
    else snprintf(folder, sizeof folder, "%s", root);

    WIN32_FIND_DATAA fd;
    // Each pattern is a search of its own, so a file that matches two of them is listed twice.
    // Entries come in the order the file system gives; a caller that needs a fixed order sorts
    // them.
    for (int i = 0; i < npatterns; i++) {
        pj(spec, sizeof spec, folder, patterns[i]);
        find_handle h(FindFirstFileA(spec, &fd));
        if (!h) continue;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) append(list, count, cap, rel, fd.cFileName);
        } while (FindNextFileA(h.get(), &fd));
    }
    if (!recurse) return;

    // Sub-folders need a second search with "*", since a folder's name seldom matches a file
    // pattern such as "*.c".
    pj(spec, sizeof spec, folder, "*");
    find_handle h(FindFirstFileA(spec, &fd));
    if (!h) return;
    do {
        // Skips ".", ".." and every hidden dot folder (.git and the like).
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.cFileName[0] == '.') continue;
        char sub[PATH_LEN];
        if (rel[0]) pj(sub, sizeof sub, rel, fd.cFileName);
        else snprintf(sub, sizeof sub, "%s", fd.cFileName);
        // root stays the same at every depth and only sub grows, so entries remain relative to the
        // folder the first caller named.
        list_files_into(root, sub, patterns, npatterns, 1, list, count, cap);
    } while (FindNextFileA(h.get(), &fd));
}

void hash_tree(sha_ctx* c, const char* root, const char* prefix, int recurse)
{
    static const char* const patterns[] = {"*.c", "*.h", "*.inc"};
    rel_path* list = nullptr;
    int count = 0, cap = 0;
    list_files_into(root, "", patterns, 3, recurse, &list, &count, &cap);
    // Sorting makes the digest independent of the order in which a file system lists its files.
    if (count > 1) qsort(list, count, sizeof(rel_path), cmp_rel);

    constexpr size_t BLOCK = 64 * 1024;
    std::unique_ptr<char[]> block(new (std::nothrow) char[BLOCK]);
    for (int i = 0; i < count; i++) {
        // The slashes are changed in a copy, because the list entry is still needed with
        // backslashes to open the file.
        char name[sizeof(rel_path)];
        snprintf(name, sizeof name, "%s", list[i]);
        for (char* p = name; *p; p++)
            if (*p == '\\') *p = '/';
        // With the prefix "runtime/" and the entry net\a.c, the digest gets runtime/net/a.c and a
        // zero byte, then the contents.
        sha_add(c, prefix, strlen(prefix));
        sha_add(c, name, strlen(name) + 1);  // the zero byte separates name from data

        char path[PATH_LEN];
        pj(path, sizeof path, root, list[i]);
        // Binary mode leaves line ends as they are on disk, so strip_cr alone deals with them and
        // a source with CRLF hashes like its LF copy.
        FILE* f = block ? fopen(path, "rb") : nullptr;
        if (!f) continue;
        size_t n;
        while ((n = fread(block.get(), 1, BLOCK, f)) > 0) sha_add(c, block.get(), strip_cr(block.get(), n));
        fclose(f);
    }
    free(list);
}

int compute_build_id(char out[65])
{
    struct tree { const char* base; const char* sub; const char* prefix; int recurse; };
    // Of these trees only runtime is read with its sub-folders. The prefix keeps equal names
    // apart: gen/a.c and gen_iop/a.c feed different text even when the files are the same.
    const tree trees[] = {
        {game_dir, "gen", "gen/", 0},
        {game_dir, "gen_iop", "gen_iop/", 0},
        {src_dir, "runtime", "runtime/", 1},
        {src_dir, "overrides", "overrides/", 0},
        {src_dir, "netplay", "netplay/", 0},
    };
    sha_ctx c;
    if (sha_init(&c) != 0) return -1;
    for (const tree& t : trees) {
        char root[PATH_LEN];
        pj(root, sizeof root, t.base, t.sub);
        hash_tree(&c, root, t.prefix, t.recurse);
    }
    unsigned char digest[32];
    sha_done(&c, digest);
    hex(digest, 32, out);
    return 0;
}

int write_build_record(const char* id, const char* iso)
{
    char rec[PATH_LEN];
    record_path(rec, sizeof rec);
    if (!WritePrivateProfileStringA("build", "hash", id, rec)) return -1;
    return WritePrivateProfileStringA("build", "iso", iso, rec) ? 0 : -1;
}

uint64_t newest_header(const char* root)
{
    static const char* const patterns[] = {"*.h", "*.inc"};
    rel_path* list = nullptr;
    int count = 0, cap = 0;
    list_files_into(root, "", patterns, 2, 1, &list, &count, &cap);
    uint64_t newest = 0;
    for (int i = 0; i < count; i++) {
        char path[PATH_LEN];
        pj(path, sizeof path, root, list[i]);
        WIN32_FILE_ATTRIBUTE_DATA a;
        // A file that has gone since the listing, or cannot be queried, is passed over and does
        // not affect the result.
        if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) continue;
        // The two halves are joined so that times compare as one number: high 1 and low 5 give
        // 4294967301, later than high 0 with any low half.
        uint64_t t = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 | a.ftLastWriteTime.dwLowDateTime;
        if (t > newest) newest = t;
    }
    free(list);
    return newest;
}

int record_disc_image(uint64_t size, const char* sha256)
{
    char rec[PATH_LEN], text[32];
    record_path(rec, sizeof rec);
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(size));
    if (!sha256) {  // not read: no stale values of an earlier image
        // A null value deletes the key. disc_of_build then reads it as empty and answers 0.
        WritePrivateProfileStringA("build", "iso_size", nullptr, rec);
        return WritePrivateProfileStringA("build", "iso_sha256", nullptr, rec) ? 0 : -1;
    }
    if (!WritePrivateProfileStringA("build", "iso_size", text, rec)) return -1;
    return WritePrivateProfileStringA("build", "iso_sha256", sha256, rec) ? 0 : -1;
}

int disc_of_build(uint64_t* size, char sha256[65])
{
    char rec[PATH_LEN], text[32] = "";
    record_path(rec, sizeof rec);
    GetPrivateProfileStringA("build", "iso_size", "", text, sizeof text, rec);
    GetPrivateProfileStringA("build", "iso_sha256", "", sha256, 65, rec);
    // A digest of another length counts as no record. *size is left alone in that case, but sha256
    // has already been overwritten.
    if (!text[0] || strlen(sha256) != 64) return 0;
    *size = strtoull(text, nullptr, 10);
    return 1;
}
