#pragma once
// Serving HTTP/1.1 for the lobby server's metrics page and the list server:
// one interface, two backends chosen by the build. Linux: cpp-httplib (a
// pool of threads, keep-alive, bounded bodies, headers and time). Windows
// (only the lobby server's metrics page is built there): a small loop of
// our own that takes one GET or HEAD at a time, bounded in size and time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct http_request {
    std::string method;         // "GET", "HEAD", "POST", ...
    std::string path;           // without the query
    std::string remote;         // the peer's address (no port)
    std::string forwarded_for;  // the X-Forwarded-For header, as sent
    std::string body;
};

struct http_reply {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::string allow;  // for 405: the methods the path takes
};

struct http_limits {
    std::size_t max_body = 1024;  // larger: 413, the handler is not called
    int read_timeout_s = 5;       // for a request's head and body
    int threads = 8;              // requests served at once (httplib backend)
    // Fills the reply of a request refused before the handler (413, 400);
    // may be empty, then the backend's own text goes out.
    std::function<void(int status, http_reply&)> refusal;
};

using http_handler = std::function<void(const http_request&, http_reply&)>;

struct http_service;
// Listens on host (an address, not a name) and port (0: a free one) and
// serves each request through handler on threads of its own; null with a
// sentence in err.
http_service* http_serve_start(const char* host, std::uint16_t port, const http_limits& limits, http_handler handler,
                               char* err, std::size_t errsz);
std::uint16_t http_serve_port(const http_service* s);
// Stops serving (waits for the threads) and frees it; null is ignored.
void http_serve_stop(http_service* s);
