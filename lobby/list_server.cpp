// The list server: announces, the checks of the listed hosts, the list.
//
// Sections:
//   records     hosts, their lobbies and the served body's parts
//   asking      the discovery check of one or many hosts on one UDP socket
//   the table   putting a host's answers in within the limits; the body
//   requests    /v1/announce, /v1/servers, the refusals
//   checks      the periodic check, drops
//   metrics     the Prometheus page
#include "list_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "http_serve.h"
#include "lobby_log.h"
#include "lobby_metrics.h"
#include "net/lobby_protocol.h"
#include "net/net_sock.h"

namespace {

// ---- records ------------------------------------------------------------------

constexpr std::size_t ANSWERS_PER_REQUEST = LP_DISCOVERY_CHECK_LEN / LP_DISCOVERY_ANSWER;
// The window of the announce limit, and the shortest time between two logged refusals of one
// address.
constexpr std::uint64_t MINUTE_US = 60'000'000;
constexpr int QUIET_AFTER_ANSWER_MS = 250;  // an announce's check ends this long after the last answer

const char* const TOO_LARGE = "The announce is larger than 1 KiB.";
const char* const TOO_MANY = "Too many announces from your address; announce at most %d times a minute.";
const char* const BAD_BODY = "The announce must be a JSON object with a discovery_port from 1 to 65535.";
const char* const IPV4_ONLY = "The list takes hosts with an IPv4 address only.";
const char* const NO_ANSWER =
    "No lobby answered on UDP port %u at %s; open that port to the internet and announce again.";
const char* const LIST_FULL = "The list is full; announce again later.";
const char* const ADDRESS_FULL = "Your address lists %d lobbies already, the most one address may list.";
const char* const NOT_FOUND = "Not found: the list is on /v1/servers and announces go to /v1/announce.";

// The values index both ANN_NAMES and figures::announces, so a new outcome goes before
// ANN_OUTCOMES, with its name at the same position in the list below.
enum announce_outcome { ANN_LISTED, ANN_NONE_ANSWERED, ANN_RATE_LIMITED, ANN_BAD, ANN_TOO_LARGE, ANN_FULL, ANN_OUTCOMES };
const char* const ANN_NAMES[ANN_OUTCOMES] = {"listed", "none_answered", "rate_limited", "bad_request", "too_large",
                                             "full"};
enum check_outcome { CHECK_ANSWERED, CHECK_MISSED, CHECK_OUTCOMES };
const char* const CHECK_NAMES[CHECK_OUTCOMES] = {"answered", "missed"};
enum drop_why { DROP_SILENT_HOST, DROP_EXPIRED, DROP_WHYS };
const char* const DROP_NAMES[DROP_WHYS] = {"silent", "expired"};

using host_key = std::pair<std::string, std::uint16_t>;  // address, discovery port

// One entry of the table. put is where entries are made, and it keeps none without lobbies;
// lobbies are sorted by port and json is rebuilt whenever they change.
struct host {
    std::vector<list_lobby> lobbies;
    std::string json;  // its entries of the served list, comma-separated
    // Moved by an announce that was listed, not by an answered check, so a host that answers but
    // no longer announces still expires.
    std::uint64_t announced_us = 0;
    // Checks missed in a row; put sets it back to 0.
    int missed = 0;
};

// A counter that many request threads add to at once.
struct counter {
    std::atomic<std::uint64_t> v{0};
    // Relaxed order is enough, since no other data is published through a counter.
    void add() { v.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t get() const { return v.load(std::memory_order_relaxed); }
};

struct figures {
    counter announces[ANN_OUTCOMES];
    counter checks[CHECK_OUTCOMES];
    counter drops[DROP_WHYS];
    counter list_requests;
    std::uint64_t start_unix_s = 0;
};

}  // namespace

// Shared by the request threads, the metrics page and the check loop. The options and journal are
// set before the services start and only read afterwards; the table is used under m, while the
// atomic counters in fig are also raised without it. The handlers hold a bare pointer to this
// object, so both services must be stopped before it is deleted.
struct list_server {
    list_options opt;
    bool journal = false;
    std::mutex m;  // everything below up to the services
    std::map<host_key, host> hosts;  // ordered: the list's stable order
    // The sum of lobbies.size() over hosts, kept up to date by each change so that the overall
    // limit needs no walk through the table.
    int lobbies = 0;
    std::unordered_map<std::string, std::deque<std::uint64_t>> recent;  // announce times per address
    std::unordered_map<std::string, std::uint64_t> refusal_logged;
    // version rises with each change to what the list shows, and body_version is the version body
    // was built from. They start apart, so the first request builds the body.
    std::uint64_t version = 1, body_version = 0;
    // Replaced as a whole and never edited, so a request still copying the old body is not
    // disturbed.
    std::shared_ptr<const std::string> body;
    figures fig;
    http_service* http = nullptr;
    http_service* metrics = nullptr;
};

namespace {

void say(const list_server* ls, log_level level, const char* fmt, ...)
{
    // --quiet silences the info level alone; warnings and errors still go out.
    if (!ls->opt.verbose && level == log_level::info) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    lobby_log_write(stdout, level, 0, text, ls->journal);
}

// A name from an answer, fit for JSON and any screen: control characters
// and bytes that are not UTF-8 become '?'.
void clean_name(char (&out)[32], const char* in)
{
    std::size_t o = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    while (*p && o < 31) {
        unsigned c = *p;
        // The sequence length comes from the lead byte: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
        // 14, three; 0xF0 >> 3 is 30, four. A continuation byte in lead position gives 0 and is
        // replaced.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence that would pass 31 bytes is not split: a two-byte character met at o = 30
        // becomes a single '?'.
        bool ok = len > 0 && o + len <= 31;
        // The terminating zero is no continuation byte, so a sequence cut short by the end of the
        // name stops the loop there and nothing past it is read.
        for (std::size_t k = 1; ok && k < len; ++k) ok = (p[k] & 0xC0) == 0x80;
        if (!ok || c < 0x20 || c == 0x7F) {
            out[o++] = '?';
            // Only one byte is skipped, so decoding picks up again at the next byte, which may
            // start a good character.
            ++p;
            continue;
        }
        std::memcpy(out + o, p, len);
        o += len;
        p += len;
    }
    out[o] = '\0';
}

// ---- asking ---------------------------------------------------------------------

struct ask {
    std::string address;
    std::uint16_t port = 0;
    std::vector<list_lobby> got;
    std::size_t asked = 0;  // answers the requests sent so far leave room for
};

void send_request(ns_socket s, ask& a)
{
    std::uint8_t req[LP_DISCOVERY_CHECK_LEN];
    // asked is passed before it is raised: the first request carries 0, the second
    // ANSWERS_PER_REQUEST, and so on, so each one continues where the last left off.
    lp_discovery_request(req, sizeof req, static_cast<std::uint16_t>(a.asked));
    ns_udp_send(s, a.address.c_str(), a.port, req, sizeof req);
    a.asked += ANSWERS_PER_REQUEST;
}

// Asks every host for its lobbies and collects the answers for wait_ms after
// the last request went out (one host: until a quarter second after its
// last answer). The requests go out a batch at a time between reads, so a
// long list never overflows the socket's buffer. Only answers from the
// host's own address and port count; a host whose answers fill a request is
// asked for the next ones, up to cap lobbies.
void ask_hosts(std::vector<ask>& asks, int wait_ms, int cap)
{
    constexpr std::size_t SEND_BATCH = 64;
    ns_holder s(ns_udp_open(0));
    // Without a socket each got stays empty, which the callers treat like hosts that did not
    // answer.
    if (s.s == NS_NONE) return;
    std::unordered_map<std::string, std::size_t> by_peer;
    // The key has the same "address:port" form as the sender looked up below, so an answer finds
    // its ask without a search through the list.
    for (std::size_t i = 0; i < asks.size(); ++i) by_peer[asks[i].address + ":" + std::to_string(asks[i].port)] = i;
    const std::uint64_t wait_us = static_cast<std::uint64_t>(wait_ms) * 1000u;
    std::size_t sent = 0;
    std::uint64_t end = 0, last = 0;
    for (;;) {
        for (std::size_t k = 0; k < SEND_BATCH && sent < asks.size(); ++k) send_request(s.s, asks[sent++]);
        std::uint64_t now = ns_now_us();
        // The end moves forward in each round that leaves hosts unasked, then stays put. The !end
        // case covers a list that goes out whole in the first round, such as the single host of an
        // announce.
        if (sent < asks.size() || !end) end = now + wait_us;
        if (sent == asks.size() && now >= end) break;
        // last is 0 until an answer has been taken, so a silent host gets the full wait and one
        // that has answered does not hold its announce that long.
        if (asks.size() == 1 && last && now - last >= QUIET_AFTER_ANSWER_MS * 1000u) break;
        // While hosts remain to be asked the wait is 2 ms, so the next batch follows soon;
        // afterwards 20 ms is enough to notice the end in time.
        if (ns_readable(s.s, sent < asks.size() ? 2 : 20) != 1) continue;
        std::uint8_t buf[128];
        char from[64];
        std::uint16_t fport = 0;
        // Empties the socket before the next batch goes out; a negative result ends the loop, and
        // each continue inside it goes on to the next datagram.
        for (int n; (n = ns_udp_recv(s.s, buf, sizeof buf, from, sizeof from, &fport)) >= 0;) {
            auto it = by_peer.find(std::string(from) + ":" + std::to_string(fport));
            ls_server sv{};
            if (it == by_peer.end() || lp_parse_discovery_answer(buf, static_cast<std::size_t>(n), &sv) != 0) continue;
            ask& a = asks[it->second];
            if (static_cast<int>(a.got.size()) >= cap) continue;
            // UDP may deliver an answer twice. A repeat must not count, or got would reach asked
            // before the request was really used up.
            bool seen = std::any_of(a.got.begin(), a.got.end(), [&](const list_lobby& l) { return l.port == sv.port; });
            if (seen || sv.port == 0) continue;
            list_lobby l;
            l.port = sv.port;
            clean_name(l.name, sv.name);
            l.players = sv.players;
            l.max = sv.max_players;
            l.playing = sv.playing != 0;
            l.password = sv.password != 0;
            a.got.push_back(l);
            // Only a new lobby moves this, so repeats do not prolong the quiet period.
            last = ns_now_us();
            // As many lobbies as were asked for means there may be more. If the host has exactly
            // that many, the extra request just brings nothing new.
            if (a.got.size() == a.asked && static_cast<int>(a.asked) < cap) send_request(s.s, a);
        }
    }
}

// ---- the table ------------------------------------------------------------------

std::string entries_json(const std::string& address, std::uint16_t dport, const std::vector<list_lobby>& lobbies)
{
    std::string out;
    for (const list_lobby& l : lobbies) {
        nlohmann::json j = {{"address", address}, {"port", l.port},       {"discovery_port", dport},
                            {"name", l.name},     {"players", l.players}, {"max", l.max},
                            {"playing", l.playing}, {"password", l.password}};
        if (!out.empty()) out += ',';
        // By default dump throws on text that is not valid UTF-8; the replace handler writes a
        // substitute character instead.
        out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return out;
}

// Compares the lobby fields that entries_json writes. A field added there must be added here too,
// or a change in it alone would not reach the served list. Both lists must be in the same order,
// which put ensures by sorting.
bool same(const std::vector<list_lobby>& a, const std::vector<list_lobby>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].port != b[i].port || std::strcmp(a[i].name, b[i].name) != 0 || a[i].players != b[i].players ||
            a[i].max != b[i].max || a[i].playing != b[i].playing || a[i].password != b[i].password)
            return false;
    return true;
}

// Room for a host's lobbies: what the address and the whole list still take.
int room_for(const list_server* ls, const host_key& k)
{
    int of_address = 0, mine = 0;
    // Keys sort by address and then port, so the entries of one address lie together and port 0
    // comes before them all.
    for (auto it = ls->hosts.lower_bound({k.first, 0}); it != ls->hosts.end() && it->first.first == k.first; ++it) {
        of_address += static_cast<int>(it->second.lobbies.size());
        if (it->first == k) mine = static_cast<int>(it->second.lobbies.size());
    }
    // The host's own lobbies do not count against it, as the new answers replace them. With a
    // limit of 64, 10 lobbies here and 40 on another discovery port of the address, the room is 64
    // - (50 - 10) = 24.
    int by_address = ls->opt.lobbies_per_address - (of_address - mine);
    int by_total = ls->opt.max_lobbies - (ls->lobbies - mine);
    return std::max(0, std::min(by_address, by_total));
}

// Puts a host's answers into the table (under the lock); the number listed.
// announced: the host announced now (else a check answered).
int put(list_server* ls, const host_key& k, std::vector<list_lobby> got, bool announced, std::uint64_t now)
{
    auto it = ls->hosts.find(k);
    if (!announced && it == ls->hosts.end()) return 0;  // dropped meanwhile
    int room = room_for(ls, k);
    // Answers beyond the room are cut rather than the host refused: with room for 3, a host of 5
    // lobbies is listed with 3.
    if (static_cast<int>(got.size()) > room) got.resize(static_cast<std::size_t>(room));
    // Answers arrive in no fixed order. Without the sort, same() would see a change where there is
    // none and the body would be rebuilt for nothing.
    std::sort(got.begin(), got.end(), [](const list_lobby& a, const list_lobby& b) { return a.port < b.port; });
    // Reached when there is no room left or no lobbies were given. The host leaves the table, so
    // that each entry there has at least one lobby.
    if (got.empty()) {
        if (it != ls->hosts.end()) {
            ls->lobbies -= static_cast<int>(it->second.lobbies.size());
            ls->hosts.erase(it);
            ++ls->version;
        }
        return 0;
    }
    // Must be settled before the next line, where operator[] inserts the missing entry.
    bool fresh = it == ls->hosts.end();
    host& h = ls->hosts[k];
    if (announced) h.announced_us = now;
    h.missed = 0;
    // Unchanged answers leave the version alone, so the body built earlier goes on being served.
    if (fresh || !same(h.lobbies, got)) {
        // Adds the difference: a host going from 2 lobbies to 5 adds 3, and a fresh one adds all
        // of its own. This and the JSON need got before it is moved away.
        ls->lobbies += static_cast<int>(got.size()) - static_cast<int>(h.lobbies.size());
        h.json = entries_json(k.first, k.second, got);
        h.lobbies = std::move(got);
        ++ls->version;
        if (fresh)
            say(ls, log_level::info, "listed %s (discovery on UDP port %u): %zu %s", k.first.c_str(),
                static_cast<unsigned>(k.second), h.lobbies.size(), h.lobbies.size() == 1 ? "lobby" : "lobbies");
    }
    return static_cast<int>(h.lobbies.size());
}

// Rebuilds the body only if the table changed since the last build, by joining the JSON each host
// already carries. The lock covers the build but not the caller's use of the result, which the
// shared pointer keeps alive.
std::shared_ptr<const std::string> current_body(list_server* ls)
{
    std::lock_guard<std::mutex> lock(ls->m);
    if (ls->body_version != ls->version || !ls->body) {
        // The text around the entries takes 15 bytes and each host at most one comma, so the
        // string is allocated once.
        std::size_t size = 16;
        for (const auto& [k, h] : ls->hosts) size += h.json.size() + 1;
        auto b = std::make_shared<std::string>();
        b->reserve(size);
        *b += "{\"servers\": [";
        bool first = true;
        for (const auto& [k, h] : ls->hosts) {
            if (!first) *b += ',';
            *b += h.json;
            first = false;
        }
        *b += "]}";
        ls->body = std::move(b);
        ls->body_version = ls->version;
    }
    return ls->body;
}

// ---- requests -------------------------------------------------------------------

void error_reply(http_reply& out, int status, const std::string& sentence)
{
    out.status = status;
    out.type = "application/json";
    out.body = nlohmann::json{{"error", sentence}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The client's address: the proxy's X-Forwarded-For (its last entry, the
// one the proxy added) for requests from the trusted proxy, else the peer.
std::string client_address(const list_server* ls, const http_request& req)
{
    auto plain = [](std::string a) {
        // A dual-stack socket reports an IPv4 client behind the prefix "::ffff:". Without it, the
        // client compares equal to a plain trusted_proxy and has one rate count under either form.
        // The dot keeps forms written in hex as they are.
        if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a.erase(0, 7);
        return a;
    };
    std::string peer = plain(req.remote);
    // Any client can send this header, so it counts only when the connection itself comes from the
    // configured proxy.
    if (!ls->opt.trusted_proxy[0] || peer != ls->opt.trusted_proxy || req.forwarded_for.empty()) return peer;
    // Without a comma rfind gives npos, and npos + 1 wraps to 0, so a single entry is taken whole.
    std::string last = req.forwarded_for.substr(req.forwarded_for.rfind(',') + 1);
    std::size_t b = last.find_first_not_of(" \t"), e = last.find_last_not_of(" \t");
    // A last entry of nothing but blanks falls back to the peer.
    return b == std::string::npos ? peer : plain(last.substr(b, e - b + 1));
}

bool ipv4(const std::string& a)
{
    std::uint8_t bytes[16];
    // The colon test keeps IPv6 text out, whatever ns_address_bytes makes of it.
    return a.find(':') == std::string::npos && ns_address_bytes(a.c_str(), bytes);
}

// Whether address may announce now (counts it): at most announces_per_minute.
bool rate_allows(list_server* ls, const std::string& address, std::uint64_t now)
{
    // Creates the record on an address's first announce; check_all removes it once it is empty.
    // The caller holds the lock.
    std::deque<std::uint64_t>& times = ls->recent[address];
    while (!times.empty() && now - times.front() >= MINUTE_US) times.pop_front();
    // Refused attempts are not recorded, so they do not lengthen the wait: with a limit of 6, the
    // next announce passes as soon as the oldest of the six is a minute old.
    if (static_cast<int>(times.size()) >= ls->opt.announces_per_minute) return false;
    times.push_back(now);
    return true;
}

// Goes from the cheap tests to the costly one: rate, body, address, then the question to the host
// over UDP. The lock is taken for the rate and again for the table, but not while waiting for the
// host, so other requests go on meanwhile.
void announce(list_server* ls, const http_request& req, http_reply& out)
{
    std::string address = client_address(ls, req);
    std::uint64_t now = ns_now_us();
    {
        std::lock_guard<std::mutex> lock(ls->m);
        // Counted before the body is looked at, so malformed announces use up the allowance as
        // well.
        if (!rate_allows(ls, address, now)) {
            ls->fig.announces[ANN_RATE_LIMITED].add();
            auto& logged = ls->refusal_logged[address];
            // A new entry holds 0, which stands for never logged.
            if (!logged || now - logged >= MINUTE_US) {
                logged = now;
                say(ls, log_level::warning, "refused announces from %s: more than %d a minute (logged at most once a "
                    "minute per address)", address.c_str(), ls->opt.announces_per_minute);
            }
            char why[160];
            std::snprintf(why, sizeof why, TOO_MANY, ls->opt.announces_per_minute);
            return error_reply(out, 429, why);
        }
    }
    // With exceptions turned off, broken JSON yields a value that is no object; dport then stays 0
    // and the range test below answers 400.
    nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
    long long dport = 0;
    if (j.is_object() && j.contains("discovery_port") && j["discovery_port"].is_number_integer())
        dport = j["discovery_port"].get<long long>();
    if (dport < 1 || dport > 65535) {
        ls->fig.announces[ANN_BAD].add();
        return error_reply(out, 400, BAD_BODY);
    }
    if (!ipv4(address)) {
        ls->fig.announces[ANN_BAD].add();
        return error_reply(out, 422, IPV4_ONLY);
    }
    host_key k{address, static_cast<std::uint16_t>(dport)};
    std::vector<ask> asks(1);
    asks[0].address = address;
    asks[0].port = k.second;
    // Holds this request's thread until the host falls quiet or the wait runs out.
    ask_hosts(asks, ls->opt.answer_wait_ms, ls->opt.lobbies_per_address);
    if (asks[0].got.empty()) {
        ls->fig.announces[ANN_NONE_ANSWERED].add();
        char why[200];
        std::snprintf(why, sizeof why, NO_ANSWER, static_cast<unsigned>(k.second), address.c_str());
        return error_reply(out, 422, why);
    }
    int listed;
    {
        std::lock_guard<std::mutex> lock(ls->m);
        // A host already listed may announce again on a full list, because room_for gives it back
        // its own places.
        bool full_list = ls->lobbies >= ls->opt.max_lobbies && !ls->hosts.count(k);
        // The time is read anew, since asking the host took a while.
        listed = full_list ? 0 : put(ls, k, std::move(asks[0].got), true, ns_now_us());
        // The host did answer, so 0 means there was no room; the next test finds out which of the
        // two limits to name.
        if (listed == 0) {
            ls->fig.announces[ANN_FULL].add();
            if (full_list || ls->lobbies >= ls->opt.max_lobbies) return error_reply(out, 429, LIST_FULL);
            char why[160];
            std::snprintf(why, sizeof why, ADDRESS_FULL, ls->opt.lobbies_per_address);
            return error_reply(out, 429, why);
        }
    }
    ls->fig.announces[ANN_LISTED].add();
    out.type = "application/json";
    out.body = nlohmann::json{{"listed", listed}, {"next", ls->opt.next_s}}.dump();
}

void serve(list_server* ls, const http_request& req, http_reply& out)
{
    if (req.path == "/v1/servers") {
        if (req.method != "GET" && req.method != "HEAD") {
            out.allow = "GET, HEAD";
            return error_reply(out, 405, "The list is read with GET.");
        }
        ls->fig.list_requests.add();
        out.type = "application/json";
        // The copy is made after current_body has released the lock, from a body that no longer
        // changes.
        out.body = *current_body(ls);
        return;
    }
    if (req.path == "/v1/announce") {
        if (req.method != "POST") {
            out.allow = "POST";
            return error_reply(out, 405, "An announce is sent with POST.");
        }
        return announce(ls, req, out);
    }
    error_reply(out, 404, NOT_FOUND);
}

// ---- checks -------------------------------------------------------------------

void check_all(list_server* ls)
{
    // Works in three steps: under the lock it drops expired hosts and notes the others, without
    // the lock it asks them, and under the lock again it enters the results. Requests are thus
    // served while the answers come in, and the table may have changed by the third step.
    std::vector<ask> asks;
    {
        std::lock_guard<std::mutex> lock(ls->m);
        std::uint64_t now = ns_now_us();
        for (auto it = ls->hosts.begin(); it != ls->hosts.end();) {
            // Tested before the host is asked, so answering checks does not save a host that has
            // stopped announcing.
            if (now - it->second.announced_us >= static_cast<std::uint64_t>(ls->opt.expire_s) * 1'000'000u) {
                say(ls, log_level::info, "dropped %s (discovery on UDP port %u): no announce for %d s",
                    it->first.first.c_str(), static_cast<unsigned>(it->first.second), ls->opt.expire_s);
                ls->fig.drops[DROP_EXPIRED].add();
                // The total is corrected while the entry still exists; after the erase its size is
                // gone.
                ls->lobbies -= static_cast<int>(it->second.lobbies.size());
                it = ls->hosts.erase(it);
                ++ls->version;
                continue;
            }
            ask a;
            a.address = it->first.first;
            a.port = it->first.second;
            asks.push_back(std::move(a));
            ++it;
        }
        // Without this the map would keep an entry for each address that ever announced.
        for (auto it = ls->recent.begin(); it != ls->recent.end();) {  // forget quiet addresses
            while (!it->second.empty() && now - it->second.front() >= MINUTE_US) it->second.pop_front();
            it = it->second.empty() ? ls->recent.erase(it) : std::next(it);
        }
        for (auto it = ls->refusal_logged.begin(); it != ls->refusal_logged.end();)
            it = now - it->second >= MINUTE_US ? ls->refusal_logged.erase(it) : std::next(it);
    }
    // With nobody to ask, ask_hosts would still sit out its whole wait.
    if (asks.empty()) return;
    ask_hosts(asks, ls->opt.answer_wait_ms, ls->opt.lobbies_per_address);
    std::lock_guard<std::mutex> lock(ls->m);
    std::uint64_t now = ns_now_us();
    for (ask& a : asks) {
        host_key k{a.address, a.port};
        auto it = ls->hosts.find(k);
        // An announce handled during the wait can have removed the host.
        if (it == ls->hosts.end()) continue;
        if (!a.got.empty()) {
            ls->fig.checks[CHECK_ANSWERED].add();
            // Passing false keeps announced_us as it was; put sets the missed count back to 0.
            put(ls, k, std::move(a.got), false, now);
            continue;
        }
        ls->fig.checks[CHECK_MISSED].add();
        // With missed_checks at 3, two misses in a row are let pass and the third drops the host.
        if (++it->second.missed < ls->opt.missed_checks) continue;
        say(ls, log_level::info, "dropped %s (discovery on UDP port %u): %d checks without an answer",
            k.first.c_str(), static_cast<unsigned>(k.second), ls->opt.missed_checks);
        ls->fig.drops[DROP_SILENT_HOST].add();
        ls->lobbies -= static_cast<int>(it->second.lobbies.size());
        ls->hosts.erase(it);
        ++ls->version;
    }
}

// ---- metrics ------------------------------------------------------------------

void line(std::string& s, const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the text would have had, which may exceed the buffer; at most
    // the 511 characters really written are appended.
    if (n > 0) s.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

void gauge(std::string& s, const char* name, const char* help, unsigned long long v)
{
    line(s, "# HELP %s %s\n# TYPE %s gauge\n%s %llu\n", name, help, name, name, v);
}

// N is deduced from both arrays, so a list of names that does not match its counters in length
// fails to compile.
template <std::size_t N>
void counters(std::string& s, const char* name, const char* help, const char* label, const char* const (&names)[N],
              const counter (&v)[N])
{
    line(s, "# HELP %s %s\n# TYPE %s counter\n", name, help, name);
    for (std::size_t i = 0; i < N; ++i)
        line(s, "%s{%s=\"%s\"} %llu\n", name, label, names[i], static_cast<unsigned long long>(v[i].get()));
}

}  // namespace

std::string list_metrics_page(list_server* ls)
{
    std::size_t hosts;
    int lobbies;
    {
        // Both numbers are read under one lock and so belong to the same state of the table. The
        // counters further down are read one by one and may be slightly newer.
        std::lock_guard<std::mutex> lock(ls->m);
        hosts = ls->hosts.size();
        lobbies = ls->lobbies;
    }
    std::string s;
    gauge(s, "corvane_list_hosts", "Lobby servers listed (address and discovery port).", hosts);
    gauge(s, "corvane_list_lobbies", "Lobbies listed.", static_cast<unsigned long long>(lobbies));
    counters(s, "corvane_list_announces_total", "Announces, by what became of them.", "outcome", ANN_NAMES,
             ls->fig.announces);
    counters(s, "corvane_list_checks_total", "Checks of listed hosts, by whether the host answered.", "outcome",
             CHECK_NAMES, ls->fig.checks);
    counters(s, "corvane_list_hosts_dropped_total", "Hosts taken off the list, by reason.", "reason", DROP_NAMES,
             ls->fig.drops);
    line(s, "# HELP corvane_list_list_requests_total Requests for the list.\n"
            "# TYPE corvane_list_list_requests_total counter\ncorvane_list_list_requests_total %llu\n",
         static_cast<unsigned long long>(ls->fig.list_requests.get()));
    gauge(s, "process_resident_memory_bytes", "Resident memory size in bytes.", lobby_resident_bytes());
    gauge(s, "process_start_time_seconds", "Start time of the process since the Unix epoch in seconds.",
          ls->fig.start_unix_s);
    return s;
}

list_server* list_create(const list_options& opt, char* err, std::size_t errsz)
{
    if (ns_init() != 0) {
        std::snprintf(err, errsz, "the socket system could not be started");
        return nullptr;
    }
    auto* ls = new list_server;
    ls->opt = opt;
    ls->journal = lobby_log_to_journal();
    ls->fig.start_unix_s = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    http_limits limits;
    // Has to agree with the size named in TOO_LARGE.
    limits.max_body = 1024;
    limits.read_timeout_s = 5;
    limits.threads = 16;
    // Answers requests the HTTP layer turns away before serve sees them, which is why an oversized
    // announce is counted here and not in announce.
    limits.refusal = [ls](int status, http_reply& out) {
        if (status == 413) {
            ls->fig.announces[ANN_TOO_LARGE].add();
            error_reply(out, 413, TOO_LARGE);
        } else {
            error_reply(out, status, "The request could not be read.");
        }
    };
    // Requests can arrive as soon as this returns, or even before, so the options, journal flag
    // and start time are set above.
    ls->http = http_serve_start(opt.listen, opt.port, limits,
                                [ls](const http_request& req, http_reply& out) { serve(ls, req, out); }, err, errsz);
    if (!ls->http) {
        delete ls;
        return nullptr;
    }
    // A negative port means no metrics page; 0 is a valid choice and lets the system pick one.
    if (opt.metrics_port >= 0) {
        http_limits ml;
        ml.max_body = 0;
        ml.threads = 2;
        ml.read_timeout_s = 2;
        ls->metrics = http_serve_start(
            opt.metrics_host, static_cast<std::uint16_t>(opt.metrics_port), ml,
            [ls](const http_request& req, http_reply& out) {
                if (req.path != "/metrics") {
                    out.status = 404;
                    out.body = "Not found: the figures are on /metrics.\n";
                    return;
                }
                out.type = "text/plain; version=0.0.4; charset=utf-8";
                out.body = list_metrics_page(ls);
            },
            err, errsz);
        if (!ls->metrics) {
            // The list's own service is already running and uses ls, so a plain delete is not
            // enough here.
            list_destroy(ls);
            return nullptr;
        }
    }
    return ls;
}

void list_run(list_server* ls, const std::atomic<bool>* stop)
{
    std::uint64_t next = ns_now_us() + static_cast<std::uint64_t>(ls->opt.check_s) * 1'000'000u;
    while (!stop->load()) {
        if (ns_now_us() < next) {
            // Short sleeps let a stop request be seen within about a tenth of a second; a check
            // already under way is finished first.
            ns_sleep_ms(100);
            continue;
        }
        check_all(ls);
        // Counted from the end of the check, so a slow round delays the next one instead of making
        // rounds pile up.
        next = ns_now_us() + static_cast<std::uint64_t>(ls->opt.check_s) * 1'000'000u;
    }
}

void list_destroy(list_server* ls)
{
    if (!ls) return;
    // Both services are stopped before the delete, as their handlers use ls. list_run must have
    // returned as well. A service that was never started is null, which http_serve_stop accepts.
    http_serve_stop(ls->http);
    http_serve_stop(ls->metrics);
    delete ls;
}

// Asks the service rather than the options, so a port given as 0 is reported as the one really in
// use.
std::uint16_t list_port(const list_server* ls) { return http_serve_port(ls->http); }
std::uint16_t list_metrics_port(const list_server* ls) { return http_serve_port(ls->metrics); }

// Needs the services list_create started, because it prints the ports they really listen on.
void list_log_start(const list_server* ls)
{
    const list_options& o = ls->opt;
    char metrics[128] = "no metrics";
    if (ls->metrics)
        std::snprintf(metrics, sizeof metrics, "metrics on http://%s:%u/metrics", o.metrics_host,
                      static_cast<unsigned>(list_metrics_port(ls)));
    say(ls, log_level::info,
        "corvane-lobby-list started on %s port %u; %s%s%s; announces per address: %d a minute; lobbies per "
        "address: %d; lobbies in all: %d; hosts checked every %d s; %s",
        o.listen, static_cast<unsigned>(list_port(ls)), o.trusted_proxy[0] ? "X-Forwarded-For trusted from " : "",
        o.trusted_proxy[0] ? o.trusted_proxy : "no trusted proxy", "", o.announces_per_minute,
        o.lobbies_per_address, o.max_lobbies, o.check_s, metrics);
}

int list_put_for_bench(list_server* ls, const char* address, std::uint16_t discovery_port, const list_lobby* lobbies,
                       int n)
{
    std::lock_guard<std::mutex> lock(ls->m);
    // Enters the lobbies as if the host had just announced, without asking it over UDP; the limits
    // per address and in all still apply.
    return put(ls, {address, discovery_port}, std::vector<list_lobby>(lobbies, lobbies + n), true, ns_now_us());
}

std::string list_servers_body(list_server* ls) { return *current_body(ls); }
