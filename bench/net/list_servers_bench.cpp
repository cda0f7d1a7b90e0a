// GET /v1/servers of the list server with 10,000 lobbies listed, while the
// table changes as announces and checks change it (100 changes a second,
// each one a lobby's player count, so each rebuilds the served list) and
// 100 announces a second reach the HTTP handler. Everything (the server's
// threads and the client) runs on the one core the process is given
// (run_net_bench.sh: taskset). Baseline in the same run: GET of a list of
// one lobby. Prints the median and p99 of each, and their ratio.
// usage: list_servers_bench [REQUESTS, 300]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "list_server.h"

namespace {

struct figures {
    double median_ms, p99_ms;
    std::size_t bytes;
};

figures measure(std::uint16_t port, int requests)
{
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < requests; ++i) {
        std::uint64_t t0 = ns_now_us();
        auto r = c.Get("/v1/servers");
        std::uint64_t t1 = ns_now_us();
        if (!r || r->status != 200) {
            std::fprintf(stderr, "a request failed\n");
            std::exit(1);
        }
        bytes = r->body.size();
        ms.push_back(static_cast<double>(t1 - t0) / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], bytes};
}

list_lobby lobby_of(int i, int players)
{
    list_lobby l;
    l.port = static_cast<std::uint16_t>(27420 + i % 4);
    std::snprintf(l.name, sizeof l.name, "Lobby %d", i);
    l.players = players;
    l.max = 4;
    l.password = i % 3 == 0;
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    int requests = argc > 1 ? std::atoi(argv[1]) : 300;
    list_options o;
    std::snprintf(o.listen, sizeof o.listen, "127.0.0.1");
    o.port = 0;
    o.verbose = false;
    o.announces_per_minute = 1000000;
    char err[512] = "";
    list_server* base = list_create(o, err, sizeof err);
    list_server* full = list_create(o, err, sizeof err);
    if (!base || !full) {
        std::fprintf(stderr, "list_servers_bench: %s\n", err);
        return 1;
    }
    list_lobby one = lobby_of(0, 1);
    list_put_for_bench(base, "198.51.100.1", 27420, &one, 1);
    // 2,500 hosts of four lobbies (addresses of no one: nothing is sent to them).
    const int hosts = 2500;
    for (int h = 0; h < hosts; ++h) {
        list_lobby four[4];
        for (int k = 0; k < 4; ++k) four[k] = lobby_of(h * 4 + k, k);
        char addr[32];
        std::snprintf(addr, sizeof addr, "10.%d.%d.%d", h / 65536, (h / 256) % 256, h % 256);
        list_put_for_bench(full, addr, 27420, four, 4);
    }
    std::atomic<bool> stop{false};
    auto churn = [&](list_server* ls, bool many) {
        httplib::Client c("127.0.0.1", list_port(ls));
        for (int n = 0; !stop.load(); ++n) {
            if (many) {
                int h = n % hosts;
                list_lobby four[4];
                for (int k = 0; k < 4; ++k) four[k] = lobby_of(h * 4 + k, (k + n) % 5);
                char addr[32];
                std::snprintf(addr, sizeof addr, "10.%d.%d.%d", h / 65536, (h / 256) % 256, h % 256);
                list_put_for_bench(ls, addr, 27420, four, 4);
            } else {
                list_lobby l = lobby_of(0, n % 5);
                list_put_for_bench(ls, "198.51.100.1", 27420, &l, 1);
            }
            c.Post("/v1/announce", "{}", "application/json");  // refused at once: no probe leaves
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    figures fb, ff;
    {
        std::thread t([&] { churn(base, false); });
        fb = measure(list_port(base), requests);
        stop = true;
        t.join();
    }
    stop = false;
    {
        std::thread t([&] { churn(full, true); });
        ff = measure(list_port(full), requests);
        stop = true;
        t.join();
    }
    std::printf("GET /v1/servers, 1 lobby listed:      median %.3f ms, p99 %.3f ms (%zu bytes)\n", fb.median_ms,
                fb.p99_ms, fb.bytes);
    std::printf("GET /v1/servers, 10000 lobbies listed: median %.3f ms, p99 %.3f ms (%zu bytes)\n", ff.median_ms,
                ff.p99_ms, ff.bytes);
    std::printf("ratio of the medians: %.1f; the goal is a median of at most 5 ms: %s\n",
                ff.median_ms / fb.median_ms, ff.median_ms <= 5.0 ? "met" : "NOT met");
    list_destroy(base);
    list_destroy(full);
    return 0;
}
