#include "support/support_system.h"

#include <windows.h>
#include <shlobj.h>

#include <mutex>

#include "core/library.h"
#include "core/wide_calls.h"

namespace {

std::mutex lock;
redaction names;
bool read_once;

void add(std::vector<std::string>& list, const std::string& v)
{
    if (v.empty()) return;
    for (const std::string& have : list)
        if (have == v) return;
    list.push_back(v);
}

std::string env(const char* name)
{
    char v[1024];
    return env_get(name, v, sizeof v) > 0 ? v : "";
}

void read_names()
{
    char text[1024];
    if (user_name(text, sizeof text) > 0) add(names.users, text);
    add(names.users, env("USERNAME"));
    wchar_t wide[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, wide) == S_OK && utf8_from_wide(wide, text, sizeof text) > 0)
        add(names.profiles, text);
    add(names.profiles, env("USERPROFILE"));
    DWORD n = MAX_PATH;
    if (GetComputerNameW(wide, &n) && utf8_from_wide(wide, text, sizeof text) > 0) add(names.computers, text);
    add(names.computers, env("COMPUTERNAME"));
}

} // namespace

const redaction& system_redaction()
{
    std::lock_guard<std::mutex> hold(lock);
    if (!read_once) {
        read_once = true;
        read_names();
    }
    return names;
}

void redaction_add_secret(const std::string& secret)
{
    system_redaction();
    std::lock_guard<std::mutex> hold(lock);
    add(names.secrets, secret);
}

std::string windows_version()
{
    using get_version = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtl = load_function<get_version>({"ntdll.dll"}, "RtlGetVersion");
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!rtl || rtl(&v) != 0) return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
    return text;
}

std::string wine_version()
{
    using get = const char*(CDECL*)();
    auto wine = load_function<get>({"ntdll.dll"}, "wine_get_version");
    return wine ? wine() : "";
}

std::string processor_name()
{
    char name[256] = "";
    DWORD size = sizeof name;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
                     RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
        return "unknown";
    std::string s = name;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int logical_processors() { return static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)); }

void memory_mib(unsigned long long* total, unsigned long long* available)
{
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    *total = *available = 0;
    if (!GlobalMemoryStatusEx(&m)) return;
    *total = m.ullTotalPhys >> 20;
    *available = m.ullAvailPhys >> 20;
}

long long free_bytes(const char* folder)
{
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExA(folder, &free, nullptr, nullptr)) return -1;
    return static_cast<long long>(free.QuadPart);
}
