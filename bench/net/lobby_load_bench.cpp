// Server capacity: lobbies of four players at 60 frames a second, driven by a
// load program on its own core. For growing numbers of lobbies: p99 frame
// latency (the lobby's last input of a frame sent, to each player holding
// the merged frame) and frames lost. The server is the real program, a
// process of its own pinned to one core with taskset; run this program
// pinned to another (run_net_bench.sh does both). The load polls on its core
// (so its share of that core is always near 100%) and sends every lobby's
// inputs at their time.
// usage: lobby_load_bench SERVER_PROGRAM [SECONDS per step, 4] [LOBBIES, one
// size only; 0 = the whole series] [TRIES per step, 3]. Environment:
// CV_BENCH_SERVER_CPU (the server's core, default 0), CV_BENCH_SERVER_RT=N
// (the server at real-time priority N, chrt -f), CV_BENCH_SCRAPE=1 (the
// server serves its metrics and a thread here fetches them once a second, as
// a Prometheus server would).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/lobby_protocol.h"
#include "net/net_sock.h"

namespace {

constexpr double PERIOD_US = 1e6 / 60;

const char* g_server = nullptr;  // the server program

// The server process, pinned with taskset, on lobbies ports from base on.
struct server_process {
    pid_t pid = -1;
    std::uint16_t base = 0;
    std::uint16_t metrics = 0;  // 0: no metrics
};

// Whether port is free now (a later bind may still lose a race; the start
// is then tried again on other ports).
bool port_free(std::uint16_t port)
{
    char err[256];
    ns_socket s = ns_listen(port, err, sizeof err);
    ns_close(s);
    return s != NS_NONE;
}

double process_cpu_s(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');  // the name may hold spaces
    if (!p) return 0;
    unsigned long long ut = 0, st = 0;
    // After ")": state, then fields 4 to 13, then utime (14) and stime (15).
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return 0;
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void stop_server(server_process& sp)
{
    if (sp.pid <= 0) return;
    kill(sp.pid, SIGTERM);
    int st = 0;
    waitpid(sp.pid, &st, 0);
    sp.pid = -1;
}

server_process start_server(int lobbies, bool metrics)
{
    const char* cpu = std::getenv("CV_BENCH_SERVER_CPU");
    std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 20; ++attempt) {
        server_process sp;
        sp.base = static_cast<std::uint16_t>(20000 + rng() % (60000 - 20000 - static_cast<unsigned>(lobbies) - 2));
        sp.metrics = metrics ? static_cast<std::uint16_t>(sp.base + lobbies) : 0;
        bool free = true;
        for (int i = 0; i <= lobbies && free; ++i) free = port_free(static_cast<std::uint16_t>(sp.base + i));
        if (!free) continue;
        std::vector<std::string> args = {"taskset", "-c", cpu ? cpu : "0"};
        if (const char* rt = std::getenv("CV_BENCH_SERVER_RT")) {
            // Real-time priority for the server alone: other work on its core
            // then waits for it. (Not for the load: it polls without pause,
            // and the kernel's real-time throttle would stop it 50 ms a second.)
            args.insert(args.end(), {"chrt", "-f", rt});
        }
        // No limits: every player of the load comes from 127.0.0.1.
        args.insert(args.end(), {g_server, "--port", std::to_string(sp.base), "--lobbies", std::to_string(lobbies),
                                 "--discovery-port", "0", "--delay", "0", "--quiet", "--conns-per-address", "0",
                                 "--greetings-per-address", "0", "--max-connections", "0"});
        if (metrics) {
            args.push_back("--metrics");
            args.push_back("127.0.0.1:" + std::to_string(sp.metrics));
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&sp.pid, "taskset", nullptr, nullptr, argv.data(), environ) != 0) {
            std::perror("taskset");
            std::exit(1);
        }
        // Ready when the last lobby's port answers (and, with them, the metrics).
        std::uint16_t last = metrics ? sp.metrics : static_cast<std::uint16_t>(sp.base + lobbies - 1);
        for (int i = 0; i < 200; ++i) {
            int st = 0;
            if (waitpid(sp.pid, &st, WNOHANG) == sp.pid) {
                sp.pid = -1;  // it could not start (a port was taken meanwhile)
                break;
            }
            char err[256];
            ns_socket s = ns_connect("127.0.0.1", last, err, sizeof err);
            if (s != NS_NONE) {
                ns_close(s);
                return sp;
            }
            ns_sleep_ms(50);
        }
        stop_server(sp);
    }
    std::fprintf(stderr, "the lobby server %s did not start\n", g_server);
    std::exit(1);
}

// Fetches the metrics page once a second until stop; counts whole answers.
void scrape(std::uint16_t port, const std::atomic<bool>* stop, long* ok, long* failed)
{
    std::uint64_t next = ns_now_us();
    while (!stop->load()) {
        if (ns_now_us() < next) {
            ns_sleep_ms(10);
            continue;
        }
        next += 1000000;
        char err[256];
        ns_socket s = ns_connect("127.0.0.1", port, err, sizeof err);
        const char req[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        std::string page;
        if (s != NS_NONE && ns_send_all(s, req, sizeof req - 1) == 0) {
            char buf[4096];
            long n;
            while ((n = ns_recv_some(s, buf, sizeof buf)) > 0) page.append(buf, static_cast<std::size_t>(n));
        }
        ns_close(s);
        bool good = page.compare(0, 15, "HTTP/1.1 200 OK") == 0 && page.find("corvane_lobby_frames_relayed_total") != std::string::npos;
        ++*(good ? ok : failed);
    }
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
    long scrapes, scrapes_failed;
};

double cpu_s(int who)
{
    rusage ru;
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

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

result run(int lobbies, double seconds, bool metrics)
{
    char err[512];
    server_process sp = start_server(lobbies, metrics);

    std::vector<player> ps(static_cast<std::size_t>(lobbies) * 4);
    std::uint8_t build[32] = {};
    for (int l = 0; l < lobbies; ++l) {
        for (int k = 0; k < 4; ++k) {
            player& p = ps[static_cast<std::size_t>(l * 4 + k)];
            p.s = ns_connect("127.0.0.1", static_cast<std::uint16_t>(sp.base + l), err, sizeof err);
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
    double self0 = cpu_s(RUSAGE_SELF), busy0 = machine_busy_s(), server0 = process_cpu_s(sp.pid);
    std::atomic<bool> stop_scrape{false};
    long scrapes = 0, scrapes_failed = 0;
    std::thread scraper;
    if (metrics) scraper = std::thread(scrape, sp.metrics, &stop_scrape, &scrapes, &scrapes_failed);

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
            if (data[off + 4] == MSG_PING && len - 1 >= 8) {
                // Answered as the game does: a player silent for 5 s counts as dropped.
                std::uint8_t pong[LP_HEADER + 8];
                ns_send_all(p.s, pong, lp_frame(pong, MSG_PONG, body, 8));
            }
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
    double server_cpu = process_cpu_s(sp.pid) - server0;
    double other_cpu = (machine_busy_s() - busy0) - (cpu_s(RUSAGE_SELF) - self0) - server_cpu;
    stop_scrape = true;
    if (scraper.joinable()) scraper.join();
    long lost = 0;
    for (player& p : ps) lost += p.lost + (total - p.expect);  // never delivered
    ns_waitset_close(ws);
    ns_batch_close(io);
    stop_server(sp);  // first, so that it does not see 4 x lobbies players drop
    for (player& p : ps) ns_close(p.s);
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
    r.scrapes = scrapes;
    r.scrapes_failed = scrapes_failed;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lobby_load_bench SERVER_PROGRAM [SECONDS] [LOBBIES] [TRIES]\n");
        return 2;
    }
    g_server = argv[1];
    --argc;
    ++argv;
    signal(SIGPIPE, SIG_IGN);
    bool metrics = std::getenv("CV_BENCH_SCRAPE") && std::atoi(std::getenv("CV_BENCH_SCRAPE")) != 0;
    double seconds = argc > 1 ? std::atof(argv[1]) : 4;
    int tries = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::printf("lobby server capacity: 4 players per lobby, 60 frames/s, %.0f s per step, server pinned to one core\n"
                "%s(a step passes when one of up to %d tries keeps p99 under 5 ms with no frame lost; each try waits\n"
                "for a quiet moment, but other work on this shared machine can still spoil it)\n",
                seconds, metrics ? "and its metrics fetched once a second " : "", tries);
    int best = 0;
    std::vector<int> steps = {50, 100, 200, 250, 300, 350, 400, 500, 600, 800};
    if (argc > 2 && std::atoi(argv[2]) > 0) steps = {std::atoi(argv[2])};  // one size only
    for (int n : steps) {
        if (static_cast<rlim_t>(n) * 8 + 64 > rl.rlim_cur) break;
        bool ok = false;
        for (int t = 0; t < tries && !ok; ++t) {
            wait_quiet();
            result r = run(n, seconds, metrics);
            ok = r.p99_us < 5000 && r.lost == 0 && r.scrapes_failed == 0;
            std::printf("  %4d lobbies: %7ld frames, p50 %6.0f us, p99 %6.0f us, lost %ld, server core %3.0f%%, "
                        "other work %3.0f%%%s %s\n",
                        n, r.frames, r.p50_us, r.p99_us, r.lost, 100 * r.server_cpu,
                        100 * r.other_cpu, metrics ? (", scrapes " + std::to_string(r.scrapes) + " ok, " + std::to_string(r.scrapes_failed) + " failed").c_str() : "", ok ? "" : "(over the limit)");
            std::fflush(stdout);
        }
        if (!ok) break;
        best = n;
    }
    std::printf("  capacity: %d lobbies with p99 under 5 ms and no frame lost (goal: at least 500)\n", best);
    return 0;
}
