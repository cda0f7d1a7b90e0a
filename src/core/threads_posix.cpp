// Threads and locks on POSIX threads.
#include <new>

#include <time.h>

#include "core/threads.h"

namespace {

// Carries the function and its argument through the single pointer that pthread_create passes on.
// The new thread owns the record once it has started.
struct start_record {
    void (*fn)(void*);
    void* arg;
};

void* thread_main(void* p)
{
    auto* r = static_cast<start_record*>(p);
    start_record copy = *r;
    // Freed before the call, so the record does not stay allocated for as long as fn runs.
    delete r;
    copy.fn(copy.arg);
    return nullptr;
}

}  // namespace

int nt_start(void (*fn)(void*), void* arg)
{
    auto* r = new (std::nothrow) start_record{fn, arg};
    if (!r) return -1;
    pthread_t t;
    if (pthread_create(&t, nullptr, thread_main, r) != 0) {
        // No thread took the record over, so it is still ours to free.
        delete r;
        return -1;
    }
    pthread_detach(t);
    return 0;
}

void nl_init(net_lock* l)
{
    pthread_mutex_init(&l->mu, nullptr);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);  // deadlines immune to wall-clock steps
    pthread_cond_init(&l->cv, &a);
    pthread_condattr_destroy(&a);
}
void nl_lock(net_lock* l) { pthread_mutex_lock(&l->mu); }
void nl_unlock(net_lock* l) { pthread_mutex_unlock(&l->mu); }
int nl_wait(net_lock* l, int ms)
{
    if (ms < 0) ms = 0;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    // Adding the rest can pass a full second: 1500 ms from 10 s 700000000 ns gives 11 s 1200000000
    // ns, which the carry below turns into 12 s 200000000 ns. pthread_cond_timedwait rejects
    // nanoseconds outside 0 to 999999999.
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&l->cv, &l->mu, &t) == 0 ? 1 : 0;
}
void nl_broadcast(net_lock* l) { pthread_cond_broadcast(&l->cv); }
void nl_free(net_lock* l)
{
    pthread_cond_destroy(&l->cv);
    pthread_mutex_destroy(&l->mu);
}
