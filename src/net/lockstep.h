#pragma once
// The lockstep client: joins a lobby server, keeps a reader thread on the
// connection that turns messages into events and stored input frames, and
// offers the calls of the lobby screen and of the game. The LAN search is in
// net/lan_search.h.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/threads.h"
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

// Connects to a lobby server, greets it (name "Player" when null, no
// password when null, the 32 raw build-ID bytes) and starts the reader; the
// client, or null with a sentence in err. Blocks up to 8 s per address and
// 10 s for the whole answer: call it on a worker thread.
ls_client* ls_connect(const char* host, std::uint16_t port, const char* name, const char* pass,
                      const std::uint8_t build_id[32], char* err, std::size_t errsz);
// As ls_connect, presenting a session token (nonzero) and a resume value to
// take a slot of a running match back.
ls_client* ls_resume(const char* host, std::uint16_t port, const char* name, const char* pass,
                     const std::uint8_t build_id[32], std::uint64_t token, std::uint32_t resume_value, char* err,
                     std::size_t errsz);
// Says goodbye, ends the reader and frees the client (within about 1 s);
// null is ignored.
void ls_close(ls_client* c);

// This client's player slot, 0 to 3.
int ls_slot(const ls_client* c);
// 1 when this client may start the match.
int ls_is_leader(const ls_client* c);
// The server's name, valid until ls_close.
const char* ls_server_name(const ls_client* c);
// The last measured round-trip time in ms, 0 until measured.
std::uint32_t ls_ping_ms(const ls_client* c);

// Asks the server to start the match (only the leader's request counts).
void ls_request_start(ls_client* c);
// Takes the oldest pending event into ev: 1, or 0 when there is none.
int ls_next_event(ls_client* c, ls_event* ev);
// Sends this player's input for a frame.
void ls_send_input(ls_client* c, std::uint32_t frame, const ls_input& in);
// 1 when the frame's merged input is stored, else 0.
int ls_frame_ready(ls_client* c, std::uint32_t frame);
// Waits up to timeout_ms for the frame: 1 with its four records in out, or
// 0 with four neutral records (also at once when the connection is lost).
int ls_get_frame(ls_client* c, std::uint32_t frame, ls_input out[4], int timeout_ms);
// Sends this client's state hash for a frame.
void ls_send_hash(ls_client* c, std::uint32_t frame, std::uint64_t hash);
// 64-bit FNV-1a over n bytes, continuing from start (LS_FNV_OFFSET to begin).
std::uint64_t ls_hash(const void* data, std::size_t n, std::uint64_t start);

inline constexpr std::uint64_t LS_FNV_OFFSET = 0xcbf29ce484222325ull;

// For harnesses that drive the message handling without a connection
// (fuzzing): a client record on no socket, the reader's handling of one
// message, and freeing the record.
ls_client* ls_client_alloc();
void ls_handle_message(ls_client* c, std::uint8_t type, const std::uint8_t* body, std::size_t n);
void ls_client_free(ls_client* c);
