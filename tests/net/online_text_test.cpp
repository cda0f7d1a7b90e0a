// The Online page's address reading, list rows, status lines and the match's
// environment block, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/online_text.h"

namespace {

// Table-driven checks of the Online page's pure text functions: each row pairs an input with the
// exact result, so no window, socket or process is involved. Small helpers build the server and
// lobby structs the functions take and split the finished environment block back into strings. In
// the match test the data runs through two stages, where names taken from a lobby event by slot
// are then passed with a start event into the block. Its last part measures a block first and uses
// that size to place the next ones exactly on the length limit.
TEST(OnlineAddress, EveryTypedForm)
{
    // 27420 is the port expected whenever the text gives none that counts: missing, empty, 0 or
    // not a number. A number outside the 16-bit range is an error instead.
    struct row { const char* typed; address_result result; const char* host; unsigned port; };
    const row rows[] = {
        {" 192.168.1.20:27500 ", address_result::ok, "192.168.1.20", 27500},
        {"\t lan-host \t", address_result::ok, "lan-host", 27420},
        {"[::1]:27421", address_result::ok, "::1", 27421},
        {"[::1]", address_result::ok, "[::1]", 27420},          // no "]:": brackets stay
        {"[::1]:", address_result::ok, "::1", 27420},
        {"[fe80::1]:x", address_result::ok, "fe80::1", 27420},
        {"::1", address_result::ok, "::1", 27420},               // several colons: bare IPv6
        {"2001:db8::7", address_result::ok, "2001:db8::7", 27420},
        {"myhost:", address_result::ok, "myhost", 27420},
        {"myhost:0", address_result::ok, "myhost", 27420},
        {"myhost:abc", address_result::ok, "myhost", 27420},
        {"myhost:+27001", address_result::ok, "myhost", 27001},
        {"myhost: 27001x", address_result::ok, "myhost", 27001},  // read like atoi
        {"myhost:65535", address_result::ok, "myhost", 65535},
        {"myhost:65536", address_result::bad_port, "myhost", 27420},
        {"myhost:99999999999999999999", address_result::bad_port, "myhost", 27420},
        {"myhost:-5", address_result::bad_port, "myhost", 27420},
        {"", address_result::empty, "", 27420},
        {"    ", address_result::empty, "", 27420},
        {":27500", address_result::empty, "", 27500},
        {"[]:27500", address_result::empty, "", 27500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("'") + r.typed + "'");
        // Both outputs start with wrong values, so a call that leaves one unwritten fails the
        // comparison.
        char host[ONLINE_HOST_LEN] = "junk";
        std::uint16_t port = 1;
        EXPECT_EQ(parse_address(r.typed, host, sizeof host, &port), r.result);
        // The outputs are not compared after a bad port, so the host and port columns of those
        // rows assert nothing.
        if (r.result == address_result::bad_port) continue;
        EXPECT_STREQ(host, r.host);
        EXPECT_EQ(port, r.port);
    }
    // A 255-character address fills the host buffer without running over.
    std::string longest(255, 'a');
    char host[ONLINE_HOST_LEN];
    std::uint16_t port;
    EXPECT_EQ(parse_address(longest.c_str(), host, sizeof host, &port), address_result::ok);
    EXPECT_EQ(host, longest);
}

// Starts from a zeroed struct, and snprintf cuts an over-long name or address while keeping the
// terminator. The port is narrowed to 16 bits, so a row must stay at or below 65535.
ls_server server(const char* name, const char* address, unsigned port, int players, int max, int playing, int pass)
{
    ls_server s{};
    snprintf(s.name, sizeof s.name, "%s", name);
    snprintf(s.address, sizeof s.address, "%s", address);
    s.port = static_cast<std::uint16_t>(port);
    s.players = players;
    s.max_players = max;
    s.playing = playing;
    s.password = pass;
    return s;
}

TEST(OnlineRows, ServerList)
{
    // The two flags act separately: Den has both set and gets both suffixes, while Full house has
    // only the password flag and shows a plain "4/4".
    struct row { ls_server s; const char* name; const char* address; const char* players; };
    const row rows[] = {
        {server("Den", "192.168.1.20", 27500, 2, 4, 1, 1), "Den  (password)", "192.168.1.20:27500", "2/4 playing"},
        {server("Open", "10.0.0.5", 27420, 0, 2, 0, 0), "Open", "10.0.0.5:27420", "0/2"},
        {server("Full house", "127.0.0.1", 65535, 4, 4, 0, 1), "Full house  (password)", "127.0.0.1:65535", "4/4"},
    };
    for (const row& r : rows) {
        server_row got = format_server_row(r.s);
        EXPECT_STREQ(got.name, r.name);
        EXPECT_STREQ(got.address, r.address);
        EXPECT_STREQ(got.players, r.players);
    }
}

TEST(OnlineRows, LobbyListAndStatus)
{
    // Slots count from 0 but are shown from 1, so slot 3 reads "4P". "(you)" appears when mine
    // equals the player's slot.
    struct row { ls_player p; int mine; const char* want; };
    const row rows[] = {
        {{1, "Ada", 12}, 1, "2P   Ada  (you)   (12 ms)"},
        {{0, "Bob", 0}, 1, "1P   Bob   (0 ms)"},
        {{3, "Cy", 250}, 3, "4P   Cy  (you)   (250 ms)"},
    };
    // One buffer serves all the calls. Bob's row is shorter than Ada's before it, so a missing
    // terminator would leave old text visible.
    char buf[128];
    for (const row& r : rows) {
        format_lobby_row(r.p, r.mine, buf, sizeof buf);
        EXPECT_STREQ(buf, r.want);
    }
    // The third argument is a flag: 1 gives the text for the player who may press Start, 0 the
    // waiting text.
    format_lobby_status("Native lobby", 2, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "In Native lobby's lobby: 2 of 4 players. Press Start when everyone is here.");
    format_lobby_status("Den", 3, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "In Den's lobby: 3 of 4 players. Waiting for the first player to press Start.");
    // An empty reason is replaced by a default sentence with its own full stop; a given reason is
    // appended unchanged.
    format_left_server("", buf, sizeof buf);
    EXPECT_STREQ(buf, "Left the server: the connection closed.");
    format_left_server("lost the connection to the server", buf, sizeof buf);
    EXPECT_STREQ(buf, "Left the server: lost the connection to the server");
}

// Walks NUL-terminated strings until an empty one, so the block must end with an extra NUL.
// "CV_NET_PASS=" does not stop the walk, since the entry itself is not empty.
std::vector<std::string> strings(const char* block)
{
    std::vector<std::string> out;
    for (const char* p = block; *p; p += strlen(p) + 1) out.emplace_back(p);
    return out;
}

// The copy stops at the four places the event has, but count keeps the vector's full size, so
// passing more than four would give a count larger than the array.
ls_event lobby_of(std::vector<ls_player> players)
{
    ls_event ev{};
    ev.kind = LS_EV_LOBBY;
    ev.count = static_cast<int>(players.size());
    for (size_t i = 0; i < players.size() && i < 4; i++) ev.players[i] = players[i];
    return ev;
}

TEST(OnlineMatch, NamesBySlotAndTheLengthRule)
{
    char names[4][ONLINE_NAME_LEN];
    // Filled without any terminator, so the empty strings expected in slots 1 and 3 show that
    // unused slots are cleared.
    memset(names, 'x', sizeof names);
    // Slots 0 and 2; an out-of-range slot and an over-long count are ignored.
    ls_event ev = lobby_of({{2, "Bob", 5}, {0, "Ada", 7}, {9, "Ghost", 1}});
    // The slot number picks the place, not the order in the list: Bob comes first in the event but
    // lands in names[2].
    take_lobby_names(ev, names);
    EXPECT_STREQ(names[0], "Ada");
    EXPECT_STREQ(names[1], "");
    EXPECT_STREQ(names[2], "Bob");
    EXPECT_STREQ(names[3], "");
    ls_event too_many = ev;
    too_many.count = 99;
    char other[4][ONLINE_NAME_LEN];
    take_lobby_names(too_many, other);  // reads the four players only (the sanitizer build watches)
    // Slot 2 is checked because the event's unused fourth entry is all zero and so carries slot
    // number 0, the same as Ada's.
    EXPECT_STREQ(other[2], "Bob");

    ls_event start{};
    start.kind = LS_EV_START;
    // The token is expected as sixteen lowercase hex digits with leading zeros.
    start.token = 0x1A;
    start.delay = 3;
    // Binary 101: bits 0 and 2, the same slots that hold names above. The block numbers names from
    // 1, so these become NAME1 and NAME3.
    start.mask = 5;
    std::string build(64, 'e');
    char block[2048];
    online_block(block, sizeof block, {"::1", 27421, "Ada", "", build.c_str()}, start, names);
    // The order is compared too. An empty password still gets its entry, while the empty name
    // slots get none.
    std::vector<std::string> want = {"EE_DETERMINISTIC=1", "EE_SKIP_MOVIES=1", "CV_NET_HOST=::1",
                                     "CV_NET_PORT=27421", "CV_NET_NAME=Ada", "CV_NET_PASS=",
                                     "CV_NET_BUILD=" + build, "CV_NET_TOKEN=000000000000001a",
                                     "CV_NET_DELAY=3", "CV_NET_MASK=5", "CV_NET_NAME1=Ada", "CV_NET_NAME3=Bob"};
    EXPECT_EQ(strings(block), want);

    // Names go in only while the block so far is at most 1983 bytes: with the
    // fixed entries ending at exactly 1983 the first name fits, at 1984 none.
    // (Real fields stay far below; long ones reach the edge.)
    std::string name(500, 'n'), pass(500, 'p'), id(500, 'b');
    // Measured with an empty host, so that the host's length alone can then move the end of the
    // fixed entries. With each field written whole the sum is 1666, which makes the hosts below
    // 317 and 318 letters long.
    size_t fixed_without_host = 0;
    online_block(block, sizeof block, {"", 27421, name.c_str(), pass.c_str(), id.c_str()}, start, names);
    for (const std::string& s : strings(block)) {
        // rfind from position 0 is a prefix test. The "1" matters: without it the player's own
        // CV_NET_NAME entry would end the sum too early.
        if (s.rfind("CV_NET_NAME1", 0) == 0) break;
        // The extra 1 is the entry's NUL, which counts towards the limit.
        fixed_without_host += s.size() + 1;
    }
    for (size_t end : {1983u, 1984u}) {
        SCOPED_TRACE(end);
        std::string host(end - fixed_without_host, 'h');
        size_t n = online_block(block, sizeof block, {host.c_str(), 27421, name.c_str(), pass.c_str(), id.c_str()},
                                start, names);
        std::vector<std::string> got = strings(block);
        // A shortened host would move the block off the edge being tested, so this is confirmed
        // before the entries are counted.
        ASSERT_EQ(got[2], "CV_NET_HOST=" + host);
        bool first = end == 1983;
        // Ten fixed entries, plus one name at most. "CV_NET_NAME1=Ada" takes 17 bytes with its
        // NUL, so 1983 grows to 2000 and Bob's name is left out.
        ASSERT_EQ(got.size(), first ? 11u : 10u);  // after the first name the block is past 1983
        if (first) {
            EXPECT_EQ(got[10], "CV_NET_NAME1=Ada");
        }
        EXPECT_LE(n, sizeof block);
    }
}

TEST(OnlineSettings, ValuesReadBackAsTyped)
{
    // Windows profile reads drop blanks around a value and one pair of matching quotes, single or
    // double. Text that would lose something is therefore stored inside an extra pair; a lone
    // opening quote, plain text and empty text are stored as they are.
    struct row { const char* text; const char* stored; };
    const row rows[] = {
        {" 192.168.1.20:27500 ", "\" 192.168.1.20:27500 \""},
        {"lan-host:27421", "lan-host:27421"},
        {"\"quoted\"", "\"\"quoted\"\""},
        {"'q'", "\"'q'\""},
        {"\"half", "\"half"},
        {"", ""},
    };
    char buf[300];
    for (const row& r : rows) {
        profile_value(r.text, buf, sizeof buf);
        EXPECT_STREQ(buf, r.stored) << r.text;
    }
}

} // namespace
