#pragma once
// The lockstep client: joins a lobby server, keeps a reader thread on the
// connection that turns messages into events and stored input frames, and
// offers the calls of the lobby screen and of the game. Also the LAN search.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/lobby_protocol.h"
#include "net/net_sock.h"

inline constexpr int LS_EVENT_RING = 64;
inline constexpr int LS_FRAME_ROWS = 512;

// One record per connection, allocated in one piece by the connect call.
struct ls_client {
    ns_socket sock;
    net_lock state;  // events, frames, ready, lost, reader_alive; its condition announces changes
    net_lock send;   // one whole message at a time on the socket
    std::int32_t slot;
    std::atomic<std::int32_t> leader;
    std::int32_t lost;
    std::int32_t reader_alive;
    char server_name[32];
    ls_event events[LS_EVENT_RING];
    std::int32_t ev_head, ev_tail;
    ls_input frames[LS_FRAME_ROWS][4];
    std::uint32_t ready[LS_FRAME_ROWS];  // f + 1 when frame f sits in row f % 512
    std::atomic<std::uint32_t> ping;
    std::atomic<std::uint32_t> stored;  // bumped whenever frames are stored, for a brief spin before sleeping
};

ls_client* ls_connect(const char* host, std::uint16_t port, const char* name, const char* pass,
                      const std::uint8_t build_id[32], char* err, std::size_t errsz);
ls_client* ls_resume(const char* host, std::uint16_t port, const char* name, const char* pass,
                     const std::uint8_t build_id[32], std::uint64_t token, std::uint32_t resume_value, char* err,
                     std::size_t errsz);
void ls_close(ls_client* c);

int ls_slot(const ls_client* c);
int ls_is_leader(const ls_client* c);
const char* ls_server_name(const ls_client* c);
std::uint32_t ls_ping_ms(const ls_client* c);

void ls_request_start(ls_client* c);
int ls_next_event(ls_client* c, ls_event* ev);
void ls_send_input(ls_client* c, std::uint32_t frame, const ls_input& in);
int ls_frame_ready(ls_client* c, std::uint32_t frame);
int ls_get_frame(ls_client* c, std::uint32_t frame, ls_input out[4], int timeout_ms);
void ls_send_hash(ls_client* c, std::uint32_t frame, std::uint64_t hash);
std::uint64_t ls_hash(const void* data, std::size_t n, std::uint64_t start);

inline constexpr std::uint64_t LS_FNV_OFFSET = 0xcbf29ce484222325ull;

// Sends the discovery request by broadcast and to this machine, listens for
// ms and returns the distinct servers found (at most cap).
int ls_lan_search(std::uint16_t port, int ms, ls_server* out, int cap);

// For harnesses that drive the message handling without a connection
// (fuzzing): a client record on no socket, the reader's handling of one
// message, and freeing the record.
ls_client* ls_client_alloc();
void ls_handle_message(ls_client* c, std::uint8_t type, const std::uint8_t* body, std::size_t n);
void ls_client_free(ls_client* c);
