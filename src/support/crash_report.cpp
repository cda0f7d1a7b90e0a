// The handler runs in a process that may be badly hurt: it takes no lock of
// ours, allocates nothing on the heap, formats into static buffers, and
// writes the dump from a thread of its own (the faulting thread's stack may
// be nearly gone), waiting a bounded time for it.
#include "support/crash_report.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/folders.h"
#include "core/library.h"
#include "support/crash_names.h"
#include "support/launcher_log.h"

bool crash_tests_honoured;

namespace {

// Through a pointer the compiler cannot see is null, so that it really
// stores (a store to a known null may be compiled as a trap instruction).
int* volatile nowhere;
void fault() { *nowhere = 1; }

constexpr int KEEP = 5;
constexpr DWORD DUMP_WAIT_MS = 20000;

using write_dump_fn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                    PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

write_dump_fn write_dump;
const char* launcher_version = "";
char folder[PATH_LEN], mark[PATH_LEN];
DWORD window_thread;
std::atomic<DWORD> handling_thread{0};
volatile bool crash_in_handler;  // the test trigger's third case

// Static: the handler allocates nothing.
char dump_path[PATH_LEN], text_path[PATH_LEN], report[8192];
EXCEPTION_POINTERS* dump_pointers;
DWORD dump_thread_id;

void module_and_offset(DWORD64 address, char* out, size_t size)
{
    HMODULE m = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &m) &&
        m) {
        char full[MAX_PATH] = "";
        if (GetModuleFileNameA(m, full, sizeof full)) {
            const char* base = strrchr(full, '\\');
            snprintf(name, sizeof name, "%s", base ? base + 1 : full);
        }
        snprintf(out, size, "%s+0x%llx", name, static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(m)));
        return;
    }
    snprintf(out, size, "0x%llx (no module)", static_cast<unsigned long long>(address));
}

DWORD WINAPI dump_thread(void*)
{
    HANDLE f = CreateFileA(dump_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    MINIDUMP_EXCEPTION_INFORMATION info{dump_thread_id, dump_pointers, FALSE};
    BOOL ok = write_dump(GetCurrentProcess(), GetCurrentProcessId(), f,
                         static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo), &info, nullptr, nullptr);
    CloseHandle(f);
    if (!ok) DeleteFileA(dump_path);
    return ok ? 0 : 1;
}

void append(size_t& n, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(size_t& n, const char* format, ...)
{
    if (n >= sizeof report) return;
    va_list ap;
    va_start(ap, format);
    int w = vsnprintf(report + n, sizeof report - n, format, ap);
    va_end(ap);
    if (w > 0) n = std::min(sizeof report - 1, n + static_cast<size_t>(w));
}

void write_file(const char* path, const char* data, size_t len)
{
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, data, static_cast<DWORD>(len), &written, nullptr);
    FlushFileBuffers(f);
    CloseHandle(f);
}

// Up to 16 frames from the faulting context, by the unwind tables every x64
// function has; a frame without one is a leaf, whose return address is at
// the stack pointer (read without faulting).
void stack_walk(size_t& n, const CONTEXT* start)
{
    CONTEXT c = *start;
    for (int i = 0; i < 16 && c.Rip; i++) {
        char where[MAX_PATH + 32];
        module_and_offset(c.Rip, where, sizeof where);
        append(n, "  %2d  %s\r\n", i, where);
        DWORD64 base = 0;
        PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(c.Rip, &base, nullptr);
        if (!f) {
            DWORD64 ret = 0;
            SIZE_T got = 0;
            if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(c.Rsp), &ret, sizeof ret, &got) ||
                got != sizeof ret)
                break;
            c.Rip = ret;
            c.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, c.Rip, f, &c, &handler_data, &frame, nullptr);
    }
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* ep)
{
    DWORD self = GetCurrentThreadId();
    DWORD expected = 0;
    DWORD code = ep && ep->ExceptionRecord ? ep->ExceptionRecord->ExceptionCode : 0xC0000001;
    if (!handling_thread.compare_exchange_strong(expected, self)) {
        // The handler's own thread crashed in it: no second try. Another
        // thread: the first report is being written, and the process ends
        // with it.
        if (expected == self) TerminateProcess(GetCurrentProcess(), code);
        Sleep(INFINITE);
    }
    if (crash_in_handler) fault();

    SYSTEMTIME t;
    GetLocalTime(&t);
    char stem[PATH_LEN];
    snprintf(stem, sizeof stem, "%s\\crash-%04d%02d%02d-%02d%02d%02d-%lu", folder, t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, GetCurrentProcessId());
    snprintf(dump_path, sizeof dump_path, "%s.dmp", stem);
    snprintf(text_path, sizeof text_path, "%s.txt", stem);

    size_t n = 0;
    DWORD64 address = ep && ep->ExceptionRecord ? reinterpret_cast<DWORD64>(ep->ExceptionRecord->ExceptionAddress) : 0;
    char where[MAX_PATH + 32];
    module_and_offset(address, where, sizeof where);
    append(n, "Corvane launcher %s crashed.\r\n", launcher_version);
    append(n, "Time: %04d-%02d-%02d %02d:%02d:%02d\r\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    append(n, "Exception: 0x%08lx (%s)\r\n", code, exception_name(code));
    if (code == EXCEPTION_ACCESS_VIOLATION && ep->ExceptionRecord->NumberParameters >= 2)
        append(n, "Access: %s at 0x%llx\r\n",
               ep->ExceptionRecord->ExceptionInformation[0] == 0   ? "read"
               : ep->ExceptionRecord->ExceptionInformation[0] == 8 ? "execute"
                                                                   : "write",
               static_cast<unsigned long long>(ep->ExceptionRecord->ExceptionInformation[1]));
    append(n, "Address: %s\r\n", where);
    append(n, "Thread: %lu (%s)\r\n", self, self == window_thread ? "the window's thread" : "a worker thread");
    append(n, "Dump: %s\r\n", strrchr(dump_path, '\\') + 1);
    append(n, "Stack:\r\n");
    // The text first, so that a walk that faults still leaves the essentials.
    write_file(text_path, report, n);
    if (ep && ep->ContextRecord) stack_walk(n, ep->ContextRecord);
    write_file(text_path, report, n);

    if (write_dump) {
        dump_pointers = ep;
        dump_thread_id = self;
        HANDLE h = CreateThread(nullptr, 0, dump_thread, nullptr, 0, nullptr);
        if (h) {
            WaitForSingleObject(h, DUMP_WAIT_MS);
            CloseHandle(h);
        }
    }
    write_file(mark, text_path, strlen(text_path));
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A C++ exception nobody caught ends in std::terminate, not in the filter:
// made an exception of its own so that it leaves a report the same way.
void on_terminate() { RaiseException(0xE0000CC1, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

bool report_file(const char* name)
{
    size_t n = strlen(name);
    return strncmp(name, "crash-", 6) == 0 && n > 4 && (!strcmp(name + n - 4, ".txt") || !strcmp(name + n - 4, ".dmp"));
}

// Keeps the newest `keep` reports (a report is its .txt and its .dmp).
void prune(int keep)
{
    std::vector<std::string> files = crash_report_files();
    std::vector<std::string> stems;
    for (const std::string& f : files) {
        std::string stem = f.substr(0, f.size() - 4);
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
    }
    std::sort(stems.begin(), stems.end());  // the names hold the time: oldest first
    for (size_t i = 0; i + keep < stems.size(); i++) {
        DeleteFileA((stems[i] + ".txt").c_str());
        DeleteFileA((stems[i] + ".dmp").c_str());
    }
}

} // namespace

std::vector<std::string> crash_report_files()
{
    std::vector<std::string> out;
    if (!folder[0]) return out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((std::string(folder) + "\\crash-*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && report_file(fd.cFileName))
            out.push_back(std::string(folder) + "\\" + fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

bool crash_reports_install(const char* version)
{
    launcher_version = version;
    window_thread = GetCurrentThreadId();
    // Loaded now: loading a library inside the handler could wait on the
    // loader lock of the thread that crashed.
    write_dump = load_function<write_dump_fn>({"dbghelp.dll"}, "MiniDumpWriteDump");
    const char* local = local_corvane_folder();
    if (local[0] && path_format(folder, sizeof folder, "%s\\crashes", local) == 0) {
        CreateDirectoryA(folder, nullptr);
        pj(mark, sizeof mark, folder, "unreported.txt");
    } else {
        snprintf(folder, sizeof folder, "%s", app_dir);  // no local folder: beside the launcher
        pj(mark, sizeof mark, folder, "crash_unreported.txt");
    }
    prune(KEEP);
    // 64-bit Windows swallows an exception raised in a window procedure called
    // back from the kernel unless told not to; a crash there must be seen too.
    using get_policy = BOOL(WINAPI*)(DWORD*);
    using set_policy = BOOL(WINAPI*)(DWORD);
    auto get = load_function<get_policy>({"kernel32.dll"}, "GetProcessUserModeExceptionPolicy");
    auto set = load_function<set_policy>({"kernel32.dll"}, "SetProcessUserModeExceptionPolicy");
    DWORD policy = 0;
    if (get && set && get(&policy)) set(policy & ~static_cast<DWORD>(1));  // PROCESS_CALLBACK_FILTER_ENABLED
    SetUnhandledExceptionFilter(on_crash);
    std::set_terminate(on_terminate);
    bool crashed = exists(mark) != 0;
    if (crashed) DeleteFileA(mark);
    return crashed;
}

void crash_for_test(int how)
{
    if (!crash_tests_honoured) return;
    if (how == 2) crash_in_handler = true;
    if (how == 1) {
        HANDLE h = CreateThread(nullptr, 0, [](void*) -> DWORD {
            fault();
            return 0;
        }, nullptr, 0, nullptr);
        if (h) CloseHandle(h);
        return;
    }
    fault();
}
