// corvane-lobby-list: the public list of lobby servers (list_server.h).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_log.h"
#include "list_server.h"

namespace {

// Turns the command line into list_options, creates the list server from them and runs it until
// SIGINT or SIGTERM. The signal handler only sets g_stop, which list_run watches; once that
// returns, main tears the server down. Exit status 2 means a bad option, 1 a server that could not
// start and 0 a normal stop or --help.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop.store(true); }

void usage(std::FILE* f)
{
    std::fprintf(f,
                 "usage: corvane-lobby-list [options]\n"
                 "  --port N              HTTP port, default %u; 0 picks a free one\n"
                 "  --listen ADDRESS      the address to listen on, default 0.0.0.0 (127.0.0.1 behind a proxy)\n"
                 "  --trusted-proxy ADDRESS  requests from this address name the client in\n"
                 "                        X-Forwarded-For (a TLS proxy such as nginx); from others it is ignored\n"
                 "  --announces-per-minute N  per address, default 6\n"
                 "  --lobbies-per-address N   default 64\n"
                 "  --max-lobbies N       lobbies in all, default 10000\n"
                 "  --check-seconds N     how often listed hosts are asked again, default 15; a host is\n"
                 "                        dropped after 3 checks without an answer or 4 periods without an announce\n"
                 "  --metrics [HOST:]PORT serve Prometheus metrics on http://HOST:PORT/metrics (HOST 127.0.0.1\n"
                 "                        when only a port is given)\n"
                 "  --quiet               log only warnings and errors\n",
                 static_cast<unsigned>(LIST_PORT));
}

// The whole text must be one decimal number from lo to hi: "80x" leaves end on the x and is
// refused. Out is written only on success.
bool number(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text || !*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool address_text(const char* text, char (&out)[64])
{
    // The longest text taken is 63 characters; a longer one is refused, not cut. Whether it is an
    // address is not tested here.
    if (!text || !*text || std::strlen(text) >= sizeof out) return false;
    std::snprintf(out, sizeof out, "%s", text);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    list_options opt;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "corvane-lobby-list: %s needs %s\n", a, what);
            return 2;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            return 0;
        } else if (!std::strcmp(a, "--quiet")) {
            opt.verbose = false;
            // Skips the ++i at the end of the loop, since this option has no value to step over.
            continue;
        } else if (!std::strcmp(a, "--port")) {
            if (!v || !number(v, 0, 65535, &n)) return bad("a port from 0 to 65535");
            opt.port = static_cast<std::uint16_t>(n);
        } else if (!std::strcmp(a, "--listen")) {
            if (!address_text(v, opt.listen)) return bad("an address");
        } else if (!std::strcmp(a, "--trusted-proxy")) {
            if (!address_text(v, opt.trusted_proxy)) return bad("an address");
        } else if (!std::strcmp(a, "--announces-per-minute")) {
            if (!v || !number(v, 1, 600, &n)) return bad("a number from 1 to 600");
            opt.announces_per_minute = static_cast<int>(n);
        } else if (!std::strcmp(a, "--lobbies-per-address")) {
            if (!v || !number(v, 1, 4096, &n)) return bad("a number from 1 to 4096");
            opt.lobbies_per_address = static_cast<int>(n);
        } else if (!std::strcmp(a, "--max-lobbies")) {
            if (!v || !number(v, 1, 1000000, &n)) return bad("a number from 1 to 1000000");
            opt.max_lobbies = static_cast<int>(n);
        } else if (!std::strcmp(a, "--check-seconds")) {
            if (!v || !number(v, 1, 3600, &n)) return bad("a number of seconds from 1 to 3600");
            opt.check_s = static_cast<int>(n);
            // Both periods follow the check period: 15 gives expiry after 60 s and 30 s as the
            // "next" of an announce's reply, so a host that keeps to it can miss one announce and
            // stay listed.
            opt.expire_s = 4 * opt.check_s;
            opt.next_s = 2 * opt.check_s;
        } else if (!std::strcmp(a, "--metrics")) {
            // The last colon splits host from port, as an IPv6 host has colons of its own.
            // "[::1]:9100" gives port 9100 and a len of 5, which becomes 3 without the brackets:
            // "::1".
            const char* colon = v ? std::strrchr(v, ':') : nullptr;
            const char* port = colon ? colon + 1 : v;
            if (!v || !number(port, 0, 65535, &n)) return bad("[HOST:]PORT");
            if (colon) {
                std::size_t len = static_cast<std::size_t>(colon - v);
                if (len >= 2 && v[0] == '[' && v[len - 1] == ']') ++v, len -= 2;
                if (len == 0 || len >= sizeof opt.metrics_host) return bad("[HOST:]PORT");
                // The host is followed by the rest of the argument, not by a terminator, so it is
                // copied by length and ended by hand.
                std::memcpy(opt.metrics_host, v, len);
                opt.metrics_host[len] = '\0';
            }
            opt.metrics_port = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "corvane-lobby-list: unknown option %s\n", a);
            usage(stderr);
            return 2;
        }
        ++i;
    }
    char err[512] = "";
    list_server* ls = list_create(opt, err, sizeof err);
    if (!ls) {
        std::fprintf(stderr, "corvane-lobby-list: %s\n", err);
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    list_log_start(ls);
    // Standard output to a pipe or file is buffered, and list_run may not return for a long time.
    std::fflush(stdout);
    list_run(ls, &g_stop);
    list_destroy(ls);
    // Written directly from opt, because ls no longer exists.
    if (opt.verbose) lobby_log_write(stdout, log_level::info, 0, "stopped", lobby_log_to_journal());
    return 0;
}
