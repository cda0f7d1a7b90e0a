// http_serve without a library, for the Windows build of the lobby server
// (its metrics page): one request at a time on a thread of its own, GET and
// HEAD only, each request bounded in size and time, so a slow or broken
// scraper holds nothing for long. Debian has no cpp-httplib for mingw.
#include "http_serve.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "net/net_sock.h"

namespace {

// A single thread takes connections from the listening socket one after another, reads one request
// head from each, passes it to the handler and writes one reply before closing. http_serve_start
// fills the http_service before that thread begins and http_serve_stop waits for the thread before
// freeing it, so the two sides need no lock beyond the atomic stop flag. Failures while reading
// end the connection without a reply.
constexpr std::size_t HEAD_MAX = 8192;

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    default: return "Error";
    }
}

}  // namespace

struct http_service {
    ns_socket listener = NS_NONE;
    std::uint16_t port = 0;
    http_limits limits;
    http_handler handler;
    std::atomic<bool> stop{false};
    std::thread t;
};

namespace {

void send_reply(ns_socket c, const http_reply& r, bool with_body)
{
    char h[512];
    char allow[128] = "";
    if (!r.allow.empty()) std::snprintf(allow, sizeof allow, "Allow: %s\r\n", r.allow.c_str());
    // Content-Length is the size of the body even when with_body is false, so HEAD reports what
    // GET would send.
    int n = std::snprintf(h, sizeof h,
                          "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%sConnection: close\r\n\r\n",
                          r.status, reason(r.status), r.type.c_str(), r.body.size(), allow);
    std::string out(h, static_cast<std::size_t>(n));
    if (with_body) out += r.body;
    ns_send_all(c, out.data(), out.size());
}

void serve_one(http_service* s, ns_socket c, const char* peer)
{
    std::string req;
    char buf[1024];
    std::uint64_t deadline = ns_now_us() + static_cast<std::uint64_t>(s->limits.read_timeout_s) * 1'000'000u;
    while (req.find("\r\n\r\n") == std::string::npos && req.find("\n\n") == std::string::npos) {
        std::uint64_t now = ns_now_us();
        // The size is tested before each read, so a head of 8191 bytes may still grow by one
        // buffer of 1024.
        if (now >= deadline || req.size() >= HEAD_MAX) return;
        // The remaining time is rounded up: 2500 us left becomes a wait of 3 ms, and the last
        // fraction never becomes 0.
        if (ns_readable(c, static_cast<int>((deadline - now) / 1000) + 1) != 1) return;
        long n = ns_recv_some(c, buf, sizeof buf);
        if (n <= 0) return;
        req.append(buf, static_cast<std::size_t>(n));
    }
    http_reply out;
    std::size_t sp1 = req.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) {
        out.status = 400;
        out.body = "Bad request.\n";
        if (s->limits.refusal) s->limits.refusal(400, out);
        return send_reply(c, out, true);
    }
    http_request r;
    // For "GET /metrics HTTP/1.1" sp1 is 3 and sp2 is 12, which gives "GET" and the 8 characters
    // of "/metrics".
    r.method = req.substr(0, sp1);
    r.path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    r.path = r.path.substr(0, r.path.find('?'));
    r.remote = peer;
    if (r.method != "GET" && r.method != "HEAD") {
        out.status = 405;
        out.allow = "GET, HEAD";
        out.body = "Only GET and HEAD are served.\n";
        return send_reply(c, out, true);
    }
    s->handler(r, out);
    send_reply(c, out, r.method != "HEAD");
}

void serve_loop(http_service* s)
{
    while (!s->stop.load()) {
        // The wait ends after 250 ms so that an idle loop still looks at the stop flag.
        if (ns_readable(s->listener, 250) != 1) continue;
        char from[80];
        ns_socket c = ns_accept(s->listener, from, sizeof from);
        if (c == NS_NONE) continue;
        // "address:port" or "[v6]:port" as ns_accept writes it: the address alone.
        std::string peer = from;
        std::size_t colon = peer.rfind(':');
        if (colon != std::string::npos) peer.erase(colon);
        if (!peer.empty() && peer.front() == '[') peer = peer.substr(1, peer.size() - 2);
        // serve_one returns from several places and leaves the connection open in each; it is
        // closed here.
        serve_one(s, c, peer.c_str());
        ns_shutdown(c);
        ns_close(c);
    }
}

}  // namespace

http_service* http_serve_start(const char* host, std::uint16_t port, const http_limits& limits, http_handler handler,
                               char* err, std::size_t errsz)
{
    ns_socket l = ns_listen_on(host, port, err, errsz);
    if (l == NS_NONE) return nullptr;
    auto* s = new http_service;
    s->listener = l;
    s->port = ns_local_port(l);
    s->limits = limits;
    s->handler = std::move(handler);
    // The thread starts last because it reads the limits, handler and listener without a lock.
    s->t = std::thread(serve_loop, s);
    return s;
}

std::uint16_t http_serve_port(const http_service* s) { return s ? s->port : 0; }

void http_serve_stop(http_service* s)
{
    if (!s) return;
    s->stop.store(true);
    // The thread may be using the listener and s until join returns, so both are released after
    // it.
    if (s->t.joinable()) s->t.join();
    ns_close(s->listener);
    delete s;
}
