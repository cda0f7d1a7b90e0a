#pragma once
// Sockets, threads, locks and the microsecond clock: the program's one layer
// over the operating system for these. Winsock on Windows, POSIX elsewhere;
// the contracts are the same on both.
#include <cstddef>
#include <cstdint>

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

// An unsigned 64-bit handle as the system gives it; all bits set = no socket.
using ns_socket = std::uint64_t;
inline constexpr ns_socket NS_NONE = ~ns_socket{0};

int ns_init();
void ns_close(ns_socket s);
int ns_shutdown(ns_socket s);
int ns_tune(ns_socket s);
ns_socket ns_listen(std::uint16_t port, char* err, std::size_t errsz);
ns_socket ns_accept(ns_socket listener, char* addr, std::size_t addrsz);
ns_socket ns_connect(const char* host, std::uint16_t port, char* err, std::size_t errsz);
int ns_send_all(ns_socket s, const void* data, std::uint64_t len);
int ns_recv_all(ns_socket s, void* buf, std::uint64_t len);
int ns_readable(ns_socket s, int ms);
std::uint64_t ns_now_us();
void ns_sleep_ms(int ms);

int nt_start(void (*fn)(void*), void* arg);

void nl_init(net_lock* l);
void nl_lock(net_lock* l);
void nl_unlock(net_lock* l);
int nl_wait(net_lock* l, int ms);
void nl_broadcast(net_lock* l);
// Releases what nl_init set up, for a record that is about to be freed.
void nl_free(net_lock* l);

int ns_nonblock(ns_socket s);
int ns_would_block();

ns_socket ns_udp_open(std::uint16_t port);
int ns_udp_send(ns_socket s, const char* host, std::uint16_t port, const void* data, std::size_t len);
int ns_udp_recv(ns_socket s, void* buf, std::size_t size, char* addr, std::size_t addrsz, std::uint16_t* port);

// Server side, for an event loop over many non-blocking sockets (the lobby
// server). One system call each: bytes moved, 0 for a closed peer (receive),
// -1 on error; ns_would_block() then says whether to simply try again later.
long ns_send_some(ns_socket s, const void* data, std::size_t len);
long ns_recv_some(ns_socket s, void* buf, std::size_t len);

// The local port a socket is bound to (after binding to port 0), 0 if unknown.
std::uint16_t ns_local_port(ns_socket s);

// Whether an address text (IPv4, IPv6, IPv4-mapped IPv6; an IPv6 zone after
// '%' is ignored) lies in a range that stays on the local network: loopback,
// private (10/8, 172.16/12, 192.168/16), link-local (169.254/16, fe80::/10)
// or unique-local (fc00::/7). False for any other address and for a text
// that is no address.
bool ns_local_address(const char* text);

struct ns_pollfd {
    ns_socket s;
    short want;  // NS_POLL_IN | NS_POLL_OUT
    short got;   // also NS_POLL_ERR (error or hang-up)
};
inline constexpr short NS_POLL_IN = 1, NS_POLL_OUT = 2, NS_POLL_ERR = 4;
// Waits up to ms (-1: no limit) for any of the sockets; number ready or -1.
int ns_poll(ns_pollfd* fds, std::size_t n, int ms);

// A set of sockets to wait on, for servers with many connections: epoll on
// Linux (the cost of a wait does not grow with the number of sockets),
// WSAPoll over the whole set on Windows. Level-triggered.
struct ns_waitset;
struct ns_ready {
    void* tag;
    short got;  // NS_POLL_IN, NS_POLL_OUT, NS_POLL_ERR
};
ns_waitset* ns_waitset_open();
void ns_waitset_close(ns_waitset* w);
int ns_waitset_add(ns_waitset* w, ns_socket s, void* tag, short want);
int ns_waitset_mod(ns_waitset* w, ns_socket s, void* tag, short want);
void ns_waitset_del(ns_waitset* w, ns_socket s);
// Waits up to ms (-1: no limit); fills up to max entries; count or -1.
int ns_waitset_wait(ns_waitset* w, ns_ready* out, int max, int ms);

// Many sends or receives on non-blocking sockets at once, for servers. On
// Linux one io_uring submission carries a whole batch (a system call costs
// more than a small loopback send there); elsewhere, or where the kernel
// refuses a ring, one call each. Every entry gets the result ns_send_some or
// ns_recv_some would give, with would_block set where the socket had no room
// or nothing to read. Never blocks.
struct ns_io {
    ns_socket s = NS_NONE;
    void* data = nullptr;  // bytes to send, or room to receive into
    std::size_t len = 0;
    long result = 0;
    bool would_block = false;
};
struct ns_batch;
// ring = false keeps to one call per entry even where a ring is available.
// Null only when out of memory.
ns_batch* ns_batch_open(bool ring = true);
void ns_batch_close(ns_batch* b);
bool ns_batch_ring(const ns_batch* b);  // whether a ring carries the batches
void ns_batch_send(ns_batch* b, ns_io* io, std::size_t n);
void ns_batch_recv(ns_batch* b, ns_io* io, std::size_t n);

// RAII owner for a socket, where a scope owns one.
struct ns_holder {
    ns_socket s = NS_NONE;
    ns_holder() = default;
    explicit ns_holder(ns_socket v) : s(v) {}
    ns_holder(const ns_holder&) = delete;
    ns_holder& operator=(const ns_holder&) = delete;
    ns_holder(ns_holder&& o) noexcept : s(o.release()) {}
    ns_holder& operator=(ns_holder&& o) noexcept
    {
        if (this != &o) {
            ns_close(s);
            s = o.release();
        }
        return *this;
    }
    ~ns_holder() { ns_close(s); }
    ns_socket release() { ns_socket v = s; s = NS_NONE; return v; }
};

// Scoped hold of a net_lock.
struct nl_guard {
    net_lock* l;
    explicit nl_guard(net_lock* x) : l(x) { nl_lock(l); }
    nl_guard(const nl_guard&) = delete;
    nl_guard& operator=(const nl_guard&) = delete;
    ~nl_guard() { nl_unlock(l); }
};
