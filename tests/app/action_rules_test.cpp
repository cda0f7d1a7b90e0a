// The table of what may start while what runs: every pair, with its
// sentence, and how a set of running actions is judged.
#include <gtest/gtest.h>

#include <string>

#include "app/action_rules.h"

namespace {

// Expected cells, written out as the player meets them. '.' allowed, '=' the
// same thing is under way (nothing happens), a letter a refusal with the
// sentence below.
constexpr const char* EXPECTED[ACTIONS] = {
    //          build play join lobby match search check apply bind ident
    /* build  */ "=" "g" "l" "l" "g" "." "." "u" "." ".",
    /* play   */ "b" "=" "." "." "=" "." "." "p" "." ".",
    /* join   */ "j" "." "=" "=" "=" "." "." "J" "." ".",
    /* lobby  */ "j" "." "." "=" "=" "." "." "J" "." ".",
    /* match  */ "m" "s" "." "." "=" "." "." "M" "." ".",
    /* search */ "." "." "." "." "." "=" "." "." "." ".",
    /* check  */ "." "." "." "." "." "." "=" "=" "." ".",
    /* apply  */ "x" "x" "x" "x" "x" "." "=" "=" "." ".",
    /* bind   */ "." "." "." "." "." "." "." "." "." ".",
    /* ident  */ "." "." "." "." "." "." "." "." "." ".",
};

std::string sentence(char code)
{
    switch (code) {
    case 'g': return "The game is running. Close it before you build again.";
    case 'l': return "You are in an online lobby. Leave it before you build again.";
    case 'u': return "An update is being installed. Build once the launcher has restarted.";
    case 'b': return "The game is being built. Play once the build has finished.";
    case 'p': return "An update is being installed. Play once the launcher has restarted.";
    case 'j': return "The game is being built. Join once the build has finished.";
    case 'J': return "An update is being installed. Join once the launcher has restarted.";
    case 'm': return "The game is being built. Start the match once the build has finished.";
    case 's': return "The game is running. Close it before you start the match.";
    case 'M': return "An update is being installed. Start the match once the launcher has restarted.";
    case 'x': return "Close the game, leave the online lobby and let any build finish first, then update.";
    }
    return "?";
}

TEST(ActionRules, EveryPairIsAllowedIgnoredOrRefusedWithItsSentence)
{
    for (int want = 0; want < ACTIONS; want++) {
        for (int other = 0; other < ACTIONS; other++) {
            auto a = static_cast<action>(want), b = static_cast<action>(other);
            SCOPED_TRACE(std::string(action_name(a)) + " while " + action_name(b) + " runs");
            char code = EXPECTED[want][other];
            verdict v = action_pair(a, b);
            // The single pair and a set holding only that action agree.
            verdict s = action_check(a, bit(b));
            EXPECT_EQ(v.kind, s.kind);
            if (code == '.') {
                EXPECT_EQ(v.kind, verdict_kind::allowed);
                EXPECT_EQ(v.sentence, nullptr);
            } else if (code == '=') {
                EXPECT_EQ(v.kind, verdict_kind::ignored);
                EXPECT_EQ(v.sentence, nullptr);
            } else {
                ASSERT_EQ(v.kind, verdict_kind::refused);
                ASSERT_NE(v.sentence, nullptr);
                EXPECT_EQ(v.sentence, sentence(code));
                EXPECT_EQ(s.sentence, v.sentence);
            }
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
                               {action::join, action::update_apply},  {action::match, action::update_apply}};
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
