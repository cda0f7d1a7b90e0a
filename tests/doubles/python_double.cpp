// Test double for the Python runtime running the port's four scripts:
//   python.exe -I <...>\iso_extract.py IMAGE OUT_DIR   copies the files out of a real ISO 9660 image
//   python.exe -I <...>\ee_recomp.py MAIN GEN OVERRIDES  writes C sources and a header into GEN
//   python.exe -I <...>\vu_recomp.py MAIN GEN            writes vu_progs.c into GEN
//   python.exe -I <...>\iop_recomp.py IRX GEN_IOP        writes C sources into GEN_IOP
// Every call is recorded as a file in the folder python_calls of the working folder. A file
// "fail_<script name without .py>" in the working folder makes that script
// fail with exit code 1 and a traceback on stderr; a file "disk_full" makes
// the extraction stop, as on a full disk, right after the main program.
#include <cstdint>
#include <cstring>
#include <vector>

#include "double_support.h"

namespace {

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::string cwd()
{
    char b[MAX_PATH];
    GetCurrentDirectoryA(sizeof b, b);
    return b;
}

bool read_at(FILE* f, uint64_t off, void* buf, size_t n)
{
    return _fseeki64(f, static_cast<long long>(off), SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

// Copies the folder at extent/length of the image into out, recursively.
bool extract_dir(FILE* f, uint32_t extent, uint32_t length, const std::string& out, int depth)
{
    if (depth > 8) return false;
    std::vector<unsigned char> d(length);
    if (!read_at(f, uint64_t(extent) * 2048, d.data(), length)) return false;
    CreateDirectoryA(out.c_str(), nullptr);
    for (size_t p = 0; p < length;) {
        unsigned r = d[p];
        if (r == 0) {
            p = (p / 2048 + 1) * 2048;
            continue;
        }
        if (p + 33 > length || p + r > length) return false;
        unsigned k = d[p + 32];
        std::string name(reinterpret_cast<char*>(&d[p + 33]), k);
        uint32_t e = le32(&d[p + 2]), n = le32(&d[p + 10]);
        bool dir = d[p + 25] & 2;
        p += r;
        if (name == std::string(1, '\0') || name == "\x01") continue;
        if (size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
        if (!name.empty() && name.back() == '.') name.pop_back();
        std::string target = out + "\\" + name;
        if (dir) {
            if (!extract_dir(f, e, n, target, depth + 1)) return false;
            continue;
        }
        std::vector<char> data(n);
        if (n && !read_at(f, uint64_t(e) * 2048, data.data(), n)) return false;
        FILE* o = fopen(target.c_str(), "wb");
        if (!o) return false;
        fwrite(data.data(), 1, n, o);
        fclose(o);
        // "disk_full" in the working folder: the disk fills up right after
        // the main program was copied.
        if (name == "KVRN_407.19" && file_exists(cwd() + "\\disk_full")) return false;
    }
    return true;
}

int iso_extract(const char* image, const char* out)
{
    FILE* f = fopen(image, "rb");
    unsigned char pvd[2048];
    if (!f || !read_at(f, 16 * 2048, pvd, sizeof pvd) || memcmp(pvd + 1, "CD001", 5) != 0) {
        fprintf(stderr, "iso_extract: %s is not an ISO 9660 image\n", image);
        return 2;
    }
    bool ok = extract_dir(f, le32(pvd + 158), le32(pvd + 166), out, 0);
    fclose(f);
    if (!ok) fprintf(stderr, "iso_extract: could not copy the files\n");
    return ok ? 0 : 2;
}

int translate(const std::string& input, const std::string& out, const std::vector<std::pair<std::string, std::string>>& files)
{
    if (!file_exists(input)) {
        fprintf(stderr, "recompiler: cannot open %s\n", input.c_str());
        return 2;
    }
    std::string seed = slurp(input);
    for (auto& [name, body] : files) {
        std::string text = "/* generated from " + std::to_string(seed.size()) + " input bytes */\n" + body;
        if (!write_if_changed(out + "\\" + name, text)) {
            fprintf(stderr, "recompiler: cannot write %s\n", name.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || strcmp(argv[1], "-I") != 0) {
        fprintf(stderr, "usage: python -I SCRIPT ARGS...\n");
        return 2;
    }
    std::string script = argv[2];
    std::string name = script.substr(script.find_last_of("\\/") + 1);
    std::string stem = name.substr(0, name.rfind(".py"));
    std::string call = "python " + name;
    for (int i = 3; i < argc; i++) call += std::string("\t") + argv[i];
    record_call(cwd() + "\\python_calls", call);

    printf("%s: started\n", name.c_str());
    fflush(stdout);
    if (file_exists(cwd() + "\\fail_" + stem)) {
        fprintf(stderr, "Traceback (most recent call last):\n  %s failed on request\n", name.c_str());
        return 1;
    }
    if (stem == "iso_extract" && argc == 5) return iso_extract(argv[3], argv[4]);
    if (stem == "ee_recomp" && argc == 6)
        return translate(argv[3], argv[4], {{"ee_main.c", "#include \"ee_types.h\"\nint ee_main(void) { return 0; }\n"},
                                            {"ee_funcs.c", "int ee_funcs(void) { return 1; }\n"},
                                            {"ee_types.h", "typedef int ee_word;\n"}});
    if (stem == "vu_recomp" && argc == 5)
        return translate(argv[3], argv[4], {{"vu_progs.c", "int vu_progs(void) { return 2; }\n"}});
    if (stem == "iop_recomp" && argc == 5)
        return translate(argv[3], argv[4], {{"iop_modules.c", "int iop_modules(void) { return 3; }\n"}});
    fprintf(stderr, "python double: unexpected call %s\n", call.c_str());
    return 2;
}
