#include "app/action_rules.h"

namespace {

// The sentences of refused actions: what runs, and what to do.
constexpr const char* GAME_BUILD = "The game is running. Close it before you build again.";
constexpr const char* LOBBY_BUILD = "You are in an online lobby. Leave it before you build again.";
constexpr const char* UPDATE_BUILD = "An update is being installed. Build once the launcher has restarted.";
constexpr const char* BUILD_PLAY = "The game is being built. Play once the build has finished.";
constexpr const char* UPDATE_PLAY = "An update is being installed. Play once the launcher has restarted.";
constexpr const char* BUILD_JOIN = "The game is being built. Join once the build has finished.";
constexpr const char* UPDATE_JOIN = "An update is being installed. Join once the launcher has restarted.";
constexpr const char* NOT_BUILT_JOIN = "The game isn't built yet. Build it on the Setup page, then join.";
constexpr const char* BUILD_MATCH = "The game is being built. Start the match once the build has finished.";
constexpr const char* GAME_MATCH = "The game is running. Close it before you start the match.";
constexpr const char* UPDATE_MATCH = "An update is being installed. Start the match once the launcher has restarted.";
constexpr const char* REPAIR_BUILD = "Check and repair is running. Build once it has finished.";
constexpr const char* REPAIR_UPDATE = "Check and repair is running. Update once it has finished.";
constexpr const char* BUILD_REPAIR = "The game is being built. Check and repair once the build has finished.";
constexpr const char* UPDATE_REPAIR = "An update is being installed. Check and repair once the launcher has restarted.";
constexpr const char* BUSY_UPDATE =
    "Close the game, leave the online lobby and let any build finish first, then update.";

constexpr verdict A{verdict_kind::allowed, nullptr};
constexpr verdict I{verdict_kind::ignored, nullptr};
constexpr verdict R(const char* s) { return {verdict_kind::refused, s}; }

// Rows: the action to start; columns: the action that runs. The order of
// both is the enum's. A build and a lobby exclude each other because a new
// build changes the build ID the lobby was joined with; the game holds
// corvane.exe open, which a build's link must replace; the update's swap
// replaces the launcher and its sources, which a build, the game and a
// lobby's match all rely on.
constexpr verdict TABLE[ACTIONS][ACTIONS] = {
    //            build             play            join           lobby          match          search  check  apply              binding identify repair
    /* build  */ {I,                R(GAME_BUILD),  R(LOBBY_BUILD), R(LOBBY_BUILD), R(GAME_BUILD), A,     A,     R(UPDATE_BUILD),   A,      A,      R(REPAIR_BUILD)},
    /* play   */ {R(BUILD_PLAY),    I,              A,              A,              I,             A,     A,     R(UPDATE_PLAY),    A,      A,      A},
    /* join   */ {R(BUILD_JOIN),    A,              I,              I,              I,             A,     A,     R(UPDATE_JOIN),    A,      A,      A},
    /* lobby  */ {R(BUILD_JOIN),    A,              A,              I,              I,             A,     A,     R(UPDATE_JOIN),    A,      A,      A},
    /* match  */ {R(BUILD_MATCH),   R(GAME_MATCH),  A,              A,              I,             A,     A,     R(UPDATE_MATCH),   A,      A,      A},
    /* search */ {A,                A,              A,              A,              A,             I,     A,     A,                 A,      A,      A},
    /* check  */ {A,                A,              A,              A,              A,             A,     I,     I,                 A,      A,      A},
    /* apply  */ {R(BUSY_UPDATE),   R(BUSY_UPDATE), R(BUSY_UPDATE), R(BUSY_UPDATE), R(BUSY_UPDATE), A,    I,     I,                 A,      A,      R(REPAIR_UPDATE)},
    /* bind   */ {A,                A,              A,              A,              A,             A,     A,     A,                 A,      A,      A},
    /* ident  */ {A,                A,              A,              A,              A,             A,     A,     A,                 A,      A,      A},
    /* repair */ {R(BUILD_REPAIR),  A,              A,              A,              A,             A,     A,     R(UPDATE_REPAIR),  A,      A,      I},
};

constexpr const char* NAMES[ACTIONS] = {"build",  "play",         "join",         "lobby",   "match",
                                        "search", "update_check", "update_apply", "binding", "identify",
                                        "repair"};

} // namespace

verdict action_pair(action want, action other)
{
    return TABLE[static_cast<int>(want)][static_cast<int>(other)];
}

verdict action_check(action want, running_set running)
{
    for (int i = 0; i < ACTIONS; i++) {
        if (!(running & (1u << i))) continue;
        verdict v = TABLE[static_cast<int>(want)][i];
        if (v.kind != verdict_kind::allowed) return v;
    }
    return A;
}

verdict build_check(action want, bool built)
{
    if (want == action::join && !built) return R(NOT_BUILT_JOIN);
    return A;
}

const char* action_name(action a) { return NAMES[static_cast<int>(a)]; }
