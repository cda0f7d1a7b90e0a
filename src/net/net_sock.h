#pragma once
// Sockets: the program's one layer over the system's sockets. Winsock on
// Windows, POSIX elsewhere; the contracts are the same on both. Threads,
// locks and the clock are in core/threads.h and core/clock.h.
//
// Sections: TCP for clients and servers; UDP; one call at a time for event
// loops; the wait set; batches; the socket owner.
#include <cstddef>
#include <cstdint>

// An unsigned 64-bit handle as the system gives it; all bits set = no socket.
using ns_socket = std::uint64_t;
inline constexpr ns_socket NS_NONE = ~ns_socket{0};

// Starts the socket system once (and asks for a 1 ms timer resolution where
// the system has one); 0 when ready, -1 when it could not start.
int ns_init();
// Closes the socket; NS_NONE is ignored.
void ns_close(ns_socket s);
// Shuts down both directions without closing; a receive blocked on the
// socket in another thread then fails. The system's result.
int ns_shutdown(ns_socket s);
// Ends the sending direction only: the peer reads what was sent, then the
// end, while this side can still read (and drain) what the peer sends. A
// socket closed with unread bytes resets the connection instead, and the
// peer may lose what was sent before. The system's result.
int ns_shutdown_send(ns_socket s);
// No send coalescing, keep-alive, 1 MiB send and receive buffers on a
// connected TCP socket; the result of the last option set.
int ns_tune(ns_socket s);
// A listening TCP socket on port (0: any free one), dual-stack where the
// system allows; NS_NONE with a sentence in err.
ns_socket ns_listen(std::uint16_t port, char* err, std::size_t errsz);
// A listening TCP socket on one local address (IPv4 or IPv6 text, not a
// name) and port (0: any free one), for services that must not face every
// network (a metrics page on loopback); NS_NONE with a sentence in err.
ns_socket ns_listen_on(const char* host, std::uint16_t port, char* err, std::size_t errsz);
// Accepts one connection and writes the peer as "address:port" into addr;
// NS_NONE (addr untouched) on failure.
ns_socket ns_accept(ns_socket listener, char* addr, std::size_t addrsz);
// Connects to host (name, IPv4 or bare IPv6) on port, each resolved address
// tried for at most 8 s; NS_NONE with a sentence in err.
ns_socket ns_connect(const char* host, std::uint16_t port, char* err, std::size_t errsz);
// Sends all len bytes (blocking): 0, or -1 when a send fails.
int ns_send_all(ns_socket s, const void* data, std::uint64_t len);
// Receives exactly len bytes (blocking): 0, or -1 on failure or close.
int ns_recv_all(ns_socket s, void* buf, std::uint64_t len);
// Waits up to ms for the socket to be readable (a closed peer counts):
// 1 readable, 0 timed out, -1 error.
int ns_readable(ns_socket s, int ms);
// Switches the socket to non-blocking mode; the system's result.
int ns_nonblock(ns_socket s);
// 1 when the last socket call failed only because it would have blocked.
int ns_would_block();

// A non-blocking IPv4 UDP socket on port (0: any free one), broadcast
// allowed; NS_NONE on failure.
ns_socket ns_udp_open(std::uint16_t port);
// Sends one datagram to a dotted IPv4 host (null: 255.255.255.255): 0 when
// it went out whole, -1 otherwise (a host name is refused unsent).
int ns_udp_send(ns_socket s, const char* host, std::uint16_t port, const void* data, std::size_t len);
// Takes one waiting datagram (cut to size), with the sender's address text
// and port when asked for; its length, or -1 when none is waiting.
int ns_udp_recv(ns_socket s, void* buf, std::size_t size, char* addr, std::size_t addrsz, std::uint16_t* port);

// Server side, for an event loop over many non-blocking sockets (the lobby
// server). One system call each: bytes moved, 0 for a closed peer (receive),
// -1 on error; ns_would_block() then says whether to simply try again later.
// Sends what the socket takes now of len bytes.
long ns_send_some(ns_socket s, const void* data, std::size_t len);
// Receives what is there now, up to len bytes.
long ns_recv_some(ns_socket s, void* buf, std::size_t len);

// The local port a socket is bound to (after binding to port 0), 0 if unknown.
std::uint16_t ns_local_port(ns_socket s);

// Whether an address text (IPv4, IPv6, IPv4-mapped IPv6; an IPv6 zone after
// '%' is ignored) lies in a range that stays on the local network: loopback,
// private (10/8, 172.16/12, 192.168/16), link-local (169.254/16, fe80::/10)
// or unique-local (fc00::/7). False for any other address and for a text
// that is no address.
bool ns_local_address(const char* text);
// The 16 bytes of an address text (IPv4 as IPv4-mapped IPv6; an IPv6 zone
// after '%' is ignored); false for a text that is no address.
bool ns_address_bytes(const char* text, std::uint8_t (&out)[16]);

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
// An empty set; null when the system refuses one or memory is out.
ns_waitset* ns_waitset_open();
// Frees the set (not its sockets); null is ignored.
void ns_waitset_close(ns_waitset* w);
// Watches s for want (NS_POLL_IN, NS_POLL_OUT); tag comes back with its
// readiness. 0, or -1.
int ns_waitset_add(ns_waitset* w, ns_socket s, void* tag, short want);
// Changes what s is watched for, and its tag; 0, or -1 when s is not in the set.
int ns_waitset_mod(ns_waitset* w, ns_socket s, void* tag, short want);
// Stops watching s (before it is closed).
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
// Frees the batch and its ring; null is ignored.
void ns_batch_close(ns_batch* b);
// Whether a ring carries the batches.
bool ns_batch_ring(const ns_batch* b);
// Sends io[0..n) (one ns_send_some each, in effect); results into the entries.
void ns_batch_send(ns_batch* b, ns_io* io, std::size_t n);
// Receives into io[0..n) (one ns_recv_some each, in effect); results into the entries.
void ns_batch_recv(ns_batch* b, ns_io* io, std::size_t n);

// Owner for a socket, where a scope owns one: closes it at the end.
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
