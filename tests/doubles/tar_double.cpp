// Test double for the system's archive tool: tar.exe -xf ARCHIVE.zip -C FOLDER
// unpacks stored and deflated zip entries, creating folders as needed.
// CV_TAR_KILLED_AFTER=N in the environment: the process is killed after
// writing N files, as when the launcher is closed during the unpack.
// CV_TAR_HOLD=ORDER in the environment: when the file ORDER exists, it names
// one unpacked entry (relative to FOLDER); the order is used up, and once the
// archive is unpacked a helper process holds that entry open, as a virus
// scanner may, until ORDER.release exists (see hold_support.h).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "double_support.h"
#include "hold_support.h"

namespace {

uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int fail(const char* what)
{
    fprintf(stderr, "tar: Error: %s\n", what);
    return 1;
}

void make_parents(const std::string& path)
{
    for (size_t i = path.find('\\', 3); i != std::string::npos; i = path.find('\\', i + 1))
        CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

} // namespace

// Starts this program as the holder of path and waits until it holds.
int start_holder(const std::string& order, const std::string& path)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string cmd = "\"" + std::string(self) + "\" --hold \"" + order + ".release\" \"" + path + "\"";
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return fail("cannot start the holder");
    CloseHandle(pi.hThread);
    std::string held = order + ".release.held";
    for (int i = 0; i < 600 && !file_exists(held); i++) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    CloseHandle(pi.hProcess);
    return file_exists(held) ? 0 : fail("the holder did not start holding");
}

int main(int argc, char** argv)
{
    if (argc == 4 && !strcmp(argv[1], "--hold")) return hold_paths(argv[2], {argv[3]});
    std::string archive, dest;
    for (int i = 1; i + 1 < argc; i++) {
        if (!strcmp(argv[i], "-xf")) archive = argv[i + 1];
        if (!strcmp(argv[i], "-C")) dest = argv[i + 1];
    }
    if (archive.empty() || dest.empty()) return fail("usage: tar -xf ARCHIVE -C FOLDER");
    std::string z = slurp(archive);
    const auto* b = reinterpret_cast<const unsigned char*>(z.data());
    if (z.size() < 22) return fail("not a zip archive");
    size_t eocd = z.size() - 22;
    while (eocd > 0 && u32(b + eocd) != 0x06054b50) eocd--;
    if (u32(b + eocd) != 0x06054b50) return fail("not a zip archive");
    size_t entries = u16(b + eocd + 10), p = u32(b + eocd + 16);
    char killed[16] = "";
    int written = 0, kill_after = GetEnvironmentVariableA("CV_TAR_KILLED_AFTER", killed, sizeof killed) ? atoi(killed) : -1;
    for (size_t e = 0; e < entries; e++) {
        if (p + 46 > z.size() || u32(b + p) != 0x02014b50) return fail("damaged central directory");
        unsigned method = u16(b + p + 10);
        size_t csize = u32(b + p + 20), usize = u32(b + p + 24), nlen = u16(b + p + 28);
        size_t extra = u16(b + p + 30), comment = u16(b + p + 32), local = u32(b + p + 42);
        std::string name = z.substr(p + 46, nlen);
        p += 46 + nlen + extra + comment;
        if (local + 30 > z.size()) return fail("damaged entry");
        size_t data = local + 30 + u16(b + local + 26) + u16(b + local + 28);
        if (data + csize > z.size()) return fail("truncated archive");
        for (char& c : name) if (c == '/') c = '\\';
        std::string out = dest + "\\" + name;
        make_parents(out);
        if (!name.empty() && name.back() == '\\') continue;  // a folder entry
        std::string bytes(usize, '\0');
        if (method == 0) {
            bytes.assign(z, data, csize);
        } else if (method == 8) {
            z_stream s{};
            inflateInit2(&s, -15);
            s.next_in = const_cast<Bytef*>(b + data);
            s.avail_in = static_cast<uInt>(csize);
            s.next_out = reinterpret_cast<Bytef*>(bytes.data());
            s.avail_out = static_cast<uInt>(usize);
            int rc = inflate(&s, Z_FINISH);
            inflateEnd(&s);
            if (rc != Z_STREAM_END) return fail("damaged compressed data");
        } else {
            return fail("unsupported compression");
        }
        FILE* f = fopen(out.c_str(), "wb");
        bool wrote = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && fclose(f) != 0) wrote = false;  // a full disk may show only when the buffer goes out
        if (!wrote) return fail("cannot write");
        if (++written == kill_after) TerminateProcess(GetCurrentProcess(), 1);
    }
    char order[MAX_PATH];
    if (GetEnvironmentVariableA("CV_TAR_HOLD", order, sizeof order) && file_exists(order)) {
        std::string entry = slurp(order);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        DeleteFileA(order);
        return start_holder(order, dest + "\\" + entry);
    }
    return 0;
}
