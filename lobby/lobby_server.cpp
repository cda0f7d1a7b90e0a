// The lobby server: one thread, one event loop over non-blocking sockets.
//
// Sections (in this order):
//   limits and texts      the constants, refusal reasons and notice codes
//   log                   one line per event, with its level and lobby
//   records               connections, slots, pending frames, lobbies, the server
//   output                queuing messages and flushing them in batches
//   lobby and match       player lists, leader, start, relay, leaving, resuming
//   messages              greeting, the messages of a greeted player, framing
//   connections ending    detach and reap
//   time                  greeting limit, silent players, grace, pings and lists
//   discovery             the answers (who gets them and how many: discovery.h)
//   the loop              accepting within the limits (address_limits.h); create,
//                         step, run, destroy; --announce (announce.h)
//   fuzzing               feeding bytes without sockets
#include "lobby_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "address_limits.h"
#include "announce.h"
#include "discovery.h"
#include "core/clock.h"
#include "lobby_log.h"
#include "lobby_metrics.h"
#include "net/lobby_protocol.h"
#include "net/net_sock.h"

namespace {

// ---- limits and texts ----------------------------------------------------------

// Reasons for a refused greeting, as the player reads them after
// "The server turned you away: ".
const char* const WHY_NOT_CORVANE = "that was not a Corvane greeting.";
const char* const WHY_VERSION = "this server speaks protocol version %u; update your launcher.";
const char* const WHY_PASSWORD = "wrong password.";
const char* const WHY_FULL = "the lobby is full.";
const char* const WHY_PLAYING = "a match is already running; try again when it ends.";
const char* const WHY_BUILD = "your game build differs from the other players' build; update and rebuild the game.";
const char* const WHY_TOKEN = "that session is unknown or has ended.";
// Refusals by the limits, sent straight to a new connection before it is closed.
const char* const WHY_ADDRESS_CONNECTIONS = "too many connections from your address; close some and try again.";
const char* const WHY_ADDRESS_GREETINGS = "too many new connections from your address; wait a moment and try again.";
const char* const WHY_SERVER_FULL = "the server has as many connections as it takes; try again later.";

constexpr std::uint64_t GREETING_LIMIT_US = 10'000'000;  // a client must greet within this
constexpr std::uint64_t TICK_US = 1'000'000;             // lobby list and ping, timeouts
// Each lobby's ping and list go out at its own point of the second, in this
// many slices, so no round has to write to every connection at once.
constexpr std::uint64_t REFRESH_SLICES = 64;
constexpr std::size_t OUT_LIMIT = 4u << 20;              // a reader this far behind is dropped
constexpr std::uint32_t PEND_ROWS = 512;                 // frames collected ahead of the next one
constexpr std::uint32_t HIST_ROWS = 1024;                // confirmed frames kept for resuming players
constexpr std::uint32_t HASH_ROWS = 1024;
constexpr int FRAMES_PER_MSG = 56;                       // 5 + 72 x 56 fits a 4096-byte message
constexpr std::size_t READY_MAX = 512;                   // connections handled per round
constexpr std::size_t RECV_ROOM = 4096;                  // bytes read per connection and round
constexpr int GATHER_ENOUGH = 32;                        // a round this big does not wait to gather more
constexpr std::uint64_t LIMIT_LOG_EVERY_US = 60'000'000; // the total cap's refusals are logged this seldom

// Notice codes (byte 0): what happened; byte 1 the slot; value the frame.
constexpr int NOTE_DESYNC = 1, NOTE_DROPPED = 2, NOTE_BACK = 3, NOTE_LEFT = 4;

// ---- records ----------------------------------------------------------------------

struct conn {
    lobby_server* sv = nullptr;
    int kind = 0;  // KIND_CLIENT, KIND_LISTENER (lobby's port), KIND_DISCOVERY
    ns_socket s = NS_NONE;
    char addr[80] = "?";
    address_key key{};     // counted against this address's limits
    int drop = DROP_CLOSED;  // why it ended, if it ends without a goodbye
    int lobby = 0;
    int slot = -1;        // -1 until greeted
    bool frames = false;  // receives MSG_FRAMES (the game's connection)
    bool dead = false;
    bool bye = false;
    std::uint64_t since_us = 0;
    std::uint64_t heard_us = 0;  // the last answer to a ping (or the greeting)
    std::vector<std::uint8_t> in, out;
    std::size_t out_off = 0;
    bool queued = false;    // waiting in the flush queue
    bool want_out = false;  // the wait set watches for room to write
};
constexpr int KIND_CLIENT = 0, KIND_LISTENER = 1, KIND_DISCOVERY = 2;

struct slot_state {
    bool used = false;
    bool playing = false;  // takes part in the running match
    char name[32] = "";
    std::uint8_t build[32] = {};
    int rtt_ms = 0;
    std::uint64_t token = 0;
    int conns = 0;
    std::uint64_t gone_since_us = 0;  // 0 while connected
};

struct pend_row {
    std::uint32_t frame_plus1 = 0;
    std::uint8_t got = 0;
    ls_input in[4];
};

struct hash_row {
    std::uint32_t frame_plus1 = 0;
    std::uint8_t got = 0;
    std::uint64_t h[4] = {};
};

struct lobby {
    std::uint16_t port = 0;
    ns_socket listener = NS_NONE;
    char name[32] = "";
    slot_state slots[4];
    int leader = -1;
    bool match = false;
    int active = 0;  // slots whose input the relay waits for
    std::uint32_t next = 0;
    bool desynced = false;
    bool dirty = false;  // the player list changed
    std::vector<conn*> members;  // greeted connections of this lobby
    std::vector<pend_row> pend = std::vector<pend_row>(PEND_ROWS);
    std::vector<ls_input> hist = std::vector<ls_input>(HIST_ROWS * 4);
    std::vector<hash_row> hashes = std::vector<hash_row>(HASH_ROWS);
};

}  // namespace

struct lobby_server {
    lobby_options opt;
    std::vector<lobby> lobbies;
    std::vector<std::unique_ptr<conn>> conns;
    std::vector<std::unique_ptr<conn>> ports;  // listeners and the discovery socket
    ns_socket udp = NS_NONE;
    ns_waitset* ws = nullptr;
    ns_batch* io = nullptr;  // the round's reads and each flush, as one batch each
    std::vector<ns_ready> ready = std::vector<ns_ready>(READY_MAX);
    std::vector<conn*> flushq;
    std::vector<conn*> readers, writers;  // the connections of the batches below
    std::vector<ns_io> reads, writes;
    std::vector<std::uint8_t> room;  // RECV_ROOM bytes for each connection read in a round
    bool any_dead = false;
    bool lists_due = false;  // some lobby's player list is to go out
    int last_ready = 0;      // connections ready in the last round
    std::uint64_t next_tick = 0;
    std::uint64_t refresh_period = 0;  // start of the second the staggered refresh is in
    std::size_t refresh_next = 0;      // next lobby to ping and list in that second
    std::mt19937_64 rng{std::random_device{}()};
    discovery_ration ration;
    announcer* announce = nullptr;  // --announce: the list server is told about these lobbies
    address_table limits;
    refused_closing refused;  // refused connections until their peers have read why
    std::uint64_t total_logged_us = 0;  // the last line about the total cap
    bool journal = false;               // standard output goes to systemd's journal
    bool silent = false;                // no log at all (the offline server fuzzing feeds)
    lobby_metrics metrics;
    lobby_metrics_endpoint* endpoint = nullptr;
};

namespace {

// ---- log ------------------------------------------------------------------------

// One line about lobby li (-1: the server as a whole); --quiet keeps warnings and errors.
void say(const lobby_server* sv, log_level level, int li, const char* fmt, ...)
{
    if (sv->silent || (!sv->opt.verbose && level == log_level::info)) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    lobby_log_write(stdout, level, li + 1, text, sv->journal);
}

// ---- output -------------------------------------------------------------------------

void mark_dead(conn& c)
{
    c.dead = true;
    if (c.sv) c.sv->any_dead = true;
}

// Ends a connection for a reason that counts as a drop if it was a player's.
void drop(conn& c, int why)
{
    if (!c.dead) c.drop = why;
    mark_dead(c);
}

void queue(conn& c, std::uint8_t type, const std::uint8_t* body, std::size_t n)
{
    if (c.dead || c.s == NS_NONE) return;
    if (c.out.size() - c.out_off + LP_HEADER + n > OUT_LIMIT) {
        drop(c, DROP_BACKLOG);  // this player stopped reading; keeping its backlog would only grow
        return;
    }
    std::size_t at = c.out.size();
    c.out.resize(at + LP_HEADER + n);
    lp_frame(c.out.data() + at, type, body, n);
    if (!c.queued && c.sv) {
        c.queued = true;
        c.sv->flushq.push_back(&c);
    }
}

// After a send: forget what went out, and watch for room to write while
// something is left.
void settle(conn& c)
{
    if (c.out_off == c.out.size()) {
        c.out.clear();
        c.out_off = 0;
    }
    // Watch for room to write only while something waits to go out.
    bool want = !c.dead && !c.out.empty();
    if (want != c.want_out && c.sv && c.sv->ws) {
        c.want_out = want;
        ns_waitset_mod(c.sv->ws, c.s, &c, static_cast<short>(NS_POLL_IN | (want ? NS_POLL_OUT : 0)));
    }
}

void flush(conn& c)
{
    while (!c.dead && c.out_off < c.out.size()) {
        long n = ns_send_some(c.s, c.out.data() + c.out_off, c.out.size() - c.out_off);
        if (n > 0) {
            c.out_off += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && ns_would_block()) break;
        mark_dead(c);
    }
    settle(c);
}

// Everything queued so far goes out, in one write per connection, all of
// them in one batch. What a socket does not take now waits for room.
void flush_queued(lobby_server* sv)
{
    if (sv->flushq.empty()) return;
    if (!sv->io) {
        for (conn* c : sv->flushq) {
            c->queued = false;
            flush(*c);
        }
        sv->flushq.clear();
        return;
    }
    sv->writers.clear();
    sv->writes.clear();
    for (conn* c : sv->flushq) {
        c->queued = false;
        if (c->dead || c->out_off == c->out.size()) {
            settle(*c);
            continue;
        }
        sv->writers.push_back(c);
        ns_io e;
        e.s = c->s;
        e.data = c->out.data() + c->out_off;
        e.len = c->out.size() - c->out_off;
        sv->writes.push_back(e);
    }
    sv->flushq.clear();
    ns_batch_send(sv->io, sv->writes.data(), sv->writes.size());
    for (std::size_t i = 0; i < sv->writers.size(); ++i) {
        conn& c = *sv->writers[i];
        const ns_io& e = sv->writes[i];
        if (e.result > 0)
            c.out_off += static_cast<std::size_t>(e.result);
        else if (!e.would_block)
            mark_dead(c);
        settle(c);
    }
}

template <typename F>
void each_conn(lobby_server* sv, int li, F f)
{
    for (conn* c : sv->lobbies[li].members)
        if (!c->dead) f(*c);
}

void to_lobby(lobby_server* sv, int li, std::uint8_t type, const std::uint8_t* body, std::size_t n)
{
    each_conn(sv, li, [&](conn& c) { queue(c, type, body, n); });
}

void notice(lobby_server* sv, int li, int code, int slot, std::uint32_t value, const char* text)
{
    std::uint8_t b[LP_NOTICE_HEAD + 200];
    to_lobby(sv, li, MSG_NOTICE, b, lp_notice_body(b, sizeof b, code, slot, value, text));
}

void reject(lobby_server* sv, conn& c, int refusal, const char* why)
{
    sv->metrics.greetings_refused[refusal].add();
    say(sv, log_level::info, c.lobby, "turned away a greeting from %s: %s", c.addr, why);
    std::uint8_t b[1 + LP_REJECT_REASON_MAX];
    queue(c, MSG_REJECT, b, lp_reject_body(b, why));
    mark_dead(c);  // flushed once more before the socket closes
}

// ---- lobby and match -------------------------------------------------------------

void send_lobby_list(lobby_server* sv, int li)
{
    lobby& lb = sv->lobbies[li];
    ls_player p[4] = {};
    int n = 0;
    for (int s = 0; s < 4; ++s) {
        if (!lb.slots[s].used) continue;
        p[n].slot = s;
        std::memcpy(p[n].name, lb.slots[s].name, sizeof p[n].name);
        p[n].rtt_ms = lb.slots[s].rtt_ms;
        ++n;
    }
    std::uint8_t b[1 + 4 * LP_PLAYER_ENTRY];
    to_lobby(sv, li, MSG_LOBBY, b, lp_lobby_body(b, p, n));
    lb.dirty = false;
}

void promote_leader(lobby_server* sv, int li)
{
    lobby& lb = sv->lobbies[li];
    if (lb.leader >= 0 && lb.slots[lb.leader].used) return;
    lb.leader = -1;
    for (int s = 0; s < 4; ++s)
        if (lb.slots[s].used) {
            lb.leader = s;
            break;
        }
    if (lb.leader < 0) return;
    std::uint8_t b[LP_WELCOME_BODY];
    lp_welcome_body(b, lb.leader, lb.name, true);
    each_conn(sv, li, [&](conn& c) {
        if (c.slot == lb.leader) queue(c, MSG_WELCOME, b, sizeof b);
    });
    say(sv, log_level::info, li, "%s leads the lobby now", lb.slots[lb.leader].name);
}

void end_match(lobby_server* sv, int li)
{
    lobby& lb = sv->lobbies[li];
    lb.match = false;
    lb.active = 0;
    sv->metrics.matches.sub();
    for (slot_state& s : lb.slots) {
        s.playing = false;
        s.token = 0;
        s.gone_since_us = 0;
        if (s.conns == 0 && s.used) {
            s.used = false;
            sv->metrics.players.sub();
        }
    }
    say(sv, log_level::info, li, "the match ended at frame %u", static_cast<unsigned>(lb.next));
    promote_leader(sv, li);
    lb.dirty = sv->lists_due = true;
}

// Sends every frame whose input is complete, in order, batched.
void relay(lobby_server* sv, int li)
{
    lobby& lb = sv->lobbies[li];
    if (!lb.match || lb.active == 0) return;
    ls_input batch[FRAMES_PER_MSG][4];
    const std::uint32_t start = lb.next;
    std::uint32_t first = start;
    int count = 0;
    auto send_batch = [&] {
        if (count == 0) return;
        std::uint8_t b[5 + LP_FRAME_BYTES * FRAMES_PER_MSG];
        std::size_t n = lp_frames_body(b, first, count, batch);
        each_conn(sv, li, [&](conn& c) {
            if (c.frames) queue(c, MSG_FRAMES, b, n);
        });
        first += static_cast<std::uint32_t>(count);
        count = 0;
    };
    for (;;) {
        pend_row& r = lb.pend[lb.next % PEND_ROWS];
        std::uint8_t got = r.frame_plus1 == lb.next + 1 ? r.got : 0;
        if ((got & lb.active) != lb.active) break;
        ls_input* h = &lb.hist[(lb.next % HIST_ROWS) * 4];
        for (int s = 0; s < 4; ++s) {
            // Slots outside the match, or gone from it, play neutral input.
            h[s] = ((got & lb.active) >> s) & 1 ? r.in[s] : LS_NEUTRAL_INPUT;
            batch[count][s] = h[s];
        }
        r.frame_plus1 = 0;
        ++lb.next;
        if (++count == FRAMES_PER_MSG) send_batch();
    }
    send_batch();
    sv->metrics.frames_relayed.add(first - start);
}

void leave_match(lobby_server* sv, int li, int slot, int code, const char* why)
{
    lobby& lb = sv->lobbies[li];
    slot_state& st = lb.slots[slot];
    st.playing = false;
    if (st.used) sv->metrics.players.sub();
    st.used = false;
    st.token = 0;
    st.gone_since_us = 0;
    lb.active &= ~(1 << slot);
    char text[120];
    std::snprintf(text, sizeof text, "%s %s", st.name, why);
    say(sv, log_level::info, li, "%s", text);
    if (lb.active == 0) {
        end_match(sv, li);
        return;
    }
    notice(sv, li, code, slot, lb.next, text);
    promote_leader(sv, li);
    lb.dirty = sv->lists_due = true;
    relay(sv, li);
}

void start_match(lobby_server* sv, int li)
{
    lobby& lb = sv->lobbies[li];
    int mask = 0;
    for (int s = 0; s < 4; ++s)
        if (lb.slots[s].used) mask |= 1 << s;
    if (mask == 0) return;
    lb.match = true;
    lb.active = mask;
    sv->metrics.matches.add();
    lb.next = 0;
    lb.desynced = false;
    for (pend_row& r : lb.pend) r.frame_plus1 = 0;
    for (hash_row& r : lb.hashes) r.frame_plus1 = 0;
    for (int s = 0; s < 4; ++s) {
        slot_state& st = lb.slots[s];
        if (!st.used) continue;
        st.playing = true;
        do st.token = sv->rng();
        while (st.token == 0);
        std::uint8_t b[LP_START_BODY];
        lp_start_body(b, sv->opt.input_delay, mask, lb.next, st.token);
        each_conn(sv, li, [&](conn& c) {
            if (c.slot == s) queue(c, MSG_START, b, sizeof b);
        });
    }
    say(sv, log_level::info, li, "the match started: player mask %d, input delay %d", mask, sv->opt.input_delay);
}

void resend_history(lobby& lb, conn& c, std::uint32_t from)
{
    std::uint32_t oldest = lb.next > HIST_ROWS ? lb.next - HIST_ROWS : 0;
    if (from < oldest) from = oldest;
    while (from < lb.next) {
        int count = static_cast<int>(lb.next - from < FRAMES_PER_MSG ? lb.next - from : FRAMES_PER_MSG);
        ls_input batch[FRAMES_PER_MSG][4];
        for (int k = 0; k < count; ++k)
            std::memcpy(batch[k], &lb.hist[((from + k) % HIST_ROWS) * 4], sizeof batch[k]);
        std::uint8_t b[5 + LP_FRAME_BYTES * FRAMES_PER_MSG];
        queue(c, MSG_FRAMES, b, lp_frames_body(b, from, count, batch));
        from += static_cast<std::uint32_t>(count);
    }
}

// ---- messages ----------------------------------------------------------------------

bool same_text(const char* a, const char* b)
{
    // Compare every byte of the field so the time taken says nothing about the password.
    unsigned diff = 0;
    for (int i = 0; i < 64; ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

void greet(lobby_server* sv, conn& c, const std::uint8_t* body, std::size_t n)
{
    lobby& lb = sv->lobbies[c.lobby];
    lp_hello h;
    int r = lp_parse_hello(body, n, &h);
    if (r == LP_HELLO_VERSION) {
        char why[80];
        std::snprintf(why, sizeof why, WHY_VERSION, static_cast<unsigned>(LS_PROTOCOL_VERSION));
        return reject(sv, c, REFUSED_VERSION, why);
    }
    if (r != LP_HELLO_OK) return reject(sv, c, REFUSED_NOT_CORVANE, WHY_NOT_CORVANE);
    char want[64] = {};
    std::memcpy(want, sv->opt.password, sizeof want);
    want[63] = '\0';
    char given[64] = {};
    std::memcpy(given, h.pass, sizeof given);
    if (!same_text(want, given)) return reject(sv, c, REFUSED_PASSWORD, WHY_PASSWORD);

    int slot = -1;
    if (h.resuming) {
        for (int s = 0; s < 4; ++s)
            if (lb.match && lb.slots[s].playing && lb.slots[s].token == h.token) slot = s;
        if (slot < 0) return reject(sv, c, REFUSED_TOKEN, WHY_TOKEN);
        c.frames = true;
    } else {
        if (lb.match) return reject(sv, c, REFUSED_MATCH_RUNNING, WHY_PLAYING);
        int used = 0;
        for (int s = 0; s < 4; ++s) {
            if (!lb.slots[s].used) continue;
            ++used;
            if (std::memcmp(lb.slots[s].build, h.build, 32) != 0) return reject(sv, c, REFUSED_BUILD, WHY_BUILD);
        }
        if (used >= sv->opt.max_players) return reject(sv, c, REFUSED_FULL, WHY_FULL);
        for (int s = 0; s < 4 && slot < 0; ++s)
            if (!lb.slots[s].used) slot = s;
        if (slot < 0) return reject(sv, c, REFUSED_FULL, WHY_FULL);
        slot_state& st = lb.slots[slot];
        st = slot_state{};
        st.used = true;
        sv->metrics.players.add();
        std::memcpy(st.name, h.name, sizeof st.name);
        std::memcpy(st.build, h.build, 32);
    }
    slot_state& st = lb.slots[slot];
    c.slot = slot;
    c.heard_us = ns_now_us();
    lb.members.push_back(&c);
    ++st.conns;
    if (lb.leader < 0 || !lb.slots[lb.leader].used) lb.leader = slot;
    std::uint8_t b[LP_WELCOME_BODY];
    queue(c, MSG_WELCOME, b, lp_welcome_body(b, slot, lb.name, lb.leader == slot));
    if (h.resuming) {
        resend_history(lb, c, h.resume);
        say(sv, log_level::info, c.lobby, "%s is back in the match from %s (slot %d)", st.name, c.addr, slot);
        if (st.gone_since_us) {
            st.gone_since_us = 0;
            char text[80];
            std::snprintf(text, sizeof text, "%s is back.", st.name);
            notice(sv, c.lobby, NOTE_BACK, slot, lb.next, text);
        }
    } else {
        say(sv, log_level::info, c.lobby, "%s joined from %s (slot %d)", st.name, c.addr, slot);
    }
    lb.dirty = sv->lists_due = true;
}

// One whole message of a greeted connection; false = malformed.
bool handle(lobby_server* sv, conn& c, std::uint8_t type, const std::uint8_t* body, std::size_t n)
{
    lobby& lb = sv->lobbies[c.lobby];
    slot_state& st = lb.slots[c.slot];
    switch (type) {
    case MSG_INPUT: {
        std::uint32_t f;
        ls_input in;
        if (lp_parse_input(body, n, &f, &in) != 0) return false;
        c.frames = true;
        if (!lb.match || !st.playing) return true;
        // Only frames from the next unconfirmed one on, within the collection window.
        if (f - lb.next >= PEND_ROWS) return true;
        pend_row& r = lb.pend[f % PEND_ROWS];
        if (r.frame_plus1 != f + 1) {
            r.frame_plus1 = f + 1;
            r.got = 0;
        }
        r.in[c.slot] = in;
        r.got |= static_cast<std::uint8_t>(1 << c.slot);
        if (f == lb.next) relay(sv, c.lobby);
        return true;
    }
    case MSG_HASH: {
        std::uint32_t f;
        std::uint64_t h;
        if (lp_parse_hash(body, n, &f, &h) != 0) return false;
        if (!lb.match || !st.playing || lb.desynced) return true;
        hash_row& r = lb.hashes[f % HASH_ROWS];
        if (r.frame_plus1 != f + 1) {
            r.frame_plus1 = f + 1;
            r.got = 0;
        }
        r.h[c.slot] = h;
        r.got |= static_cast<std::uint8_t>(1 << c.slot);
        for (int s = 0; s < 4; ++s) {
            if (s == c.slot || !((r.got >> s) & 1) || r.h[s] == h) continue;
            lb.desynced = true;
            sv->metrics.desyncs.add();
            char text[96];
            std::snprintf(text, sizeof text, "The games went out of step at frame %u.", static_cast<unsigned>(f));
            notice(sv, c.lobby, NOTE_DESYNC, c.slot, f, text);
            say(sv, log_level::warning, c.lobby, "desync at frame %u: the state hashes of slots %d and %d differ",
                static_cast<unsigned>(f), s, c.slot);
            break;
        }
        return true;
    }
    case MSG_PONG: {
        std::uint64_t t;
        if (lp_parse_u64(body, n, &t) != 0) return false;
        std::uint64_t now = ns_now_us();
        c.heard_us = now;
        if (t <= now) {
            std::uint64_t ms = (now - t) / 1000;
            st.rtt_ms = static_cast<int>(ms > 65535 ? 65535 : ms);
        }
        return true;
    }
    case MSG_BYE:
        c.bye = true;
        mark_dead(c);
        return true;
    case MSG_REQUEST_START:
        if (!lb.match && c.slot == lb.leader) start_match(sv, c.lobby);
        return true;
    default:
        return false;  // a server-only type, a second greeting, or unknown
    }
}

// Handles the whole messages at the front of data; the number of bytes they took.
std::size_t take_messages(lobby_server* sv, conn& c, const std::uint8_t* data, std::size_t size)
{
    std::size_t off = 0;
    while (!c.dead && size - off >= LP_HEADER) {
        const std::uint8_t* h = data + off;
        std::uint32_t len = lp_get32(h);
        if (len == 0 || len > LP_MSG_MAX) {
            drop(c, DROP_MALFORMED);  // a broken stream ends this connection, nothing else
            break;
        }
        if (size - off < LP_HEADER + len - 1) break;
        const std::uint8_t* body = h + LP_HEADER;
        std::size_t n = len - 1;
        off += LP_HEADER + n;
        if (c.slot < 0) {
            if (h[4] != MSG_HELLO) {
                mark_dead(c);
                break;
            }
            greet(sv, c, body, n);
        } else if (!handle(sv, c, h[4], body, n)) {
            drop(c, DROP_MALFORMED);
        }
    }
    return off;
}

// Bytes received on a connection: whole messages are handled straight from
// the receive buffer, only a partial one is kept for later.
void on_bytes(lobby_server* sv, conn& c, const std::uint8_t* data, std::size_t n)
{
    if (c.in.empty()) {
        std::size_t used = take_messages(sv, c, data, n);
        if (!c.dead) c.in.assign(data + used, data + n);
        return;
    }
    c.in.insert(c.in.end(), data, data + n);
    std::size_t used = take_messages(sv, c, c.in.data(), c.in.size());
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(used));
}

// ---- connections ending ---------------------------------------------------------

// A connection that ended: its slot keeps or loses its place.
void detach(lobby_server* sv, conn& c)
{
    if (c.slot < 0) return;
    int li = c.lobby;
    lobby& lb = sv->lobbies[li];
    slot_state& st = lb.slots[c.slot];
    int slot = c.slot;
    c.slot = -1;
    for (std::size_t i = 0; i < lb.members.size(); ++i)
        if (lb.members[i] == &c) {
            lb.members[i] = lb.members.back();
            lb.members.pop_back();
            break;
        }
    if (--st.conns > 0) return;
    static const char* const why[DROP_REASONS] = {"its connection closed", "it answered no pings",
                                                  "it stopped reading", "it sent a malformed message"};
    if (!c.bye) {
        sv->metrics.dropped[c.drop].add();
        say(sv, log_level::info, li, "%s (slot %d) dropped: %s", st.name, slot, why[c.drop]);
    }
    if (lb.match && st.playing) {
        if (c.bye) {
            leave_match(sv, li, slot, NOTE_LEFT, "left the match.");
        } else {
            st.gone_since_us = ns_now_us();
            char text[96];
            std::snprintf(text, sizeof text, "%s dropped out; waiting up to %d s for them to come back.", st.name,
                          sv->opt.grace_s);
            notice(sv, li, NOTE_DROPPED, slot, lb.next, text);
        }
        return;
    }
    if (lb.match) return;
    if (c.bye) say(sv, log_level::info, li, "%s (slot %d) left", st.name, slot);
    st.used = false;
    sv->metrics.players.sub();
    promote_leader(sv, li);
    lb.dirty = sv->lists_due = true;
}

void reap(lobby_server* sv)
{
    if (!sv->any_dead) return;
    sv->any_dead = false;
    auto& v = sv->conns;
    for (std::size_t i = 0; i < v.size();) {
        conn& c = *v[i];
        if (!c.dead || c.queued) {
            // A connection still in the flush queue goes in the next round.
            if (c.dead) sv->any_dead = true;
            ++i;
            continue;
        }
        if (c.s != NS_NONE && c.out_off < c.out.size()) {
            // Last words (a refusal) go out if the socket takes them now.
            ns_send_some(c.s, c.out.data() + c.out_off, c.out.size() - c.out_off);
        }
        detach(sv, c);
        if (sv->ws && c.s != NS_NONE) {
            ns_waitset_del(sv->ws, c.s);
            address_release(sv->limits, c.key);
            sv->metrics.connections.sub();
        }
        ns_close(c.s);
        v[i] = std::move(v.back());
        v.pop_back();
    }
}

// ---- time -------------------------------------------------------------------------

// Once a second: greetings that took too long, players who went silent, and
// dropped players whose grace ran out.
void tick(lobby_server* sv, std::uint64_t now)
{
    std::uint64_t silence_us = static_cast<std::uint64_t>(sv->opt.silence_limit_ms) * 1000;
    for (auto& c : sv->conns) {
        if (c->dead) continue;
        if (c->slot < 0 && now - c->since_us > GREETING_LIMIT_US) {
            sv->metrics.greetings_refused[REFUSED_NO_GREETING].add();
            say(sv, log_level::info, c->lobby, "%s sent no greeting within %d s", c->addr,
                static_cast<int>(GREETING_LIMIT_US / 1000000));
            mark_dead(*c);
        }
        if (c->slot >= 0 && now > c->heard_us && now - c->heard_us > silence_us) {
            // Treated as a connection that closed: the grace, the notices and
            // the neutral input follow from there, and the token still resumes.
            drop(*c, DROP_SILENT);
        }
    }
    for (std::size_t li = 0; li < sv->lobbies.size(); ++li) {
        lobby& lb = sv->lobbies[li];
        for (int s = 0; s < 4; ++s) {
            slot_state& st = lb.slots[s];
            if (lb.match && st.playing && st.gone_since_us &&
                now - st.gone_since_us > static_cast<std::uint64_t>(sv->opt.grace_s) * 1000000)
                leave_match(sv, static_cast<int>(li), s, NOTE_LEFT, "did not come back and left the match.");
        }
    }
    address_prune(sv->limits, now);
}

// A lobby's once-a-second ping, and its list with fresh round-trip times.
void refresh_lobby(lobby_server* sv, std::size_t li, std::uint64_t now)
{
    std::uint8_t ping[8];
    lp_u64_body(ping, now);
    to_lobby(sv, static_cast<int>(li), MSG_PING, ping, sizeof ping);
    sv->lobbies[li].dirty = sv->lists_due = true;
}

// When the staggered refresh is next due.
std::uint64_t refresh_due(const lobby_server* sv)
{
    std::size_t n = sv->lobbies.size();
    if (sv->refresh_next >= n) return sv->refresh_period + TICK_US;
    return sv->refresh_period + (sv->refresh_next * REFRESH_SLICES / n) * (TICK_US / REFRESH_SLICES);
}

// Refreshes every lobby whose point of the second has come.
void refresh_due_lobbies(lobby_server* sv, std::uint64_t now)
{
    std::size_t n = sv->lobbies.size();
    while (now >= refresh_due(sv)) {
        if (sv->refresh_next >= n) {
            sv->refresh_next = 0;
            sv->refresh_period += TICK_US;
            if (now - sv->refresh_period >= TICK_US) sv->refresh_period = now;  // fell far behind: no burst to catch up
            continue;
        }
        refresh_lobby(sv, sv->refresh_next++, now);
    }
}

// ---- discovery --------------------------------------------------------------------

// Every lobby's answer to a local sender; a sender elsewhere only while the
// server faces the internet on purpose, and never more bytes than it sent
// (discovery.h).
void answer_discovery(lobby_server* sv)
{
    std::uint8_t buf[LP_DISCOVERY_REQUEST_MAX];
    char from[64];
    std::uint16_t port = 0;
    bool any = sv->opt.discovery_any || sv->opt.announce_url[0];
    for (int i = 0; i < 64; ++i) {
        int n = ns_udp_recv(sv->udp, buf, sizeof buf, from, sizeof from, &port);
        if (n < 0) break;
        auto len = static_cast<std::size_t>(n);
        if (!lp_is_discovery_request(buf, len)) continue;
        bool local = ns_local_address(from);
        if (!any && !local) {
            sv->metrics.discovery[DISCOVERY_NOT_LOCAL].add();
            continue;
        }
        std::size_t first = lp_discovery_request_first(buf, len);
        std::size_t count = discovery_answer_count(local, len, first, sv->lobbies.size());
        if (count == 0) {
            sv->metrics.discovery[DISCOVERY_TOO_SHORT].add();
            continue;
        }
        if (!discovery_ration_allows(sv->ration, from, ns_now_us())) {
            sv->metrics.discovery[DISCOVERY_RATIONED].add();
            continue;
        }
        sv->metrics.discovery[DISCOVERY_ANSWERED].add();
        for (std::size_t li = first; li < first + count; ++li) {
            const lobby& lb = sv->lobbies[li];
            int players = 0;
            for (const slot_state& s : lb.slots) players += s.used ? 1 : 0;
            std::uint8_t a[LP_DISCOVERY_ANSWER];
            lp_discovery_answer(a, lb.port, players, sv->opt.max_players, lb.match, sv->opt.password[0] != 0, lb.name);
            ns_udp_send(sv->udp, from, port, a, sizeof a);
        }
    }
}

// ---- the loop ---------------------------------------------------------------------

// Tells a new connection why it is refused (one try: if its socket has no
// room, it simply sees the connection close) and closes it once it has read
// that (refused_close).
void refuse_new(lobby_server* sv, ns_socket s, int li, int limit, const char* peer, const address_key& k,
                std::uint64_t now)
{
    static const char* const why[LIMIT_REFUSALS] = {WHY_ADDRESS_CONNECTIONS, WHY_ADDRESS_GREETINGS, WHY_SERVER_FULL};
    std::uint8_t m[LP_HEADER + 1 + LP_REJECT_REASON_MAX];
    std::uint8_t b[1 + LP_REJECT_REASON_MAX];
    std::size_t n = lp_frame(m, MSG_REJECT, b, lp_reject_body(b, why[limit]));
    ns_nonblock(s);
    ns_send_some(s, m, n);
    refused_close(sv->refused, s, now);
    sv->metrics.connections_refused[limit].add();
    if (limit == LIMIT_TOTAL) {
        if (sv->total_logged_us && now - sv->total_logged_us < LIMIT_LOG_EVERY_US) return;
        sv->total_logged_us = now;
        say(sv, log_level::warning, li, "refused %s: %d connections are open, the most this server takes "
            "(logged at most once a minute)", peer, sv->opt.max_connections);
        return;
    }
    if (!address_log_due(sv->limits, k, now)) return;
    char a[64];
    address_text(k, a, sizeof a);
    if (limit == LIMIT_ADDRESS_CONNECTIONS)
        say(sv, log_level::warning, li, "refused %s: %d connections are open from %s, the most one address may "
            "have (logged at most once a minute per address)", peer, sv->opt.conns_per_address, a);
    else
        say(sv, log_level::warning, li, "refused %s: %d new connections came from %s in the last second, the most "
            "one address may open (logged at most once a minute per address)", peer, sv->opt.greetings_per_address, a);
}

// Takes the waiting connections of lobby li. One over a limit is closed
// before anything is allocated for it; the limits never touch a connection
// that is already open.
void accept_all(lobby_server* sv, int li)
{
    for (int i = 0; i < 64; ++i) {
        char peer[80] = "?";
        ns_socket s = ns_accept(sv->lobbies[li].listener, peer, sizeof peer);
        if (s == NS_NONE) break;
        std::uint64_t now = ns_now_us();
        address_key k = address_key_of(peer);
        int limit = sv->opt.max_connections > 0 && sv->metrics.connections.get() >=
                                                        static_cast<std::uint64_t>(sv->opt.max_connections)
                        ? LIMIT_TOTAL
                        : address_admit(sv->limits, k, now);
        if (limit >= 0) {
            refuse_new(sv, s, li, limit, peer, k, now);
            continue;
        }
        ns_nonblock(s);
        auto c = std::make_unique<conn>();
        c->s = s;
        std::memcpy(c->addr, peer, sizeof c->addr);
        c->key = k;
        c->sv = sv;
        c->lobby = li;
        c->since_us = now;
        if (ns_waitset_add(sv->ws, c->s, c.get(), NS_POLL_IN) != 0) {
            address_release(sv->limits, k);
            ns_close(c->s);
            continue;
        }
        sv->metrics.accepted.add();
        sv->metrics.connections.add();
        sv->conns.push_back(std::move(c));
    }
}

lobby_server* make(const lobby_options& opt)
{
    auto* sv = new lobby_server;
    sv->opt = opt;
    sv->journal = lobby_log_to_journal();
    sv->limits.per_address = opt.conns_per_address;
    sv->limits.greetings_per_s = opt.greetings_per_address;
    sv->opt.name[31] = '\0';
    sv->opt.password[63] = '\0';
    if (sv->opt.max_players < 1) sv->opt.max_players = 1;
    if (sv->opt.max_players > 4) sv->opt.max_players = 4;
    if (sv->opt.lobbies < 1) sv->opt.lobbies = 1;
    sv->lobbies.resize(static_cast<std::size_t>(sv->opt.lobbies));
    for (std::size_t i = 0; i < sv->lobbies.size(); ++i) {
        if (sv->lobbies.size() == 1)
            std::snprintf(sv->lobbies[i].name, 32, "%s", sv->opt.name);
        else
            std::snprintf(sv->lobbies[i].name, 32, "%.24s #%u", sv->opt.name, static_cast<unsigned>(i + 1));
    }
    sv->metrics.lobbies.set(sv->lobbies.size());
    sv->metrics.start_unix_s = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    return sv;
}

}  // namespace

lobby_server* lobby_create(const lobby_options& opt, char* err, std::size_t errsz)
{
    if (ns_init() != 0) {
        std::snprintf(err, errsz, "the socket system could not be started");
        return nullptr;
    }
    lobby_server* sv = make(opt);
    sv->ws = ns_waitset_open();
    sv->io = ns_batch_open(opt.io_ring);
    sv->room.resize(READY_MAX * RECV_ROOM);
    if (!sv->ws || !sv->io) {
        std::snprintf(err, errsz, "cannot set up the wait for network events");
        lobby_destroy(sv);
        return nullptr;
    }
    for (std::size_t i = 0; i < sv->lobbies.size(); ++i) {
        std::uint16_t want = opt.port == 0 ? 0 : static_cast<std::uint16_t>(opt.port + i);
        lobby& lb = sv->lobbies[i];
        lb.listener = ns_listen(want, err, errsz);
        if (lb.listener == NS_NONE) {
            lobby_destroy(sv);
            return nullptr;
        }
        ns_nonblock(lb.listener);
        lb.port = ns_local_port(lb.listener);
        auto l = std::make_unique<conn>();
        l->kind = KIND_LISTENER;
        l->lobby = static_cast<int>(i);
        ns_waitset_add(sv->ws, lb.listener, l.get(), NS_POLL_IN);
        sv->ports.push_back(std::move(l));
    }
    if (opt.discovery_port) {
        sv->udp = ns_udp_open(opt.discovery_port);
        if (sv->udp == NS_NONE)
            say(sv, log_level::warning, -1, "LAN discovery is off: UDP port %u is not available",
                static_cast<unsigned>(opt.discovery_port));
        if (sv->udp != NS_NONE) {
            auto d = std::make_unique<conn>();
            d->kind = KIND_DISCOVERY;
            ns_waitset_add(sv->ws, sv->udp, d.get(), NS_POLL_IN);
            sv->ports.push_back(std::move(d));
        }
    }
    if (opt.announce_url[0]) {
        if (sv->udp == NS_NONE) {
            std::snprintf(err, errsz, "--announce needs LAN discovery on a free UDP port (the list server asks there)");
            lobby_destroy(sv);
            return nullptr;
        }
        sv->announce = announce_start(opt.announce_url, ns_local_port(sv->udp), opt.verbose, sv->journal, err, errsz);
        if (!sv->announce) {
            lobby_destroy(sv);
            return nullptr;
        }
    }
    if (opt.metrics_port >= 0) {
        sv->endpoint = lobby_metrics_start(opt.metrics_host, static_cast<std::uint16_t>(opt.metrics_port), &sv->metrics,
                                           err, errsz);
        if (!sv->endpoint) {
            lobby_destroy(sv);
            return nullptr;
        }
    }
    sv->next_tick = ns_now_us() + TICK_US;
    sv->refresh_period = sv->next_tick;
    return sv;
}

std::uint16_t lobby_metrics_port(const lobby_server* sv) { return lobby_metrics_port(sv->endpoint); }

void lobby_log_start(const lobby_server* sv)
{
    const lobby_options& o = sv->opt;
    char ports[40], discovery[48] = "LAN discovery off", metrics[160] = "no metrics";
    std::size_t n = sv->lobbies.size();
    bool consecutive = true;
    for (std::size_t i = 1; i < n; ++i) consecutive = consecutive && sv->lobbies[i].port == sv->lobbies[0].port + i;
    if (n == 1)
        std::snprintf(ports, sizeof ports, "TCP port %u", static_cast<unsigned>(sv->lobbies[0].port));
    else if (consecutive)
        std::snprintf(ports, sizeof ports, "TCP port %u to %u", static_cast<unsigned>(sv->lobbies[0].port),
                      static_cast<unsigned>(sv->lobbies[n - 1].port));
    else
        std::snprintf(ports, sizeof ports, "TCP ports the system chose");
    if (sv->udp != NS_NONE)
        std::snprintf(discovery, sizeof discovery, "LAN discovery on UDP port %u%s",
                      static_cast<unsigned>(ns_local_port(sv->udp)),
                      o.discovery_any || o.announce_url[0] ? " for any sender" : "");
    if (sv->endpoint)
        std::snprintf(metrics, sizeof metrics, "metrics on http://%s%s%s:%u/metrics",
                      std::strchr(o.metrics_host, ':') ? "[" : "", o.metrics_host,
                      std::strchr(o.metrics_host, ':') ? "]" : "", static_cast<unsigned>(lobby_metrics_port(sv)));
    char per_addr[16] = "no limit", per_s[16] = "no limit", total[16] = "no limit";
    if (o.conns_per_address > 0) std::snprintf(per_addr, sizeof per_addr, "%d", o.conns_per_address);
    if (o.greetings_per_address > 0) std::snprintf(per_s, sizeof per_s, "%d", o.greetings_per_address);
    if (o.max_connections > 0) std::snprintf(total, sizeof total, "%d", o.max_connections);
    say(sv, log_level::info, -1,
        "corvane_lobby started: \"%s\", %zu %s on %s, %s; %d players at most, input delay %d, grace %d s; "
        "connections per address: %s open, %s new a second; connections in all: %s; %s; %s",
        o.name, n, n == 1 ? "lobby" : "lobbies", ports, o.password[0] ? "password required" : "no password",
        o.max_players, o.input_delay, o.grace_s, per_addr, per_s, total, discovery, metrics);
    for (std::size_t i = 0; i < n; ++i)
        say(sv, log_level::info, static_cast<int>(i), "open as \"%s\", TCP port %u", sv->lobbies[i].name,
            static_cast<unsigned>(sv->lobbies[i].port));
    if (sv->announce) say(sv, log_level::info, -1, "announcing the lobbies to %s", o.announce_url);
    say(sv, log_level::info, -1, "Ctrl+C or SIGTERM stops it and tells the players the session is over");
}

lobby_server* lobby_create_offline(const lobby_options& opt)
{
    lobby_server* sv = make(opt);
    sv->silent = true;
    return sv;
}

std::uint16_t lobby_port(const lobby_server* sv, int i) { return sv->lobbies[static_cast<std::size_t>(i)].port; }

void lobby_step(lobby_server* sv, int max_wait_ms)
{
    std::uint64_t now = ns_now_us();
    std::uint64_t due = std::min(sv->next_tick, refresh_due(sv));
    int wait = due > now ? static_cast<int>((due - now + 999) / 1000) : 0;
    if (wait > max_wait_ms) wait = max_wait_ms;
    if (!sv->refused.conns.empty() && wait > 20) wait = 20;  // refused peers close soon after they read
    if (sv->last_ready > 0 && sv->last_ready < GATHER_ENOUGH && sv->opt.gather_us > 0 && wait > 0) {
        // Under load, let a moment's messages gather and take them in one
        // round; a server that is behind (a big round) goes on at once.
        std::this_thread::sleep_for(std::chrono::microseconds(sv->opt.gather_us));
        wait = 0;
    }
    int n = ns_waitset_wait(sv->ws, sv->ready.data(), static_cast<int>(sv->ready.size()), wait);
    sv->last_ready = n > 0 ? n : 0;
    sv->readers.clear();
    for (int i = 0; i < n; ++i) {
        conn& c = *static_cast<conn*>(sv->ready[static_cast<std::size_t>(i)].tag);
        short got = sv->ready[static_cast<std::size_t>(i)].got;
        if (c.kind == KIND_LISTENER)
            accept_all(sv, c.lobby);
        else if (c.kind == KIND_DISCOVERY)
            answer_discovery(sv);
        else if (got & (NS_POLL_IN | NS_POLL_ERR))
            sv->readers.push_back(&c);
        else if (got & NS_POLL_OUT)
            flush(c);
    }
    // Every ready connection is read in one batch; a connection with more
    // than its share waiting is simply ready again next round.
    sv->reads.resize(sv->readers.size());
    for (std::size_t i = 0; i < sv->readers.size(); ++i) {
        ns_io& e = sv->reads[i];
        e = ns_io{};
        e.s = sv->readers[i]->s;
        e.data = sv->room.data() + i * RECV_ROOM;
        e.len = RECV_ROOM;
    }
    ns_batch_recv(sv->io, sv->reads.data(), sv->reads.size());
    for (std::size_t i = 0; i < sv->readers.size(); ++i) {
        conn& c = *sv->readers[i];
        const ns_io& e = sv->reads[i];
        if (c.dead) continue;
        if (e.result > 0)
            on_bytes(sv, c, sv->room.data() + i * RECV_ROOM, static_cast<std::size_t>(e.result));
        else if (!e.would_block)
            mark_dead(c);  // closed by the peer, or broken
    }
    // Everything the round's messages caused (the frames they confirmed) goes
    // out in one batch: handling a round's messages takes microseconds, one
    // system call per confirmed frame took more than the relay itself.
    flush_queued(sv);
    now = ns_now_us();
    if (now >= sv->next_tick) {
        tick(sv, now);
        sv->next_tick = now + TICK_US;
    }
    refresh_due_lobbies(sv, now);
    refused_drain(sv->refused, now);
    if (sv->lists_due) {
        sv->lists_due = false;
        for (std::size_t li = 0; li < sv->lobbies.size(); ++li)
            if (sv->lobbies[li].dirty) send_lobby_list(sv, static_cast<int>(li));
    }
    flush_queued(sv);
    reap(sv);
}

void lobby_run(lobby_server* sv, const std::atomic<bool>* stop)
{
    while (!stop->load()) lobby_step(sv, 100);
}

void lobby_destroy(lobby_server* sv)
{
    if (!sv) return;
    announce_stop(sv->announce);
    std::uint8_t none[1];
    for (auto& c : sv->conns) {
        if (c->slot >= 0) {
            queue(*c, MSG_CLOSED, none, 0);  // tell the players the session is over
            flush(*c);
        }
        ns_close(c->s);
    }
    refused_close_all(sv->refused);
    for (lobby& lb : sv->lobbies) ns_close(lb.listener);
    ns_close(sv->udp);
    lobby_metrics_stop(sv->endpoint);
    ns_waitset_close(sv->ws);
    ns_batch_close(sv->io);
    delete sv;
}

// ---- fuzzing -----------------------------------------------------------------------

void lobby_fuzz_feed(lobby_server* sv, const std::uint8_t* data, std::size_t n)
{
    conn* cs[4];
    for (auto& c : cs) {
        sv->conns.push_back(std::make_unique<conn>());
        c = sv->conns.back().get();
        c->sv = sv;
    }
    std::size_t i = 0;
    while (i + 2 <= n) {
        std::uint8_t head = data[i];
        conn& c = *cs[head % 4];
        std::size_t len = data[i + 1];
        i += 2;
        if (len > n - i) len = n - i;
        if (!c.dead) on_bytes(sv, c, data + i, len);
        i += len;
        if (head & 0x80) {
            // Time passes: grace runs out, and every lobby gets its ping and list.
            std::uint64_t later = ns_now_us() + 3600ull * 1000000;
            tick(sv, later);
            for (std::size_t li = 0; li < sv->lobbies.size(); ++li) refresh_lobby(sv, li, later);
        }
        if (head & 0x40) {
            // Connections that ended let go of their slots; new ones take their place.
            for (auto& x : cs) {
                if (!x->dead) continue;
                detach(sv, *x);
                sv->conns.push_back(std::make_unique<conn>());
                x = sv->conns.back().get();
                x->sv = sv;
            }
        }
        for (std::size_t li = 0; li < sv->lobbies.size(); ++li)
            if (sv->lobbies[li].dirty) send_lobby_list(sv, static_cast<int>(li));
    }
    for (auto& c : sv->conns) mark_dead(*c);
    sv->flushq.clear();
    reap(sv);
}
