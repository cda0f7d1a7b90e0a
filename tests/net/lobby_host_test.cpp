// What a host watches the server with: the metrics page, fetched by curl
// during a match and checked by Prometheus' own promtool, and the log lines
// of the real program. Native only (curl and promtool are Linux programs).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/clock.h"
#include "lobby_fixture.h"
#include "net/net_sock.h"
#include "wait_event.h"

using namespace lobby_fixture;

namespace {

// What a command prints on standard output, and its exit status.
std::string run(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// The samples of a page: "name{labels}" to its value text.
std::map<std::string, std::string> samples(const std::string& page)
{
    std::map<std::string, std::string> m;
    std::istringstream in(page);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t sp = line.rfind(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return m;
}

std::string temp_path(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

ls_client* join_at(std::uint16_t port, const char* name, const char* pass, std::string* err = nullptr)
{
    char e[512] = "";
    ls_client* c = ls_connect("127.0.0.1", port, name, pass, BUILD_A, e, sizeof e);
    if (err) *err = e;
    return c;
}

TEST(LobbyMetrics, ScrapedDuringATwoLobbyMatchWithADesyncAndADrop)
{
    lobby_options o;
    o.lobbies = 2;
    o.metrics_port = 0;
    std::snprintf(o.password, sizeof o.password, "pw");
    server srv(o);
    ASSERT_NE(srv.sv, nullptr);
    std::uint16_t mport = lobby_metrics_port(srv.sv);
    ASSERT_NE(mport, 0);
    std::uint16_t p1 = lobby_port(srv.sv, 0), p2 = lobby_port(srv.sv, 1);

    std::string err;
    EXPECT_EQ(join_at(p1, "X", "nope", &err), nullptr);
    EXPECT_EQ(err, "The server turned you away: wrong password.");
    player a, b, c, d;
    a.c = join_at(p1, "A", "pw");
    b.c = join_at(p1, "B", "pw");
    c.c = join_at(p2, "C", "pw");
    d.c = join_at(p2, "D", "pw");
    ASSERT_TRUE(a.c && b.c && c.c && d.c);
    ls_request_start(a.c);
    ls_request_start(c.c);
    for (player* p : {&a, &b, &c, &d}) ASSERT_EQ(wait_kind(p->c, LS_EV_START).mask, 3);
    {
        // Lobby 1 goes out of step at frame 12; lobby 2 plays in step.
        std::thread ta([&] { play(a, 0, 30, 3, 12); });
        std::thread tb([&] { play(b, 0, 30, 3, 12); });
        std::thread tc([&] { play(c, 0, 30, 3); });
        play(d, 0, 30, 3);
        ta.join();
        tb.join();
        tc.join();
    }
    EXPECT_EQ(wait_kind(a.c, LS_EV_NOTICE).code1, 1);
    // D's connection breaks without a goodbye; the match holds its slot.
    ns_shutdown(d.c->sock);
    EXPECT_EQ(wait_kind(c.c, LS_EV_NOTICE).code1, 2);

    const std::map<std::string, std::string> want = {
        {"corvane_lobby_lobbies", "2"},
        {"corvane_lobby_players", "4"},
        {"corvane_lobby_matches_running", "2"},
        {"corvane_lobby_connections", "3"},
        {"corvane_lobby_connections_accepted_total", "5"},
        {"corvane_lobby_frames_relayed_total", "60"},
        {"corvane_lobby_desyncs_total", "1"},
        {"corvane_lobby_players_dropped_total{reason=\"closed\"}", "1"},
        {"corvane_lobby_players_dropped_total{reason=\"silent\"}", "0"},
        {"corvane_lobby_greetings_refused_total{reason=\"password\"}", "1"},
        {"corvane_lobby_greetings_refused_total{reason=\"full\"}", "0"},
        {"corvane_lobby_connections_refused_total{limit=\"address_connections\"}", "0"},
        {"corvane_lobby_connections_refused_total{limit=\"total\"}", "0"},
    };
    // The server thread counts the drop as it reaps the connection: fetch
    // until the page agrees, within a deadline.
    const std::string url = "http://127.0.0.1:" + std::to_string(mport) + "/metrics";
    std::string page;
    std::map<std::string, std::string> got;
    for (std::uint64_t end = ns_now_us() + 10'000'000; ns_now_us() < end; ns_sleep_ms(50)) {
        int st = -1;
        page = run("curl -sS --max-time 5 " + url, &st);
        ASSERT_EQ(st, 0) << "curl failed";
        got = samples(page);
        bool all = true;
        for (auto& [k, v] : want) all = all && got[k] == v;
        if (all) break;
    }
    for (auto& [k, v] : want) EXPECT_EQ(got[k], v) << k;
    EXPECT_GT(std::atof(got["process_resident_memory_bytes"].c_str()), 1e6);
    EXPECT_EQ(page.find("pw"), std::string::npos);

    // Prometheus' own checker accepts the page as it stands.
    std::string file = temp_path("lobby_metrics");
    std::ofstream(file) << page;
    int st = -1;
    std::string verdict = run("promtool check metrics < " + file + " 2>&1", &st);
    std::remove(file.c_str());
    EXPECT_EQ(st, 0) << verdict;

    // Anything but /metrics is not found; the scraper's headers are as Prometheus expects.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(mport) + "/"), "404");
    std::string head = run("curl -sS -I " + url);
    EXPECT_NE(head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << head;

    for (player* p : {&a, &b, &c, &d}) ls_close(p->c);
}

// The real program as a host runs it, its standard output in a file.
struct program {
    pid_t pid = -1;
    std::string log;

    explicit program(std::vector<std::string> args)
    {
        static int count = 0;
        log = temp_path("lobby_log") + "." + std::to_string(++count);
        args.insert(args.begin(), CV_LOBBY_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid, CV_LOBBY_PROGRAM, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    ~program()
    {
        stop();
        std::remove(log.c_str());
    }
    std::string text() const
    {
        std::ifstream f(log);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Waits (with a deadline) until the log holds s.
    bool wait_for(const std::string& s) const
    {
        for (std::uint64_t end = ns_now_us() + 10'000'000; ns_now_us() < end; ns_sleep_ms(20))
            if (text().find(s) != std::string::npos) return true;
        return false;
    }
    void stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
    }
};

// A free TCP port for a program to take (it may lose a race, rarely).
std::uint16_t free_port()
{
    char err[256];
    ns_socket s = ns_listen(0, err, sizeof err);
    std::uint16_t p = ns_local_port(s);
    ns_close(s);
    return p;
}

// The port of lobby n (1-based) from its "open as" line.
std::uint16_t port_of(const std::string& log, int n)
{
    std::string key = "lobby " + std::to_string(n) + ": open as";
    std::size_t at = log.find(key);
    if (at == std::string::npos) return 0;
    at = log.find("TCP port ", at);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(log.c_str() + at + 9));
}

TEST(LobbyLog, OneLinePerEventWithLevelAndLobbyAndNoPassword)
{
    program srv({"--port", "0", "--lobbies", "2", "--discovery-port", "0", "--password", "hunter2",
                 "--conns-per-address", "3", "--greetings-per-address", "0", "--grace", "1"});
    ASSERT_TRUE(srv.wait_for("Ctrl+C")) << srv.text();
    std::uint16_t p2 = port_of(srv.text(), 2);
    ASSERT_NE(p2, 0) << srv.text();
    ls_client* a = join_at(p2, "Ann\nwarning forged", "hunter2");
    ls_client* b = join_at(p2, "Bob", "hunter2");
    ASSERT_TRUE(a && b);
    // A third connection fills the address's three; the fourth is refused.
    char e[256];
    ns_holder idle(ns_connect("127.0.0.1", p2, e, sizeof e));
    std::string err;
    EXPECT_EQ(join_at(p2, "Cy", "hunter2", &err), nullptr);
    // With the idle one gone, a wrong password is heard (the server lets go of it as it reaps).
    ns_close(idle.release());
    for (std::uint64_t end = ns_now_us() + 10'000'000; ns_now_us() < end; ns_sleep_ms(20)) {
        EXPECT_EQ(join_at(p2, "Eve", "guess", &err), nullptr);
        if (err.find("wrong password") != std::string::npos) break;
    }
    EXPECT_EQ(err, "The server turned you away: wrong password.");
    ls_request_start(a);
    ASSERT_EQ(wait_kind(b, LS_EV_START).kind, LS_EV_START);
    ns_shutdown(b->sock);  // dropped
    ASSERT_TRUE(srv.wait_for("Bob (slot 1) dropped")) << srv.text();
    ls_close(a);
    ls_close(b);
    // The match waits a second for Bob, then ends.
    ASSERT_TRUE(srv.wait_for("the match ended")) << srv.text();
    srv.stop();

    std::string log = srv.text();
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    std::istringstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // "2026-12-18 04:10:00Z LEVEL ..." and nothing a client sent breaks a line.
        EXPECT_TRUE(line.size() > 21 && line[10] == ' ' && line[19] == 'Z') << line;
        std::string rest = line.substr(21);
        EXPECT_TRUE(rest.rfind("info ", 0) == 0 || rest.rfind("warning ", 0) == 0) << line;
    }
    EXPECT_GE(lines, 9);
    for (const char* want : {"info lobby 2: open as", "info lobby 2: turned away a greeting from 127.0.0.1",
                             "info lobby 2: Ann?warning forged joined from 127.0.0.1", "info lobby 2: Bob joined",
                             "warning lobby 2: refused 127.0.0.1", "info lobby 2: the match started: player mask 3",
                             "info lobby 2: Bob (slot 1) dropped: its connection closed",
                             "info lobby 2: Ann?warning forged left the match.",
                             "info lobby 2: Bob did not come back and left the match.",
                             "info lobby 2: the match ended at frame 0"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;

    // --quiet keeps the warnings only.
    std::uint16_t qport = free_port();
    program quiet({"--port", std::to_string(qport), "--discovery-port", "0", "--quiet", "--conns-per-address", "1"});
    // (Should another process take the port first, the joins below fail and say so.)
    ls_client* q = nullptr;
    for (std::uint64_t end = ns_now_us() + 10'000'000; !q && ns_now_us() < end; ns_sleep_ms(20))
        q = join_at(qport, "Quinn", nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(join_at(qport, "Rae", nullptr), nullptr);
    ASSERT_TRUE(quiet.wait_for("warning lobby 1: refused 127.0.0.1")) << quiet.text();
    ls_close(q);
    quiet.stop();
    EXPECT_EQ(quiet.text().find(" info "), std::string::npos) << quiet.text();
}

}  // namespace
