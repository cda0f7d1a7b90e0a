/*
 * Fetches text from Windows in wide form and returns it as UTF-8. The getters fill a wide buffer
 * and end in utf8_from_wide, so the returned length, and the -1 with an emptied buffer when the
 * result does not fit, come from one place. Names and values on their way in pass through
 * wide_from_utf8.
 */
#include "core/wide_calls.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>

namespace {

// The longest environment value Windows keeps, in UTF-16 units.
constexpr DWORD ENV_UNITS = 32767;

int fail(char* buf, size_t size)
{
    if (size) buf[0] = 0;
    return -1;
}

int known_folder(int csidl, char* buf, size_t size)
{
    wchar_t w[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl, nullptr, 0, w) != S_OK) return fail(buf, size);
    return utf8_from_wide(w, buf, size);
}

} // namespace

int utf8_from_wide(const wchar_t* text, char* out, size_t size)
{
    if (size == 0) return -1;
    if (!text[0]) {
        out[0] = 0;
        return 0;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(size), nullptr, nullptr);
    if (n <= 0) return fail(out, size);  // too small: the call writes nothing usable
    // The call counts the terminating zero, because the input length was given as -1: "ab" makes n
    // 3 and returns 2.
    return n - 1;
}

int wide_from_utf8(const char* text, wchar_t* out, size_t count)
{
    if (count == 0) return -1;
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(count));
    if (n <= 0) {
        out[0] = 0;
        return -1;
    }
    return n - 1;
}

int env_get(const char* name, char* buf, size_t size)
{
    if (size == 0) return -1;
    wchar_t wname[256];
    if (wide_from_utf8(name, wname, 256) < 0) return fail(buf, size);
    std::unique_ptr<wchar_t[]> value(new wchar_t[ENV_UNITS + 1]);
    DWORD n = GetEnvironmentVariableW(wname, value.get(), ENV_UNITS + 1);
    // An unset variable and an empty value both give 0 here, and both read as empty text.
    if (n == 0) {
        buf[0] = 0;
        return 0;
    }
    // For a value that does not fit, the call returns the size it needs and not a length, so the
    // buffer must not be read.
    if (n > ENV_UNITS) return fail(buf, size);
    return utf8_from_wide(value.get(), buf, size);
}

int env_set(const char* name, const char* value)
{
    wchar_t wname[256];
    // Failure is 0 here, as SetEnvironmentVariableW reports it, unlike the -1 of the getters.
    if (wide_from_utf8(name, wname, 256) < 0) return 0;
    if (!value) return SetEnvironmentVariableW(wname, nullptr);
    std::unique_ptr<wchar_t[]> w(new wchar_t[ENV_UNITS + 1]);
    if (wide_from_utf8(value, w.get(), ENV_UNITS + 1) < 0) return 0;
    return SetEnvironmentVariableW(wname, w.get());
}

int exe_path(char* buf, size_t size)
{
    // 32767 units is the longest path the system has; MAX_PATH would cut it.
    std::unique_ptr<wchar_t[]> w(new wchar_t[ENV_UNITS + 1]);
    DWORD n = GetModuleFileNameW(nullptr, w.get(), ENV_UNITS + 1);
    // A cut path is reported as the full buffer size, 32768, which is above ENV_UNITS; a whole
    // path gives at most 32767.
    if (n == 0 || n > ENV_UNITS) return fail(buf, size);
    return utf8_from_wide(w.get(), buf, size);
}

int roaming_folder(char* buf, size_t size) { return known_folder(CSIDL_APPDATA, buf, size); }

int local_folder(char* buf, size_t size) { return known_folder(CSIDL_LOCAL_APPDATA, buf, size); }

int user_name(char* buf, size_t size)
{
    wchar_t w[257];  // UNLEN + 1
    DWORD n = 257;
    if (!GetUserNameW(w, &n)) return fail(buf, size);
    return utf8_from_wide(w, buf, size);
}
