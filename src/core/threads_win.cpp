// Threads and locks on Win32 threads, critical sections and condition variables.
#include <new>

#include <windows.h>

#include "core/handles.h"
#include "core/threads.h"

// net_lock holds these objects as raw bytes, so a larger system type would write past its storage;
// the build stops here instead.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(net_lock::cs), "critical section storage");
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(net_lock::cv), "condition variable storage");

namespace {

// Carries the function and its argument through the one pointer CreateThread passes on; freed by
// the new thread, or by nt_start when none was created.
struct start_record {
    void (*fn)(void*);
    void* arg;
};

DWORD WINAPI thread_main(LPVOID p)
{
    auto* r = static_cast<start_record*>(p);
    start_record copy = *r;
    // Freed before the call, so the record does not live as long as fn runs.
    delete r;
    copy.fn(copy.arg);
    return 0;
}

CRITICAL_SECTION* cs_of(net_lock* l) { return reinterpret_cast<CRITICAL_SECTION*>(l->cs); }
CONDITION_VARIABLE* cv_of(net_lock* l) { return reinterpret_cast<CONDITION_VARIABLE*>(l->cv); }

}  // namespace

int nt_start(void (*fn)(void*), void* arg)
{
    auto* r = new (std::nothrow) start_record{fn, arg};
    if (!r) return -1;
    kernel_handle thread(CreateThread(nullptr, 0, thread_main, r, 0, nullptr));  // detached: closed at once
    if (!thread) {
        delete r;
        return -1;
    }
    return 0;
}

void nl_init(net_lock* l)
{
    InitializeCriticalSection(cs_of(l));
    InitializeConditionVariable(cv_of(l));
}
void nl_lock(net_lock* l) { EnterCriticalSection(cs_of(l)); }
void nl_unlock(net_lock* l) { LeaveCriticalSection(cs_of(l)); }
int nl_wait(net_lock* l, int ms)
{
    // A negative time becomes 0, because -1 cast to DWORD would be INFINITE and never time out.
    return SleepConditionVariableCS(cv_of(l), cs_of(l), ms < 0 ? 0 : static_cast<DWORD>(ms)) ? 1 : 0;
}
void nl_broadcast(net_lock* l) { WakeAllConditionVariable(cv_of(l)); }
// Only the critical section is deleted; a Windows condition variable has nothing to release.
void nl_free(net_lock* l) { DeleteCriticalSection(cs_of(l)); }
