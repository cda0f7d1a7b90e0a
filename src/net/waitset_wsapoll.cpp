// The wait set on Windows: the sockets in a list, handed whole to WSAPoll at
// each wait.
#include <new>
#include <vector>

#include "net/net_sock.h"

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
    // The socket is not in the list; nothing was changed.
    return -1;
}
void ns_waitset_del(ns_waitset* w, ns_socket s)
{
    for (std::size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].s == s) {
            // The last entry fills the gap, so nothing else moves, but the order of the list
            // changes.
            w->items[i] = w->items.back();
            w->items.pop_back();
            return;
        }
}
int ns_waitset_wait(ns_waitset* w, ns_ready* out, int max, int ms)
{
    // Rebuilt for each wait, so add, mod and del need not touch it. pfd[i] must stand for
    // items[i], since the tags are fetched by the same index below.
    w->pfd.resize(w->items.size());
    for (std::size_t i = 0; i < w->items.size(); ++i) w->pfd[i] = {w->items[i].s, w->items[i].want, 0};
    int r = ns_poll(w->pfd.data(), w->pfd.size(), ms);
    if (r <= 0) return r;
    // r counts every ready socket, n those that fit into out: with five ready and a max of 3, the
    // result is 3.
    int n = 0;
    for (std::size_t i = 0; i < w->pfd.size() && n < max; ++i)
        if (w->pfd[i].got) out[n++] = {w->items[i].tag, w->pfd[i].got};
    return n;
}
