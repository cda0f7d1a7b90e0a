// Server capacity: lobbies of four players at 60 frames a second, driven by a
// load program on its own core. For growing numbers of lobbies: p99 frame
// latency (the lobby's last input of a frame sent, to each player holding
// the merged frame) and frames lost. The server runs on one core; the load
// program polls on the other (so its share of that core is always near 100%)
// and sends every lobby's inputs at their time.
// usage: lobby_load_bench [SECONDS per step, 4] [LOBBIES, one size only; 0 =
// the whole series] [TRIES per step, 3]. For comparisons the server can be
// set from the environment: CV_LOBBY_IO_RING=0 (one system call per socket
// operation), CV_LOBBY_GATHER_US=N (the pause that gathers messages; 0 = off).
#include <pthread.h>
#include <unistd.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/clock.h"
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
    double other_cpu;   // cores' worth of other work on the machine meanwhile
};

double cpu_s(int who)
{
    rusage ru;
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
double thread_cpu_s() { return cpu_s(RUSAGE_THREAD); }

// Busy time of the whole machine in seconds (every core), from /proc/stat.
double machine_busy_s()
{
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return 0;
    unsigned long long v[8] = {};
    int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                          &v[6], &v[7]);
    std::fclose(f);
    if (got != 8) return 0;
    // user, nice, system, irq, softirq, steal; not idle and iowait
    return static_cast<double>(v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits (at most 20 s) for a moment when other work, and the host's
// stolen time, leave this machine nearly idle, so a try starts clean.
void wait_quiet()
{
    for (int i = 0; i < 40; ++i) {
        double b0 = machine_busy_s();
        ns_sleep_ms(500);
        if (machine_busy_s() - b0 < 0.5 * 0.15) return;
    }
}

result run(int lobbies, double seconds)
{
    lobby_options o;
    o.port = 0;
    o.discovery_port = 0;
    o.lobbies = lobbies;
    o.verbose = false;
    o.input_delay = 0;
    if (const char* v = std::getenv("CV_LOBBY_IO_RING")) o.io_ring = std::atoi(v) != 0;
    if (const char* v = std::getenv("CV_LOBBY_GATHER_US")) o.gather_us = std::atoi(v);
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
        server_cpu = thread_cpu_s();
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
    // The load's own socket calls go in batches too (one system call for a
    // lobby's four inputs, one for all reads of a round), so that it costs
    // its core little; the times taken stay conservative: a frame's send
    // time is taken after its last input went out, a read's arrival time
    // after the whole batch of reads.
    ns_batch* io = ns_batch_open();
    constexpr std::size_t ROOM = 4096;
    std::vector<std::uint8_t> room(ready.size() * ROOM);
    std::vector<ns_io> reads(ready.size());

    std::vector<std::uint64_t> sent_at(static_cast<std::size_t>(lobbies) * 4096, 0);  // lobby x frame ring
    std::vector<std::uint32_t> lat;
    lat.reserve(static_cast<std::size_t>(seconds * 60 * lobbies * 4 + 1000));
    std::vector<std::uint32_t> next_frame(static_cast<std::size_t>(lobbies), 0);
    std::uint64_t t0 = ns_now_us();
    std::uint64_t end = t0 + static_cast<std::uint64_t>(seconds * 1e6);
    long frames = 0;
    const std::uint32_t total = static_cast<std::uint32_t>(seconds * 60);
    double self0 = cpu_s(RUSAGE_SELF), busy0 = machine_busy_s();

    // Each lobby sends its frames on its own phase of the 60 Hz period, so
    // the sends come due in the order (frame, lobby): one cursor walks it.
    std::uint32_t due_f = 0;
    int due_l = 0;
    auto due_at = [&](std::uint32_t f, int l) {
        return static_cast<double>(t0) + f * PERIOD_US + PERIOD_US * l / lobbies;
    };
    // Takes the whole messages at the front of data for player i; bytes used.
    auto take = [&](std::size_t i, const std::uint8_t* data, std::size_t size, std::uint64_t at) {
        player& p = ps[i];
        std::size_t off = 0;
        while (size - off >= LP_HEADER) {
            std::uint32_t len = lp_get32(data + off);
            if (size - off < LP_HEADER + len - 1) break;
            const std::uint8_t* body = data + off + LP_HEADER;
            if (data[off + 4] == MSG_FRAMES) {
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
        return off;
    };

    while (true) {
        std::uint64_t now = ns_now_us();
        while (due_f < total && static_cast<double>(now) >= due_at(due_f, due_l)) {
            std::size_t l = static_cast<std::size_t>(due_l);
            std::uint8_t m[4][LP_HEADER + LP_INPUT_BODY];
            ns_io sends[4];
            for (std::size_t k = 0; k < 4; ++k) {
                ls_input in{};
                in.ext = due_f;
                std::uint8_t b[LP_INPUT_BODY];
                sends[k].s = ps[l * 4 + k].s;
                sends[k].data = m[k];
                sends[k].len = lp_frame(m[k], MSG_INPUT, b, lp_input_body(b, due_f, in));
            }
            ns_batch_send(io, sends, 4);
            for (std::size_t k = 0; k < 4; ++k)
                if (sends[k].result != static_cast<long>(sends[k].len))  // rare: finish it blocking
                    ns_send_all(sends[k].s, m[k] + (sends[k].result > 0 ? sends[k].result : 0),
                                sends[k].len - static_cast<std::size_t>(sends[k].result > 0 ? sends[k].result : 0));
            sent_at[l * 4096 + due_f % 4096] = ns_now_us();
            if (++due_l == lobbies) {
                due_l = 0;
                ++due_f;
            }
        }
        if (now > end + 500000) break;
        // The load has its core to itself and polls: a sleep would oversleep the
        // next lobby's send time and bunch the sends into bursts.
        int nready = ns_waitset_wait(ws, ready.data(), static_cast<int>(ready.size()), 0);
        if (nready <= 0) continue;
        for (std::size_t r = 0; r < static_cast<std::size_t>(nready); ++r) {
            reads[r] = ns_io{};
            reads[r].s = ps[reinterpret_cast<std::size_t>(ready[r].tag)].s;
            reads[r].data = room.data() + r * ROOM;
            reads[r].len = ROOM;
        }
        ns_batch_recv(io, reads.data(), static_cast<std::size_t>(nready));
        std::uint64_t at = ns_now_us();
        for (std::size_t r = 0; r < static_cast<std::size_t>(nready); ++r) {
            std::size_t i = reinterpret_cast<std::size_t>(ready[r].tag);
            player& p = ps[i];
            long n = reads[r].result;
            if (n <= 0) continue;
            const std::uint8_t* buf = room.data() + r * ROOM;
            if (p.in.empty()) {
                std::size_t used = take(i, buf, static_cast<std::size_t>(n), at);
                p.in.assign(buf + used, buf + n);
            } else {
                p.in.insert(p.in.end(), buf, buf + n);
                std::size_t used = take(i, p.in.data(), p.in.size(), at);
                p.in.erase(p.in.begin(), p.in.begin() + static_cast<long>(used));
            }
        }
    }
    double other_cpu = (machine_busy_s() - busy0) - (cpu_s(RUSAGE_SELF) - self0);
    long lost = 0;
    for (player& p : ps) lost += p.lost + (total - p.expect);  // never delivered
    ns_waitset_close(ws);
    ns_batch_close(io);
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
    r.other_cpu = other_cpu > 0 ? other_cpu / (seconds + 0.5) : 0;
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
    int tries = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::printf("lobby server capacity: 4 players per lobby, 60 frames/s, %.0f s per step, server on one core\n"
                "(a step passes when one of up to %d tries keeps p99 under 5 ms with no frame lost; each try waits\n"
                "for a quiet moment, but other work on this shared machine can still spoil it)\n",
                seconds, tries);
    int best = 0;
    std::vector<int> steps = {50, 100, 200, 250, 300, 350, 400, 500, 600, 800};
    if (argc > 2 && std::atoi(argv[2]) > 0) steps = {std::atoi(argv[2])};  // one size only
    for (int n : steps) {
        if (static_cast<rlim_t>(n) * 8 + 64 > rl.rlim_cur) break;
        bool ok = false;
        for (int t = 0; t < tries && !ok; ++t) {
            wait_quiet();
            result r = run(n, seconds);
            ok = r.p99_us < 5000 && r.lost == 0;
            std::printf("  %4d lobbies: %7ld frames, p50 %6.0f us, p99 %6.0f us, lost %ld, server core %3.0f%%, "
                        "other work %3.0f%% %s\n",
                        n, r.frames, r.p50_us, r.p99_us, r.lost, 100 * r.server_cpu,
                        100 * r.other_cpu, ok ? "" : "(over the limit)");
            std::fflush(stdout);
        }
        if (!ok) break;
        best = n;
    }
    std::printf("  capacity: %d lobbies with p99 under 5 ms and no frame lost (goal: at least 250)\n", best);
    return 0;
}
