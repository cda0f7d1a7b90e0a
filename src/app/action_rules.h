// What may start while what runs: the launcher's actions and the one table
// that every entry point asks (buttons, Enter, the lobby's match start, the
// worker messages, the enable rules of the window and the update's swap).
// Portable: no window here; the window assembles what runs and shows the
// sentence.
#pragma once

// The actions. Each is also something that runs: a build, the game started
// offline, a join on its way, an open lobby, the game of an online match, a
// LAN search, an update check, an update being applied (download to swap),
// a controller binding, the controller identify and Check and repair.
enum class action : int {
    build,
    play,          // the game, started from Play offline
    join,          // connecting and greeting a lobby server
    lobby,         // in a lobby (entered when a join succeeds)
    match,         // the game of an online match: the start request and the start itself
    search,        // LAN search
    update_check,
    update_apply,  // from "Update" to the swap
    binding,
    identify,
    repair,        // Check and repair: reads the tools, the game and the disc image, marks damaged tools
};
constexpr int ACTIONS = 11;

// A set of running actions, one bit per action.
using running_set = unsigned;
constexpr running_set bit(action a) { return 1u << static_cast<int>(a); }

enum class verdict_kind : int {
    allowed,  // start it
    ignored,  // the same thing is under way already: nothing happens, its own texts show
    refused,  // the sentence says why and what to do
};

struct verdict {
    verdict_kind kind;
    const char* sentence;  // refused: one finished sentence; otherwise null
};

// The table's cell for starting want while `running` runs: the first
// running action (in the order of the enum) that refuses or ignores want
// decides. An empty set allows everything.
verdict action_check(action want, running_set running);

// The single cell: want while only `other` runs.
verdict action_pair(action want, action other);

// The rule of the built game, apart from what runs: a join greets with the
// build ID, and a server takes the first greeting's ID as its lobby's build,
// so a join from an unbuilt install (a zero ID) would turn every real player
// away. Refused with its sentence when want needs the game and it is not
// built; allowed otherwise. Every way to join (the button, Enter, a double
// click on a found server) asks this before the table.
verdict build_check(action want, bool built);

// The name of an action, for messages of tests and logs.
const char* action_name(action a);
