// The ladder's games, in this process: who is paired with whom, how a
// version's command becomes a team argument, and one game played in a child
// process of its own, with its result, replay and logs, or none at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "../ladder/internal/LadderGames.h"
#include "Deadlines.h"
#include "ZOLTProtocolTeams.h"

namespace {

using ZOLTLadder::CandidateRc;
using ZOLTLadder::MatchRc;
using ZOLTLadder::PlayedRc;

// The script is named from the source tree, not from the working directory, so the child finds it
// wherever the tests are run.
std::string Protocol(const std::string& file) { return std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/" + file; }

// The scratch path carries this process's id, so test programs running side by side do not share a
// folder. Matches of one process do share it, which holds because the tests play them one after
// another. The arena stays at MatchRc's own default unless a test sets it.
MatchRc Match(const std::string& white, const std::string& black, int64_t seed = 7) {
    MatchRc match;
    match.white = white;
    match.black = black;
    match.seed = seed;
    match.deadlineSeconds = Deadlines::Seconds(60u);
    match.scratch = ::testing::TempDir() + "zolt_ladder_play_" + std::to_string(getpid());
    return match;
}

TEST(LadderPair, TheVersionThatNeedsGamesMostPlaysTheMostEvenOpponent) {
    // A candidate is written as its version, {mu, sigma}, its games and, where the case turns on
    // it, the clock value at which it was last paired. In a pairing the first version is the one
    // whose turn it was, the second the opponent chosen for it, so {1, 2} and {2, 1} are different
    // answers.
    struct CaseRc {
        const char* what;
        std::vector<CandidateRc> candidates;
        std::vector<std::pair<int64_t, int64_t>> pairings; // for as many pairings as listed
    };
    // The third case, step by step: version 2 has the fewest games (2) and neither opponent was
    // paired yet, so it meets 1, which has 4 games against 6. Now 1 has 6 and 2 has 4, so 2 is
    // first again and meets 3, paired longer ago. Then 1 and 2 both have 6 games, 1 was paired
    // longer ago and goes first, and 2 with 6 games is preferred to 3 with 8.
    const std::vector<CaseRc> cases = {
        {"fewer than two: nothing to pair", {{1, {25, 8}, 0}}, {}},
        {"the newcomer first, against the one rated nearest it",
         {{1, {40, 2}, 50}, {2, {25, 3}, 50}, {3, {24, 8}, 0}},
         {{3, 2}}},
        {"equal doubt: fewer games first; equal quality: the one that played longer ago, then fewer games",
         {{1, {25, 8}, 4}, {2, {25, 8}, 2}, {3, {25, 8}, 6}},
         {{2, 1}, {2, 3}, {1, 2}}},
        {"each pairing counts two games: the pairs rotate",
         {{1, {25, 8}, 0}, {2, {25, 8}, 0}, {3, {25, 8}, 0}},
         {{1, 2}, {3, 1}, {2, 3}}},
        {"settled versions take turns by when they were last paired, not by their games; an opponent "
         "just paired counts for less than a slightly less even one",
         {{1, {25, 1.5}, 9000, 3}, {2, {25, 1.5}, 10, 7}, {3, {25, 1.6}, 500, 5}},
         {{1, 3}, {2, 1}}},
    };
    for (const CaseRc& c : cases) {
        std::vector<CandidateRc> candidates = c.candidates;
        // The clock starts at the highest last-paired value in the cases, 7, so a pairing made
        // here is later than any they begin with. In the settled case version 1, last paired at 3,
        // therefore goes first in spite of its 9000 games.
        uint64_t clock = 7;
        const auto pairings = ZOLTLadder::Pair(candidates, uint32_t(c.pairings.size()), clock);
        std::vector<std::pair<int64_t, int64_t>> got;
        for (const auto& pairing : pairings) got.push_back({pairing.first, pairing.second});
        EXPECT_EQ(got, c.pairings) << c.what;
        if (c.candidates.size() < 2) {
            EXPECT_TRUE(pairings.empty()) << c.what;
        }
    }
}

TEST(LadderPair, OverManyPairingsEveryVersionPlays) {
    for (const double sigma : {8.0, 1.5}) { // all being placed; all settled
        std::vector<CandidateRc> candidates;
        // The field starts uneven: mu from 21 to 27, games of 0, 1 or 2 (in thousands when
        // settled) and last-paired values of 0 or 1. An even spread has to come from the pairing
        // itself.
        for (int64_t v = 1; v <= 7; v++)
            candidates.push_back(
                {v, {20.0 + double(v), sigma}, uint32_t(v % 3) * (sigma > 2 ? 1 : 1000), uint64_t(v % 2)});
        std::map<int64_t, uint32_t> games;
        uint64_t clock = 1;
        for (const auto& pairing : ZOLTLadder::Pair(candidates, 70, clock)) {
            EXPECT_NE(pairing.first, pairing.second);
            // A pairing stands for two games, so both its versions gain two.
            games[pairing.first] += 2;
            games[pairing.second] += 2;
        }
        // A version never paired has no entry in the map, and the minimum below would pass it
        // over. This check must come first.
        ASSERT_EQ(games.size(), candidates.size());
        const auto [least, most] = std::minmax_element(
            games.begin(), games.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // The middle of the field is the most even opponent for many, so it
        // plays more; the ends still play whenever their turn comes.
        const uint32_t mean = 70 * 2 * 2 / 7;
        // The mean is 70 * 2 * 2 / 7 = 40 games a version, so the least played one needs at least
        // 20, which is ten pairings.
        EXPECT_GE(least->second, mean / 2)
            << "sigma " << sigma << ": no version starves; the most had " << most->second;
    }
}

TEST(LadderPair, ANewVersionPlaysFirstUntilItIsPlacedAndThenTakesItsTurn) {
    std::vector<CandidateRc> candidates;
    // Four settled versions with many games, last paired at 1 to 4. The clock below starts at 4,
    // the latest of these.
    for (int64_t v = 1; v <= 4; v++) candidates.push_back({v, {24.0 + double(v), 1.5}, 10000, uint64_t(v)});
    candidates.push_back({5, {25, ZOLTStore::START_SIGMA}, 0, 0});
    uint64_t clock = 4;
    // No result comes in between the three pairings, so version 5 keeps its START_SIGMA and goes
    // first again, although by the clock it has only just been paired.
    for (const auto& pairing : ZOLTLadder::Pair(candidates, 3, clock))
        EXPECT_EQ(pairing.first, 5) << "its rating says least";
    // Placed, with far fewer games than the others: it plays its share, no
    // more (by its count of games it would play every game for a long while).
    candidates[4].rating.sigma = 1.6;
    uint32_t played = 0;
    const uint32_t pairings = 40;
    for (const auto& pairing : ZOLTLadder::Pair(candidates, pairings, clock))
        played += pairing.first == 5 || pairing.second == 5;
    // Forty pairings have 80 places for five versions: 16 each. Up to 24 is accepted, since the
    // choice of an even opponent does not deal the places out exactly.
    const uint32_t share = pairings * 2 / 5;
    EXPECT_GT(played, 0u);
    EXPECT_LE(played, share * 3 / 2) << "its share is " << share;
}

TEST(LadderTeamArgument, CommandWordsBecomeOneTeamArgument) {
    struct CaseRc {
        ZOLTStore::KindEn kind;
        std::vector<std::string> words;
        std::string folder;
        std::string argument;
    };
    const std::vector<CaseRc> cases = {
        {ZOLTStore::PYTHON, {"python3", "team.py"}, "/f/7", "exec:'python3' '/f/7/team.py'"},
        {ZOLTStore::NODE, {"node", "lib/bot.js"}, "/f/8", "exec:'node' '/f/8/lib/bot.js'"},
        // A quote or a blank in a path stays in its word; nothing is expanded.
        {ZOLTStore::PYTHON, {"python3", "it's $HOME;.py"}, "/f/a b", "exec:'python3' '/f/a b/it'\\''s $HOME;.py'"},
        {ZOLTStore::MODULE, {"team.so"}, "/f/9", "/f/9/team.so"},
        {ZOLTStore::MODULE, {"weighted"}, "/f/10", "weighted"},
    };
    for (const CaseRc& c : cases) {
        // The interpreter stays as it is and the script gets the folder in front. For a module the
        // folder goes before a file such as team.so, while a bare name such as weighted is left
        // alone.
        const std::string argument = ZOLTLadder::TeamArgument(c.kind, c.words, c.folder);
        EXPECT_EQ(argument, c.argument);
        // A module's argument has no exec: in front and is not a command line, so there is nothing
        // to split.
        if (c.kind == ZOLTStore::MODULE) continue;
        // What the protocol's splitter makes of it is the words again, with the folder.
        std::vector<std::string> split;
        std::string error;
        // substr(5) drops the five characters of "exec:". The quoting and the splitter have to
        // agree: it's is written 'it'\''s', which closes the quotes, adds an escaped quote and
        // opens them again, and must come back as one word.
        ASSERT_TRUE(ZOLTProtocolTeams::SplitWords(argument.substr(5), split, error)) << error;
        ASSERT_EQ(split.size(), c.words.size());
        EXPECT_EQ(split[1], c.folder + "/" + c.words[1]);
    }
}

TEST(LadderPlayInChild, AGameGivesItsResultAndReplayTheSameForItsSeed) {
    const std::atomic<bool> stopping{false};
    const PlayedRc first = ZOLTLadder::PlayInChild(Match("weighted", "simple"), stopping);
    ASSERT_EQ(first.played, ZOLTLadder::PLAYED_THROUGH) << first.why;
    EXPECT_FALSE(first.failed);
    EXPECT_TRUE(first.winner == 0 || first.winner == 1);
    // WHITE wins only with strictly more points, so the two sides are compared as an equivalence:
    // with equal points both must be false and the winner 1.
    EXPECT_EQ(first.winner == 0, first.points[0] > first.points[1]) << "a tie goes to BLACK";
    ASSERT_FALSE(first.replay.empty());
    EXPECT_EQ(first.replay.front(), '{');
    EXPECT_NE(first.replay.find("\"turns\""), std::string::npos) << "the replay holds the turns";
    const PlayedRc again = ZOLTLadder::PlayInChild(Match("weighted", "simple"), stopping);
    EXPECT_EQ(again.points[0], first.points[0]);
    EXPECT_EQ(again.points[1], first.points[1]);
    // The replays are compared byte for byte, so nothing that differs between two runs, such as a
    // time or a process id, may get into a replay.
    EXPECT_EQ(again.replay, first.replay);
}

TEST(LadderPlayInChild, AFailingTeamIsBlamedWithItsLog) {
    const std::atomic<bool> stopping{false};
    struct CaseRc {
        const char* mode;
        // The camp changes between the cases, so a blame that named the same camp whatever
        // happened would be caught.
        bool white; // the hostile team's camp
    };
    for (const CaseRc& c : {CaseRc{"bad-json", true}, CaseRc{"exit", false}, CaseRc{"traceback", true}}) {
        const std::string hostile = "exec:python3 " + Protocol("hostile.py") + " " + c.mode;
        const PlayedRc played =
            ZOLTLadder::PlayInChild(Match(c.white ? hostile : "simple", c.white ? "simple" : hostile), stopping);
        // A team's failure still gives a result: the game counts as PLAYED_THROUGH, and the failed
        // flag with the blamed camp tells it from an ordinary loss.
        ASSERT_EQ(played.played, ZOLTLadder::PLAYED_THROUGH) << c.mode << ": " << played.why;
        EXPECT_TRUE(played.failed) << c.mode;
        EXPECT_EQ(played.blamed, c.white ? 0 : 1) << c.mode;
        EXPECT_EQ(played.winner, c.white ? 1 : 0) << c.mode << ": the attacker loses";
        EXPECT_FALSE(played.why.empty()) << c.mode;
        // This case has the hostile team as WHITE, hence logs[0].
        if (std::string(c.mode) == "traceback") {
            EXPECT_NE(played.logs[0].find("Traceback"), std::string::npos) << "its standard error is its log";
        }
    }
}

TEST(LadderPlayInChild, AGameWithoutAnEndOrATeamGivesNoResult) {
    const std::atomic<bool> stopping{false};
    MatchRc slow = Match("exec:python3 " + Protocol("slow_team.py") + " 0.3", "simple");
    slow.deadlineSeconds = 1; // a deadline meant to pass: no scaling
    const PlayedRc late = ZOLTLadder::PlayInChild(slow, stopping);
    // Three outcomes without a result are kept apart here: CHILD_LOST for a child past its
    // deadline, NOT_PLAYED for a game that could not be set up, CHILD_STOPPED for a stop that was
    // asked for.
    EXPECT_EQ(late.played, ZOLTLadder::CHILD_LOST);
    EXPECT_NE(late.why.find("did not end within 1 seconds"), std::string::npos) << late.why;

    const PlayedRc unknown = ZOLTLadder::PlayInChild(Match("no-such-team", "simple"), stopping);
    EXPECT_EQ(unknown.played, ZOLTLadder::NOT_PLAYED);
    EXPECT_NE(unknown.why.find("no-such-team"), std::string::npos) << unknown.why;

    MatchRc badArena = Match("weighted", "simple");
    badArena.arena = "/no/such/arena.txt";
    EXPECT_EQ(ZOLTLadder::PlayInChild(badArena, stopping).played, ZOLTLadder::NOT_PLAYED);

    // The flag is already set when the call is made, so a stop must win even over a match that
    // could be played.
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(ZOLTLadder::PlayInChild(Match("weighted", "simple"), stopped).played, ZOLTLadder::CHILD_STOPPED);
}

} // namespace

namespace {

// A protocol team that says its process's id on its standard error at every call.
std::string PidTeam(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/pid_team.py";
    // The script is written once and shared by the teams of a folder; later calls find it and go
    // straight to the argument.
    if (access(path.c_str(), R_OK) != 0) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        // The text passes through fprintf first: %%d and %% become %d and %, and only %s is filled
        // in, with the source folder where the script finds the zolt module.
        std::fprintf(file,
                     "import os, sys\n"
                     "sys.path.insert(0, '%s/examples/python-team')\n"
                     "import zolt\n"
                     "def stand(prop, view):\n"
                     "    sys.stderr.write('pid %%d\\n' %% os.getpid())\n"
                     "    sys.stderr.flush()\n"
                     "    return []\n"
                     "zolt.play(sys.argv[1], {zolt.EATER: stand})\n",
                     ZOLT_SOURCE_DIR);
        std::fclose(file);
    }
    // The name makes the arguments differ though the script is the same, so A, B and C count as
    // three teams with a program each.
    return "exec:python3 " + path + " " + name;
}

// Takes the first id in the log: for "pid 4211\n" the word is at 0 and the newline at 8, so 8 - 0
// - 4 = 4 characters are taken. A log without one gives an empty string, which is why the test
// first checks that an id was found before comparing any.
std::string PidOf(const std::string& log) {
    const size_t at = log.find("pid ");
    return at == std::string::npos ? std::string() : log.substr(at + 4, log.find('\n', at) - at - 4);
}

} // namespace

TEST(LadderPlayer, ASlotsChildKeepsItsTeamsProgramsUntilAFailureOrTooManyTeams) {
    const std::atomic<bool> stopping{false};
    const std::string folder = ::testing::TempDir() + "zolt_ladder_player_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    ZOLTLadder::PlayerRc player;
    player.scratch = folder + "/scratch";
    // A and B fill the child's two places, so C is the team that forces a new child.
    player.teamsKept = 2;
    const std::string a = PidTeam(folder, "A"), b = PidTeam(folder, "B"), c = PidTeam(folder, "C");
    auto play = [&](const std::string& white, const std::string& black, int64_t seed) {
        const PlayedRc played = ZOLTLadder::Play(player, Match(white, black, seed), stopping);
        EXPECT_EQ(played.played, ZOLTLadder::PLAYED_THROUGH) << played.why;
        return played;
    };

    const PlayedRc first = play(a, b, 7);
    // A pid of 0 means that the player has no child. The value is kept to tell later whether the
    // same child is still there.
    const pid_t child = player.pid;
    ASSERT_NE(child, 0) << "the child waits for the next game";
    ASSERT_FALSE(PidOf(first.logs[0]).empty()) << first.logs[0];
    const PlayedRc second = play(a, b, 8);
    EXPECT_EQ(player.pid, child);
    EXPECT_EQ(player.games, 2u);
    EXPECT_EQ(PidOf(second.logs[0]), PidOf(first.logs[0])) << "the same program plays on";
    EXPECT_EQ(PidOf(second.logs[1]), PidOf(first.logs[1]));
    // WHITE's log is searched for BLACK's id: the two programs live in one child, and their output
    // must not run together.
    EXPECT_EQ(first.logs[0].find("pid " + PidOf(first.logs[1])), std::string::npos) << "each camp's log its own";

    // A third team is more than the child keeps: a new child, new programs.
    const PlayedRc third = play(a, c, 9);
    EXPECT_NE(player.pid, child);
    EXPECT_NE(PidOf(third.logs[0]), PidOf(first.logs[0]));

    // A team's failure ends the child with it; the next game starts afresh.
    const std::string hostile = "exec:python3 " + Protocol("hostile.py") + " exit";
    const PlayedRc failed = play(hostile, c, 10);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(player.pid, 0);
    EXPECT_FALSE(std::filesystem::exists(player.scratch)) << "its scratch folder goes with it";
    const PlayedRc after = play(c, a, 11);
    // C was BLACK in the third game and is WHITE in this one, so its two ids are in different
    // logs.
    EXPECT_NE(PidOf(after.logs[0]), PidOf(third.logs[1]));

    // The same seed gives the same game in a kept child as in a fresh one.
    EXPECT_EQ(play(a, c, 9).replay, third.replay);
    // The child is ended before the folder is removed, because its scratch folder lies inside it.
    ZOLTLadder::EndPlayer(player);
    EXPECT_EQ(player.pid, 0);
    std::filesystem::remove_all(folder);
}
