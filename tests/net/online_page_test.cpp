// The Play online page of the real launcher under Xvfb and Wine, against the
// real lobby server on loopback (run_with_lobbies.sh starts it): joining by a
// typed address, the lobby view, refusals, a silent server, the leader's
// start with the game double and the match's end, a server that stops.
// The test itself is a second player where one is needed; where the other
// player must be a launcher too, a second copy of this program drives it from
// a Wine prefix of its own (run_two_launchers.sh). The LAN search runs inside a
// private network namespace (run_lan_page.sh).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/lockstep.h"
#include "net/net_sock.h"
#include "net/wait_event.h"
#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

constexpr const char* BUILD_ID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* RUNNING = "The match is running (input delay 2 frames). Close the game window to come back here.";
constexpr const char* MATCH_STOPPED =
    "The online match stopped: the game lost the connection to the server, or the match was ended.";
constexpr const char* LEFT_MATCH = "You left the match. Join again any time.";

unsigned env_port(const char* name)
{
    const char* v = getenv(name);
    return v ? static_cast<unsigned>(atoi(v)) : 0;
}

// A host path from the environment as this program opens it (the Z: drive).
std::string host_path(const char* name)
{
    const char* v = getenv(name);
    if (!v || !*v) return "";
    std::string p = std::string("Z:") + v;
    for (char& c : p) if (c == '/') c = '\\';
    return p;
}

std::vector<std::uint8_t> build_bytes(const char* hex)
{
    std::vector<std::uint8_t> b(32);
    for (int i = 0; i < 32; i++) b[i] = static_cast<std::uint8_t>(strtoul(std::string(hex + 2 * i, 2).c_str(), nullptr, 16));
    return b;
}

// The test's own player in a lobby, with the events it has seen.
struct player {
    ls_client* c = nullptr;
    explicit player(unsigned port, const char* name = "Bob", const char* pass = "", const char* build = BUILD_ID)
    {
        char err[256] = "";
        c = ls_connect("127.0.0.1", static_cast<std::uint16_t>(port), name, pass, build_bytes(build).data(), err,
                       sizeof err);
        EXPECT_NE(c, nullptr) << err;
    }
    ~player() { ls_close(c); }
};

std::string joined(const std::vector<std::string>& rows)
{
    std::string all;
    for (const std::string& r : rows) all += "[" + r + "]";
    return all;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Rows that begin, in order, with the given beginnings (the times vary).
bool rows_begin(const std::vector<std::string>& rows, const std::vector<std::string>& want)
{
    if (rows.size() != want.size()) return false;
    for (size_t i = 0; i < rows.size(); i++)
        if (!starts_with(rows[i], want[i])) return false;
    return true;
}

// Connections to the port are refused: the server program has ended.
bool port_closed(unsigned port)
{
    char err[256];
    ns_socket s = ns_connect("127.0.0.1", static_cast<std::uint16_t>(port), err, sizeof err);
    ns_close(s);
    return s == NS_NONE;
}

// A launcher with a finished build (the game double as the game) whose
// player is called Ada.
struct online_base : launcher {
    std::string go;  // the game double exits once this file exists, with the code written in it

    void SetUp() override
    {
        launcher::SetUp();
        make_dirs(app + "\\game");
        ASSERT_TRUE(CopyFileA((exe_folder() + "\\corvane.exe").c_str(), (app + "\\game\\corvane.exe").c_str(), FALSE));
        write_file(t / "disc.iso", "disc");
        write_file(app + "\\game\\build.ini", "[build]\r\nhash=" + std::string(BUILD_ID) + "\r\niso=" + (t / "disc.iso") + "\r\n");
        go = t / "game_go.txt";
        extra_env.push_back("CV_TEST_WAIT_FILE=" + go);
        settings("online", "name", "Ada");
    }
    void open_page()
    {
        start();
        click(101);
        ASSERT_TRUE(eventually([&] { return visible(405) && enabled(405); }, 10));
    }
    void set(int id, const std::string& value) const
    {
        SendMessageA(item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
    }
    std::vector<std::string> lobby_rows() const
    {
        std::vector<std::string> rows;
        HWND list = item(407);
        int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; i++) {
            // Wide: Wine hands another process a list box's text in its own, wide form.
            wchar_t row[256] = L"";
            if (SendMessageW(list, LB_GETTEXTLEN, i, 0) >= 256) continue;
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row));
            char narrow[512] = "";
            WideCharToMultiByte(CP_UTF8, 0, row, -1, narrow, sizeof narrow, nullptr, nullptr);
            rows.emplace_back(narrow);
        }
        return rows;
    }
    // The environment the game double was started with, in order.
    std::vector<std::string> game_env() const
    {
        std::vector<std::string> env;
        std::string rec = read_file(record);
        for (size_t at = 0; (at = rec.find("env=", at)) != std::string::npos;) {
            size_t end = rec.find('\n', at);
            env.push_back(rec.substr(at + 4, end - at - 4));
            at = end;
        }
        return env;
    }
    bool status_is(const std::string& want, int seconds = 20) const
    {
        return eventually([&] { return text(406) == want; }, seconds);
    }
    // The search view: the fields and buttons usable, the lobby's controls gone.
    void expect_search_view() const
    {
        for (int id : {400, 401, 402, 403, 404, 405}) EXPECT_TRUE(enabled(id)) << id;
        for (int id : {407, 408, 409}) EXPECT_FALSE(visible(id)) << id;
    }
    void join(const std::string& address, const std::string& pass = "")
    {
        set(402, address);
        set(404, pass);
        click(405);
    }
    // "x y" of a control's middle on the screen.
    std::string screen_middle(int id) const
    {
        RECT r;
        GetWindowRect(item(id), &r);
        return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    }
};

// The same against the lobby servers of run_with_lobbies.sh.
struct online : online_base {
    void SetUp() override
    {
        if (!env_port("CV_LOBBY_PORT1")) GTEST_SKIP() << "no lobby server (run through run_with_lobbies.sh)";
        online_base::SetUp();
    }
};

TEST_F(online, JoinByTypedAddressShowsTheLobbyThenLeave)
{
    unsigned port = env_port("CV_LOBBY_PORT1");
    open_page();
    EXPECT_EQ(text(403), "Ada");
    set(403, "");
    set(402, "  127.0.0.1:" + std::to_string(port) + "  ");
    // Join twice before the window gets to either: one join only.
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(405, BN_CLICKED), reinterpret_cast<LPARAM>(item(405)));
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(405, BN_CLICKED), reinterpret_cast<LPARAM>(item(405)));
    std::string first = "1P   Player  (you)   (";
    ASSERT_TRUE(eventually([&] { auto r = lobby_rows(); return r.size() == 1 && starts_with(r[0], first); }))
        << text(406) << " / " << joined(lobby_rows());
    EXPECT_EQ(setting("online", "address"), "  127.0.0.1:" + std::to_string(port) + "  ");
    EXPECT_EQ(setting("online", "name"), "Player");
    EXPECT_TRUE(status_is("In Native lobby's lobby: 1 of 4 players. Press Start when everyone is here."));
    EXPECT_EQ(error_flag(406), 0);
    for (int id : {407, 408, 409}) EXPECT_TRUE(visible(id)) << id;
    for (int id : {400, 401, 402, 403, 404, 405}) EXPECT_FALSE(enabled(id)) << id;

    {
        player bob(port);
        ASSERT_TRUE(eventually([&] { return lobby_rows().size() >= 2; }));
        auto rows = lobby_rows();
        ASSERT_EQ(rows.size(), 2u) << "a second join reached the server";
        EXPECT_TRUE(starts_with(rows[1], "2P   Bob   (")) << rows[1];
        EXPECT_TRUE(status_is("In Native lobby's lobby: 2 of 4 players. Press Start when everyone is here."));
    }
    click(409);
    EXPECT_TRUE(status_is("You left the server.", 5));
    EXPECT_EQ(error_flag(406), 0);
    expect_search_view();

    // The spectate switch, on by default, is stored as it is clicked.
    EXPECT_EQ(widget(905, 0), 1);
    click(905);
    EXPECT_EQ(widget(905, 0), 0);
    EXPECT_EQ(setting("online", "spectate"), "0");
    click(905);
    EXPECT_EQ(setting("online", "spectate"), "1");
}

TEST_F(online, ASecondPlayerWaitsThenLeadsWhenTheFirstLeaves)
{
    unsigned port = env_port("CV_LOBBY_PORT2");
    open_page();
    auto bob = std::make_unique<player>(port);
    // Typed into the address field and sent with Enter, through the X server.
    std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(eventually([&] {
        SetForegroundWindow(w);
        return GetForegroundWindow() == w;
    }));
    xdo("mousemove " + screen_middle(402) + " click 1");
    xdo("type --delay 20 " + address);
    EXPECT_EQ(text(402), address);
    xdo("key Return");
    ASSERT_TRUE(status_is("In Native lobby's lobby: 2 of 4 players. Waiting for the first player to press Start."))
        << text(406);
    auto rows = lobby_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(starts_with(rows[0], "1P   Bob   (")) << rows[0];
    EXPECT_TRUE(starts_with(rows[1], "2P   Ada  (you)   (")) << rows[1];
    EXPECT_FALSE(visible(408));
    bob.reset();  // the leader goes: this player is promoted
    EXPECT_TRUE(eventually([&] { return visible(408); }));
}

TEST_F(online, RefusalsShowTheServersReason)
{
    struct row { const char* port_name; const char* pass; const char* want; };
    const row rows[] = {
        {"CV_LOBBY_LOCKED_PORT", "wrong", "The server turned you away: wrong password."},
        {"CV_LOBBY_SOLO_PORT", "", "The server turned you away: the lobby is full."},
        {"CV_LOBBY_BUILD_PORT", "",
         "The server turned you away: your game build differs from the other players' build; update and rebuild "
         "the game."},
    };
    open_page();
    player first(env_port("CV_LOBBY_SOLO_PORT"));  // fills the one-player lobby
    player other(env_port("CV_LOBBY_BUILD_PORT"), "Cy", "", std::string(64, 'e').c_str());  // another build
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        join("127.0.0.1:" + std::to_string(env_port(r.port_name)), r.pass);
        EXPECT_TRUE(status_is(r.want)) << text(406);
        EXPECT_EQ(error_flag(406), 1);
        EXPECT_TRUE(enabled(405));
        EXPECT_FALSE(visible(407));
    }
    // The right password gets in.
    join("127.0.0.1:" + std::to_string(env_port("CV_LOBBY_LOCKED_PORT")), "secret");
    EXPECT_TRUE(status_is("In Locked's lobby: 1 of 4 players. Press Start when everyone is here.")) << text(406);
}

// A listener that takes connections and never says a word.
struct silent_server {
    SOCKET s = INVALID_SOCKET;
    unsigned port = 0;
    silent_server()
    {
        WSADATA wd;
        WSAStartup(0x0202, &wd);
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(s, 4);
        int n = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~silent_server() { closesocket(s); }
};

TEST_F(online, UnreachableAndSilentServersExplainThemselves)
{
    open_page();
    silent_server quiet;
    ASSERT_NE(quiet.port, 0u);
    std::string quiet_port = std::to_string(quiet.port);
    join("localhost:" + quiet_port);
    EXPECT_TRUE(status_is("Connecting to localhost:" + quiet_port + " ...", 5)) << text(406);
    EXPECT_FALSE(enabled(405));
    // The greeting's answer is awaited 10 s.
    EXPECT_TRUE(status_is("The server did not answer. Is it a Corvane server?", 25)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_TRUE(enabled(405));

    // Nothing listens on the closed port any more.
    closesocket(quiet.s);
    quiet.s = INVALID_SOCKET;
    join("127.0.0.1:" + quiet_port);
    EXPECT_TRUE(status_is("Could not reach 127.0.0.1 on port " + quiet_port +
                          ". Check the address and port, that the host's game is running, and that their router "
                          "forwards the port.", 25))
        << text(406);
    EXPECT_EQ(error_flag(406), 1);

    // No host at all.
    join("   ");
    EXPECT_TRUE(status_is("Pick a server from the list or type its address.", 5));
    EXPECT_EQ(error_flag(406), 1);
    GUITHREADINFO gi{sizeof gi};
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi));
    EXPECT_EQ(gi.hwndFocus, item(402));
}

constexpr const char* NOT_BUILT_JOIN = "The game isn't built yet. Build it on the Setup page, then join.";

// The next connection to a listener within seconds, and the greeting it
// sends (139 bytes); INVALID_SOCKET when none came.
SOCKET next_greeting(SOCKET listener, std::string* greeting, int seconds)
{
    fd_set r;
    FD_ZERO(&r);
    FD_SET(listener, &r);
    timeval tv{seconds, 0};
    if (select(0, &r, nullptr, nullptr, &tv) != 1) return INVALID_SOCKET;
    SOCKET c = accept(listener, nullptr, nullptr);
    char buf[139];
    int have = 0;
    while (c != INVALID_SOCKET && have < 139) {
        FD_ZERO(&r);
        FD_SET(c, &r);
        timeval wait{10, 0};
        if (select(0, &r, nullptr, nullptr, &wait) != 1) break;
        int n = recv(c, buf + have, 139 - have, 0);
        if (n <= 0) break;
        have += n;
    }
    greeting->assign(buf, static_cast<size_t>(have));
    return c;
}

// On an unbuilt install Enter joins nothing, whatever the button shows: no
// greeting leaves (the first that reaches the listener is the one sent once
// the game is built, with its build ID), the status line says why. A join
// that fails after the game went away leaves Join as the build allows.
TEST_F(online, AnUnbuiltInstallSendsNoGreetingByEnter)
{
    std::string game = app + "\\game\\corvane.exe", kept = t / "corvane_kept.exe";
    ASSERT_TRUE(MoveFileA(game.c_str(), kept.c_str()));
    start();
    click(101);
    ASSERT_TRUE(eventually([&] { return visible(405); }, 10));
    EXPECT_FALSE(enabled(405));
    silent_server listener;
    ASSERT_NE(listener.port, 0u);
    std::string address = "127.0.0.1:" + std::to_string(listener.port);
    ASSERT_TRUE(eventually([&] {
        SetForegroundWindow(w);
        return GetForegroundWindow() == w;
    }));
    xdo("mousemove " + screen_middle(402) + " click 1");
    xdo("type --delay 20 " + address);
    EXPECT_EQ(text(402), address);
    xdo("key Return");
    EXPECT_TRUE(status_is(NOT_BUILT_JOIN, 10)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_FALSE(enabled(405));

    // Built: Enter joins, and the first greeting to arrive carries the build ID.
    ASSERT_TRUE(MoveFileA(kept.c_str(), game.c_str()));
    xdo("key Return");
    std::string greeting;
    SOCKET c = next_greeting(listener.s, &greeting, 20);
    ASSERT_NE(c, INVALID_SOCKET) << text(406);
    ASSERT_EQ(greeting.size(), 139u);
    std::vector<std::uint8_t> want = build_bytes(BUILD_ID);
    EXPECT_EQ(greeting.substr(107), std::string(want.begin(), want.end())) << "the greeting of the unbuilt install";

    // The game goes away while the join waits; the server closes: Join follows the build.
    ASSERT_TRUE(MoveFileA(game.c_str(), kept.c_str()));
    closesocket(c);
    EXPECT_TRUE(status_is("The server closed the connection.", 15)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_FALSE(enabled(405));
    ASSERT_TRUE(MoveFileA(kept.c_str(), game.c_str()));
}

TEST_F(online, TheLeaderStartsTheMatchAndItsEndReturnsToTheSearchView)
{
    unsigned port = env_port("CV_LOBBY_PORT3");
    open_page();
    join("127.0.0.1:" + std::to_string(port), "");
    ASSERT_TRUE(eventually([&] { return visible(408); })) << text(406);
    auto bob = std::make_unique<player>(port);
    ASSERT_TRUE(eventually([&] { return lobby_rows().size() == 2; }));
    click(408);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); })) << text(406);
    EXPECT_TRUE(status_is(RUNNING)) << text(406);
    EXPECT_TRUE(eventually([&] { return IsIconic(w) != 0; }));
    EXPECT_FALSE(visible(408));
    // Bob leaves: the server's notice shows; the player list that follows it
    // (the server sends the notice first) leaves the status line alone.
    bob.reset();
    ASSERT_TRUE(eventually([&] { return lobby_rows().size() == 1; }, 10)) << joined(lobby_rows());
    EXPECT_EQ(text(406), "Bob left the match.");
    EXPECT_EQ(error_flag(406), 0);

    // The online block, in order, after the launcher's own entries.
    std::vector<std::string> env = game_env();
    std::string rec = read_file(record);
    auto from = std::find(env.begin(), env.end(), "EE_DETERMINISTIC=1");
    ASSERT_NE(from, env.end()) << rec;
    std::vector<std::string> block(from, from + std::min<ptrdiff_t>(12, env.end() - from));
    ASSERT_EQ(block.size(), 12u);
    std::vector<std::string> want = {"EE_DETERMINISTIC=1", "EE_SKIP_MOVIES=1", "CV_NET_HOST=127.0.0.1",
                                     "CV_NET_PORT=" + std::to_string(port), "CV_NET_NAME=Ada", "CV_NET_PASS=",
                                     "CV_NET_BUILD=" + std::string(BUILD_ID), block[7], "CV_NET_DELAY=2",
                                     "CV_NET_MASK=3", "CV_NET_NAME1=Ada", "CV_NET_NAME2=Bob"};
    EXPECT_EQ(block, want);
    EXPECT_EQ(block[7].size(), std::string("CV_NET_TOKEN=").size() + 16) << block[7];

    // The game ends with 3: the match stopped.
    write_file(go, "3");
    EXPECT_TRUE(status_is(MATCH_STOPPED)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_FALSE(IsIconic(w));
    expect_search_view();

    // Again in a fresh lobby, alone; this time the player quits the game.
    DeleteFileA(go.c_str());
    DeleteFileA(record.c_str());
    unsigned again = env_port("CV_LOBBY_PORT4");
    join("127.0.0.1:" + std::to_string(again));
    ASSERT_TRUE(eventually([&] { return visible(408); })) << text(406);
    click(408);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty(); })) << text(406);
    EXPECT_NE(read_file(record).find("env=CV_NET_MASK=1\n"), std::string::npos);
    write_file(go, "0");
    EXPECT_TRUE(status_is(LEFT_MATCH)) << text(406);
    EXPECT_EQ(error_flag(406), 0);
    expect_search_view();
}

// The game started offline and a lobby meet: the lobby can be joined, but the
// match cannot run here while that game does. The leader's own start request
// is refused with its sentence; a start by another leader makes this player
// leave the lobby, say why, and keep the offline game as it was. A build
// cannot start while the lobby is open.
TEST_F(online, AMatchNeverStartsWhileTheGameRunsOfflineAndABuildWaitsForTheLobby)
{
    unsigned port = env_port("CV_LOBBY_PORT6");
    open_page();
    join("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(eventually([&] { return visible(408); })) << text(406);

    // Setup's Build while the lobby is open.
    click(104);
    click(202);
    ASSERT_TRUE(eventually([&] { return text(205) == "You are in an online lobby. Leave it before you build again."; }, 10))
        << text(205);
    EXPECT_EQ(error_flag(205), 1);
    EXPECT_EQ(GetFileAttributesA((app + "\\game\\build_log.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "a build started";

    // The game offline while waiting in the lobby.
    click(100);
    click(300);
    ASSERT_TRUE(eventually([&] { return !read_file(record).empty() && IsIconic(w); })) << text(302);
    ShowWindow(w, SW_RESTORE);
    ASSERT_TRUE(eventually([&] { return !IsIconic(w); }, 10));

    // Alone in the lobby, so the leader: Start match is refused.
    click(101);
    ASSERT_TRUE(eventually([&] { return visible(408); }, 10)) << text(406) << " leave shown: " << visible(409);
    xdo("mousemove " + screen_middle(408) + " click 1");
    EXPECT_TRUE(status_is("The game is running. Close it before you start the match.", 10)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_TRUE(visible(409)) << "still in the lobby";

    // Back in the lobby: leave and come back behind Bob, who leads and starts.
    click(101);
    click(409);
    auto bob = std::make_unique<player>(port);
    join("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(eventually([&] { return lobby_rows().size() == 2; })) << text(406);
    EXPECT_FALSE(visible(408));
    ls_request_start(bob->c);
    EXPECT_TRUE(status_is("The match started while the game was running here, so you left the lobby. Close the game "
                          "and join again."))
        << text(406);
    EXPECT_EQ(error_flag(406), 1);
    expect_search_view();
    // The offline game goes on, Play still waits for it; its end is the offline one.
    click(100);
    EXPECT_FALSE(enabled(300));
    EXPECT_EQ(text(302), "The game is running. Close its window to come back here.");
    write_file(go, "0");
    ASSERT_TRUE(eventually([&] { return text(302) == "Ready." && enabled(300); }, 30)) << text(302);
    EXPECT_EQ(text(406), "The match started while the game was running here, so you left the lobby. Close the game "
                         "and join again.");
}

// In the lobby a stopped server sends the player back with its sentence;
// during the match the lost connection says nothing until the game ends.
TEST_F(online, AServerThatStopsSendsThePlayerBackButLetsTheGameReport)
{
    unsigned port = env_port("CV_LOBBY_DOOMED_PORT"), match_port = env_port("CV_LOBBY_DOOMED_MATCH_PORT");
    std::string stop = host_path("CV_LOBBY_STOP_DIR");
    ASSERT_TRUE(port && match_port && !stop.empty());
    auto stop_server = [&](unsigned p) {  // as Ctrl+C would, by the script
        write_file(stop + "\\stop." + std::to_string(p), "stop");
        ASSERT_TRUE(eventually([&] { return port_closed(p); })) << "the server on " << p << " did not stop";
    };
    open_page();
    join("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(status_is("In Doomed's lobby: 1 of 4 players. Press Start when everyone is here.")) << text(406);
    stop_server(port);
    EXPECT_TRUE(eventually([&] { return starts_with(text(406), "Left the server: "); })) << text(406);
    EXPECT_EQ(text(406), "Left the server: the connection closed.");
    EXPECT_EQ(error_flag(406), 1);
    expect_search_view();

    join("127.0.0.1:" + std::to_string(match_port));
    ASSERT_TRUE(eventually([&] { return visible(408); })) << text(406);
    click(408);
    ASSERT_TRUE(status_is(RUNNING)) << text(406);
    stop_server(match_port);
    // The launcher reads its lobby every 100 ms: two seconds hold twenty reads.
    EXPECT_FALSE(eventually([&] { return text(406) != RUNNING; }, 2)) << text(406);
    EXPECT_TRUE(IsIconic(w));
    write_file(go, "3");
    EXPECT_TRUE(status_is(MATCH_STOPPED)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    expect_search_view();
    EXPECT_TRUE(enabled(405));
}

// ---- two launchers, each in a Wine prefix of its own

// Lines over a loopback connection between this program and its copy that
// drives the second launcher (run_two_launchers.sh starts both).
struct line_link {
    SOCKET s = INVALID_SOCKET;
    std::string pending;

    line_link() = default;
    line_link(const line_link&) = delete;
    ~line_link()
    {
        if (s != INVALID_SOCKET) closesocket(s);
    }
    bool send_line(const std::string& line) const
    {
        std::string all = line + "\n";
        for (size_t at = 0; at < all.size();) {
            int n = send(s, all.data() + at, static_cast<int>(all.size() - at), 0);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // The next line; false when the connection ended or nothing came in time.
    bool read_line(std::string* line, int seconds)
    {
        auto end = clock_type::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                *line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
            if (left <= 0 || !readable(s, static_cast<int>(left))) return false;
            char buf[4096];
            int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
        }
    }
    static bool readable(SOCKET sock, int ms)
    {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(sock, &r);
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        return select(0, &r, nullptr, nullptr, &tv) == 1;
    }
};

std::string tabbed(const std::vector<std::string>& items)
{
    std::string all;
    for (size_t i = 0; i < items.size(); i++) all += (i ? "\t" : "") + items[i];
    return all;
}

std::vector<std::string> untabbed(const std::string& all)
{
    std::vector<std::string> items;
    if (all.empty()) return items;
    std::istringstream in(all);
    for (std::string item; std::getline(in, item, '\t');) items.push_back(item);
    return items;
}

// One request about a launcher ("verb", "verb id" or "verb id text") and its
// answer, the same for the launcher of this program and the one driven from
// the second prefix.
std::string answer(online_base& f, const std::string& request)
{
    std::istringstream in(request);
    std::string verb, rest;
    int id = 0;
    in >> verb >> id;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (verb == "text") return f.text(id);
    if (verb == "rows") return tabbed(f.lobby_rows());
    if (verb == "visible") return f.visible(id) ? "1" : "0";
    if (verb == "enabled") return f.enabled(id) ? "1" : "0";
    if (verb == "error") return std::to_string(f.error_flag(id));
    if (verb == "iconic") return IsIconic(f.w) ? "1" : "0";
    if (verb == "env") return tabbed(f.game_env());
    if (verb == "name") return f.setting("online", "name");
    if (verb == "set") {
        f.set(id, rest);
        return "ok";
    }
    if (verb == "click") {
        f.click(id);
        return "ok";
    }
    if (verb == "shot") {  // both windows share the display: this one on top first
        if (HANDLE x = GetPropA(f.w, "__wine_x11_whole_window"))
            run_on_host("/usr/bin/xdotool windowraise " + std::to_string(reinterpret_cast<uintptr_t>(x)));
        f.screenshot(rest);
        return "ok";
    }
    if (verb == "end") {  // the game double exits with this code
        write_file(f.go, std::to_string(id));
        return "ok";
    }
    return "unknown request: " + request;
}

// A launcher as the two-launcher test sees it.
struct side {
    const char* who;
    std::function<std::string(const std::string&)> ask;

    std::string text(int id) const { return ask("text " + std::to_string(id)); }
    std::vector<std::string> rows() const { return untabbed(ask("rows")); }
    bool visible(int id) const { return ask("visible " + std::to_string(id)) == "1"; }
    bool enabled(int id) const { return ask("enabled " + std::to_string(id)) == "1"; }
    int error_flag(int id) const { return atoi(ask("error " + std::to_string(id)).c_str()); }
    bool iconic() const { return ask("iconic") == "1"; }
    std::vector<std::string> game_env() const { return untabbed(ask("env")); }
    void click(int id) const { ask("click " + std::to_string(id)); }
    void set(int id, const std::string& value) const { ask("set " + std::to_string(id) + " " + value); }
    void end_game(int code) const { ask("end " + std::to_string(code)); }
    void screenshot(const std::string& name) const { ask("shot 0 " + name); }
    void join(const std::string& address) const
    {
        set(402, address);
        click(405);
    }
    bool status_is(const std::string& want, int seconds = 20) const
    {
        return eventually([&] { return text(406) == want; }, seconds);
    }
    bool shows_rows(const std::vector<std::string>& want, int seconds = 20) const
    {
        return eventually([&] { return rows_begin(rows(), want); }, seconds);
    }
    void expect_search_view() const
    {
        for (int id : {400, 401, 402, 403, 404, 405}) EXPECT_TRUE(enabled(id)) << who << " " << id;
        for (int id : {407, 408, 409}) EXPECT_FALSE(visible(id)) << who << " " << id;
    }
    // The game's online block, in order; its token.
    std::string expect_match_env(const std::string& name, unsigned port) const
    {
        std::vector<std::string> env;
        eventually([&] { return !(env = game_env()).empty(); });  // the game double writes it as it starts
        auto from = std::find(env.begin(), env.end(), "EE_DETERMINISTIC=1");
        std::vector<std::string> block(from, from + std::min<ptrdiff_t>(12, env.end() - from));
        EXPECT_EQ(block.size(), 12u) << who << ": " << joined(env);
        if (block.size() != 12) return "";
        const std::vector<std::string> want = {"EE_DETERMINISTIC=1", "EE_SKIP_MOVIES=1", "CV_NET_HOST=127.0.0.1",
                                               "CV_NET_PORT=" + std::to_string(port), "CV_NET_NAME=" + name,
                                               "CV_NET_PASS=", "CV_NET_BUILD=" + std::string(BUILD_ID), block[7],
                                               "CV_NET_DELAY=2", "CV_NET_MASK=3", "CV_NET_NAME1=Ada",
                                               "CV_NET_NAME2=Bea"};
        EXPECT_EQ(block, want) << who;
        EXPECT_TRUE(starts_with(block[7], "CV_NET_TOKEN=") && block[7].size() == 13 + 16) << who << ": " << block[7];
        return block[7];
    }
};

struct online_pair : online {
    std::string dir;  // shared with the other copy of this program
    void SetUp() override
    {
        dir = host_path("CV_PEER_DIR");
        if (dir.empty()) GTEST_SKIP() << "needs a second launcher (run through run_two_launchers.sh)";
        online::SetUp();
    }
};

// The second launcher's side: started in the second prefix, it starts its
// launcher and answers the first copy's requests until it says goodbye.
TEST_F(online_pair, SecondLauncher)
{
    if (!getenv("CV_PEER_SECOND")) GTEST_SKIP() << "the first copy's part";
    ns_init();
    std::string port;
    ASSERT_TRUE(eventually([&] { return !(port = read_file(dir + "\\port")).empty(); }, 120)) << "no first copy";
    line_link link;
    link.s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(atoi(port.c_str())));
    ASSERT_EQ(connect(link.s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    open_page();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(link.send_line("ready"));
    for (std::string request; link.read_line(&request, 300) && request != "bye";)
        ASSERT_TRUE(link.send_line(answer(*this, request)));
}

// Two launchers in one lobby: both lists, "(you)" on each one's own row, the
// second leads once the first leaves; the leader starts the match, both games
// start with the session and both launchers get their end sentence.
TEST_F(online_pair, TwoLaunchersShareALobbyAndAMatch)
{
    if (getenv("CV_PEER_SECOND")) GTEST_SKIP() << "the second copy's part";
    unsigned port = env_port("CV_LOBBY_PORT5");
    ns_init();
    line_link listener, link;
    listener.s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener.s, 1), 0);
    int len = sizeof a;
    getsockname(listener.s, reinterpret_cast<sockaddr*>(&a), &len);
    write_file(dir + "\\port.new", std::to_string(ntohs(a.sin_port)));
    ASSERT_TRUE(MoveFileExA((dir + "\\port.new").c_str(), (dir + "\\port").c_str(), MOVEFILE_REPLACE_EXISTING));

    open_page();  // while the second copy starts its launcher
    ASSERT_TRUE(line_link::readable(listener.s, 120000)) << "the second copy did not call";
    link.s = accept(listener.s, nullptr, nullptr);
    std::string ready;
    ASSERT_TRUE(link.read_line(&ready, 120) && ready == "ready") << "the second launcher did not start";
    struct bye_on_exit {
        line_link& l;
        ~bye_on_exit() { l.send_line("bye"); }
    } bye{link};

    side ada{"first", [&](const std::string& r) { return answer(*this, r); }};
    side bea{"second", [&](const std::string& r) {
                 std::string reply;
                 if (!link.send_line(r) || !link.read_line(&reply, 60)) ADD_FAILURE() << "the second copy is gone";
                 return reply;
             }};
    std::string address = "127.0.0.1:" + std::to_string(port);

    ada.join(address);
    ASSERT_TRUE(ada.shows_rows({"1P   Ada  (you)   ("})) << ada.text(406);
    bea.set(403, "Bea");
    bea.join(address);
    ASSERT_TRUE(bea.shows_rows({"1P   Ada   (", "2P   Bea  (you)   ("})) << joined(bea.rows());
    EXPECT_TRUE(ada.shows_rows({"1P   Ada  (you)   (", "2P   Bea   ("})) << joined(ada.rows());
    EXPECT_TRUE(bea.status_is("In Native lobby's lobby: 2 of 4 players. Waiting for the first player to press Start."))
        << bea.text(406);
    EXPECT_TRUE(ada.visible(408));
    EXPECT_FALSE(bea.visible(408));
    EXPECT_EQ(bea.ask("name"), "Bea");
    bea.screenshot("online_lobby_second_launcher");

    // Ada leaves: Bea leads.
    ada.click(409);
    EXPECT_TRUE(ada.status_is("You left the server.", 5)) << ada.text(406);
    ada.expect_search_view();
    EXPECT_TRUE(eventually([&] { return bea.visible(408); })) << bea.text(406);
    EXPECT_TRUE(bea.shows_rows({"2P   Bea  (you)   ("})) << joined(bea.rows());
    EXPECT_TRUE(bea.status_is("In Native lobby's lobby: 1 of 4 players. Press Start when everyone is here."))
        << bea.text(406);

    // Ada comes back into the free first slot (Bea's list tells: Ada's own
    // still holds the rows of her first visit until her join is answered);
    // Bea starts the match.
    ada.join(address);
    ASSERT_TRUE(bea.shows_rows({"1P   Ada   (", "2P   Bea  (you)   ("})) << joined(bea.rows());
    ASSERT_TRUE(ada.status_is("In Native lobby's lobby: 2 of 4 players. Waiting for the first player to press Start."))
        << ada.text(406);
    EXPECT_TRUE(ada.shows_rows({"1P   Ada  (you)   (", "2P   Bea   ("})) << joined(ada.rows());
    EXPECT_FALSE(ada.visible(408));
    bea.click(408);
    for (const side* s : {&ada, &bea}) {
        SCOPED_TRACE(s->who);
        EXPECT_TRUE(s->status_is(RUNNING)) << s->text(406);
        EXPECT_TRUE(eventually([&] { return s->iconic(); }));
        EXPECT_FALSE(s->visible(408));
    }
    EXPECT_NE(ada.expect_match_env("Ada", port), bea.expect_match_env("Bea", port)) << "one token per player";

    // Ada's game loses the match, Bea quits hers.
    ada.end_game(3);
    bea.end_game(0);
    EXPECT_TRUE(ada.status_is(MATCH_STOPPED)) << ada.text(406);
    EXPECT_EQ(ada.error_flag(406), 1);
    EXPECT_TRUE(bea.status_is(LEFT_MATCH)) << bea.text(406);
    EXPECT_EQ(bea.error_flag(406), 0);
    for (const side* s : {&ada, &bea}) {
        EXPECT_FALSE(s->iconic()) << s->who;
        s->expect_search_view();
    }
}

// ---- the LAN search, inside a private network namespace

constexpr const char* LOOKING = "Looking for servers on your network...";
constexpr const char* FOUND_NONE =
    "No servers found on your network. For an internet game, type the host's address below.";
constexpr const char* FOUND_SOME = "Pick a server and press Join, or type an address below.";

// run_lan_page.sh starts "Den" (password, TCP 27500) and "Open lobby"
// (TCP 27600) once the test asks; both answer the search.
struct online_lan : online_base {
    std::string lan;
    void SetUp() override
    {
        lan = host_path("CV_LAN_DIR");
        if (!getenv("CV_NETNS") || lan.empty()) GTEST_SKIP() << "needs run_in_netns.sh and run_lan_page.sh";
        online_base::SetUp();
    }
    int server_rows() const { return static_cast<int>(SendMessageA(item(400), LVM_GETITEMCOUNT, 0, 0)); }
    std::string cell(int row, int column) const { return list_cell(400, row, column); }
    // The row whose first column reads name, or -1.
    int row_named(const std::string& name) const
    {
        for (int i = 0; i < server_rows(); i++)
            if (cell(i, 0) == name) return i;
        return -1;
    }
    // A point of the row's first column on the screen.
    POINT on_row(int row) const
    {
        remote r(proc.get());
        RECT rc{LVIR_BOUNDS, 0, 0, 0};
        WriteProcessMemory(proc.get(), r.at, &rc, sizeof rc, nullptr);
        SendMessageA(item(400), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(r.at));
        ReadProcessMemory(proc.get(), r.at, &rc, sizeof rc, nullptr);
        POINT p{rc.left + 30, (rc.top + rc.bottom) / 2};
        ClientToScreen(item(400), &p);
        return p;
    }
    void click_at(POINT p, int clicks) const
    {
        xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click --repeat " +
            std::to_string(clicks) + " --delay 80 1");
    }
};

TEST_F(online_lan, SearchListsTheServersAPickFillsTheAddressADoubleClickJoins)
{
    open_page();
    // An empty network. The test listens on the discovery port itself to
    // count the requests: Search pressed again during the search adds none.
    ns_holder counter;
    counter.s = ns_udp_open(27420);
    ASSERT_NE(counter.s, NS_NONE);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(401, BN_CLICKED), reinterpret_cast<LPARAM>(item(401)));
    EXPECT_EQ(text(406), LOOKING);
    EXPECT_FALSE(enabled(401));
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(401, BN_CLICKED), reinterpret_cast<LPARAM>(item(401)));
    EXPECT_TRUE(status_is(FOUND_NONE, 10)) << text(406);
    EXPECT_EQ(error_flag(406), 0);
    EXPECT_TRUE(enabled(401));
    EXPECT_EQ(server_rows(), 0);
    int requests = 0;
    std::uint8_t buf[64];
    for (int n; (n = ns_udp_recv(counter.s, buf, sizeof buf, nullptr, 0, nullptr)) >= 0;)
        requests += lp_is_discovery_request(buf, static_cast<std::size_t>(n)) ? 1 : 0;
    EXPECT_EQ(requests, 2) << "one search: its broadcast and its copy to this machine";
    ns_close(counter.s);
    counter.s = NS_NONE;

    // Den with two players in a match, and an open lobby.
    write_file(lan + "\\start", "");
    ASSERT_TRUE(eventually([] { return !port_closed(27500) && !port_closed(27600); })) << "no servers";
    player cy(27500, "Cy", "secret"), dee(27500, "Dee", "secret");
    ls_request_start(cy.c);
    ASSERT_EQ(wait_kind(dee.c, LS_EV_START).kind, LS_EV_START);

    click(401);
    ASSERT_TRUE(status_is(FOUND_SOME, 10)) << text(406);
    int den = row_named("Den  (password)"), open = row_named("Open lobby");
    ASSERT_GE(den, 0);
    ASSERT_GE(open, 0);
    EXPECT_EQ(server_rows(), 2);
    EXPECT_EQ(cell(den, 3), "2/4 playing");
    EXPECT_EQ(cell(open, 3), "0/4");
    EXPECT_EQ(cell(den, 1), "this network");
    EXPECT_EQ(cell(open, 4), "") << "a server of this network has no ping of its own";
    std::string den_address = cell(den, 2), open_address = cell(open, 2);
    // The loopback copy or the broadcast may answer first.
    for (const std::string host : {"127.0.0.1", "10.77.0.1"}) {
        if (den_address == host + std::string(":27500")) den_address.insert(0, "=");
        if (open_address == host + std::string(":27600")) open_address.insert(0, "=");
    }
    ASSERT_EQ(den_address[0], '=') << cell(den, 2);
    ASSERT_EQ(open_address[0], '=') << cell(open, 2);
    den_address.erase(0, 1);
    open_address.erase(0, 1);
    screenshot("online_lan_servers");

    click_at(on_row(den), 1);
    EXPECT_TRUE(eventually([&] { return text(402) == den_address; }, 10)) << text(402);
    EXPECT_FALSE(visible(407));  // a pick alone joins nothing

    click_at(on_row(open), 2);
    EXPECT_TRUE(eventually([&] { return rows_begin(lobby_rows(), {"1P   Ada  (you)   ("}); }))
        << text(406) << " / " << joined(lobby_rows());
    EXPECT_EQ(text(402), open_address);
    EXPECT_TRUE(status_is("In Open lobby's lobby: 1 of 4 players. Press Start when everyone is here.")) << text(406);
    EXPECT_EQ(setting("online", "address"), open_address);

    // A search that ends after a join leaves the lobby's status line alone
    // (the search lasts 1.2 s; three seconds see it end).
    click(409);
    click(401);
    EXPECT_EQ(text(406), LOOKING);
    join(open_address);
    const std::string in_lobby = "In Open lobby's lobby: 1 of 4 players. Press Start when everyone is here.";
    ASSERT_TRUE(status_is(in_lobby, 10)) << text(406);
    EXPECT_FALSE(eventually([&] { return text(406) != in_lobby; }, 3)) << text(406);
}

// A double click on a found server of an unbuilt install joins nothing: the
// status line says why, and the lobby stays empty for the players who come.
TEST_F(online_lan, AnUnbuiltInstallDoesNotJoinAFoundServerByDoubleClick)
{
    ASSERT_TRUE(DeleteFileA((app + "\\game\\corvane.exe").c_str()));
    start();
    click(101);
    ASSERT_TRUE(eventually([&] { return visible(405); }, 10));
    EXPECT_FALSE(enabled(405));
    write_file(lan + "\\start", "");
    ASSERT_TRUE(eventually([] { return !port_closed(27500) && !port_closed(27600); })) << "no servers";
    click(401);
    ASSERT_TRUE(status_is(FOUND_SOME, 10)) << text(406);
    int open = row_named("Open lobby");
    ASSERT_GE(open, 0);
    std::string open_address = cell(open, 2);
    click_at(on_row(open), 2);
    EXPECT_TRUE(status_is(NOT_BUILT_JOIN, 10)) << text(406);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_EQ(text(402), open_address);
    EXPECT_FALSE(visible(407));
    EXPECT_FALSE(enabled(405));
    // A player of a real build is let in and finds the lobby empty but for
    // itself (a zero-ID greeting would have made its build the lobby's).
    player eve(27600, "Eve");
    ASSERT_NE(eve.c, nullptr);
    bool alone = false;
    for (int i = 0; i < 10 && !alone; i++) {  // the list comes every second
        ls_event ev = wait_kind(eve.c, LS_EV_LOBBY, 1500);
        alone = ev.kind == LS_EV_LOBBY && ev.count == 1;
    }
    EXPECT_TRUE(alone);
    EXPECT_EQ(text(406), NOT_BUILT_JOIN);
}

// ---- the public list, inside a private network namespace

constexpr const char* LIST_FAILED = "Couldn't reach the public server list. Servers on your network are shown.";

// run_public_page.sh: a list server (CV_LIST_URL) with Alpha (password),
// Bravo (one player at most), Charlie and Delta listed, each from an address
// of its own, and "Home" on this network.
struct online_public : online_lan {
    std::string dir;
    void SetUp() override
    {
        dir = host_path("CV_PUBLIC_DIR");
        if (!getenv("CV_NETNS") || dir.empty() || !getenv("CV_LIST_URL")) GTEST_SKIP() << "needs run_public_page.sh";
        online_base::SetUp();
        settings("online", "list_url", getenv("CV_LIST_URL"));
    }
    // Presses Search and waits for its report.
    void search()
    {
        click(401);
        ASSERT_TRUE(eventually([&] { return enabled(401) && text(406) != LOOKING; }, 20)) << text(406);
    }
    // The rows as "name|found on|address|players|ping".
    std::vector<std::string> rows() const
    {
        std::vector<std::string> all;
        for (int i = 0; i < server_rows(); i++) {
            std::string r;
            for (int c = 0; c < 5; c++) r += (c ? "|" : "") + cell(i, c);
            all.push_back(r);
        }
        return all;
    }
    int ping_of(int row) const { return atoi(cell(row, 4).c_str()); }
};

TEST_F(online_public, SearchShowsThePublicLobbiesWithPingsAndADoubleClickJoinsOne)
{
    open_page();
    search();
    EXPECT_EQ(text(406), FOUND_SOME);
    EXPECT_EQ(error_flag(406), 0);
    int bravo = row_named("Bravo");
    ASSERT_GE(bravo, 0) << joined(rows());

    // Bravo fills up (one player): the list's next check of it shows that.
    std::string bravo_address = cell(bravo, 2);
    std::string bravo_host = bravo_address.substr(0, bravo_address.find(':'));
    char err[256] = "";
    ls_client* full = ls_connect(bravo_host.c_str(), static_cast<std::uint16_t>(atoi(bravo_address.substr(bravo_address.find(':') + 1).c_str())),
                                 "Bea", "", build_bytes(BUILD_ID).data(), err, sizeof err);
    ASSERT_NE(full, nullptr) << err;
    write_file(dir + "\\hold.delta", "");  // Delta stays listed a while but answers no ping
    bool settled = false;
    for (int i = 0; i < 12 && !settled; i++) {
        search();
        int b = row_named("Bravo"), d = row_named("Delta");
        settled = b >= 0 && d >= 0 && cell(b, 3) == "1/1" && cell(d, 4) == "\xE2\x80\x94";
        // Each live host answered its ping within the launcher's wait (a busy machine may miss one).
        for (const char* live : {"Alpha  (password)", "Bravo", "Charlie"})
            settled = settled && row_named(live) >= 0 && cell(row_named(live), 4).find(" ms") != std::string::npos;
    }
    ASSERT_TRUE(settled) << joined(rows());
    screenshot("online_public_servers");

    // This network's server first, then the public ones by ping, the silent one last.
    std::vector<std::string> all = rows();
    ASSERT_EQ(all.size(), 5u) << joined(all);
    EXPECT_TRUE(starts_with(all[0], "Home|this network|")) << all[0];
    int alpha = row_named("Alpha  (password)"), charlie = row_named("Charlie"), delta = row_named("Delta");
    bravo = row_named("Bravo");
    ASSERT_TRUE(alpha > 0 && charlie > 0 && bravo > 0) << joined(all);
    EXPECT_EQ(delta, 4) << joined(all);
    for (int r : {alpha, bravo, charlie}) {
        SCOPED_TRACE(all[static_cast<size_t>(r)]);
        EXPECT_EQ(cell(r, 1), "internet");
        EXPECT_TRUE(!cell(r, 4).empty() && cell(r, 4).find(" ms") != std::string::npos);
    }
    for (int r = 2; r < 4; r++) EXPECT_LE(ping_of(r - 1), ping_of(r)) << joined(all);
    EXPECT_EQ(cell(alpha, 2).rfind("10.77.1.1:", 0), 0u) << cell(alpha, 2);
    EXPECT_EQ(cell(alpha, 3), "0/4");
    EXPECT_EQ(cell(bravo, 3), "1/1");

    // A double click joins Charlie as a typed address would.
    std::string charlie_address = cell(charlie, 2);
    click_at(on_row(charlie), 2);
    EXPECT_TRUE(status_is("In Charlie's lobby: 1 of 4 players. Press Start when everyone is here.")) << text(406);
    EXPECT_EQ(text(402), charlie_address);
    EXPECT_TRUE(rows_begin(lobby_rows(), {"1P   Ada  (you)   ("})) << joined(lobby_rows());
    click(409);
    ls_close(full);

    // Charlie stops: the list drops it after three unanswered checks.
    write_file(dir + "\\stop.charlie", "");
    bool gone = false;
    for (int i = 0; i < 15 && !gone; i++) {
        search();
        gone = row_named("Charlie") < 0 && row_named("Home") >= 0;
    }
    EXPECT_TRUE(gone) << joined(rows());

    // A list that cannot be reached: one sentence, this network's servers still shown.
    settings("online", "list_url", "http://10.77.0.1:9");
    search();
    EXPECT_EQ(text(406), LIST_FAILED);
    EXPECT_EQ(error_flag(406), 1);
    EXPECT_EQ(server_rows(), 1) << joined(rows());
    EXPECT_GE(row_named("Home"), 0);
}

// run_public_tls.sh: the list behind nginx with TLS; "Secure" announced
// through it over HTTPS.
struct online_tls : online_lan {
    void SetUp() override
    {
        if (!getenv("CV_TLS_LIST_URL")) GTEST_SKIP() << "needs run_public_tls.sh";
        online_base::SetUp();
        settings("online", "list_url", getenv("CV_TLS_LIST_URL"));
    }
};

TEST_F(online_tls, TheListIsReadOverHttps)
{
    open_page();
    click(401);
    ASSERT_TRUE(status_is(FOUND_SOME, 30)) << text(406);
    int secure = row_named("Secure");
    ASSERT_GE(secure, 0);
    EXPECT_EQ(cell(secure, 1), "internet");
    EXPECT_EQ(cell(secure, 2).rfind("127.0.0.1:", 0), 0u) << cell(secure, 2);
    EXPECT_EQ(cell(secure, 3), "0/4");
    EXPECT_NE(cell(secure, 4).find(" ms"), std::string::npos) << cell(secure, 4);
}

} // namespace
