// The wait set on Linux: one epoll instance, so the cost of a wait does not
// grow with the number of sockets. Level-triggered.
#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include <sys/epoll.h>
#include <unistd.h>

#include "net/socket_system.h"

struct ns_waitset {
    int ep = -1;
    // Kept between waits, so waiting again with the same max allocates nothing.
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
    // The kernel returns this pointer with each event and ns_waitset_wait passes it on as the
    // entry's tag; the socket itself is not reported.
    e.data.ptr = tag;
    return epoll_ctl(w->ep, EPOLL_CTL_ADD, to_sys(s), &e);
}
int ns_waitset_mod(ns_waitset* w, ns_socket s, void* tag, short want)
{
    epoll_event e{};
    e.events = ep_mask(want);
    // EPOLL_CTL_MOD replaces the whole registration, so the tag must be set again even if only the
    // mask changes.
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
    // epoll_wait refuses a max of zero or less, and a negative one would turn into a huge size in
    // the resize.
    if (max <= 0) return 0;
    w->evs.resize(static_cast<std::size_t>(max));
    int r;
    do r = epoll_wait(w->ep, w->evs.data(), max, ms);
    while (r < 0 && errno == EINTR);
    // After a failed wait r is -1, so the loop is skipped and the -1 reaches the caller.
    for (int i = 0; i < r; ++i) {
        short g = 0;
        std::uint32_t ev = w->evs[static_cast<std::size_t>(i)].events;
        // A hang-up also counts as readable, so that the caller makes the receive that finds the
        // end of the stream.
        if (ev & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) g |= NS_POLL_IN;
        if (ev & EPOLLOUT) g |= NS_POLL_OUT;
        if (ev & (EPOLLERR | EPOLLHUP)) g |= NS_POLL_ERR;
        out[i] = {w->evs[static_cast<std::size_t>(i)].data.ptr, g};
    }
    return r;
}
