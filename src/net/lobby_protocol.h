#pragma once
// The lobby wire protocol: framed little-endian messages over TCP and the
// discovery datagrams over UDP. Pure byte work, shared by the lockstep client
// and the lobby server; no sockets here.
#include <cstddef>
#include <cstdint>

// The lobby's TCP port and the discovery UDP port, unless told otherwise.
inline constexpr std::uint16_t LOBBY_PORT = 27420;
inline constexpr std::uint8_t LS_PROTOCOL_VERSION = 2;

inline constexpr std::uint8_t MSG_HELLO = 1;
inline constexpr std::uint8_t MSG_WELCOME = 2;
inline constexpr std::uint8_t MSG_REJECT = 3;
inline constexpr std::uint8_t MSG_LOBBY = 4;
inline constexpr std::uint8_t MSG_START = 5;
inline constexpr std::uint8_t MSG_INPUT = 6;
inline constexpr std::uint8_t MSG_FRAMES = 7;
inline constexpr std::uint8_t MSG_HASH = 8;
inline constexpr std::uint8_t MSG_NOTICE = 9;
inline constexpr std::uint8_t MSG_CLOSED = 10;
inline constexpr std::uint8_t MSG_PING = 11;
inline constexpr std::uint8_t MSG_PONG = 12;
inline constexpr std::uint8_t MSG_BYE = 13;
inline constexpr std::uint8_t MSG_REQUEST_START = 14;

inline constexpr std::size_t LP_HEADER = 5;            // u32 length + type
inline constexpr std::uint32_t LP_ANSWER_MAX = 256;    // greeting answer: length limit
inline constexpr std::uint32_t LP_MSG_MAX = 4096;      // every later message
inline constexpr std::size_t LP_HELLO_BODY = 134;
inline constexpr std::size_t LP_HELLO_RESUME_BODY = 146;
inline constexpr std::size_t LP_WELCOME_BODY = 35;
inline constexpr std::size_t LP_PLAYER_ENTRY = 35;
inline constexpr std::size_t LP_START_BODY = 14;
inline constexpr std::size_t LP_INPUT_BODY = 23;
inline constexpr std::size_t LP_FRAME_BYTES = 72;      // four input records
inline constexpr std::size_t LP_HASH_BODY = 12;
inline constexpr std::size_t LP_NOTICE_HEAD = 6;
inline constexpr std::size_t LP_NOTICE_TEXT_MAX = 96;  // what a client keeps
inline constexpr std::size_t LP_REJECT_REASON_MAX = 254;
inline constexpr std::size_t LP_DISCOVERY_ANSWER = 43;
inline constexpr char LP_DISCOVERY_REQUEST[] = "CVLS?";  // sent without the NUL
inline constexpr std::size_t LP_DISCOVERY_REQUEST_LEN = 5;
// A request from outside the local networks is answered with no more bytes
// than it carries (so a forged sender cannot amplify traffic at a victim):
// the launcher's ping pads its request to one answer's size, the list
// server's check to this many answers (below a common path's 1500-byte MTU).
inline constexpr std::size_t LP_DISCOVERY_PING_LEN = 48;
inline constexpr std::size_t LP_DISCOVERY_CHECK_LEN = LP_DISCOVERY_ANSWER * 32;
inline constexpr std::size_t LP_DISCOVERY_REQUEST_MAX = 1500;
inline constexpr int LS_MAX_PLAYERS = 4;

#pragma pack(push, 1)
// One player's input for one frame, exactly as on the wire (18 bytes).
struct ls_input {
    std::uint16_t buttons;
    std::uint8_t axes[4];  // 0x80 is neutral
    std::uint64_t ext;
    std::uint32_t extra;
};
#pragma pack(pop)
static_assert(sizeof(ls_input) == 18, "ls_input is the 18-byte wire record");

inline constexpr ls_input LS_NEUTRAL_INPUT{0, {0x80, 0x80, 0x80, 0x80}, 0, 0};

struct ls_player {
    std::int32_t slot;
    char name[32];
    std::int32_t rtt_ms;
};

enum : std::int32_t {
    LS_EV_LOBBY = 1,
    LS_EV_START = 2,
    LS_EV_NOTICE = 3,
    LS_EV_CLOSED = 4,
    LS_EV_LEADER = 5,
    LS_EV_LOST = 6,
};

struct ls_event {
    std::int32_t kind;
    std::int32_t count;
    ls_player players[4];
    std::int32_t delay;
    std::int32_t mask;
    std::uint32_t start_value;
    std::uint64_t token;
    std::int32_t code1;
    std::int32_t code2;
    std::uint32_t value;
    char text[128];
};

struct ls_server {
    char address[64];
    std::uint16_t port;
    std::int32_t players;
    std::int32_t max_players;
    std::int32_t playing;
    std::int32_t password;
    char name[32];
};

// ---- little-endian fields ----
inline void lp_put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void lp_put32(std::uint8_t* p, std::uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i)); }
inline void lp_put64(std::uint8_t* p, std::uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i)); }
inline std::uint16_t lp_get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t lp_get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t lp_get64(const std::uint8_t* p) { return std::uint64_t(lp_get32(p)) | std::uint64_t(lp_get32(p + 4)) << 32; }

// Text field of a fixed width: at most width - 1 characters, NUL padded.
void lp_put_text(std::uint8_t* field, std::size_t width, const char* s);
// Reads a text field; its last byte counts as NUL whatever it holds.
void lp_get_text(const std::uint8_t* field, std::size_t width, char* out);

// Writes the 18-byte wire form of an input record.
void lp_put_input(std::uint8_t* p, const ls_input& in);
// Reads an input record from its 18-byte wire form.
ls_input lp_get_input(const std::uint8_t* p);

// Writes the 5-byte header for a body of n bytes.
void lp_put_header(std::uint8_t* out, std::uint8_t type, std::size_t body_len);
// Frame = header + body into out (room for 5 + n); returns 5 + n.
std::size_t lp_frame(std::uint8_t* out, std::uint8_t type, const void* body, std::size_t n);

// ---- bodies: encoders return the body length ----
// Greeting: magic, version, name ("Player" when null), password, build ID
// (zeros when null); with a nonzero token also token and resume value.
std::size_t lp_hello_body(std::uint8_t* out, const char* name, const char* pass, const std::uint8_t build[32],
                          std::uint64_t token, std::uint32_t resume);
// Welcome: slot, server name, leader flag (35 bytes).
std::size_t lp_welcome_body(std::uint8_t* out, int slot, const char* server_name, bool leader);
// Refusal: a zero byte and the reason cut to 254 characters (out: 1 + 254).
std::size_t lp_reject_body(std::uint8_t* out, const char* reason);
// Player list: the count and n entries, round-trip times held to 0 to 65535.
std::size_t lp_lobby_body(std::uint8_t* out, const ls_player* players, int n);
// Match start: delay, player mask, start value, token (14 bytes).
std::size_t lp_start_body(std::uint8_t* out, int delay, int mask, std::uint32_t start_value, std::uint64_t token);
// One player's input for a frame (23 bytes).
std::size_t lp_input_body(std::uint8_t* out, std::uint32_t frame, const ls_input& in);
// count frames from first, four records each (out: 5 + 72 x count).
std::size_t lp_frames_body(std::uint8_t* out, std::uint32_t first, int count, const ls_input (*frames)[4]);
// A state hash for a frame (12 bytes).
std::size_t lp_hash_body(std::uint8_t* out, std::uint32_t frame, std::uint64_t hash);
// Notice: two codes, a value and the text cut to what room leaves.
std::size_t lp_notice_body(std::uint8_t* out, std::size_t room, int code1, int code2, std::uint32_t value,
                           const char* text);
// Ping and pong: one 64-bit value (8 bytes).
std::size_t lp_u64_body(std::uint8_t* out, std::uint64_t v);
// The discovery answer for one lobby (43 bytes).
std::size_t lp_discovery_answer(std::uint8_t* out, std::uint16_t port, int players, int max_players, bool playing,
                                bool password, const char* name);

// A padded discovery request of len bytes (at least 7, at most
// LP_DISCOVERY_REQUEST_MAX): "CVLS?", then the index of the first lobby to
// answer for (u16; a server that hosts more lobbies than one request's
// answers may carry goes on from there), then zeros. Returns len.
std::size_t lp_discovery_request(std::uint8_t* out, std::size_t len, std::uint16_t first);
// The first lobby a request asks for: its index, 0 for the plain 5-byte form.
std::uint16_t lp_discovery_request_first(const std::uint8_t* data, std::size_t n);

// ---- decoders: 0 when the body is usable, -1 when it is to be dropped ----
struct lp_hello {
    char name[32];
    char pass[64];
    std::uint8_t build[32];
    std::uint64_t token;
    std::uint32_t resume;
    bool resuming;
};
enum { LP_HELLO_OK = 0, LP_HELLO_SIZE = -1, LP_HELLO_MAGIC = -2, LP_HELLO_VERSION = -3 };
// A greeting of 134 or 146 bytes into out; LP_HELLO_OK or what is wrong with it.
int lp_parse_hello(const std::uint8_t* body, std::size_t n, lp_hello* out);

// A welcome of at least 35 bytes; any of the outputs may be null.
int lp_parse_welcome(const std::uint8_t* body, std::size_t n, int* slot, char name[32], int* leader);
// The reason for the user: the text after byte 0 up to its NUL (possibly empty),
// or "no reason given" when the body is one byte or none.
void lp_parse_reject(const std::uint8_t* body, std::size_t n, char* reason, std::size_t size);
// A player list into a lobby event: whole entries only, at most 4; never fails.
void lp_parse_lobby(const std::uint8_t* body, std::size_t n, ls_event* ev);
// A start of at least 6 bytes into a start event (token 0 below 14 bytes).
int lp_parse_start(const std::uint8_t* body, std::size_t n, ls_event* ev);
// First frame and count, when the body holds every frame it announces.
int lp_parse_frames(const std::uint8_t* body, std::size_t n, std::uint32_t* first, int* count);
// A notice of at least 6 bytes into a notice event, text cut to 96 characters.
int lp_parse_notice(const std::uint8_t* body, std::size_t n, ls_event* ev);
// The first 8 bytes of a ping or pong body.
int lp_parse_u64(const std::uint8_t* body, std::size_t n, std::uint64_t* v);
// An input body of exactly 23 bytes.
int lp_parse_input(const std::uint8_t* body, std::size_t n, std::uint32_t* frame, ls_input* in);
// A hash body of exactly 12 bytes.
int lp_parse_hash(const std::uint8_t* body, std::size_t n, std::uint32_t* frame, std::uint64_t* hash);
// A discovery answer into out (address left to the caller); -1 if not one.
int lp_parse_discovery_answer(const std::uint8_t* data, std::size_t n, ls_server* out);
// Whether a datagram begins with the discovery request "CVLS?".
bool lp_is_discovery_request(const std::uint8_t* data, std::size_t n);
