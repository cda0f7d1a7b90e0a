/*
 * Records the size and SHA-256 of the files below a tool's folder and later compares the disk with
 * that record. write_tool_manifest takes paths and sizes from walk, adds the digests and writes
 * the text that manifest_format builds; check_tool_files reads it back through manifest_parse and
 * sorts what differs into missing and changed. The two sides share only files on disk, the list
 * and the damage mark. The check does not set the mark itself: that is left to its caller, through
 * mark_tool_damaged, and a later write_tool_manifest that succeeds removes it.
 */
#include "gamebuild/tool_files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/folders.h"
#include "core/process.h"
#include "core/sha256.h"
#include "gamebuild/tool_manifest.h"

namespace {

// The result lies beside the tool's folder, not in it, so walk does not list it: folder "python"
// with ".damaged" gives tc_dir\python.damaged.
void side_file(const tool_record& r, const char* suffix, char* out, size_t size)
{
    path_format(out, size, "%s\\%s%s", tc_dir, r.folder, suffix);
}

uint64_t size_of(const WIN32_FILE_ATTRIBUTE_DATA& a)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
    // give 4294967301.
    return (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Every file below root\rel, depth first, as rel\name.
void walk(const std::string& root, const std::string& rel, std::vector<manifest_entry>& out)
{
    WIN32_FIND_DATAA fd;
    std::string folder = rel.empty() ? root : root + "\\" + rel;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // Following "." or ".." would recurse without end or leave the tool's folder.
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
        std::string name = rel.empty() ? fd.cFileName : rel + "\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) walk(root, name, out);
        else out.push_back({name, (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, ""});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

} // namespace

int write_tool_manifest(const tool_record& r)
{
    char root[PATH_LEN], list[PATH_LEN], damaged[PATH_LEN];
    pj(root, sizeof root, tc_dir, r.folder);
    side_file(r, ".files.txt", list, sizeof list);
    side_file(r, ".damaged", damaged, sizeof damaged);
    std::vector<manifest_entry> entries;
    walk(root, "", entries);
    for (manifest_entry& e : entries) {
        char digest[65];
        if (sha_file((std::string(root) + "\\" + e.path).c_str(), digest) != 0) return -1;
        e.sha256 = digest;
    }
    std::string text = manifest_format(entries);
    HANDLE f = CreateFileA(list, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    DWORD written = 0;
    bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(f);
    if (!ok) {
        // A list cut short must not stay, or a later check would read it as the tool's whole list.
        DeleteFileA(list);
        return -1;
    }
    // Comes last: a failure above leaves a marked tool marked, so tool_in_place still refuses it.
    DeleteFileA(damaged);
    return 0;
}

tool_check check_tool_files(const tool_record& r, bool hash)
{
    tool_check c;
    char check[PATH_LEN], root[PATH_LEN], list[PATH_LEN];
    pj(check, sizeof check, tc_dir, r.check);
    pj(root, sizeof root, tc_dir, r.folder);
    side_file(r, ".files.txt", list, sizeof list);
    c.installed = exists(check) != 0;
    size_t len = 0;
    char* text = read_all(list, &len);
    // Without a readable list the counts stay 0, so they mean something only when listed is true.
    if (!text) return c;
    std::vector<manifest_entry> entries;
    c.listed = manifest_parse(std::string_view(text, len), entries);
    free(text);
    if (!c.listed) return c;
    c.files = static_cast<int>(entries.size());
    for (const manifest_entry& e : entries) {
        std::string path = std::string(root) + "\\" + e.path;
        WIN32_FILE_ATTRIBUTE_DATA a;
        file_check state = file_check::same;
        // Cheapest test first: a file is read and hashed only when it exists with the listed size.
        // A directory in a file's place counts as missing.
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) ||
            (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            state = file_check::missing;
        } else if (size_of(a) != e.size) {
            state = file_check::changed;
        } else if (hash) {
            char digest[65];
            if (sha_file(path.c_str(), digest) != 0) state = file_check::missing;  // there, but not readable
            else if (e.sha256 != digest) state = file_check::changed;
        }
        if (state == file_check::same) continue;
        (state == file_check::missing ? c.missing : c.changed)++;
        c.bad.push_back(e.path);
    }
    return c;
}

bool tool_marked_damaged(const tool_record& r)
{
    char damaged[PATH_LEN];
    side_file(r, ".damaged", damaged, sizeof damaged);
    return exists(damaged) != 0;
}

void mark_tool_damaged(const tool_record& r)
{
    char damaged[PATH_LEN];
    side_file(r, ".damaged", damaged, sizeof damaged);
    // Only the file's existence counts for tool_marked_damaged; the text is for a person who opens
    // it.
    HANDLE f = CreateFileA(damaged, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    static const char note[] = "Check and repair found files of this tool missing or changed: the next build fetches it again.\r\n";
    DWORD written = 0;
    WriteFile(f, note, sizeof note - 1, &written, nullptr);
    CloseHandle(f);
}

bool tool_in_place(const tool_record& r)
{
    char check[PATH_LEN];
    pj(check, sizeof check, tc_dir, r.check);
    return exists(check) && !tool_marked_damaged(r);
}

const char* tool_short_name(const tool_record& r)
{
    if (!strcmp(r.folder, "python")) return "Python";
    if (!strcmp(r.folder, "mingw64")) return "the C compiler";
    return r.name;
}
