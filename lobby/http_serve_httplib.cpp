// http_serve on cpp-httplib (Debian's libcpp-httplib).
#include "http_serve.h"

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <thread>

struct http_service {
    httplib::Server server;
    std::thread t;
    std::uint16_t port = 0;
};

namespace {

void reply_to(const http_reply& r, httplib::Response& res)
{
    res.status = r.status;
    if (!r.allow.empty()) res.set_header("Allow", r.allow);
    res.set_content(r.body, r.type.c_str());
}

}  // namespace

http_service* http_serve_start(const char* host, std::uint16_t port, const http_limits& limits, http_handler handler,
                               char* err, std::size_t errsz)
{
    auto s = std::make_unique<http_service>();
    httplib::Server& sv = s->server;
    int threads = limits.threads > 0 ? limits.threads : 1;
    // The server calls this when it starts listening and owns the pool it returns. The count is
    // captured by value, since limits belongs to the caller and may be gone by then.
    sv.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    sv.set_payload_max_length(limits.max_body);
    sv.set_read_timeout(limits.read_timeout_s, 0);
    sv.set_write_timeout(limits.read_timeout_s, 0);
    sv.set_keep_alive_max_count(100);
    sv.set_keep_alive_timeout(5);
    sv.set_tcp_nodelay(true);  // a small answer must not wait for the peer's delayed ACK (40 ms)
    // Holds its own copy of the handler. Pool threads call it at the same time, so the handler
    // must guard any state it shares.
    auto serve = [handler](const httplib::Request& req, httplib::Response& res) {
        http_request r;
        r.method = req.method;
        r.path = req.path;
        r.remote = req.remote_addr;
        r.forwarded_for = req.get_header_value("X-Forwarded-For");
        r.body = req.body;
        http_reply out;
        handler(r, out);
        reply_to(out, res);
    };
    // httplib also sends HEAD requests here, with the method left as "HEAD". Catching every path
    // and these methods leaves 404 and 405 replies to the handler.
    sv.Get(".*", serve);
    sv.Post(".*", serve);
    sv.Put(".*", serve);
    sv.Delete(".*", serve);
    sv.Patch(".*", serve);
    sv.Options(".*", serve);
    auto refusal = limits.refusal;
    sv.set_error_handler([refusal](const httplib::Request&, httplib::Response& res) {
        // Only the refusals made before a handler (413, 400, 414): a
        // handler's own replies already carry their bodies.
        if (!refusal || !res.body.empty()) return;
        http_reply out;
        out.status = res.status;
        refusal(res.status, out);
        if (!out.body.empty()) res.set_content(out.body, out.type.c_str());
    });
    // Bound on the caller's thread, before serving starts, so that a failure can be returned in
    // err and a port of 0 is already resolved for http_serve_port.
    int bound = port == 0 ? sv.bind_to_any_port(host) : (sv.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::snprintf(err, errsz, "cannot listen on %s port %u (in use, or not an address of this host)", host,
                      static_cast<unsigned>(port));
        return nullptr;
    }
    s->port = static_cast<std::uint16_t>(bound);
    // Ownership passes to the caller only now; on the failure return above, the unique_ptr frees
    // the service.
    http_service* raw = s.release();
    raw->t = std::thread([raw] { raw->server.listen_after_bind(); });
    return raw;
}

std::uint16_t http_serve_port(const http_service* s) { return s ? s->port : 0; }

void http_serve_stop(http_service* s)
{
    if (!s) return;
    // Makes listen_after_bind return, which lets the join finish. The delete comes last because
    // the thread uses the server until then.
    s->server.stop();
    if (s->t.joinable()) s->t.join();
    delete s;
}
