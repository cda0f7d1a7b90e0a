// The table of what may start while what runs: every pair, with its
// sentence, and how a set of running actions is judged.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/action_rules.h"

namespace {

// Properties of the table rather than a copy of it: a copy would carry a
// wrong cell into the test.

// How a sentence names each thing that may run and stop another.
std::vector<std::string> names_of(action running)
{
    switch (running) {
    case action::build: return {"being built", "build finish"};
    case action::play:
    case action::match: return {"game is running", "Close the game"};
    case action::join:
    case action::lobby: return {"lobby"};
    case action::update_apply: return {"update is being installed"};
    case action::repair: return {"Check and repair is running"};
    default: return {};
    }
}

// What counts as the same thing under way: the game whether started offline
// or by a match, an online session from the join to the match, an update
// from its check to its swap.
bool same_thing(action a, action b)
{
    auto in = [](action x, std::initializer_list<action> group) {
        for (action g : group)
            if (g == x) return true;
        return false;
    };
    const std::initializer_list<action> groups[] = {
        {action::play, action::match},
        {action::join, action::lobby, action::match},
        {action::update_check, action::update_apply},
    };
    if (a == b) return true;
    for (auto& g : groups)
        if (in(a, g) && in(b, g)) return true;
    return false;
}

TEST(ActionRules, EveryRefusalNamesWhatRunsAndOnlyTheSameThingIsIgnored)
{
    for (int want = 0; want < ACTIONS; want++) {
        for (int other = 0; other < ACTIONS; other++) {
            auto a = static_cast<action>(want), b = static_cast<action>(other);
            SCOPED_TRACE(std::string(action_name(a)) + " while " + action_name(b) + " runs");
            verdict v = action_pair(a, b);
            // The single pair and a set holding only that action agree.
            verdict s = action_check(a, bit(b));
            EXPECT_EQ(v.kind, s.kind);
            EXPECT_EQ(v.sentence, s.sentence);
            switch (v.kind) {
            case verdict_kind::allowed: EXPECT_EQ(v.sentence, nullptr); break;
            case verdict_kind::ignored:
                EXPECT_EQ(v.sentence, nullptr);
                EXPECT_TRUE(same_thing(a, b));
                break;
            case verdict_kind::refused: {
                ASSERT_NE(v.sentence, nullptr);
                std::string text = v.sentence;
                EXPECT_EQ(text.back(), '.');
                bool named = false;
                for (const std::string& n : names_of(b)) named = named || text.find(n) != std::string::npos;
                EXPECT_TRUE(named) << text;
                break;
            }
            }
        }
    }
}

TEST(ActionRules, EveryExclusionHoldsBothWays)
{
    // Refused one way must not be allowed the other way, or the two could
    // still meet by being started in the other order.
    for (int want = 0; want < ACTIONS; want++) {
        for (int other = 0; other < ACTIONS; other++) {
            auto a = static_cast<action>(want), b = static_cast<action>(other);
            if (action_pair(a, b).kind != verdict_kind::refused) continue;
            EXPECT_NE(action_pair(b, a).kind, verdict_kind::allowed)
                << action_name(a) << " / " << action_name(b);
        }
    }
}

TEST(ActionRules, TheTableKeepsTheExclusionsSymmetricWhereBothCanRun)
{
    // Whatever is refused to start while the other runs must not be able to
    // start the other way round either, or the two could still meet.
    const action pairs[][2] = {{action::build, action::play},   {action::build, action::match},
                               {action::build, action::join},   {action::build, action::lobby},
                               {action::build, action::update_apply}, {action::play, action::update_apply},
                               {action::join, action::update_apply},  {action::match, action::update_apply},
                               {action::repair, action::build},       {action::repair, action::update_apply}};
    for (auto& p : pairs) {
        SCOPED_TRACE(std::string(action_name(p[0])) + " / " + action_name(p[1]));
        EXPECT_NE(action_pair(p[0], p[1]).kind, verdict_kind::allowed);
        EXPECT_NE(action_pair(p[1], p[0]).kind, verdict_kind::allowed);
    }
}

TEST(ActionRules, ASetIsJudgedByItsFirstActionThatSaysNo)
{
    struct row { action want; running_set running; verdict_kind kind; const char* sentence; };
    const row rows[] = {
        {action::build, 0, verdict_kind::allowed, nullptr},
        {action::build, bit(action::search) | bit(action::binding), verdict_kind::allowed, nullptr},
        // An online match: the lobby is open and the game runs.
        {action::build, bit(action::lobby) | bit(action::match), verdict_kind::refused,
         "You are in an online lobby. Leave it before you build again."},
        {action::play, bit(action::lobby) | bit(action::match), verdict_kind::ignored, nullptr},
        {action::update_apply, bit(action::search) | bit(action::match), verdict_kind::refused,
         "Close the game, leave the online lobby and let any build finish first, then update."},
        // The swap asks without its own bit: a game that started meanwhile stops it.
        {action::update_apply, bit(action::play), verdict_kind::refused,
         "Close the game, leave the online lobby and let any build finish first, then update."},
        {action::match, bit(action::lobby) | bit(action::play), verdict_kind::refused,
         "The game is running. Close it before you start the match."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(action_name(r.want)) + " with set " + std::to_string(r.running));
        verdict v = action_check(r.want, r.running);
        EXPECT_EQ(v.kind, r.kind);
        if (r.sentence) {
            ASSERT_NE(v.sentence, nullptr);
            EXPECT_STREQ(v.sentence, r.sentence);
        } else {
            EXPECT_EQ(v.sentence, nullptr);
        }
    }
}

} // namespace
