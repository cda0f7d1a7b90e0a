// Server capacity: lobbies of four players at 60 frames a second, driven by a
// load program on its own core. For growing numbers of lobbies: p99 frame
// latency (the lobby's last input of a frame sent, to each player holding
// the merged frame) and frames lost. The server runs on one core.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "lobby_server.h"
#include "net/lobby_protocol.h"
#include "net/net_sock.h"

namespace {

constexpr double PERIOD_US = 1e6 / 60;

void pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu % static_cast<int>(std::thread::hardware_concurrency()), &set);
    if (std::getenv("CV_BENCH_PIN")) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct player {
    ns_socket s = NS_NONE;
    std::vector<std::uint8_t> in;
    std::uint32_t expect = 0;  // next frame this player should get
    long lost = 0;
};

bool read_msg(ns_socket s, std::uint8_t* type, std::vector<std::uint8_t>* body)
{
    std::uint8_t h[LP_HEADER];
    if (ns_recv_all(s, h, LP_HEADER) != 0) return false;
    body->resize(lp_get32(h) - 1);
    *type = h[4];
    return body->empty() || ns_recv_all(s, body->data(), body->size()) == 0;
}

struct result {
    double p50_us, p99_us;
    long frames, lost;
    double server_cpu;  // share of one core over the run
};

result run(int lobbies, double seconds)
{
    lobby_options o;
    o.port = 0;
    o.discovery_port = 0;
    o.lobbies = lobbies;
    o.verbose = false;
    o.input_delay = 0;
    char err[512];
    lobby_server* sv = lobby_create(o, err, sizeof err);
    if (!sv) {
        std::fprintf(stderr, "%s\n", err);
        std::exit(1);
    }
    std::atomic<bool> stop{false};
    double server_cpu = 0;
    std::thread server([&] {
        pin(0);
        lobby_run(sv, &stop);
        rusage ru;
        getrusage(RUSAGE_THREAD, &ru);
        server_cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    });
    pin(1);

    std::vector<player> ps(static_cast<std::size_t>(lobbies) * 4);
    std::uint8_t build[32] = {};
    for (int l = 0; l < lobbies; ++l) {
        for (int k = 0; k < 4; ++k) {
            player& p = ps[static_cast<std::size_t>(l * 4 + k)];
            p.s = ns_connect("127.0.0.1", lobby_port(sv, l), err, sizeof err);
            std::uint8_t m[LP_HEADER + LP_HELLO_BODY];
            std::size_t n = lp_hello_body(m + LP_HEADER, "load", nullptr, build, 0, 0);
            lp_put_header(m, MSG_HELLO, n);
            ns_send_all(p.s, m, LP_HEADER + n);
            std::uint8_t type = 0;
            std::vector<std::uint8_t> body;
            while (read_msg(p.s, &type, &body) && type != MSG_WELCOME) {
            }
        }
        std::uint8_t go[LP_HEADER];
        lp_put_header(go, MSG_REQUEST_START, 0);
        ns_send_all(ps[static_cast<std::size_t>(l * 4)].s, go, sizeof go);
        for (int k = 0; k < 4; ++k) {
            std::uint8_t type = 0;
            std::vector<std::uint8_t> body;
            while (read_msg(ps[static_cast<std::size_t>(l * 4 + k)].s, &type, &body) && type != MSG_START) {
            }
        }
    }
    ns_waitset* ws = ns_waitset_open();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        ns_nonblock(ps[i].s);
        ns_waitset_add(ws, ps[i].s, reinterpret_cast<void*>(i), NS_POLL_IN);
    }
    std::vector<ns_ready> ready(1024);

    std::vector<std::uint64_t> sent_at(static_cast<std::size_t>(lobbies) * 4096, 0);  // lobby x frame ring
    std::vector<std::uint32_t> lat;
    lat.reserve(static_cast<std::size_t>(seconds * 60 * lobbies * 4 + 1000));
    std::vector<std::uint32_t> next_frame(static_cast<std::size_t>(lobbies), 0);
    std::vector<std::uint8_t> buf(65536);
    std::uint64_t t0 = ns_now_us();
    std::uint64_t end = t0 + static_cast<std::uint64_t>(seconds * 1e6);
    long frames = 0;
    const std::uint32_t total = static_cast<std::uint32_t>(seconds * 60);

    while (true) {
        std::uint64_t now = ns_now_us();
        // Each lobby sends its frames on its own phase of the 60 Hz period.
        for (int l = 0; l < lobbies; ++l) {
            std::uint32_t f = next_frame[static_cast<std::size_t>(l)];
            if (f >= total) continue;
            double due = static_cast<double>(t0) + f * PERIOD_US + PERIOD_US * l / lobbies;
            if (static_cast<double>(now) < due) continue;
            for (int k = 0; k < 4; ++k) {
                ls_input in{};
                in.ext = f;
                std::uint8_t m[LP_HEADER + LP_INPUT_BODY];
                std::uint8_t b[LP_INPUT_BODY];
                ns_send_all(ps[static_cast<std::size_t>(l * 4 + k)].s, m, lp_frame(m, MSG_INPUT, b, lp_input_body(b, f, in)));
            }
            sent_at[static_cast<std::size_t>(l) * 4096 + f % 4096] = ns_now_us();
            next_frame[static_cast<std::size_t>(l)] = f + 1;
        }
        if (now > end + 500000) break;
        int nready = ns_waitset_wait(ws, ready.data(), static_cast<int>(ready.size()), 1);
        for (int r = 0; r < nready; ++r) {
            std::size_t i = reinterpret_cast<std::size_t>(ready[static_cast<std::size_t>(r)].tag);
            player& p = ps[i];
            long n = ns_recv_some(p.s, buf.data(), buf.size());
            if (n <= 0) continue;
            std::uint64_t at = ns_now_us();
            p.in.insert(p.in.end(), buf.data(), buf.data() + n);
            std::size_t off = 0;
            while (p.in.size() - off >= LP_HEADER) {
                std::uint32_t len = lp_get32(p.in.data() + off);
                if (p.in.size() - off < LP_HEADER + len - 1) break;
                const std::uint8_t* body = p.in.data() + off + LP_HEADER;
                if (p.in[off + 4] == MSG_FRAMES) {
                    std::uint32_t first;
                    int count;
                    if (lp_parse_frames(body, len - 1, &first, &count) == 0) {
                        for (int k = 0; k < count; ++k) {
                            std::uint32_t f = first + static_cast<std::uint32_t>(k);
                            if (f != p.expect) p.lost += f > p.expect ? f - p.expect : 1;
                            p.expect = f + 1;
                            ++frames;
                            std::size_t l = i / 4;
                            lat.push_back(static_cast<std::uint32_t>(at - sent_at[l * 4096 + f % 4096]));
                        }
                    }
                }
                off += LP_HEADER + len - 1;
            }
            p.in.erase(p.in.begin(), p.in.begin() + static_cast<long>(off));
        }
    }
    long lost = 0;
    for (player& p : ps) lost += p.lost + (total - p.expect);  // never delivered
    ns_waitset_close(ws);
    stop = true;
    server.join();
    for (player& p : ps) ns_close(p.s);
    lobby_destroy(sv);
    std::sort(lat.begin(), lat.end());
    result r{};
    if (!lat.empty()) {
        r.p50_us = lat[lat.size() / 2];
        r.p99_us = lat[static_cast<std::size_t>(0.99 * static_cast<double>(lat.size() - 1))];
    }
    r.frames = frames;
    r.lost = lost;
    r.server_cpu = server_cpu / (seconds + 0.5);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    double seconds = argc > 1 ? std::atof(argv[1]) : 4;
    std::printf("lobby server capacity: 4 players per lobby, 60 frames/s, %.0f s per step, server on one core\n",
                seconds);
    int best = 0;
    std::vector<int> steps = {50, 100, 200, 250, 300, 400, 500, 600, 800};
    if (argc > 2) steps = {std::atoi(argv[2])};  // one size only
    for (int n : steps) {
        if (static_cast<rlim_t>(n) * 8 + 64 > rl.rlim_cur) break;
        result r = run(n, seconds);
        bool ok = r.p99_us < 5000 && r.lost == 0;
        std::printf("  %4d lobbies: %7ld frames delivered, p50 %6.0f us, p99 %6.0f us, lost %ld, server core %3.0f%% %s\n",
                    n, r.frames, r.p50_us, r.p99_us, r.lost, 100 * r.server_cpu, ok ? "" : "(over the limit)");
        std::fflush(stdout);
        if (!ok) break;
        best = n;
    }
    std::printf("  capacity: %d lobbies with p99 under 5 ms and no frame lost (goal: at least 250)\n", best);
    return 0;
}
