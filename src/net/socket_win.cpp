// Sockets on Winsock: the shim of socket_system.h and the calls whose form
// differs from POSIX (start-up, readiness, WSAPoll, the would-block test).
#include <atomic>
#include <new>

#include "net/socket_system.h"

#include <windows.h>

#include "core/library.h"

namespace {
std::atomic<bool> g_done{false};
}

int ns_init()
{
    if (g_done.load(std::memory_order_acquire)) return 0;
    WSADATA wd;
    if (WSAStartup(0x0202, &wd) != 0) return -1;
    // 1 ms timer resolution so short sleeps and waits wake near their deadline;
    // where winmm or the function is missing, the default resolution stays.
    using time_begin_period_fn = UINT(WINAPI*)(UINT);
    if (auto tbp = load_function<time_begin_period_fn>({"winmm.dll"}, "timeBeginPeriod")) tbp(1);
    g_done.store(true, std::memory_order_release);
    return 0;
}

int close_sys(sys_sock s) { return closesocket(s); }

int set_nonblocking(sys_sock s, bool nonblocking)
{
    u_long on = nonblocking ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &on);
}

bool connect_pending() { return WSAGetLastError() == WSAEWOULDBLOCK; }

bool wait_connected(sys_sock s, int seconds)
{
    fd_set wr, ex;
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(s, &wr);
    FD_SET(s, &ex);
    timeval tv{seconds, 0};
    int n = select(0, nullptr, &wr, &ex, &tv);
    return n == 1 && FD_ISSET(s, &wr);
}

bool interrupted() { return false; }  // Winsock calls are not interrupted by signals

void release_blocked(sys_sock s)
{
    // A receive already blocked on the socket is not always woken by the
    // shutdown alone; cancelling the socket's pending I/O releases it.
    CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

// Winsock reports a datagram longer than the buffer as an error; it was cut.
bool datagram_cut() { return WSAGetLastError() == WSAEMSGSIZE; }

int ns_readable(ns_socket s, int ms)
{
    if (ms < 0) ms = 0;
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(to_sys(s), &rd);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int n = select(0, &rd, nullptr, nullptr, &tv);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

int ns_would_block() { return WSAGetLastError() == WSAEWOULDBLOCK ? 1 : 0; }

int ns_poll(ns_pollfd* fds, std::size_t n, int ms)
{
    if (n == 0) {
        Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms));  // WSAPoll refuses an empty set
        return 0;
    }
    constexpr std::size_t CHUNK = 256;
    WSAPOLLFD small[CHUNK];
    WSAPOLLFD* p = n <= CHUNK ? small : new (std::nothrow) WSAPOLLFD[n];
    if (!p) return -1;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = {to_sys(fds[i].s), static_cast<SHORT>(((fds[i].want & NS_POLL_IN) ? POLLRDNORM : 0) |
                                                     ((fds[i].want & NS_POLL_OUT) ? POLLWRNORM : 0)), 0};
    int r = WSAPoll(p, static_cast<ULONG>(n), ms);
    for (std::size_t i = 0; i < n; ++i) {
        short g = 0;
        if (p[i].revents & (POLLRDNORM | POLLHUP)) g |= NS_POLL_IN;
        if (p[i].revents & POLLWRNORM) g |= NS_POLL_OUT;
        if (p[i].revents & (POLLERR | POLLHUP | POLLNVAL)) g |= NS_POLL_ERR;
        fds[i].got = r > 0 ? g : 0;
    }
    if (p != small) delete[] p;
    return r < 0 ? -1 : r;
}
