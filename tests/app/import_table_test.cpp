// The launcher's import table, read from Corvane.exe: only the libraries the
// first frame needs load with the program; the others (downloads, hashing,
// the open-file dialog, DirectInput, sound) load when first used.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "support/win_test_support.h"

namespace {

// The names of the libraries in a PE file's import directory, lower case;
// empty when the file is not a 64-bit PE image.
std::set<std::string> imported_libraries(const std::string& image)
{
    std::set<std::string> out;
    auto at = [&](size_t offset, size_t size) { return offset + size <= image.size() ? image.data() + offset : nullptr; };
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return out;
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64)));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return out;
    auto sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    // A relative address in the image as an offset in the file.
    auto file_offset = [&](DWORD rva) -> size_t {
        for (int i = 0; i < nt->FileHeader.NumberOfSections; i++) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    DWORD dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t off = file_offset(dir);; off += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(off, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!d || d->Name == 0) break;
        const char* name = at(file_offset(d->Name), 1);
        if (!name) break;
        std::string n(name, strnlen(name, image.data() + image.size() - name));
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
        out.insert(n);
    }
    return out;
}

TEST(ImportTable, OnlyWhatTheFirstFrameNeedsLoadsWithTheLauncher)
{
    std::string image = read_file(exe_folder() + "\\Corvane.exe");
    ASSERT_FALSE(image.empty());
    std::set<std::string> libraries = imported_libraries(image);
    // The window, its drawing and controls, the settings (advapi32: the user
    // name), the folders (shell32: the roaming folder) and the socket layer
    // (cheap to load; it starts after the first frame).
    const std::set<std::string> first_frame = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll",
                                               "msvcrt.dll",   "shell32.dll",  "user32.dll", "ws2_32.dll"};
    EXPECT_EQ(libraries, first_frame);
    // The others are still called, by name, through the delay-load thunks.
    for (const char* later : {"wininet.dll", "bcrypt.dll", "comdlg32.dll", "dinput8.dll", "winmm.dll", "ole32.dll", "oleacc.dll", "oleaut32.dll"})
        EXPECT_NE(image.find(later), std::string::npos) << later;
}

} // namespace
