// The lockstep client.
//
// Sections: texts and limits; sending and the event ring; the reader
// thread; connecting and greeting; message handling; the public calls
// (connect, close, lobby half, game half).
#include "net/lockstep.h"

#include "core/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <thread>

namespace {

const char* const TXT_CLOSED = "The server closed the connection.";
const char* const TXT_NO_ANSWER = "The server did not answer. Is it a Corvane server?";
const char* const TXT_UNEXPECTED = "Unexpected answer from the server.";
// Used as a format, unlike the other texts: at most 128 characters of the server's reason go in,
// so a long reason cannot crowd out the sentence around it.
const char* const TXT_REJECTED = "The server turned you away: %.128s";
const char* const TXT_NO_THREAD = "cannot start network thread";
const char* const TXT_LOST = "lost the connection to the server";

constexpr int ANSWER_WAIT_MS = 10000;
constexpr int CLOSE_GRACE_MS = 50;
// Together these bound the wait for the reader in ls_close: 50 waits of at most 20 ms, about one
// second.
constexpr int CLOSE_WAITS = 50;
constexpr int CLOSE_WAIT_MS = 20;
constexpr std::uint64_t SPIN_US = 100;

// The text goes through "%s", so it is cut to the buffer and a percent sign in it stays plain. A
// null or zero-sized buffer is left alone.
void say(char* err, std::size_t errsz, const char* text)
{
    if (err && errsz) std::snprintf(err, errsz, "%s", text);
}

// ---- sending and the event ring -------------------------------------------------

// Header and body leave in one piece under the send lock, so messages from
// different threads never interleave (and a small message is one segment).
void send_msg(ls_client* c, std::uint8_t type, const std::uint8_t* body, std::size_t n)
{
    // Room for the small messages of a running session: the largest sent through here is the input
    // body with 23 bytes. A body over 32 bytes is dropped unsent; the greeting is larger and
    // connect_ex sends it itself.
    std::uint8_t buf[LP_HEADER + 32];
    if (n > sizeof buf - LP_HEADER) return;
    std::size_t len = lp_frame(buf, type, body, n);
    nl_guard g(&c->send);
    ns_send_all(c->sock, buf, len);
}

// Called with the state lock held. A full ring drops its oldest event.
void push_event_locked(ls_client* c, const ls_event& ev)
{
    // Head equal to tail means empty, so one slot stays free and the ring holds 63 events. With
    // head 0 and tail 63, next is 0: head moves to 1, the event lands in slot 63 and tail becomes
    // 0.
    int next = (c->ev_tail + 1) % LS_EVENT_RING;
    if (next == c->ev_head) c->ev_head = (c->ev_head + 1) % LS_EVENT_RING;
    c->events[c->ev_tail] = ev;
    c->ev_tail = next;
    // Wakes both kinds of waiter on this lock: ls_get_frame, which looks for a frame or a loss,
    // and ls_close, which looks for the reader's end.
    nl_broadcast(&c->state);
}

// For callers that do not hold the state lock. Code that changes other state together with the
// event takes the lock itself and uses push_event_locked.
void push_event(ls_client* c, const ls_event& ev)
{
    nl_guard g(&c->state);
    push_event_locked(c, ev);
}

// Frames 5 and 517 share row 5; a mark of 518 there means 517 is present and 5 is gone. Frame 0 is
// marked 1, so a cleared row does not pass for it.
bool present_locked(const ls_client* c, std::uint32_t f) { return c->ready[f % LS_FRAME_ROWS] == f + 1; }

// ---- the reader thread ----------------------------------------------------------

void reader(void* p)
{
    auto* c = static_cast<ls_client*>(p);
    // One buffer serves every message, since a message is fully handled before the next is read.
    // If the allocation fails the loop is skipped and the connection is reported as lost.
    auto* body = static_cast<std::uint8_t*>(std::malloc(LP_MSG_MAX));
    while (body) {
        std::uint8_t h[LP_HEADER];
        if (ns_recv_all(c->sock, h, LP_HEADER) != 0) break;
        std::uint32_t len = lp_get32(h);
        // The length counts the type byte, so a bare message has length 1 and the body is len - 1.
        // Zero would make that subtraction wrap; anything over the limit would overrun the buffer.
        // Either way the stream can no longer be followed, and the reader ends.
        if (len == 0 || len > LP_MSG_MAX) break;
        if (len > 1 && ns_recv_all(c->sock, body, len - 1) != 0) break;
        ls_handle_message(c, h[4], body, len - 1);
    }
    std::free(body);
    ls_event ev{};
    ev.kind = LS_EV_LOST;
    std::snprintf(ev.text, sizeof ev.text, "%s", TXT_LOST);
    // The flags and the event change under one lock, and the broadcast inside push_event_locked
    // comes after both flags, so a woken ls_get_frame or ls_close sees them set.
    nl_lock(&c->state);
    c->lost = 1;
    c->reader_alive = 0;
    push_event_locked(c, ev);
    nl_unlock(&c->state);  // ls_close may free the record from here on
}

// ---- connecting and greeting ----------------------------------------------------

enum { RECV_OK, RECV_FAILED, RECV_LATE };

// Reads exactly len bytes unless the deadline (ns_now_us) passes first.
int recv_until(ns_socket s, std::uint8_t* p, std::size_t len, std::uint64_t deadline)
{
    while (len > 0) {
        // The time left is worked out afresh each round, so a peer sending one byte at a time gets
        // no extra time. The wait is rounded up to whole milliseconds: 1500 us left gives 2 ms,
        // and 1 us gives 1 ms instead of a zero wait.
        std::uint64_t now = ns_now_us();
        if (now >= deadline) return RECV_LATE;
        int r = ns_readable(s, static_cast<int>((deadline - now + 999) / 1000));
        if (r < 0) return RECV_FAILED;
        if (r == 0) continue;
        long n = ns_recv_some(s, p, len);
        if (n <= 0) return RECV_FAILED;  // closed by the peer, or broken
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return RECV_OK;
}

ls_client* new_client()
{
    void* mem = std::calloc(1, sizeof(ls_client));
    if (!mem) return nullptr;
    // Starts the lifetime of the atomics and locks in the raw block. All fields begin at zero,
    // which means an empty event ring, no stored frames and no loss.
    auto* c = new (mem) ls_client();
    c->sock = NS_NONE;
    nl_init(&c->state);
    nl_init(&c->send);
    return c;
}

// Undoes new_client in reverse and matches its calloc with free. It does not close the socket, and
// no thread may still use the record or its locks.
void free_client(ls_client* c)
{
    nl_free(&c->state);
    nl_free(&c->send);
    c->~ls_client();
    std::free(c);
}

// Joins on the calling thread: connect, greet, wait for the answer, and only then start the
// reader, so two threads never read the socket at once. A zero token gives the plain greeting, a
// nonzero one the resuming form.
ls_client* connect_ex(const char* host, std::uint16_t port, const char* name, const char* pass,
                      const std::uint8_t build_id[32], std::uint64_t token, std::uint32_t resume, char* err,
                      std::size_t errsz)
{
    ns_holder s(ns_connect(host, port, err, errsz));
    if (s.s == NS_NONE) return nullptr;

    // The body is written behind a gap for the header, because its length is known only
    // afterwards: 134 bytes make 139 on the wire, the resuming 146 make 151.
    std::uint8_t hello[LP_HEADER + LP_HELLO_RESUME_BODY];
    std::size_t n = lp_hello_body(hello + LP_HEADER, name, pass, build_id, token, resume);
    lp_put_header(hello, MSG_HELLO, n);
    if (ns_send_all(s.s, hello, LP_HEADER + n) != 0) {
        say(err, errsz, TXT_CLOSED);
        return nullptr;
    }
    // The whole answer, not just its first byte, must come within the limit:
    // a peer that stalls half way must not hold the join for ever.
    std::uint64_t deadline = ns_now_us() + std::uint64_t{ANSWER_WAIT_MS} * 1000;
    std::uint8_t h[LP_HEADER];
    if (int r = recv_until(s.s, h, LP_HEADER, deadline); r != RECV_OK) {
        say(err, errsz, r == RECV_LATE ? TXT_NO_ANSWER : TXT_CLOSED);
        return nullptr;
    }
    std::uint32_t len = lp_get32(h);
    std::uint8_t body[LP_ANSWER_MAX] = {};
    if (len < 1 || len > LP_ANSWER_MAX) {
        say(err, errsz, TXT_UNEXPECTED);
        return nullptr;
    }
    // The body shares the header's deadline: if the header took 9 s, one second is left. A length
    // of 1 has no body and needs no read.
    if (int r = len > 1 ? recv_until(s.s, body, len - 1, deadline) : RECV_OK; r != RECV_OK) {
        say(err, errsz, r == RECV_LATE ? TXT_NO_ANSWER : TXT_UNEXPECTED);
        return nullptr;
    }
    std::size_t blen = len - 1;
    if (h[4] == MSG_REJECT) {
        char reason[LP_ANSWER_MAX];
        lp_parse_reject(body, blen, reason, sizeof reason);
        if (err && errsz) std::snprintf(err, errsz, TXT_REJECTED, reason);
        return nullptr;
    }
    int slot = 0, leader = 0;
    char sname[32];
    if (h[4] != MSG_WELCOME || lp_parse_welcome(body, blen, &slot, sname, &leader) != 0) {
        say(err, errsz, TXT_UNEXPECTED);
        return nullptr;
    }
    ls_client* c = new_client();
    if (!c) {
        say(err, errsz, TXT_NO_THREAD);
        return nullptr;
    }
    // All fields the reader uses are set before its thread exists, so no lock is needed.
    // reader_alive is set here, not by the thread, or an early ls_close could see 0 and free the
    // record under a reader that has yet to run.
    c->sock = s.s;
    c->slot = slot;
    c->reader_alive = 1;
    std::memcpy(c->server_name, sname, sizeof c->server_name);
    c->leader.store(leader);
    if (nt_start(reader, c) != 0) {
        say(err, errsz, TXT_NO_THREAD);
        // The holder still owns the socket at this point, so the record gives it up before it is
        // freed.
        c->sock = NS_NONE;
        free_client(c);
        return nullptr;
    }
    s.release();
    return c;
}

}  // namespace

ls_client* ls_client_alloc() { return new_client(); }
void ls_client_free(ls_client* c)
{
    if (c) free_client(c);
}

// ---- message handling ------------------------------------------------------------

void ls_handle_message(ls_client* c, std::uint8_t type, const std::uint8_t* body, std::size_t n)
{
    ls_event ev{};
    // Without a body only two types mean something: an empty player list and the closing of the
    // lobby. Everything else, a ping included, is ignored.
    if (n == 0) {
        if (type == MSG_LOBBY) {
            lp_parse_lobby(body, 0, &ev);
            push_event(c, ev);
        } else if (type == MSG_CLOSED) {
            ev.kind = LS_EV_CLOSED;
            push_event(c, ev);
        }
        return;
    }
    switch (type) {
    case MSG_WELCOME: {
        // After the greeting a welcome only hands over leadership: slot and name are not read, and
        // a clear flag changes nothing. The flag is stored under the same lock as the event, so
        // whoever takes the event finds ls_is_leader already at 1.
        int leader = 0;
        if (lp_parse_welcome(body, n, nullptr, nullptr, &leader) == 0 && leader) {
            ev.kind = LS_EV_LEADER;
            nl_guard g(&c->state);
            c->leader.store(1);
            push_event_locked(c, ev);
        }
        break;
    }
    case MSG_LOBBY:
        lp_parse_lobby(body, n, &ev);
        push_event(c, ev);
        break;
    case MSG_START:
        if (lp_parse_start(body, n, &ev) == 0) {
            // Clearing and queuing share one lock. Otherwise a game that has just taken the start
            // event could ask for frame 100 and find the last match's mark of 101.
            nl_guard g(&c->state);
            // No frame of an earlier match may stay present.
            std::memset(c->ready, 0, sizeof c->ready);
            push_event_locked(c, ev);
        }
        break;
    case MSG_FRAMES: {
        std::uint32_t first = 0;
        int count = 0;
        if (lp_parse_frames(body, n, &first, &count) != 0) break;
        nl_guard g(&c->state);
        for (int k = 0; k < count; ++k) {
            std::uint32_t f = first + static_cast<std::uint32_t>(k);
            std::uint32_t row = f % LS_FRAME_ROWS;
            // Five bytes of head, then 72 per frame and 18 per player: frame k = 1, player s = 2
            // starts at 5 + 72 + 36 = 113.
            for (int s = 0; s < 4; ++s) c->frames[row][s] = lp_get_input(body + 5 + LP_FRAME_BYTES * k + 18 * s);
            c->ready[row] = f + 1;
        }
        // Counts messages, not frames, and only after the rows are written. It serves the spin in
        // ls_get_frame, which runs without the lock; the broadcast serves those already asleep.
        c->stored.fetch_add(1, std::memory_order_release);
        nl_broadcast(&c->state);
        break;
    }
    case MSG_NOTICE:
        if (lp_parse_notice(body, n, &ev) == 0) push_event(c, ev);
        break;
    case MSG_CLOSED:
        ev.kind = LS_EV_CLOSED;
        push_event(c, ev);
        break;
    case MSG_PING:
        if (n >= 8) send_msg(c, MSG_PONG, body, 8);
        break;
    case MSG_PONG: {
        std::uint64_t t = 0;
        if (lp_parse_u64(body, n, &t) == 0) {
            // The echoed value is taken as an earlier reading of this clock in microseconds:
            // 42,700 us elapsed is stored as 42 ms. A value ahead of the clock is skipped, since
            // the unsigned difference would wrap.
            std::uint64_t now = ns_now_us();
            if (now >= t) c->ping.store(static_cast<std::uint32_t>((now - t) / 1000));
        }
        break;
    }
    default:
        break;  // unknown, or a type only a client sends
    }
}

// ---- the public calls -------------------------------------------------------------

ls_client* ls_connect(const char* host, std::uint16_t port, const char* name, const char* pass,
                      const std::uint8_t build_id[32], char* err, std::size_t errsz)
{
    return connect_ex(host, port, name, pass, build_id, 0, 0, err, errsz);
}

ls_client* ls_resume(const char* host, std::uint16_t port, const char* name, const char* pass,
                     const std::uint8_t build_id[32], std::uint64_t token, std::uint32_t resume_value, char* err,
                     std::size_t errsz)
{
    return connect_ex(host, port, name, pass, build_id, token, resume_value, err, errsz);
}

void ls_close(ls_client* c)
{
    if (!c) return;
    {
        std::uint8_t bye[LP_HEADER];
        lp_put_header(bye, MSG_BYE, 0);
        nl_guard g(&c->send);
        ns_send_all(c->sock, bye, sizeof bye);
    }
    ns_sleep_ms(CLOSE_GRACE_MS);
    // Makes the reader's blocking receive fail, which ends its loop. The pause before it gives the
    // goodbye time to leave.
    ns_shutdown(c->sock);
    nl_lock(&c->state);
    // Any event or frame also wakes this wait, so the flag is tested again each round.
    for (int i = 0; i < CLOSE_WAITS && c->reader_alive; ++i) nl_wait(&c->state, CLOSE_WAIT_MS);
    bool ended = !c->reader_alive;
    nl_unlock(&c->state);
    ns_close(c->sock);
    // A reader that is still running may yet touch the record: leave it allocated.
    if (ended) free_client(c);
}

// Slot and server name are fixed before the reader starts and need no lock; leader and ping are
// atomic because the reader changes them later.
int ls_slot(const ls_client* c) { return c->slot; }
int ls_is_leader(const ls_client* c) { return c->leader.load(); }
const char* ls_server_name(const ls_client* c) { return c->server_name; }
std::uint32_t ls_ping_ms(const ls_client* c) { return c->ping.load(); }

void ls_request_start(ls_client* c) { send_msg(c, MSG_REQUEST_START, nullptr, 0); }

int ls_next_event(ls_client* c, ls_event* ev)
{
    nl_guard g(&c->state);
    if (c->ev_head == c->ev_tail) return 0;
    *ev = c->events[c->ev_head];
    c->ev_head = (c->ev_head + 1) % LS_EVENT_RING;
    return 1;
}

void ls_send_input(ls_client* c, std::uint32_t frame, const ls_input& in)
{
    std::uint8_t body[LP_INPUT_BODY];
    send_msg(c, MSG_INPUT, body, lp_input_body(body, frame, in));
}

void ls_send_hash(ls_client* c, std::uint32_t frame, std::uint64_t hash)
{
    std::uint8_t body[LP_HASH_BODY];
    send_msg(c, MSG_HASH, body, lp_hash_body(body, frame, hash));
}

int ls_frame_ready(ls_client* c, std::uint32_t frame)
{
    nl_guard g(&c->state);
    return present_locked(c, frame) ? 1 : 0;
}

int ls_get_frame(ls_client* c, std::uint32_t frame, ls_input out[4], int timeout_ms)
{
    // A negative timeout counts as zero, which still returns a frame that is already stored.
    std::uint64_t deadline = ns_now_us() + static_cast<std::uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
    nl_guard g(&c->state);
    bool spun = false;
    while (!present_locked(c, frame)) {
        // Tested after presence, so frames that arrived before the loss can still be fetched.
        if (c->lost) break;
        std::uint64_t now = ns_now_us();
        if (now >= deadline) break;
        if (!spun) {
            // The next frame is often a few tens of microseconds away: look
            // for it briefly before paying for a sleep and a wake-up.
            spun = true;
            // Read while the lock is held: a message stored right after the unlock changes the
            // count and ends the spin at once.
            std::uint32_t seen = c->stored.load(std::memory_order_acquire);
            std::uint64_t until = std::min(deadline, now + SPIN_US);
            nl_unlock(&c->state);
            while (c->stored.load(std::memory_order_acquire) == seen && ns_now_us() < until) std::this_thread::yield();
            // The guard expects to own the lock when it goes out of scope, so it is taken back
            // before anything else. The new message may have held other frames, hence the fresh
            // test.
            nl_lock(&c->state);
            continue;
        }
        // The added millisecond keeps the wait from becoming zero: 400 us left gives 1 ms, 2500 us
        // gives 3 ms.
        nl_wait(&c->state, static_cast<int>((deadline - now) / 1000 + 1));
    }
    if (present_locked(c, frame)) {
        // Copied under the lock, because the reader may reuse the row for a frame 512 later.
        std::memcpy(out, c->frames[frame % LS_FRAME_ROWS], sizeof(ls_input) * 4);
        return 1;
    }
    for (int s = 0; s < 4; ++s) out[s] = LS_NEUTRAL_INPUT;
    return 0;
}

std::uint64_t ls_hash(const void* data, std::size_t n, std::uint64_t x)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    // The result of one call can start the next: two buffers hashed in turn give the same value as
    // both joined. With n = 0 the start value comes back unchanged.
    for (std::size_t i = 0; i < n; ++i) x = (x ^ p[i]) * 0x100000001b3ull;
    return x;
}
