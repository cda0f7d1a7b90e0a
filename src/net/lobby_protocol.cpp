// The lobby wire protocol: byte work only.
//
// Sections: text fields and input records; framing; encoders of the bodies;
// decoders of the bodies and of the discovery datagrams.
#include "net/lobby_protocol.h"

#include <cstdio>
#include <cstring>

namespace {
// The greeting and the discovery answer both open with these four bytes. The array has no NUL, so
// it is copied and compared with an explicit length of 4, never as a string.
const char MAGIC[4] = {'C', 'V', 'L', 'S'};
const char* const TXT_NO_REASON = "no reason given";

// Length of a text of at most max bytes that may lack its NUL.
std::size_t bounded_len(const std::uint8_t* p, std::size_t max)
{
    // The bound is tested before the byte is read, so a text that fills all max bytes ends the
    // loop without a read past the field.
    std::size_t n = 0;
    while (n < max && p[n]) ++n;
    return n;
}
}  // namespace

void lp_put_text(std::uint8_t* field, std::size_t width, const char* s)
{
    // Clearing the whole field first pads the text with NULs and keeps old buffer contents off the
    // wire. A null s leaves the field blank. With width 32, a 40-byte name is cut to 31 bytes and
    // byte 31 stays NUL.
    std::memset(field, 0, width);
    if (!s || width == 0) return;
    std::size_t n = std::strlen(s);
    if (n > width - 1) n = width - 1;
    std::memcpy(field, s, n);
}

void lp_get_text(const std::uint8_t* field, std::size_t width, char* out)
{
    if (width == 0) return;
    // Copies the full width, so out must hold width bytes. Forcing the last byte to NUL ends the
    // string even when the sender filled the field.
    std::memcpy(out, field, width);
    out[width - 1] = '\0';
}

void lp_put_input(std::uint8_t* p, const ls_input& in)
{
    // The fields sit at offsets 0, 2, 6 and 14, which makes 2 + 4 + 8 + 4 = 18 bytes. The axes are
    // single bytes and need no byte order; the other fields go through the little-endian helpers,
    // so the result does not depend on the host. lp_get_input mirrors these offsets.
    lp_put16(p, in.buttons);
    std::memcpy(p + 2, in.axes, 4);
    lp_put64(p + 6, in.ext);
    lp_put32(p + 14, in.extra);
}

ls_input lp_get_input(const std::uint8_t* p)
{
    ls_input in;
    in.buttons = lp_get16(p);
    std::memcpy(in.axes, p + 2, 4);
    in.ext = lp_get64(p + 6);
    in.extra = lp_get32(p + 14);
    return in;
}

void lp_put_header(std::uint8_t* out, std::uint8_t type, std::size_t body_len)
{
    // The length counts the type byte but not its own four bytes: a 23-byte input body gets length
    // 24, and the frame is 28 bytes in all.
    lp_put32(out, static_cast<std::uint32_t>(body_len + 1));
    out[4] = type;
}

std::size_t lp_frame(std::uint8_t* out, std::uint8_t type, const void* body, std::size_t n)
{
    lp_put_header(out, type, n);
    // With n 0 the copy is skipped, so a message without a body may pass a null pointer.
    if (n) std::memcpy(out + LP_HEADER, body, n);
    return LP_HEADER + n;
}

// ---- encoders ---------------------------------------------------------------------

std::size_t lp_hello_body(std::uint8_t* out, const char* name, const char* pass, const std::uint8_t build[32],
                          std::uint64_t token, std::uint32_t resume)
{
    // Layout: magic at 0, version at 4, a zero at 5, name at 6, password at 38, build ID at 102,
    // end at 134. A resuming greeting adds the token at 134 and the resume value at 142, so out
    // then needs 146 bytes.
    std::memcpy(out, MAGIC, 4);
    out[4] = LS_PROTOCOL_VERSION;
    out[5] = 0;
    lp_put_text(out + 6, 32, name ? name : "Player");
    lp_put_text(out + 38, 64, pass ? pass : "");
    if (build)
        std::memcpy(out + 102, build, 32);
    else
        std::memset(out + 102, 0, 32);
    // Token 0 means a fresh join. No flag is sent for it: lp_parse_hello tells the two forms apart
    // by their length alone.
    if (token == 0) return LP_HELLO_BODY;
    lp_put64(out + 134, token);
    lp_put32(out + 142, resume);
    return LP_HELLO_RESUME_BODY;
}

std::size_t lp_welcome_body(std::uint8_t* out, int slot, const char* server_name, bool leader)
{
    out[0] = static_cast<std::uint8_t>(slot);
    out[1] = 0;
    lp_put_text(out + 2, 32, server_name);
    out[34] = leader ? 1 : 0;
    return LP_WELCOME_BODY;
}

std::size_t lp_reject_body(std::uint8_t* out, const char* reason)
{
    out[0] = 0;
    std::size_t n = reason ? std::strlen(reason) : 0;
    // The limit makes the body at most 255 bytes; with the type byte that is a length of 256,
    // exactly LP_ANSWER_MAX. The text goes out without a NUL, as the body length ends it.
    if (n > LP_REJECT_REASON_MAX) n = LP_REJECT_REASON_MAX;
    if (n) std::memcpy(out + 1, reason, n);
    return 1 + n;
}

std::size_t lp_lobby_body(std::uint8_t* out, const ls_player* players, int n)
{
    // The count is one byte and is not checked here. Four players make 1 + 4 x 35 = 141 bytes.
    out[0] = static_cast<std::uint8_t>(n);
    for (int k = 0; k < n; ++k) {
        std::uint8_t* e = out + 1 + LP_PLAYER_ENTRY * k;
        e[0] = static_cast<std::uint8_t>(players[k].slot);
        lp_put_text(e + 1, 32, players[k].name);
        int rtt = players[k].rtt_ms;
        // Without the clamp lp_put16 would keep only the low 16 bits, and 70000 ms would arrive as
        // 4464.
        lp_put16(e + 33, static_cast<std::uint16_t>(rtt < 0 ? 0 : (rtt > 65535 ? 65535 : rtt)));
    }
    return 1 + LP_PLAYER_ENTRY * static_cast<std::size_t>(n);
}

std::size_t lp_start_body(std::uint8_t* out, int delay, int mask, std::uint32_t start_value, std::uint64_t token)
{
    out[0] = static_cast<std::uint8_t>(delay);
    out[1] = static_cast<std::uint8_t>(mask);
    lp_put32(out + 2, start_value);
    lp_put64(out + 6, token);
    return LP_START_BODY;
}

std::size_t lp_input_body(std::uint8_t* out, std::uint32_t frame, const ls_input& in)
{
    lp_put32(out, frame);
    // lp_parse_input does not look at this byte, but it holds the input record at offset 5, where
    // the decoder reads it.
    out[4] = 1;
    lp_put_input(out + 5, in);
    return LP_INPUT_BODY;
}

std::size_t lp_frames_body(std::uint8_t* out, std::uint32_t first, int count, const ls_input (*frames)[4])
{
    // Record s of frame k starts at 5 + 72k + 18s, so frame 2, slot 1 is at 167. The caller bounds
    // count: 56 frames make 4037 bytes, while 57 would exceed LP_MSG_MAX.
    lp_put32(out, first);
    out[4] = static_cast<std::uint8_t>(count);
    for (int k = 0; k < count; ++k)
        for (int s = 0; s < 4; ++s) lp_put_input(out + 5 + LP_FRAME_BYTES * k + 18 * s, frames[k][s]);
    return 5 + LP_FRAME_BYTES * static_cast<std::size_t>(count);
}

std::size_t lp_hash_body(std::uint8_t* out, std::uint32_t frame, std::uint64_t hash)
{
    lp_put32(out, frame);
    lp_put64(out + 4, hash);
    return LP_HASH_BODY;
}

std::size_t lp_notice_body(std::uint8_t* out, std::size_t room, int code1, int code2, std::uint32_t value,
                           const char* text)
{
    out[0] = static_cast<std::uint8_t>(code1);
    out[1] = static_cast<std::uint8_t>(code2);
    lp_put32(out + 2, value);
    std::size_t n = text ? std::strlen(text) : 0;
    // room is the size of the whole body, head included, and must be at least LP_NOTICE_HEAD
    // because the subtraction is unsigned.
    if (n > room - LP_NOTICE_HEAD) n = room - LP_NOTICE_HEAD;
    if (n) std::memcpy(out + LP_NOTICE_HEAD, text, n);
    return LP_NOTICE_HEAD + n;
}

std::size_t lp_u64_body(std::uint8_t* out, std::uint64_t v)
{
    lp_put64(out, v);
    return 8;
}

std::size_t lp_discovery_answer(std::uint8_t* out, std::uint16_t port, int players, int max_players, bool playing,
                                bool password, const char* name)
{
    std::memcpy(out, MAGIC, 4);
    // This byte separates an answer from a request, which has '?' here. A padded request is long
    // enough to pass the decoder's size check and is turned away by this byte.
    out[4] = '!';
    lp_put16(out + 5, port);
    out[7] = static_cast<std::uint8_t>(players);
    out[8] = static_cast<std::uint8_t>(max_players);
    out[9] = playing ? 1 : 0;
    out[10] = password ? 1 : 0;
    lp_put_text(out + 11, 32, name);
    return LP_DISCOVERY_ANSWER;
}

// ---- decoders ---------------------------------------------------------------------

int lp_parse_hello(const std::uint8_t* body, std::size_t n, lp_hello* out)
{
    // Clearing out before the checks gives the caller defined fields on failure too, and leaves
    // resuming false for the short form. The size is checked next, so the later reads at fixed
    // offsets stay inside the body.
    std::memset(out, 0, sizeof *out);
    if (n != LP_HELLO_BODY && n != LP_HELLO_RESUME_BODY) return LP_HELLO_SIZE;
    if (std::memcmp(body, MAGIC, 4) != 0) return LP_HELLO_MAGIC;
    if (body[4] != LS_PROTOCOL_VERSION) return LP_HELLO_VERSION;
    lp_get_text(body + 6, 32, out->name);
    lp_get_text(body + 38, 64, out->pass);
    std::memcpy(out->build, body + 102, 32);
    if (n == LP_HELLO_RESUME_BODY) {
        out->resuming = true;
        out->token = lp_get64(body + 134);
        out->resume = lp_get32(body + 142);
    }
    return LP_HELLO_OK;
}

int lp_parse_welcome(const std::uint8_t* body, std::size_t n, int* slot, char name[32], int* leader)
{
    // A longer body is accepted and its extra bytes are ignored.
    if (n < LP_WELCOME_BODY) return -1;
    if (slot) *slot = body[0];
    if (name) lp_get_text(body + 2, 32, name);
    if (leader) *leader = body[34] ? 1 : 0;
    return 0;
}

void lp_parse_reject(const std::uint8_t* body, std::size_t n, char* reason, std::size_t size)
{
    if (!reason || size == 0) return;
    // Only a body without a reason field has no reason; an empty field is
    // the server's reason as it stands.
    if (n <= 1) {
        std::snprintf(reason, size, "%s", TXT_NO_REASON);
        return;
    }
    // The text ends at its NUL or at the end of the body, whichever comes first, then is cut again
    // to leave room for the NUL in reason.
    std::size_t len = bounded_len(body + 1, n - 1);
    if (len > size - 1) len = size - 1;
    std::memcpy(reason, body + 1, len);
    reason[len] = '\0';
}

void lp_parse_lobby(const std::uint8_t* body, std::size_t n, ls_event* ev)
{
    ev->kind = LS_EV_LOBBY;
    ev->count = 0;
    if (n == 0) return;
    // The announced count is only an upper bound. If a 100-byte body announces 4 players, the loop
    // stops at 2, since a third entry would need 106 bytes.
    int want = body[0];
    while (ev->count < want && ev->count < LS_MAX_PLAYERS &&
           1 + LP_PLAYER_ENTRY * static_cast<std::size_t>(ev->count + 1) <= n) {
        const std::uint8_t* e = body + 1 + LP_PLAYER_ENTRY * static_cast<std::size_t>(ev->count);
        ls_player& p = ev->players[ev->count];
        p.slot = e[0];
        lp_get_text(e + 1, 32, p.name);
        p.rtt_ms = lp_get16(e + 33);
        ++ev->count;
    }
}

int lp_parse_start(const std::uint8_t* body, std::size_t n, ls_event* ev)
{
    // Six bytes cover everything up to the start value. The token is optional, and token 0 marks
    // its absence. Fields of ev not set here keep the caller's contents.
    if (n < 6) return -1;
    ev->kind = LS_EV_START;
    ev->delay = body[0];
    ev->mask = body[1];
    ev->start_value = lp_get32(body + 2);
    ev->token = n >= LP_START_BODY ? lp_get64(body + 6) : 0;
    return 0;
}

int lp_parse_frames(const std::uint8_t* body, std::size_t n, std::uint32_t* first, int* count)
{
    if (n < 5) return -1;
    int c = body[4];
    // The count comes from the wire, so the length is checked before the outputs are written: a
    // count of 2 needs 149 bytes. A count of 0 passes with 5 bytes.
    if (n < 5 + LP_FRAME_BYTES * static_cast<std::size_t>(c)) return -1;
    *first = lp_get32(body);
    *count = c;
    return 0;
}

int lp_parse_notice(const std::uint8_t* body, std::size_t n, ls_event* ev)
{
    if (n < LP_NOTICE_HEAD) return -1;
    ev->kind = LS_EV_NOTICE;
    ev->code1 = body[0];
    ev->code2 = body[1];
    ev->value = lp_get32(body + 2);
    std::size_t max = n - LP_NOTICE_HEAD;
    // The cap keeps the text and its NUL, 97 bytes at most, inside the 128 bytes of ev->text.
    if (max > LP_NOTICE_TEXT_MAX) max = LP_NOTICE_TEXT_MAX;
    std::size_t len = bounded_len(body + LP_NOTICE_HEAD, max);
    std::memcpy(ev->text, body + LP_NOTICE_HEAD, len);
    ev->text[len] = '\0';
    return 0;
}

int lp_parse_u64(const std::uint8_t* body, std::size_t n, std::uint64_t* v)
{
    if (n < 8) return -1;
    *v = lp_get64(body);
    return 0;
}

int lp_parse_input(const std::uint8_t* body, std::size_t n, std::uint32_t* frame, ls_input* in)
{
    // The length must match exactly, and on a mismatch neither output is written.
    if (n != LP_INPUT_BODY) return -1;
    *frame = lp_get32(body);
    *in = lp_get_input(body + 5);
    return 0;
}

int lp_parse_hash(const std::uint8_t* body, std::size_t n, std::uint32_t* frame, std::uint64_t* hash)
{
    if (n != LP_HASH_BODY) return -1;
    *frame = lp_get32(body);
    *hash = lp_get64(body + 4);
    return 0;
}

int lp_parse_discovery_answer(const std::uint8_t* data, std::size_t n, ls_server* out)
{
    // The length test comes first, so the comparisons read only bytes that arrived. The sender's
    // address is not in the datagram; ls_lan_search fills it in from the receive call.
    if (n < LP_DISCOVERY_ANSWER || std::memcmp(data, MAGIC, 4) != 0 || data[4] != '!') return -1;
    out->port = lp_get16(data + 5);
    out->players = data[7];
    out->max_players = data[8];
    out->playing = data[9];
    out->password = data[10];
    lp_get_text(data + 11, 32, out->name);
    return 0;
}

bool lp_is_discovery_request(const std::uint8_t* data, std::size_t n)
{
    // Only the prefix is compared, so the plain 5-byte form and the padded form both match.
    return n >= LP_DISCOVERY_REQUEST_LEN && std::memcmp(data, LP_DISCOVERY_REQUEST, LP_DISCOVERY_REQUEST_LEN) == 0;
}

std::size_t lp_discovery_request(std::uint8_t* out, std::size_t len, std::uint16_t first)
{
    // len must be at least 7 to hold the text and the index; the clearing supplies the zero
    // padding.
    std::memset(out, 0, len);
    std::memcpy(out, LP_DISCOVERY_REQUEST, LP_DISCOVERY_REQUEST_LEN);
    lp_put16(out + LP_DISCOVERY_REQUEST_LEN, first);
    return len;
}

std::uint16_t lp_discovery_request_first(const std::uint8_t* data, std::size_t n)
{
    // A request of 5 or 6 bytes has no complete index and starts at lobby 0.
    return n >= LP_DISCOVERY_REQUEST_LEN + 2 ? lp_get16(data + LP_DISCOVERY_REQUEST_LEN) : 0;
}
