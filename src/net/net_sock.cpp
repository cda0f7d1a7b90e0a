// Sockets, threads, locks and clock. Winsock and BSD sockets differ little, so
// the socket code is shared and the differences sit in the small shim below;
// threads, locks and the clock have one implementation per system.
#include "net/net_sock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <atomic>
using sys_sock = SOCKET;
using sys_len = int;
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(net_lock::cs), "critical section storage");
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(net_lock::cv), "condition variable storage");
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/epoll.h>
#if defined(__linux__)
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#endif
#include <time.h>
#include <unistd.h>
using sys_sock = int;
using sys_len = socklen_t;
#endif

namespace {

const char* const TXT_NOT_FOUND = "Could not find '%s'. Check the spelling of the address.";
const char* const TXT_NOT_REACHED =
    "Could not reach %s on port %u. Check the address and port, that the host's game is running, "
    "and that their router forwards the port.";
const char* const TXT_NO_SOCKET = "cannot create socket";
const char* const TXT_PORT_TAKEN = "port %u is already in use or not allowed";

constexpr std::uint64_t MAX_CHUNK = 0x40000000;  // per system call
constexpr int CONNECT_LIMIT_S = 8;

#if defined(_WIN32)
sys_sock to_sys(ns_socket s) { return static_cast<sys_sock>(s); }
ns_socket from_sys(sys_sock s) { return s == INVALID_SOCKET ? NS_NONE : static_cast<ns_socket>(s); }
int close_sys(sys_sock s) { return closesocket(s); }
int last_error() { return WSAGetLastError(); }
bool in_progress(int e) { return e == WSAEWOULDBLOCK; }
constexpr int SEND_FLAGS = 0;
constexpr int SHUT_BOTH = SD_BOTH;
#else
sys_sock to_sys(ns_socket s) { return static_cast<sys_sock>(s); }
ns_socket from_sys(sys_sock s) { return s < 0 ? NS_NONE : static_cast<ns_socket>(s); }
int close_sys(sys_sock s) { return ::close(s); }
int last_error() { return errno; }
bool in_progress(int e) { return e == EINPROGRESS || e == EWOULDBLOCK || e == EAGAIN; }
// A peer that has gone must fail the send, not kill the process with SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr int SHUT_BOTH = SHUT_RDWR;
#endif

int set_nonblocking(sys_sock s, bool nonblocking)
{
#if defined(_WIN32)
    u_long on = nonblocking ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &on);
#else
    int on = nonblocking ? 1 : 0;
    return ioctl(s, FIONBIO, &on);
#endif
}

template <typename T>
int set_opt(sys_sock s, int level, int name, T value)
{
    return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Non-blocking connect bounded by CONNECT_LIMIT_S; the socket ends up blocking.
bool connect_timeout(sys_sock s, const sockaddr* addr, sys_len len)
{
    set_nonblocking(s, true);
    if (connect(s, addr, len) != 0) {
        if (!in_progress(last_error())) {
            set_nonblocking(s, false);
            return false;
        }
#if defined(_WIN32)
        fd_set wr, ex;
        FD_ZERO(&wr);
        FD_ZERO(&ex);
        FD_SET(s, &wr);
        FD_SET(s, &ex);
        timeval tv{CONNECT_LIMIT_S, 0};
        int n = select(0, nullptr, &wr, &ex, &tv);
        if (n != 1 || !FD_ISSET(s, &wr)) {
            set_nonblocking(s, false);
            return false;
        }
#else
        // poll rather than select: descriptors above FD_SETSIZE must work too.
        pollfd p{s, POLLOUT, 0};
        int n;
        do n = ::poll(&p, 1, CONNECT_LIMIT_S * 1000);
        while (n < 0 && errno == EINTR);
        if (n != 1 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            set_nonblocking(s, false);
            return false;
        }
#endif
    }
    set_nonblocking(s, false);
    int err = 0;
    sys_len el = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &el) != 0) return false;
    return err == 0;
}

void fmt(char* buf, std::size_t size, const char* f, const char* s)
{
    if (buf && size) std::snprintf(buf, size, f, s);
}

}  // namespace

// ---- sockets ----------------------------------------------------------------

#if defined(_WIN32)
namespace {
std::atomic<bool> g_done{false};
}

int ns_init()
{
    if (g_done.load(std::memory_order_acquire)) return 0;
    WSADATA wd;
    if (WSAStartup(0x0202, &wd) != 0) return -1;
    // 1 ms timer resolution so short sleeps and waits wake near their deadline.
    if (HMODULE mm = LoadLibraryA("winmm.dll")) {
        using tbp_fn = UINT(WINAPI*)(UINT);
        if (auto tbp = reinterpret_cast<tbp_fn>(reinterpret_cast<void*>(GetProcAddress(mm, "timeBeginPeriod"))))
            tbp(1);
    }
    g_done.store(true, std::memory_order_release);
    return 0;
}
#else
int ns_init() { return 0; }  // nothing to start; no timer resolution to ask for
#endif

void ns_close(ns_socket s)
{
    if (s != NS_NONE) close_sys(to_sys(s));
}

int ns_shutdown(ns_socket s)
{
    int r = shutdown(to_sys(s), SHUT_BOTH);
#if defined(_WIN32)
    // A receive already blocked on the socket is not always woken by the
    // shutdown alone; cancelling the socket's pending I/O releases it.
    CancelIoEx(reinterpret_cast<HANDLE>(to_sys(s)), nullptr);
#endif
    return r;
}

int ns_tune(ns_socket s)
{
    sys_sock x = to_sys(s);
    set_opt(x, IPPROTO_TCP, TCP_NODELAY, 1);
    set_opt(x, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_opt(x, SOL_SOCKET, SO_SNDBUF, 0x100000);
    return set_opt(x, SOL_SOCKET, SO_RCVBUF, 0x100000);
}

ns_socket ns_listen(std::uint16_t port, char* err, std::size_t errsz)
{
    ns_init();
    sys_sock s6 = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (from_sys(s6) != NS_NONE) {
        set_opt(s6, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        set_opt(s6, SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        if (bind(s6, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s6, 8) == 0)
            return from_sys(s6);
        close_sys(s6);
    }
    sys_sock s4 = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (from_sys(s4) == NS_NONE) {
        if (err && errsz) std::snprintf(err, errsz, "%s", TXT_NO_SOCKET);
        return NS_NONE;
    }
    set_opt(s4, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(s4, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s4, 8) == 0) return from_sys(s4);
    if (err && errsz) std::snprintf(err, errsz, TXT_PORT_TAKEN, static_cast<unsigned>(port));
    close_sys(s4);
    return NS_NONE;
}

ns_socket ns_accept(ns_socket listener, char* addr, std::size_t addrsz)
{
    alignas(8) unsigned char raw[128]{};
    sys_len len = sizeof raw;
    sys_sock c = accept(to_sys(listener), reinterpret_cast<sockaddr*>(raw), &len);
    if (from_sys(c) == NS_NONE) return NS_NONE;
    char text[65] = "?";
    unsigned port = 0;
    auto* sa = reinterpret_cast<sockaddr*>(raw);
    if (sa->sa_family == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(raw);
        if (!inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text)) std::strcpy(text, "?");
        port = ntohs(a6->sin6_port);
        // An IPv4 client on the dual-stack listener: show the plain IPv4 form.
        if (std::strncmp(text, "::ffff:", 7) == 0) std::memmove(text, text + 7, std::strlen(text + 7) + 1);
    } else if (sa->sa_family == AF_INET) {
        auto* a4 = reinterpret_cast<sockaddr_in*>(raw);
        if (!inet_ntop(AF_INET, &a4->sin_addr, text, sizeof text)) std::strcpy(text, "?");
        port = ntohs(a4->sin_port);
    }
    if (addr && addrsz) std::snprintf(addr, addrsz, "%s:%u", text, port);
    ns_tune(from_sys(c));
    return from_sys(c);
}

ns_socket ns_connect(const char* host, std::uint16_t port, char* err, std::size_t errsz)
{
    ns_init();
    if (!host) host = "";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list) {
        if (list) freeaddrinfo(list);
        fmt(err, errsz, TXT_NOT_FOUND, host);
        return NS_NONE;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        sys_sock s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (from_sys(s) == NS_NONE) continue;
        if (connect_timeout(s, a->ai_addr, static_cast<sys_len>(a->ai_addrlen))) {
            freeaddrinfo(list);
            ns_tune(from_sys(s));
            return from_sys(s);
        }
        close_sys(s);
    }
    freeaddrinfo(list);
    if (err && errsz) std::snprintf(err, errsz, TXT_NOT_REACHED, host, static_cast<unsigned>(port));
    return NS_NONE;
}

int ns_send_all(ns_socket s, const void* data, std::uint64_t len)
{
    auto* p = static_cast<const char*>(data);
    while (len > 0) {
        std::uint64_t chunk = len < MAX_CHUNK ? len : MAX_CHUNK;
        auto n = send(to_sys(s), p, static_cast<int>(chunk), SEND_FLAGS);
        if (n <= 0) {
#if !defined(_WIN32)
            if (n < 0 && errno == EINTR) continue;
#endif
            return -1;
        }
        p += n;
        len -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ns_recv_all(ns_socket s, void* buf, std::uint64_t len)
{
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        std::uint64_t chunk = len < MAX_CHUNK ? len : MAX_CHUNK;
        auto n = recv(to_sys(s), p, static_cast<int>(chunk), 0);
        if (n <= 0) {
#if !defined(_WIN32)
            if (n < 0 && errno == EINTR) continue;
#endif
            return -1;
        }
        p += n;
        len -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ns_readable(ns_socket s, int ms)
{
    if (ms < 0) ms = 0;
#if defined(_WIN32)
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(to_sys(s), &rd);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int n = select(0, &rd, nullptr, nullptr, &tv);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
#else
    // poll rather than select: a server's descriptors may lie above FD_SETSIZE.
    pollfd p{to_sys(s), POLLIN, 0};
    int n = ::poll(&p, 1, ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    return (p.revents & POLLNVAL) ? -1 : 1;
#endif
}

int ns_nonblock(ns_socket s) { return set_nonblocking(to_sys(s), true); }

int ns_would_block()
{
#if defined(_WIN32)
    return WSAGetLastError() == WSAEWOULDBLOCK ? 1 : 0;
#else
    return (errno == EWOULDBLOCK || errno == EAGAIN) ? 1 : 0;
#endif
}

ns_socket ns_udp_open(std::uint16_t port)
{
    ns_init();
    sys_sock s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (from_sys(s) == NS_NONE) return NS_NONE;
    set_opt(s, SOL_SOCKET, SO_BROADCAST, 1);
    set_opt(s, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close_sys(s);
        return NS_NONE;
    }
    set_nonblocking(s, true);
    return from_sys(s);
}

int ns_udp_send(ns_socket s, const char* host, std::uint16_t port, const void* data, std::size_t len)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (!host)
        a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    else if (inet_pton(AF_INET, host, &a.sin_addr) != 1)
        return -1;
    auto n = sendto(to_sys(s), static_cast<const char*>(data), static_cast<int>(len), SEND_FLAGS,
                    reinterpret_cast<sockaddr*>(&a), sizeof a);
    return (n >= 0 && static_cast<std::size_t>(n) == len) ? 0 : -1;
}

int ns_udp_recv(ns_socket s, void* buf, std::size_t size, char* addr, std::size_t addrsz, std::uint16_t* port)
{
    sockaddr_in from{};
    sys_len fl = sizeof from;
    auto n = recvfrom(to_sys(s), static_cast<char*>(buf), static_cast<int>(size), 0,
                      reinterpret_cast<sockaddr*>(&from), &fl);
#if defined(_WIN32)
    // Winsock reports a datagram longer than the buffer as an error; it was cut.
    if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) n = static_cast<int>(size);
#endif
    if (n < 0) return -1;
    if (addr && addrsz) {
        char t[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, t, sizeof t);
        std::snprintf(addr, addrsz, "%s", t);
    }
    if (port) *port = ntohs(from.sin_port);
    return static_cast<int>(n);
}

long ns_send_some(ns_socket s, const void* data, std::size_t len)
{
    if (len > MAX_CHUNK) len = MAX_CHUNK;
    return static_cast<long>(send(to_sys(s), static_cast<const char*>(data), static_cast<int>(len), SEND_FLAGS));
}

long ns_recv_some(ns_socket s, void* buf, std::size_t len)
{
    if (len > MAX_CHUNK) len = MAX_CHUNK;
    return static_cast<long>(recv(to_sys(s), static_cast<char*>(buf), static_cast<int>(len), 0));
}

std::uint16_t ns_local_port(ns_socket s)
{
    sockaddr_storage a{};
    sys_len len = sizeof a;
    if (getsockname(to_sys(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return 0;
}

namespace {
bool local_v4(const unsigned char* a)
{
    return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 169 && a[1] == 254);
}
}  // namespace

bool ns_local_address(const char* text)
{
    if (!text) return false;
    unsigned char a[16];
    if (inet_pton(AF_INET, text, a) == 1) return local_v4(a);
    char bare[64];
    std::snprintf(bare, sizeof bare, "%s", text);
    if (char* zone = std::strchr(bare, '%')) *zone = '\0';
    if (inet_pton(AF_INET6, bare, a) != 1) return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a, mapped, sizeof mapped) == 0) return local_v4(a + 12);
    return std::memcmp(a, loopback, sizeof loopback) == 0 || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) ||
           (a[0] & 0xFE) == 0xFC;
}

int ns_poll(ns_pollfd* fds, std::size_t n, int ms)
{
#if defined(_WIN32)
    constexpr std::size_t CHUNK = 256;
    WSAPOLLFD p[CHUNK];
    // WSAPoll takes one array; callers with many sockets pass few enough here.
    if (n > CHUNK) {
        auto* big = new (std::nothrow) WSAPOLLFD[n];
        if (!big) return -1;
        for (std::size_t i = 0; i < n; ++i)
            big[i] = {to_sys(fds[i].s), static_cast<SHORT>(((fds[i].want & NS_POLL_IN) ? POLLRDNORM : 0) |
                                                           ((fds[i].want & NS_POLL_OUT) ? POLLWRNORM : 0)), 0};
        int r = WSAPoll(big, static_cast<ULONG>(n), ms);
        for (std::size_t i = 0; i < n; ++i) {
            short g = 0;
            if (big[i].revents & (POLLRDNORM | POLLHUP)) g |= NS_POLL_IN;
            if (big[i].revents & POLLWRNORM) g |= NS_POLL_OUT;
            if (big[i].revents & (POLLERR | POLLHUP | POLLNVAL)) g |= NS_POLL_ERR;
            fds[i].got = r > 0 ? g : 0;
        }
        delete[] big;
        return r < 0 ? -1 : r;
    }
    for (std::size_t i = 0; i < n; ++i)
        p[i] = {to_sys(fds[i].s), static_cast<SHORT>(((fds[i].want & NS_POLL_IN) ? POLLRDNORM : 0) |
                                                     ((fds[i].want & NS_POLL_OUT) ? POLLWRNORM : 0)), 0};
    int r = n ? WSAPoll(p, static_cast<ULONG>(n), ms) : (Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)), 0);
    for (std::size_t i = 0; i < n; ++i) {
        short g = 0;
        if (p[i].revents & (POLLRDNORM | POLLHUP)) g |= NS_POLL_IN;
        if (p[i].revents & POLLWRNORM) g |= NS_POLL_OUT;
        if (p[i].revents & (POLLERR | POLLHUP | POLLNVAL)) g |= NS_POLL_ERR;
        fds[i].got = r > 0 ? g : 0;
    }
    return r < 0 ? -1 : r;
#else
    constexpr std::size_t CHUNK = 256;
    pollfd small[CHUNK];
    pollfd* p = n <= CHUNK ? small : new (std::nothrow) pollfd[n];
    if (!p) return -1;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = {to_sys(fds[i].s),
                static_cast<short>(((fds[i].want & NS_POLL_IN) ? POLLIN : 0) | ((fds[i].want & NS_POLL_OUT) ? POLLOUT : 0)),
                0};
    int r;
    do r = ::poll(p, n, ms);
    while (r < 0 && errno == EINTR);
    for (std::size_t i = 0; i < n; ++i) {
        short g = 0;
        if (p[i].revents & (POLLIN | POLLHUP)) g |= NS_POLL_IN;
        if (p[i].revents & POLLOUT) g |= NS_POLL_OUT;
        if (p[i].revents & (POLLERR | POLLHUP | POLLNVAL)) g |= NS_POLL_ERR;
        fds[i].got = r > 0 ? g : 0;
    }
    if (p != small) delete[] p;
    return r;
#endif
}

// ---- wait sets ------------------------------------------------------------------

#if defined(_WIN32)
struct ns_waitset {
    struct entry {
        ns_socket s;
        void* tag;
        short want;
    };
    std::vector<entry> items;
    std::vector<ns_pollfd> pfd;
};

ns_waitset* ns_waitset_open() { return new (std::nothrow) ns_waitset; }
void ns_waitset_close(ns_waitset* w) { delete w; }
int ns_waitset_add(ns_waitset* w, ns_socket s, void* tag, short want)
{
    w->items.push_back({s, tag, want});
    return 0;
}
int ns_waitset_mod(ns_waitset* w, ns_socket s, void* tag, short want)
{
    for (auto& e : w->items)
        if (e.s == s) {
            e.tag = tag;
            e.want = want;
            return 0;
        }
    return -1;
}
void ns_waitset_del(ns_waitset* w, ns_socket s)
{
    for (std::size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].s == s) {
            w->items[i] = w->items.back();
            w->items.pop_back();
            return;
        }
}
int ns_waitset_wait(ns_waitset* w, ns_ready* out, int max, int ms)
{
    w->pfd.resize(w->items.size());
    for (std::size_t i = 0; i < w->items.size(); ++i) w->pfd[i] = {w->items[i].s, w->items[i].want, 0};
    int r = ns_poll(w->pfd.data(), w->pfd.size(), ms);
    if (r <= 0) return r;
    int n = 0;
    for (std::size_t i = 0; i < w->pfd.size() && n < max; ++i)
        if (w->pfd[i].got) out[n++] = {w->items[i].tag, w->pfd[i].got};
    return n;
}
#else
struct ns_waitset {
    int ep = -1;
    std::vector<epoll_event> evs;
};

namespace {
std::uint32_t ep_mask(short want)
{
    return ((want & NS_POLL_IN) ? EPOLLIN : 0u) | ((want & NS_POLL_OUT) ? EPOLLOUT : 0u);
}
}  // namespace

ns_waitset* ns_waitset_open()
{
    auto* w = new (std::nothrow) ns_waitset;
    if (!w) return nullptr;
    w->ep = epoll_create1(EPOLL_CLOEXEC);
    if (w->ep < 0) {
        delete w;
        return nullptr;
    }
    return w;
}
void ns_waitset_close(ns_waitset* w)
{
    if (!w) return;
    ::close(w->ep);
    delete w;
}
int ns_waitset_add(ns_waitset* w, ns_socket s, void* tag, short want)
{
    epoll_event e{};
    e.events = ep_mask(want);
    e.data.ptr = tag;
    return epoll_ctl(w->ep, EPOLL_CTL_ADD, to_sys(s), &e);
}
int ns_waitset_mod(ns_waitset* w, ns_socket s, void* tag, short want)
{
    epoll_event e{};
    e.events = ep_mask(want);
    e.data.ptr = tag;
    return epoll_ctl(w->ep, EPOLL_CTL_MOD, to_sys(s), &e);
}
void ns_waitset_del(ns_waitset* w, ns_socket s)
{
    epoll_event e{};
    epoll_ctl(w->ep, EPOLL_CTL_DEL, to_sys(s), &e);
}
int ns_waitset_wait(ns_waitset* w, ns_ready* out, int max, int ms)
{
    if (max <= 0) return 0;
    w->evs.resize(static_cast<std::size_t>(max));
    int r;
    do r = epoll_wait(w->ep, w->evs.data(), max, ms);
    while (r < 0 && errno == EINTR);
    for (int i = 0; i < r; ++i) {
        short g = 0;
        std::uint32_t ev = w->evs[static_cast<std::size_t>(i)].events;
        if (ev & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) g |= NS_POLL_IN;
        if (ev & EPOLLOUT) g |= NS_POLL_OUT;
        if (ev & (EPOLLERR | EPOLLHUP)) g |= NS_POLL_ERR;
        out[i] = {w->evs[static_cast<std::size_t>(i)].data.ptr, g};
    }
    return r;
}
#endif

// ---- batches of sends and receives --------------------------------------------

namespace {
void one_call_each(ns_io* io, std::size_t n, bool send)
{
    for (std::size_t i = 0; i < n; ++i) {
        io[i].result = send ? ns_send_some(io[i].s, io[i].data, io[i].len) : ns_recv_some(io[i].s, io[i].data, io[i].len);
        io[i].would_block = io[i].result < 0 && ns_would_block();
    }
}
}  // namespace

#if defined(__linux__)
struct ns_batch {
    int fd = -1;  // the ring; -1 = one call each
    unsigned entries = 0;
    void* sq_map = MAP_FAILED;
    std::size_t sq_size = 0;
    void* cq_map = MAP_FAILED;
    std::size_t cq_size = 0;
    io_uring_sqe* sqes = nullptr;
    std::size_t sqes_size = 0;
    unsigned *sq_head = nullptr, *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr;
    unsigned *cq_head = nullptr, *cq_tail = nullptr, *cq_mask = nullptr;
    io_uring_cqe* cqes = nullptr;
};

namespace {

constexpr unsigned RING_ENTRIES = 256;

void ring_close(ns_batch* b)
{
    if (b->sqes) munmap(b->sqes, b->sqes_size);
    if (b->cq_map != MAP_FAILED && b->cq_map != b->sq_map) munmap(b->cq_map, b->cq_size);
    if (b->sq_map != MAP_FAILED) munmap(b->sq_map, b->sq_size);
    if (b->fd >= 0) ::close(b->fd);
    b->fd = -1;
    b->sqes = nullptr;
    b->sq_map = b->cq_map = MAP_FAILED;
}

bool ring_open(ns_batch* b)
{
    io_uring_params p{};
    int fd = static_cast<int>(syscall(__NR_io_uring_setup, RING_ENTRIES, &p));
    if (fd < 0) return false;  // an old kernel, or io_uring switched off or filtered
    b->fd = fd;
    b->entries = p.sq_entries;
    b->sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    b->cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) b->sq_size = b->cq_size = std::max(b->sq_size, b->cq_size);
    b->sq_map = mmap(nullptr, b->sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (b->sq_map == MAP_FAILED) return ring_close(b), false;
    b->cq_map = single ? b->sq_map
                       : mmap(nullptr, b->cq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
    if (b->cq_map == MAP_FAILED) return ring_close(b), false;
    b->sqes_size = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = mmap(nullptr, b->sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) return ring_close(b), false;
    b->sqes = static_cast<io_uring_sqe*>(sqes);
    auto* sq = static_cast<char*>(b->sq_map);
    auto* cq = static_cast<char*>(b->cq_map);
    b->sq_head = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
    b->sq_tail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    b->sq_mask = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    b->sq_array = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    b->cq_head = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    b->cq_tail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    b->cq_mask = reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    b->cqes = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
}

// Takes every completion there is into io; how many.
unsigned ring_reap(ns_batch* b, ns_io* io)
{
    unsigned head = __atomic_load_n(b->cq_head, __ATOMIC_RELAXED);
    unsigned tail = __atomic_load_n(b->cq_tail, __ATOMIC_ACQUIRE);
    unsigned got = 0;
    for (; head != tail; ++head, ++got) {
        const io_uring_cqe& c = b->cqes[head & *b->cq_mask];
        ns_io& e = io[c.user_data];
        e.result = c.res >= 0 ? c.res : -1;
        e.would_block = c.res == -EAGAIN || c.res == -EWOULDBLOCK;
    }
    __atomic_store_n(b->cq_head, head, __ATOMIC_RELEASE);
    return got;
}

// Puts n operations in the ring (n <= entries) and waits for all of them:
// 1 when all completed; 0 when the ring refused them before taking any (the
// caller then does them one call each); -1 when it failed half way (entries
// without a result say -1). MSG_DONTWAIT makes every one complete at once,
// like the calls on a non-blocking socket.
int ring_run(ns_batch* b, ns_io* io, unsigned n, bool send)
{
    unsigned tail = __atomic_load_n(b->sq_tail, __ATOMIC_RELAXED);
    unsigned start = tail;
    for (unsigned i = 0; i < n; ++i, ++tail) {
        unsigned idx = tail & *b->sq_mask;
        io_uring_sqe& q = b->sqes[idx];
        std::memset(&q, 0, sizeof q);
        q.opcode = send ? IORING_OP_SEND : IORING_OP_RECV;
        q.fd = to_sys(io[i].s);
        q.addr = reinterpret_cast<std::uintptr_t>(io[i].data);
        q.len = static_cast<unsigned>(io[i].len > MAX_CHUNK ? MAX_CHUNK : io[i].len);
        q.msg_flags = MSG_DONTWAIT | (send ? MSG_NOSIGNAL : 0);
        q.user_data = i;
        b->sq_array[idx] = idx;
        io[i].result = -1;  // what an entry says if its result never comes
        io[i].would_block = false;
    }
    __atomic_store_n(b->sq_tail, tail, __ATOMIC_RELEASE);
    unsigned done = 0;
    for (int failures = 0; done < n && failures < 100;) {
        unsigned pending = tail - __atomic_load_n(b->sq_head, __ATOMIC_ACQUIRE);
        long r = syscall(__NR_io_uring_enter, b->fd, pending, n - done, IORING_ENTER_GETEVENTS, nullptr, 0);
        done += ring_reap(b, io);
        if (r >= 0 || errno == EINTR) continue;
        if (done == 0 && __atomic_load_n(b->sq_head, __ATOMIC_ACQUIRE) == start) {
            __atomic_store_n(b->sq_tail, start, __ATOMIC_RELEASE);  // the kernel never took them
            return 0;
        }
        ++failures;  // some were taken: their results are still to come
    }
    return done == n ? 1 : -1;
}

// Whether this kernel completes an operation that cannot go on at once with
// EAGAIN (as the flag asks) rather than parking it: a parked one would hold
// a batch up. Tried on a socket pair with nothing to read.
bool ring_behaves(ns_batch* b)
{
    int sp[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return false;
    char byte = 0;
    ns_io io;
    io.s = static_cast<ns_socket>(sp[0]);
    io.data = &byte;
    io.len = 1;
    unsigned tail = __atomic_load_n(b->sq_tail, __ATOMIC_RELAXED);
    unsigned idx = tail & *b->sq_mask;
    io_uring_sqe& q = b->sqes[idx];
    std::memset(&q, 0, sizeof q);
    q.opcode = IORING_OP_RECV;
    q.fd = sp[0];
    q.addr = reinterpret_cast<std::uintptr_t>(&byte);
    q.len = 1;
    q.msg_flags = MSG_DONTWAIT;
    b->sq_array[idx] = idx;
    __atomic_store_n(b->sq_tail, tail + 1, __ATOMIC_RELEASE);
    long r = syscall(__NR_io_uring_enter, b->fd, 1, 0, 0, nullptr, 0);
    bool ok = r == 1 && ring_reap(b, &io) == 1 && io.would_block;
    ::close(sp[0]);
    ::close(sp[1]);
    return ok;
}

void batch_run(ns_batch* b, ns_io* io, std::size_t n, bool send)
{
    std::size_t i = 0;
    while (b->fd >= 0 && i < n) {
        unsigned k = static_cast<unsigned>(std::min<std::size_t>(n - i, b->entries));
        int r = ring_run(b, io + i, k, send);
        if (r != 1) ring_close(b);  // the ring failed: one call each from here on
        if (r != 0) i += k;
    }
    one_call_each(io + i, n - i, send);
}

}  // namespace

ns_batch* ns_batch_open(bool ring)
{
    auto* b = new (std::nothrow) ns_batch;
    if (b && ring && ring_open(b) && !ring_behaves(b)) ring_close(b);
    return b;
}
void ns_batch_close(ns_batch* b)
{
    if (!b) return;
    ring_close(b);
    delete b;
}
bool ns_batch_ring(const ns_batch* b) { return b && b->fd >= 0; }
void ns_batch_send(ns_batch* b, ns_io* io, std::size_t n) { b ? batch_run(b, io, n, true) : one_call_each(io, n, true); }
void ns_batch_recv(ns_batch* b, ns_io* io, std::size_t n) { b ? batch_run(b, io, n, false) : one_call_each(io, n, false); }
#else
struct ns_batch {
    int unused = 0;
};
ns_batch* ns_batch_open(bool) { return new (std::nothrow) ns_batch; }
void ns_batch_close(ns_batch* b) { delete b; }
bool ns_batch_ring(const ns_batch*) { return false; }
void ns_batch_send(ns_batch*, ns_io* io, std::size_t n) { one_call_each(io, n, true); }
void ns_batch_recv(ns_batch*, ns_io* io, std::size_t n) { one_call_each(io, n, false); }
#endif

// ---- clock, threads, locks --------------------------------------------------

namespace {
struct start_record {
    void (*fn)(void*);
    void* arg;
};
}  // namespace

#if defined(_WIN32)

std::uint64_t ns_now_us()
{
    // Function-local static: the compiler makes the one-time read thread-safe.
    static const std::uint64_t f = [] {
        LARGE_INTEGER v;
        QueryPerformanceFrequency(&v);
        return static_cast<std::uint64_t>(v.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    std::uint64_t q = static_cast<std::uint64_t>(c.QuadPart);
    return (q / f) * 1000000ull + ((q % f) * 1000000ull) / f;
}

void ns_sleep_ms(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

static DWORD WINAPI thread_main(LPVOID p)
{
    auto* r = static_cast<start_record*>(p);
    start_record copy = *r;
    delete r;
    copy.fn(copy.arg);
    return 0;
}

int nt_start(void (*fn)(void*), void* arg)
{
    auto* r = new (std::nothrow) start_record{fn, arg};
    if (!r) return -1;
    HANDLE h = CreateThread(nullptr, 0, thread_main, r, 0, nullptr);
    if (!h) {
        delete r;
        return -1;
    }
    CloseHandle(h);
    return 0;
}

static CRITICAL_SECTION* cs_of(net_lock* l) { return reinterpret_cast<CRITICAL_SECTION*>(l->cs); }
static CONDITION_VARIABLE* cv_of(net_lock* l) { return reinterpret_cast<CONDITION_VARIABLE*>(l->cv); }

void nl_init(net_lock* l)
{
    InitializeCriticalSection(cs_of(l));
    InitializeConditionVariable(cv_of(l));
}
void nl_lock(net_lock* l) { EnterCriticalSection(cs_of(l)); }
void nl_unlock(net_lock* l) { LeaveCriticalSection(cs_of(l)); }
int nl_wait(net_lock* l, int ms)
{
    return SleepConditionVariableCS(cv_of(l), cs_of(l), ms < 0 ? 0 : static_cast<DWORD>(ms)) ? 1 : 0;
}
void nl_broadcast(net_lock* l) { WakeAllConditionVariable(cv_of(l)); }
void nl_free(net_lock* l) { DeleteCriticalSection(cs_of(l)); }

#else

std::uint64_t ns_now_us()
{
    // CLOCK_MONOTONIC counts in nanoseconds: the counter frequency is fixed.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 1000ull;
}

void ns_sleep_ms(int ms)
{
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static void* thread_main(void* p)
{
    auto* r = static_cast<start_record*>(p);
    start_record copy = *r;
    delete r;
    copy.fn(copy.arg);
    return nullptr;
}

int nt_start(void (*fn)(void*), void* arg)
{
    auto* r = new (std::nothrow) start_record{fn, arg};
    if (!r) return -1;
    pthread_t t;
    if (pthread_create(&t, nullptr, thread_main, r) != 0) {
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

#endif
