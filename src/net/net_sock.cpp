// Sockets: the code common to Winsock and POSIX sockets. What differs sits
// in the shim of socket_system.h, one file per system (socket_win.cpp,
// socket_posix.cpp); the wait sets and the batches have files of their own.
//
// Sections: connecting with a time limit; TCP (close, shutdown, tune,
// listen, accept, connect, whole sends and receives); UDP; one call at a
// time for servers; local addresses; the batch fallback.
#include <cstdio>
#include <cstring>

#include "net/socket_system.h"

namespace {

// These texts are printf formats. Their placeholders must match the arguments at the point of use:
// those with a port are passed to snprintf directly, the others can go through fmt.
const char* const TXT_NOT_FOUND = "Could not find '%s'. Check the spelling of the address.";
const char* const TXT_NOT_REACHED =
    "Could not reach %s on port %u. Check the address and port, that the host's game is running, "
    "and that their router forwards the port.";
const char* const TXT_NO_SOCKET = "cannot create socket";
const char* const TXT_PORT_TAKEN = "port %u is already in use or not allowed";
const char* const TXT_BAD_ADDRESS = "'%s' is not an IPv4 or IPv6 address";
const char* const TXT_ADDRESS_TAKEN = "%s port %u is already in use or not allowed";

// Counts for each address, not for the whole call: a host name with three silent addresses can
// hold ns_connect for about 24 seconds.
constexpr int CONNECT_LIMIT_S = 8;
// Connections the system queues before the server accepts them: when a
// public server restarts, every player's launcher and game come back at once,
// and a short queue drops their attempts into the client's retry delays.
constexpr int LISTEN_QUEUE = SOMAXCONN;

// The size passed to the system is that of T, so the value must have the type the option expects;
// the calls here pass int. The cast to const char* is what Winsock's setsockopt takes, and POSIX
// accepts it as well.
template <typename T>
int set_opt(sys_sock s, int level, int name, T value)
{
    return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// ---- connecting with a time limit ---------------------------------------------

// Non-blocking connect bounded by CONNECT_LIMIT_S; the socket ends up blocking.
bool connect_timeout(sys_sock s, const sockaddr* addr, sys_len len)
{
    set_nonblocking(s, true);
    // Three ways through: connect succeeds at once, it is pending and the wait ends in time, or
    // the attempt is given up. The wait runs only for a pending connect, so an immediate refusal
    // costs no time.
    if (connect(s, addr, len) != 0 && (!connect_pending() || !wait_connected(s, CONNECT_LIMIT_S))) {
        set_nonblocking(s, false);
        return false;
    }
    set_nonblocking(s, false);
    int err = 0;
    sys_len el = sizeof err;
    // The end of the wait does not prove success, because a refused connection also ends it.
    // SO_ERROR holds the real outcome, and only 0 counts as connected.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &el) != 0) return false;
    return err == 0;
}

void fmt(char* buf, std::size_t size, const char* f, const char* s)
{
    // f must contain exactly one %s. A null or zero-sized buffer is skipped, so callers can pass
    // on an optional err unchecked.
    if (buf && size) std::snprintf(buf, size, f, s);
}

}  // namespace

// ---- TCP ----------------------------------------------------------------------

void ns_close(ns_socket s)
{
    // NS_NONE is accepted, so cleanup code can call this without a test.
    if (s != NS_NONE) close_sys(to_sys(s));
}

int ns_shutdown(ns_socket s)
{
    // The result is saved before release_blocked runs, so the caller gets the outcome of shutdown
    // itself. The descriptor stays open until ns_close.
    int r = shutdown(to_sys(s), SHUT_BOTH);
    release_blocked(to_sys(s));
    return r;
}

// Ends only the sending direction: the peer sees the end of the stream, while data it still sends
// can be received.
int ns_shutdown_send(ns_socket s) { return shutdown(to_sys(s), SHUT_SENDING); }

int ns_tune(ns_socket s)
{
    sys_sock x = to_sys(s);
    // Turns off the delay that gathers small writes, so a 28-byte input frame is not held back to
    // be merged with later data. ns_accept and ns_connect both come through here, so both ends get
    // the same settings.
    set_opt(x, IPPROTO_TCP, TCP_NODELAY, 1);
    set_opt(x, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_opt(x, SOL_SOCKET, SO_SNDBUF, 0x100000);
    // Only the result of this last option is returned; the earlier ones are set without a check.
    // Both buffers are asked for at 1 MiB.
    return set_opt(x, SOL_SOCKET, SO_RCVBUF, 0x100000);
}

ns_socket ns_listen(std::uint16_t port, char* err, std::size_t errsz)
{
    ns_init();
    sys_sock s6 = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (from_sys(s6) != NS_NONE) {
        // Must be set before bind. With it off, one IPv6 listener also takes IPv4 clients, which
        // then appear with mapped addresses that ns_accept shortens.
        set_opt(s6, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        set_opt(s6, SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        if (bind(s6, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s6, LISTEN_QUEUE) == 0)
            return from_sys(s6);
        // Closed before the IPv4 attempt, because a socket that was bound but could not listen
        // would still hold the port.
        close_sys(s6);
    }
    // Reached when IPv6 is absent or its bind or listen failed. If the port is simply taken, this
    // attempt normally fails as well, and its failure is the one reported in err.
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
    if (bind(s4, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s4, LISTEN_QUEUE) == 0) return from_sys(s4);
    if (err && errsz) std::snprintf(err, errsz, TXT_PORT_TAKEN, static_cast<unsigned>(port));
    close_sys(s4);
    return NS_NONE;
}

ns_socket ns_listen_on(const char* host, std::uint16_t port, char* err, std::size_t errsz)
{
    ns_init();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICHOST rules out a name lookup, so a host name is refused at once instead of
    // blocking on the resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, service, &hints, &list) != 0 || !list) {
        fmt(err, errsz, TXT_BAD_ADDRESS, host ? host : "");
        return NS_NONE;
    }
    // The family follows the address given, and only the first result is used, as a numeric
    // address needs no alternatives.
    sys_sock s = socket(list->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (from_sys(s) == NS_NONE) {
        freeaddrinfo(list);
        fmt(err, errsz, "%s", TXT_NO_SOCKET);
        return NS_NONE;
    }
    set_opt(s, SOL_SOCKET, SO_REUSEADDR, 1);
    // bind reads the address out of the list, so the list can be freed only after this line. When
    // bind fails, listen is not called.
    bool ok = bind(s, list->ai_addr, static_cast<sys_len>(list->ai_addrlen)) == 0 && listen(s, 16) == 0;
    freeaddrinfo(list);
    if (ok) return from_sys(s);
    close_sys(s);
    if (err && errsz) std::snprintf(err, errsz, TXT_ADDRESS_TAKEN, host, static_cast<unsigned>(port));
    return NS_NONE;
}

ns_socket ns_accept(ns_socket listener, char* addr, std::size_t addrsz)
{
    // Large and aligned enough for either address family; the family field then decides how the
    // bytes are read.
    alignas(8) unsigned char raw[128]{};
    sys_len len = sizeof raw;
    sys_sock c = accept(to_sys(listener), reinterpret_cast<sockaddr*>(raw), &len);
    if (from_sys(c) == NS_NONE) return NS_NONE;
    // The text stays "?" and the port 0 for a family other than IPv4 and IPv6, so addr still
    // receives a well-formed string.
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
    // The port follows the last colon. IPv6 text contains colons itself and gets no brackets, so
    // code that splits this string has to search from the end.
    if (addr && addrsz) std::snprintf(addr, addrsz, "%s:%u", text, port);
    ns_tune(from_sys(c));
    return from_sys(c);
}

ns_socket ns_connect(const char* host, std::uint16_t port, char* err, std::size_t errsz)
{
    ns_init();
    if (!host) host = "";
    addrinfo hints{};
    // Asks for IPv4 and IPv6 results alike; the loop below tries them in the order the resolver
    // returns them.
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
        // A family the system cannot open is passed over, and the next address still gets its
        // chance.
        if (from_sys(s) == NS_NONE) continue;
        // The first address that connects wins. The list is freed on this path too, before the
        // socket is returned to the caller, who then owns it.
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
        // The chunk limit keeps the length within the int that send is given here, although len
        // has 64 bits.
        std::uint64_t chunk = len < MAX_CHUNK ? len : MAX_CHUNK;
        auto n = send(to_sys(s), p, static_cast<int>(chunk), SEND_FLAGS);
        // An interrupted call is repeated with the same remainder. Anything else ends in -1, and
        // part of the data may already be sent by then, so the stream cannot be resumed at a
        // message boundary.
        if (n <= 0) {
            if (n < 0 && interrupted()) continue;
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
        // A result of 0 means the peer closed the stream. That is a failure even after some bytes
        // arrived, because the caller asked for all of them. A len of 0 returns 0 without touching
        // the socket.
        if (n <= 0) {
            if (n < 0 && interrupted()) continue;
            return -1;
        }
        p += n;
        len -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ns_nonblock(ns_socket s) { return set_nonblocking(to_sys(s), true); }

// ---- UDP ----------------------------------------------------------------------

ns_socket ns_udp_open(std::uint16_t port)
{
    ns_init();
    sys_sock s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (from_sys(s) == NS_NONE) return NS_NONE;
    // Without this option the system refuses the broadcast that ns_udp_send makes for a null host.
    set_opt(s, SOL_SOCKET, SO_BROADCAST, 1);
    set_opt(s, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port, as the LAN search does; ns_local_port can tell
    // which one it was.
    a.sin_port = htons(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close_sys(s);
        return NS_NONE;
    }
    // Non-blocking, so ns_udp_recv returns -1 when nothing is waiting. The LAN search relies on
    // this to drain its queue and get back to its deadline.
    set_nonblocking(s, true);
    return from_sys(s);
}

int ns_udp_send(ns_socket s, const char* host, std::uint16_t port, const void* data, std::size_t len)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // A null host means broadcast. Otherwise host must be a dotted IPv4 address; names are not
    // looked up and give -1.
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
    // Where the system reports a datagram larger than the buffer as an error, it is counted as
    // size bytes received, so the caller gets the part that fits instead of a failure.
    if (n < 0 && datagram_cut()) n = static_cast<int>(size);
    if (n < 0) return -1;
    if (addr && addrsz) {
        char t[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, t, sizeof t);
        std::snprintf(addr, addrsz, "%s", t);
    }
    if (port) *port = ntohs(from.sin_port);
    // An empty datagram gives 0, which is a valid receipt; only -1 means that nothing was
    // received.
    return static_cast<int>(n);
}

// ---- one call at a time, for servers ------------------------------------------

long ns_send_some(ns_socket s, const void* data, std::size_t len)
{
    // May transfer less than asked, both through this cut and through the system. The raw result
    // goes back, so the caller advances by it and handles negative values itself.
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
    // Returns the port actually bound, in host byte order, or 0 when the system cannot tell.
    if (getsockname(to_sys(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return 0;
}

// ---- local addresses ------------------------------------------------------------

namespace {
bool local_v4(const unsigned char* a)
{
    // Loopback, the private ranges and link-local. The mask 0xF0 accepts second bytes 16 to 31
    // after 172: 20 is 0x14 and gives 16, while 32 is 0x20 and does not match.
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
    // A link-local IPv6 text may end in a zone such as %eth0, which inet_pton does not accept. It
    // is cut from a copy, leaving the caller's text unchanged.
    if (char* zone = std::strchr(bare, '%')) *zone = '\0';
    if (inet_pton(AF_INET6, bare, a) != 1) return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // An IPv4 address in mapped form is judged by its last four bytes, so it gets the same answer
    // as its dotted form.
    if (std::memcmp(a, mapped, sizeof mapped) == 0) return local_v4(a + 12);
    // Loopback, then link-local fe80 to febf (the top two bits of the second byte are 10), then
    // unique local addresses: the mask 0xFE lets both 0xFC and 0xFD through.
    return std::memcmp(a, loopback, sizeof loopback) == 0 || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) ||
           (a[0] & 0xFE) == 0xFC;
}

bool ns_address_bytes(const char* text, std::uint8_t (&out)[16])
{
    if (!text) return false;
    unsigned char a[16] = {};
    // IPv4 goes into the last four bytes behind ten zeros and two 0xFF, so a dotted address and
    // its mapped IPv6 spelling give the same 16 bytes and compare equal.
    if (inet_pton(AF_INET, text, a + 12) == 1) {
        a[10] = a[11] = 0xFF;
    } else {
        char bare[64];
        std::snprintf(bare, sizeof bare, "%s", text);
        if (char* zone = std::strchr(bare, '%')) *zone = '\0';
        if (inet_pton(AF_INET6, bare, a) != 1) return false;
    }
    // Copied only after a successful parse, so out keeps its contents when the result is false.
    std::memcpy(out, a, 16);
    return true;
}

// ---- the batch fallback ----------------------------------------------------------

void batch_one_call_each(ns_io* io, std::size_t n, bool send)
{
    for (std::size_t i = 0; i < n; ++i) {
        io[i].result = send ? ns_send_some(io[i].s, io[i].data, io[i].len) : ns_recv_some(io[i].s, io[i].data, io[i].len);
        // Asked straight after the call, because the next socket call may replace the system's
        // error code. A failed entry does not stop the batch; each one carries its own result.
        io[i].would_block = io[i].result < 0 && ns_would_block();
    }
}
