#pragma once
// Inside the socket layer only: the system's socket headers and the small
// shim over what differs between Winsock and POSIX sockets. net_sock.cpp
// holds the code common to both; socket_win.cpp and socket_posix.cpp each
// implement the shim (and the calls with no common form) for one system.
#include <cstddef>
#include <cstdint>

#include "net/net_sock.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using sys_sock = SOCKET;
using sys_len = int;
inline constexpr int SEND_FLAGS = 0;
inline constexpr int SHUT_BOTH = SD_BOTH;
inline constexpr int SHUT_SENDING = SD_SEND;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
using sys_sock = int;
using sys_len = socklen_t;
// A peer that has gone must fail the send, not kill the process with SIGPIPE.
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
inline constexpr int SHUT_BOTH = SHUT_RDWR;
inline constexpr int SHUT_SENDING = SHUT_WR;
#endif

inline constexpr std::uint64_t MAX_CHUNK = 0x40000000;  // bytes per system call

// Both systems' "no socket" (INVALID_SOCKET, -1) become all bits set.
inline sys_sock to_sys(ns_socket s) { return static_cast<sys_sock>(s); }
inline ns_socket from_sys(sys_sock s) { return static_cast<ns_socket>(s); }

// Closes a system socket.
int close_sys(sys_sock s);
// Switches blocking mode; the system's result.
int set_nonblocking(sys_sock s, bool nonblocking);
// After a connect on a non-blocking socket failed: whether it is under way.
bool connect_pending();
// Waits up to seconds for a pending connect to finish (writable); false on
// time-out, error or an exception only.
bool wait_connected(sys_sock s, int seconds);
// After a send or receive failed: whether a signal interrupted it, so the
// call is to be made again.
bool interrupted();
// After ns_shutdown: wakes a receive already blocked on the socket.
void release_blocked(sys_sock s);
// After recvfrom failed: whether the datagram merely did not fit and was cut.
bool datagram_cut();

// The batch fallback: one ns_send_some or ns_recv_some per entry.
void batch_one_call_each(ns_io* io, std::size_t n, bool send);
