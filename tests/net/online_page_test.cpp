// The Play online page of the real launcher under Xvfb and Wine, against the
// real lobby server on loopback (run_with_lobbies.sh starts it): joining by a
// typed address, the lobby view, refusals, a silent server, the leader's
// start with the game double and the match's end, a server that stops.
// The test itself is a second player where one is needed.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/lockstep.h"
#include "support/launcher_fixture.h"
#include "support/win_test_support.h"

namespace {

constexpr const char* BUILD_ID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

unsigned env_port(const char* name)
{
    const char* v = getenv(name);
    return v ? static_cast<unsigned>(atoi(v)) : 0;
}

// The test's own player in a lobby, with the events it has seen.
struct player {
    ls_client* c = nullptr;
    explicit player(unsigned port, const char* name = "Bob")
    {
        char err[256] = "";
        c = ls_connect("127.0.0.1", static_cast<std::uint16_t>(port), name, "", build_bytes().data(), err, sizeof err);
        EXPECT_NE(c, nullptr) << err;
    }
    ~player() { ls_close(c); }
    static std::vector<std::uint8_t> build_bytes()
    {
        std::vector<std::uint8_t> b(32);
        for (int i = 0; i < 32; i++) b[i] = static_cast<std::uint8_t>(strtoul(std::string(BUILD_ID + 2 * i, 2).c_str(), nullptr, 16));
        return b;
    }
};

std::string joined(const std::vector<std::string>& rows)
{
    std::string all;
    for (const std::string& r : rows) all += "[" + r + "]";
    return all;
}

struct online : launcher {
    std::string go;  // the game double exits once this file exists, with the code written in it

    void SetUp() override
    {
        launcher::SetUp();
        if (!env_port("CV_LOBBY_PORT1")) GTEST_SKIP() << "no lobby server (run through run_with_lobbies.sh)";
        // A finished build: the game double as the game, and its record.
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
    bool status_is(const std::string& want, int seconds = 20) const
    {
        return eventually([&] { return text(406) == want; }, seconds);
    }
    bool starts_with(const std::string& s, const std::string& prefix) const { return s.rfind(prefix, 0) == 0; }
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
    join("127.0.0.1:" + std::to_string(port));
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
    };
    open_page();
    player first(env_port("CV_LOBBY_SOLO_PORT"));  // fills the one-player lobby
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
    EXPECT_TRUE(status_is("The match is running (input delay 2 frames). Close the game window to come back here."))
        << text(406);
    EXPECT_TRUE(eventually([&] { return IsIconic(w) != 0; }));
    EXPECT_FALSE(visible(408));
    // Bob leaves: the server's notice shows; the player list that follows it
    // (the server sends the notice first) leaves the status line alone.
    bob.reset();
    ASSERT_TRUE(eventually([&] { return lobby_rows().size() == 1; }, 10)) << joined(lobby_rows());
    EXPECT_EQ(text(406), "Bob left the match.");
    EXPECT_EQ(error_flag(406), 0);

    // The online block, in order, after the launcher's own entries.
    std::vector<std::string> env;
    std::string rec = read_file(record);
    for (size_t at = 0; (at = rec.find("env=", at)) != std::string::npos;) {
        size_t end = rec.find('\n', at);
        env.push_back(rec.substr(at + 4, end - at - 4));
        at = end;
    }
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
    EXPECT_TRUE(status_is(
        "The online match stopped: the game lost the connection to the server, or the match was ended."))
        << text(406);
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
    EXPECT_TRUE(status_is("You left the match. Join again any time.")) << text(406);
    EXPECT_EQ(error_flag(406), 0);
    expect_search_view();
}

TEST_F(online, AServerThatStopsSendsThePlayerBack)
{
    unsigned port = env_port("CV_LOBBY_DOOMED_PORT");
    const char* stop = getenv("CV_LOBBY_STOP_FILE");
    ASSERT_TRUE(port && stop);
    open_page();
    join("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(status_is("In Doomed's lobby: 1 of 4 players. Press Start when everyone is here.")) << text(406);
    // The script stops the server as Ctrl+C would once this file exists.
    write_file(std::string("Z:") + stop, "stop");
    EXPECT_TRUE(eventually([&] { return starts_with(text(406), "Left the server: "); })) << text(406);
    EXPECT_EQ(text(406), "Left the server: the connection closed.");
    EXPECT_EQ(error_flag(406), 1);
    expect_search_view();
}

} // namespace
