// Sockets on POSIX: the shim of socket_system.h and the calls whose form
// differs from Winsock's (readiness, poll, the would-block test).
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "net/socket_system.h"

int ns_init() { return 0; }  // nothing to start; no timer resolution to ask for

int close_sys(sys_sock s) { return ::close(s); }

int set_nonblocking(sys_sock s, bool nonblocking)
{
    int on = nonblocking ? 1 : 0;
    return ioctl(s, FIONBIO, &on);
}

bool connect_pending() { return errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN; }

bool wait_connected(sys_sock s, int seconds)
{
    // poll rather than select: descriptors above FD_SETSIZE must work too.
    pollfd p{s, POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, seconds * 1000);
    while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP));  // errors show in SO_ERROR
}

bool interrupted() { return errno == EINTR; }

void release_blocked(sys_sock) {}  // the shutdown alone wakes a blocked receive

bool datagram_cut() { return false; }  // recvfrom cuts a long datagram without failing

int ns_readable(ns_socket s, int ms)
{
    if (ms < 0) ms = 0;
    // poll rather than select: a server's descriptors may lie above FD_SETSIZE.
    pollfd p{to_sys(s), POLLIN, 0};
    int n = ::poll(&p, 1, ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    return (p.revents & POLLNVAL) ? -1 : 1;
}

int ns_would_block() { return (errno == EWOULDBLOCK || errno == EAGAIN) ? 1 : 0; }

int ns_poll(ns_pollfd* fds, std::size_t n, int ms)
{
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
}
