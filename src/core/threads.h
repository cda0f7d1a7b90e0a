#pragma once
// Threads and locks: detached worker threads started with one pointer
// argument, and a lock with its condition variable. One implementation per
// system (threads_win.cpp, threads_posix.cpp); the contracts are the same.
#include <cstddef>

#if defined(_WIN32)
// Storage for a CRITICAL_SECTION and a CONDITION_VARIABLE without pulling
// <windows.h> into every user; the Windows source checks the sizes.
struct net_lock {
    alignas(8) unsigned char cs[40];
    alignas(8) unsigned char cv[8];
};
#else
#include <pthread.h>
struct net_lock {
    pthread_mutex_t mu;
    pthread_cond_t cv;
};
#endif

// Starts fn(arg) on a new detached thread: 0, or -1 (fn then never runs).
int nt_start(void (*fn)(void*), void* arg);

// Sets up the lock and its condition variable.
void nl_init(net_lock* l);
// Takes the lock.
void nl_lock(net_lock* l);
// Releases the lock.
void nl_unlock(net_lock* l);
// With the lock held: releases it, sleeps until a broadcast or ms pass, takes
// it again. Nonzero when woken, 0 when the time ran out; callers re-check
// their condition, since a wait may also end without a broadcast.
int nl_wait(net_lock* l, int ms);
// Wakes every thread waiting on the lock's condition; called with the lock held.
void nl_broadcast(net_lock* l);
// Releases what nl_init set up, for a record that is about to be freed.
void nl_free(net_lock* l);

// Scoped hold of a net_lock.
struct nl_guard {
    net_lock* l;
    explicit nl_guard(net_lock* x) : l(x) { nl_lock(l); }
    nl_guard(const nl_guard&) = delete;
    nl_guard& operator=(const nl_guard&) = delete;
    ~nl_guard() { nl_unlock(l); }
};
