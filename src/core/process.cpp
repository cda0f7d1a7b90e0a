/*
 * Starts outside programs, lets them and the launcher append to one build log, and reads or
 * deletes files. A child's output goes straight into the log through an inherited handle, while
 * the launcher's own lines pass through wlog, which writes them to the log if it is open and hands
 * them to reports either way. Both sides open the file for append, so neither has to know what the
 * other wrote. reports must be set before wlog or wprog is called.
 */
#include "core/process.h"

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/folders.h"
#include "core/report.h"

DWORD (*process_resume)(HANDLE thread) = ResumeThread;
decltype(&CreateProcessA) process_create = CreateProcessA;

namespace {

kernel_handle launcher_log;  // the launcher's own lines while a build runs

// ResumeThread returns the previous suspend count, so 0 and 1 are both successes and only this
// value means failure.
constexpr DWORD RESUME_FAILED = static_cast<DWORD>(-1);

} // namespace

kernel_handle start_process(const char* cmdline, const process_options& opt, unsigned long* error)
{
    unsigned long ignored;
    if (!error) error = &ignored;
    *error = 0;

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = (opt.inherit_handles ? STARTF_USESTDHANDLES : 0) | (opt.hide_window ? STARTF_USESHOWWINDOW : 0);
    si.wShowWindow = SW_HIDE;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = opt.output;
    si.hStdError = opt.output;

    size_t n = strlen(cmdline) + 1;
    std::unique_ptr<char[]> line(new (std::nothrow) char[n]);
    if (!line) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return {};
    }

    // With a priority, the process must start suspended so that its class is set before it runs
    // any code.
    DWORD flags = opt.flags | (opt.priority ? CREATE_SUSPENDED | opt.priority : 0);
    PROCESS_INFORMATION pi{};
    constexpr int TRIES = 3;
    for (int attempt = 1;; attempt++) {
        // Copied afresh for each try, because CreateProcessA may have changed the buffer during
        // the failed one.
        memcpy(line.get(), cmdline, n);
        if (process_create(nullptr, line.get(), nullptr, nullptr, opt.inherit_handles ? TRUE : FALSE, flags,
                           const_cast<char*>(opt.env), opt.cwd, &si, &pi))
            break;
        *error = GetLastError();
        // With TRIES at 3, a lasting internal error sleeps after the first and second tries, about
        // 100 ms in all, and returns after the third.
        if (*error != ERROR_INTERNAL_ERROR || attempt == TRIES) return {};
        Sleep(50);
    }
    *error = 0;
    kernel_handle process(pi.hProcess), thread(pi.hThread);
    if (opt.priority) {
        SetPriorityClass(process.get(), opt.priority);
        if (process_resume(thread.get()) == RESUME_FAILED) {
            // A process that never runs would be waited for for ever.
            *error = GetLastError();
            // An empty owner must come with a nonzero code, or a caller that checks only *error
            // would take this for a success.
            if (*error == 0) *error = ERROR_GEN_FAILURE;
            TerminateProcess(process.get(), 1);
            return {};
        }
    }
    return process;
}

kernel_handle open_log_for_child()
{
    char path[PATH_LEN];
    pj(path, sizeof path, game_dir, "build_log.txt");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Append-only access: every writer lands at the current end, so the
    // launcher's lines and several compilers never overwrite each other.
    return kernel_handle(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

int run(const char* cmdline, const char* cwd)
{
    kernel_handle log = open_log_for_child();
    process_options opt;
    opt.cwd = cwd;
    opt.output = log.get();
    opt.hide_window = true;
    kernel_handle p = start_process(cmdline, opt);
    // The child holds its own inherited copy by now, so ours need not stay open during the wait.
    log.reset();
    if (!p) return -1;

    WaitForSingleObject(p.get(), INFINITE);
    DWORD code;
    return GetExitCodeProcess(p.get(), &code) ? static_cast<int>(code) : 1;
}

int open_build_log(bool fresh)
{
    char path[PATH_LEN];
    pj(path, sizeof path, game_dir, "build_log.txt");
    if (fresh) {
        // This handle only empties the file and closes at the end of the block; the append handle
        // is opened afterwards.
        kernel_handle empty(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    launcher_log.reset(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return launcher_log ? 0 : -1;
}

void close_build_log() { launcher_log.reset(); }

void wlog(const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (launcher_log) {
        // One write per line, line break included, so no other writer's
        // output can land between a line and its end.
        char out[sizeof line + 2];
        // The longest line fits exactly: 1023 characters, two for the break and one for the zero
        // make 1026, the size of out.
        int n = snprintf(out, sizeof out, "%s\r\n", line);
        DWORD written;
        WriteFile(launcher_log.get(), out, static_cast<DWORD>(n), &written, nullptr);
    }
    reports->log_line(line);
}

void wprog(int pos, const char* text) { reports->progress(pos, text); }

char* read_all(const char* path, size_t* len)
{
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    long size = (fseek(f, 0, SEEK_END) == 0) ? ftell(f) : -1;
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return nullptr;
    }
    // The extra byte holds the zero, so an empty file gives a valid empty string, not null.
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    size_t got = fread(buf, 1, static_cast<size_t>(size), f);
    // Ends the text at the bytes really read, which may be fewer than size; len reports the same
    // count.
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
    // Writes at most PATH_LEN bytes including its zero, so the two spare bytes stay zero and the
    // list is always properly ended.
    snprintf(from, PATH_LEN, "%s", path);
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    return SHFileOperationA(&op);
}
