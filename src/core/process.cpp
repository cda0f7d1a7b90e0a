#include "core/process.h"

#include <shellapi.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/folders.h"

HWND wnd;
FILE* build_log;

HANDLE open_log_for_child()
{
    char path[PATH_LEN];
    pj(path, sizeof path, game_dir, "build_log.txt");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Append-only access: every writer lands at the current end, so the
    // launcher's lines and several compilers never overwrite each other.
    return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int run(const char* cmdline, const char* cwd)
{
    HANDLE log = open_log_for_child();

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = log;
    si.hStdError = log;

    // CreateProcessA may write into the command line.
    size_t n = strlen(cmdline) + 1;
    char* line = static_cast<char*>(malloc(n));
    if (!line) {
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
        return -1;
    }
    memcpy(line, cmdline, n);

    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             cwd, &si, &pi);
    free(line);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!ok) return -1;

    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code;
    int result = GetExitCodeProcess(pi.hProcess, &code) ? static_cast<int>(code) : 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

void post_text(unsigned msg, WPARAM wp, const char* text)
{
    char* copy = text ? _strdup(text) : nullptr;
    if (!PostMessageA(wnd, msg, wp, reinterpret_cast<LPARAM>(copy))) free(copy);
}

void wlog(const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (build_log) {
        fprintf(build_log, "%s\n", line);
        fflush(build_log);  // in the file before the next program writes
    }
    post_text(WM_CV_LOG, 0, line);
}

void wprog(int pos, const char* text)
{
    post_text(WM_CV_PROGRESS, static_cast<WPARAM>(static_cast<INT_PTR>(pos)), text);
}

char* read_all(const char* path, size_t* len)
{
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    long size = (fseek(f, 0, SEEK_END) == 0) ? ftell(f) : -1;
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return nullptr;
    }
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    size_t got = fread(buf, 1, static_cast<size_t>(size), f);
    buf[got] = 0;
    fclose(f);
    if (len) *len = got;
    return buf;
}

int del_tree(const char* path)
{
    if (!exists(path)) return -1;
    // The shell wants a list of paths ending in two zero characters.
    char from[PATH_LEN + 2] = {};
    snprintf(from, PATH_LEN, "%s", path);
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    return SHFileOperationA(&op);
}
