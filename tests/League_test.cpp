// The match runner's worker processes, leagues, sequential test, shards and
// web page: results that do not depend on how the games are spread.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "Deadlines.h"
#include "HostileTeams.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"
#include "ZOLTModules.h"

using namespace ZOLTInterface;
using namespace ZOLTMatch;

namespace {

using ProgramRun::Module;
using ProgramRun::RunMatch;
using ProgramRun::RunRc;
using ProgramRun::Slurp;
using ProgramRun::TempPath;

BatchRc LeagueOf(const std::vector<const TeamRc*>& teams, const std::vector<std::string>& arenas, OptionsRc& options) {
    BatchRc batch;
    batch.league = true;
    batch.teams = teams;
    for (const TeamRc* team : teams) {
        options.league.push_back(team->name.s);
        batch.names.push_back(team->name.s);
    }
    options.arenas = arenas;
    options.arena = arenas[0];
    options.swap = true;
    batch.arenaNames = arenas;
    for (const std::string& arena : arenas) {
        GameConfRc conf{};
        std::string error;
        ZOLTArenas::LoadArena(arena, conf, error);
        batch.confs.push_back(conf);
    }
    return batch;
}

void ExpectSameResults(const std::vector<GameResultRc>& a, const std::vector<GameResultRc>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(std::string(what) + ", game " + std::to_string(a[i].game));
        EXPECT_EQ(a[i].game, b[i].game);
        EXPECT_EQ(a[i].arena, b[i].arena);
        EXPECT_EQ(a[i].team1, b[i].team1);
        EXPECT_EQ(a[i].team2, b[i].team2);
        EXPECT_EQ(a[i].gameNbr, b[i].gameNbr);
        EXPECT_EQ(a[i].swapped, b[i].swapped);
        EXPECT_EQ(a[i].failed, b[i].failed);
        EXPECT_EQ(a[i].failedTeam, b[i].failedTeam);
        EXPECT_EQ(a[i].description, b[i].description);
        EXPECT_EQ(HasResult(a[i]), HasResult(b[i]));
        if (HasResult(a[i])) {
            EXPECT_EQ(a[i].winnerCamp, b[i].winnerCamp);
        }
        EXPECT_EQ(0, std::memcmp(a[i].points, b[i].points, sizeof a[i].points));
        EXPECT_EQ(0, std::memcmp(a[i].pointsScored, b[i].pointsScored, sizeof a[i].pointsScored));
    }
}

// A league with two teams that fail (one caught by the engine, one that
// ends its process): long-lived workers at -j 1 and -j 2 give exactly the
// results of one process per game.
TEST(MatchWorkers, SameResultsAsOneProcessPerGame) {
    using namespace HostileTeams;
    const TeamRc badDirection = Hostile<BAD_DIRECTION>(), exits = Hostile<EXIT>();
    OptionsRc options;
    options.games = 3;
    options.first = 11;
    const BatchRc batch =
        LeagueOf({&XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, &badDirection, &XKRandomPl::XKRandoms, &exits},
                 {"small", "mid"}, options);
    ASSERT_EQ(NbrGames(options), 3u * 2 * 10 * 2);
    std::vector<GameResultRc> fresh, one, two;
    std::string error;
    options.freshProcess = true;
    options.jobs = 2;
    ASSERT_TRUE(RunBatch(options, batch, fresh, error)) << error;
    options.freshProcess = false;
    options.jobs = 1;
    ASSERT_TRUE(RunBatch(options, batch, one, error)) << error;
    options.jobs = 2;
    ASSERT_TRUE(RunBatch(options, batch, two, error)) << error;
    ExpectSameResults(fresh, one, "-j 1");
    ExpectSameResults(fresh, two, "-j 2");
    uint32_t lost = 0;
    for (const GameResultRc& r : fresh) lost += r.failed && HasResult(r);
    EXPECT_EQ(lost, 3u * 2 * 2 * 7) << "each failing team loses all its games but the one between them";
    EXPECT_EQ(ReportTable(options, batch, fresh), ReportTable(options, batch, two));
}

// Every game notes the process that played it, in memory shared with the
// test; the team fails in its game of gameNbr 3.
pid_t* gPlayedBy = nullptr;

MoveLL NoteProcess(PropRc, ViewLL view) {
    EngineFixture::FreeView(view);
    gPlayedBy[ZOLTEngine::gConf.gameNbr] = getpid();
    if (ZOLTEngine::gConf.gameNbr == 3 && ZOLTEngine::gTurnCtr >= 2) return new MoveRc{DirEn(7), false, UP, nullptr};
    return nullptr;
}

// A team that carries state from game to game: it plays only the first game
// of its process and stands still in the later ones.
uint32_t gGamesSeen = 0;
uint32_t gLastGameNbr = 0;

MoveLL FirstGameOnly(PropRc prop, ViewLL view) {
    if (ZOLTEngine::gConf.gameNbr != gLastGameNbr) {
        gLastGameNbr = ZOLTEngine::gConf.gameNbr;
        gGamesSeen++;
    }
    if (gGamesSeen > 1) {
        EngineFixture::FreeView(view);
        return nullptr;
    }
    return XKSimplePl::XKSimples.players[KindIndex(EATER)](prop, view);
}

TEST(MatchWorkers, FailedGameGetsAFreshWorkerAndFreshProcessKeepsStateApart) {
    void* page = mmap(nullptr, 64 * sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    gPlayedBy = static_cast<pid_t*>(page);
    const TeamRc noting = EngineFixture::Team("The Noting", NoteProcess, nullptr, nullptr, nullptr);
    OptionsRc options;
    options.games = 6;
    options.jobs = 1;
    std::vector<GameResultRc> results;
    std::string error;
    ASSERT_TRUE(RunBatch(options, ZOLTArenas::SmallArena(), noting, XKRandomPl::XKRandoms, results, error));
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[2].failedTeam, 1) << results[2].description;
    EXPECT_EQ(gPlayedBy[1], gPlayedBy[2]) << "one worker plays game after game";
    EXPECT_EQ(gPlayedBy[2], gPlayedBy[3]);
    EXPECT_NE(gPlayedBy[3], gPlayedBy[4]) << "the worker whose game failed is replaced";
    EXPECT_EQ(gPlayedBy[4], gPlayedBy[5]);
    EXPECT_EQ(gPlayedBy[5], gPlayedBy[6]);
    for (uint32_t game = 1; game <= 6; game++) EXPECT_NE(gPlayedBy[game], getpid());
    options.freshProcess = true;
    ASSERT_TRUE(RunBatch(options, ZOLTArenas::SmallArena(), noting, XKRandomPl::XKRandoms, results, error));
    for (uint32_t game = 1; game < 6; game++) EXPECT_NE(gPlayedBy[game], gPlayedBy[game + 1]) << game;
    munmap(page, 64 * sizeof(pid_t));

    // The team that carries state: with --fresh-process, the same results at
    // -j 1 and -j 2; with long-lived workers it would stand still after its
    // first game in each worker.
    TeamRc carrying = XKSimplePl::XKSimples;
    carrying.players[KindIndex(EATER)] = FirstGameOnly;
    options.arena = "mid";
    options.games = 8;
    options.swap = true;
    const GameConfRc mid = ZOLTArenas::MidArena();
    std::vector<GameResultRc> freshOne, freshTwo, workers;
    ASSERT_TRUE(RunBatch(options, mid, carrying, XKMoveInDir::XKMoveInDirs, freshOne, error));
    options.jobs = 2;
    ASSERT_TRUE(RunBatch(options, mid, carrying, XKMoveInDir::XKMoveInDirs, freshTwo, error));
    ExpectSameResults(freshOne, freshTwo, "--fresh-process");
    options.freshProcess = false;
    options.jobs = 1;
    ASSERT_TRUE(RunBatch(options, mid, carrying, XKMoveInDir::XKMoveInDirs, workers, error));
    EXPECT_NE(ReportTable(options, carrying, XKMoveInDir::XKMoveInDirs, workers),
              ReportTable(options, carrying, XKMoveInDir::XKMoveInDirs, freshOne))
        << "the team's state did carry over in a worker";
}

// A league of three teams whose order is clear on the big arena: the report
// ranks them, the crosstable gives each pair's win rate, the CSV holds one row
// per game with both teams, the arena, the seed and the sides.
TEST(MatchLeague, RankingCrosstableAndCsv) {
    const std::string csvPath = TempPath("league.csv");
    const RunRc run = RunMatch("--league random,weighted,simple --arena big -n 6 -j 2 --csv " + csvPath);
    ASSERT_EQ(run.status, EXIT_RAN) << run.err;
    const std::string& report = run.out;
    EXPECT_EQ(report.rfind("36 games in a league of 3 teams on arena big, gameNbr 1..6, each pair "
                           "both ways round\n",
                           0),
              0u)
        << report;
    const size_t first = report.find("\n   1 XKMoveInDirs "), second = report.find("\n   2 The XK Simples "),
                 third = report.find("\n   3 The XK Randoms ");
    EXPECT_NE(first, std::string::npos) << report;
    EXPECT_NE(second, std::string::npos) << report;
    EXPECT_NE(third, std::string::npos) << report;
    EXPECT_NE(report.find("\n 3 The XK Randoms             0.0%   (12)   0.0%   (12)             -\n"),
              std::string::npos)
        << report;
    // Each team's ranking row: 24 games, both ways round against two teams.
    for (const char* team : {"XKMoveInDirs", "The XK Simples", "The XK Randoms"}) {
        const size_t row = report.find(std::string(" ") + team + " ");
        ASSERT_NE(row, std::string::npos);
        std::istringstream fields(report.substr(row + 25));
        std::string rating, low, dots, high;
        uint32_t games = 0, wins = 0, losses = 0;
        fields >> rating >> low >> dots >> high >> games >> wins >> losses;
        EXPECT_EQ(games, 24u) << team;
        EXPECT_EQ(wins + losses, 24u) << team;
    }
    EXPECT_NE(report.find("Where the points came from"), std::string::npos);
    EXPECT_NE(report.find("Failed games: 0 (lost by the failing team), without result: 0"), std::string::npos);

    std::ifstream csv(csvPath);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line + "\n", CsvHeader());
    std::vector<std::string> rows;
    while (std::getline(csv, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 36u);
    std::sort(rows.begin(), rows.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    // Game 1: seed 1, the first pair (random against weighted), unswapped; game 2 the same swapped.
    EXPECT_EQ(rows[0].rfind("1,1,The XK Randoms,XKMoveInDirs,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("2,1,XKMoveInDirs,The XK Randoms,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[35].rfind("36,6,The XK Simples,XKMoveInDirs,", 0), 0u) << rows[35];
    EXPECT_NE(rows[0].find(",,,big,"), std::string::npos) << rows[0];
    std::remove(csvPath.c_str());
}

TEST(MatchLeague, RatingsFollowTheWins) {
    // Team 0 beats 1 three times in four, 1 beats 2 likewise: 0 > 1 > 2, the
    // middle one near 0, the intervals wider for fewer games.
    std::vector<GameResultRc> results;
    auto add = [&](uint32_t winner, uint32_t loser, uint32_t times) {
        for (uint32_t i = 0; i < times; i++) {
            GameResultRc r{};
            r.team1 = winner;
            r.team2 = loser;
            r.winnerCamp = WHITE;
            results.push_back(r);
        }
    };
    add(0, 1, 30);
    add(1, 0, 10);
    add(1, 2, 30);
    add(2, 1, 10);
    std::vector<double> rating, halfWidth;
    FitRatings(3, results, rating, halfWidth);
    EXPECT_GT(rating[0], rating[1]);
    EXPECT_GT(rating[1], rating[2]);
    EXPECT_NEAR(rating[0] + rating[1] + rating[2], 0, 1e-6);
    EXPECT_NEAR(rating[1], 0, 1);
    EXPECT_NEAR(rating[0] - rating[1], 400 * std::log10(30.5 / 10.5),
                1); // with the half win each way
    EXPECT_GT(halfWidth[0], halfWidth[1]) << "the middle team played twice as many games";
    EXPECT_GT(halfWidth[1], 50);
    EXPECT_LT(halfWidth[0], 400);
}

// The shards' CSV files, merged, print the whole run's report byte for byte,
// failures included; files of other batches, missing games and a game twice
// are refused.
TEST(MatchShards, MergedShardsPrintTheWholeReport) {
    const std::string whole = RunMatch("--league weighted,simple,random --arena small --arena mid -n 4").out;
    std::string files;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const std::string path = TempPath(std::string("shard") + shard[0] + ".csv");
        const RunRc run =
            RunMatch(std::string("--league weighted,simple,random --arena small --arena mid -n 4 -j 1 --shard ") +
                     shard + " --csv " + path);
        ASSERT_EQ(run.status, EXIT_RAN) << run.err;
        EXPECT_NE(run.out.find(std::string("Shard ") + shard + ": 16 of the batch's 48 games"), std::string::npos)
            << run.out;
        files += " " + path;
    }
    const RunRc merged = RunMatch("--merge" + files);
    EXPECT_EQ(merged.status, EXIT_RAN) << merged.err;
    EXPECT_EQ(merged.out, whole);

    // Failures and games without result, in process: their descriptions pass through the CSV.
    using namespace HostileTeams;
    const TeamRc badDirection = Hostile<BAD_DIRECTION>(), slow = Hostile<SLOW>();
    OptionsRc options;
    options.games = 2;
    options.jobs = 2;
    options.gameTimeout = 1; // the slow team's games pass it: no result
    options.teamTime = 0.0f; // as no time for the game ends the slow team first
    const BatchRc batch = LeagueOf({&XKSimplePl::XKSimples, &badDirection, &slow}, {"small"}, options);
    std::vector<GameResultRc> results;
    std::string error, report, html;
    ASSERT_TRUE(RunBatch(options, batch, results, error)) << error;
    std::vector<std::string> paths;
    for (uint32_t shard = 1; shard <= 2; shard++) {
        options.shard = shard;
        options.shards = 2;
        std::string text = CsvHeader();
        for (const GameResultRc& r : results)
            if (InShard(options, r.game)) text += CsvRow(options, batch, r);
        paths.push_back(TempPath("failures" + std::to_string(shard) + ".csv"));
        std::ofstream(paths.back(), std::ios::binary) << text;
    }
    options.shards = 0;
    ASSERT_TRUE(MergeCsvFiles(paths, report, html, error)) << error;
    EXPECT_EQ(report, ReportTable(options, batch, results));
    EXPECT_NE(report.find("direction 7 of link 1 of the move list is no direction"), std::string::npos) << report;
    EXPECT_NE(report.find("no result: the game passed its deadline of 1 s"), std::string::npos) << report;

    // Refused: another batch, a missing shard, a shard twice.
    const std::string other = TempPath("other.csv");
    ASSERT_EQ(RunMatch("--league weighted,simple,random --arena small -n 4 -j 1 --shard 1/3 --csv " + other).status,
              EXIT_RAN);
    const std::string first = files.substr(1, files.find(' ', 1) - 1);
    struct CaseRc {
        std::string files;
        const char* message;
    } const cases[] = {
        {files + " " + other, "a game of another batch (other teams, arenas or seeds)"},
        {first, "32 of the batch's 48 games are in none of the files"},
        {files + " " + first, "a second time"},
        {paths[0] + " " + first, "a game of another batch"},
    };
    for (const CaseRc& c : cases) {
        const RunRc run = RunMatch("--merge " + c.files);
        EXPECT_EQ(run.status, EXIT_MISUSE) << c.files;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A batch's names with an escape that is not '%' and two hexadecimal digits.
    const std::string text = Slurp(first);
    for (const char* bad : {"%G1", "%4", "%"}) {
        std::string changed = text;
        const size_t teams = changed.find("teams=", changed.find('\n'));
        ASSERT_NE(teams, std::string::npos);
        changed.insert(teams + 6, bad);
        const std::string path = TempPath("bad-escape.csv");
        std::ofstream(path, std::ios::binary) << changed;
        const RunRc run = RunMatch("--merge " + path);
        EXPECT_EQ(run.status, EXIT_MISUSE) << bad;
        EXPECT_EQ(run.err.rfind("zolt-match: --merge: " + path + ":2: a batch this program cannot read: ", 0), 0u)
            << bad << " gave " << run.err;
        std::remove(path.c_str());
    }
    for (const std::string& path : paths) std::remove(path.c_str());
    std::remove(other.c_str());
}

// The sequential test stops early on a clearly stronger team, and on two
// copies of one team, whose pairs all end 1-1, accepts "not better" on pairs
// but runs to its budget on single games; the report says which model and
// Elo kind, the log-likelihood ratio and its bounds, the pair counts and the
// seeds played, the same whatever -j, and its CSV merged gives it again.
TEST(MatchSprt, StopsEarlyOnAStrongerTeamOnly) {
    struct CaseRc {
        std::string args;
        std::vector<std::string> lines; // in the report, the first one its first line
    } const cases[] = {
        {"--sprt -w weighted -b random -n 500",
         {"106 games on arena small, gameNbr 1..53 (the test decided; the budget: 1..500), sides swapped: yes\n",
          "\nSequential test on pairs (a seed's two games), logistic Elo: H0 team 1 is +0.0 Elo, H1 +20.0 Elo; "
          "alpha 0.050, beta 0.050\n",
          "bounds -2.944 .. 2.944, after 106 games (106 wins, 0 losses)\n",
          "pairs won 0 / 1 / 2 times by team 1: 0 / 0 / 53; left out (a game without result): 0\n",
          "H1 accepted: team 1 is better\n"}},
        {"--sprt --sprt-model games -w weighted -b random -n 500",
         {"53 games on arena small, gameNbr 1..27 (the test decided; the budget: 1..500), sides swapped: yes\n",
          "\nSequential test on single games, logistic Elo:", "after 53 games (53 wins, 0 losses)\n",
          "H1 accepted: team 1 is better\n"}},
        {"--sprt --sprt-normalised -w weighted -b random -n 500",
         {"76 games on arena small, gameNbr 1..38 (", "on pairs (a seed's two games), normalised Elo: H0",
          "0 / 0 / 38;", "H1 accepted"}},
        {"--sprt -w simple -b simple -n 60",
         {"100 games on arena small, gameNbr 1..50 (", "after 100 games (50 wins, 50 losses)\n", "0 / 50 / 0;",
          "H0 accepted: team 1 is not better\n"}},
        {"--sprt --sprt-model games -w simple -b simple -n 60",
         {"120 games on arena small, gameNbr 1..60, sides swapped: yes\n", "after 120 games (60 wins, 60 losses)\n",
          "no decision: the budget of 120 games ran out\n"}},
        // With a margin the copies clearly miss, single games accept "not better" too.
        {"--sprt --sprt-model games --sprt-elo0 0 --sprt-elo1 200 -w simple -b simple -n 100",
         {"17 games on arena small, gameNbr 1..9 (", "H0 accepted: team 1 is not better\n"}},
        // Stopped on the first arena, the report names that one alone.
        {"--sprt -w weighted -b simple -n 500 -a small -a big",
         {"378 games on arena small, gameNbr 1..189 (the test decided; the budget: 1..500 on each arena)",
          "32 / 93 / 64;", "H1 accepted"}},
    };
    const std::string csv = TempPath("sprt.csv");
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.args);
        const RunRc run = RunMatch(c.args + " -j 2");
        ASSERT_EQ(run.status, EXIT_RAN) << run.err;
        EXPECT_EQ(run.out.rfind(c.lines[0], 0), 0u) << run.out;
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        // Played at -j 1 the test decides after the same games; its CSV, merged, gives the same report.
        EXPECT_EQ(RunMatch(c.args + " -j 1 --csv " + csv).out, run.out);
        EXPECT_EQ(RunMatch("--merge " + csv).out, run.out);
    }
    std::remove(csv.c_str());
}

TEST(MatchLeague, CommandLineErrors) {
    const std::string empty = TempPath("no-teams.txt");
    std::ofstream(empty) << "# nobody yet\n\n";
    struct CaseRc {
        std::string args;
        std::string message;
    } const cases[] = {
        {"--league weighted", "a league needs at least 2 teams"},
        {"--league ,", "a league needs at least 2 teams"},
        {"--league-file /tmp", "--league-file /tmp: is a directory, not a file of teams"},
        {"--league-file " + empty, "--league-file " + empty + ": no team in it"},
        {"--league weighted,nobody", "unknown team 'nobody'"},
        {"--league-file /nonexistent/teams.txt", "--league-file /nonexistent/teams.txt: No such file"},
        {"--league weighted,simple,random -n 20000000", "a batch holds at most 100000000 games, not 120000000"},
        {"--sprt --league weighted,simple", "--sprt compares two teams, not a league"},
        {"--sprt --shard 1/2", "cannot be split into shards"},
        {"--sprt --sprt-elo1 -5", "--sprt-elo1 above --sprt-elo0"},
        {"--sprt --sprt-alpha 0.7", "error rates above 0 and below 0.5"},
        {"--sprt-beta much", "needs a number, not 'much'"},
        {"--sprt --sprt-model draws", "--sprt-model needs pairs or games, not 'draws'"},
        {"--shard 0/3", "--shard needs K/N with 1 <= K <= N, not '0/3'"},
        {"--shard 4/3", "not '4/3'"},
        {"--shard 3", "not '3'"},
        {"--merge", "needs the CSV files"},
        {"--merge /nonexistent.csv", "/nonexistent.csv: No such file"},
    };
    for (const CaseRc& c : cases) {
        const RunRc run = RunMatch(c.args);
        EXPECT_EQ(run.status, EXIT_MISUSE) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << " gave " << run.err;
        EXPECT_EQ(run.out, "") << c.args;
    }
    std::remove(empty.c_str());
    // A league file: one team a line, comments, blanks and blank lines
    // ignored, with LF or CR LF line ends.
    const std::string file = TempPath("teams.txt");
    for (const char* end : {"\n", "\r\n"}) {
        std::ofstream(file) << "# the field" << end << "weighted " << end << end << "  simple  # the old one" << end;
        const RunRc run = RunMatch("--league-file " + file + " -n 2");
        EXPECT_EQ(run.status, EXIT_RAN) << run.err;
        EXPECT_EQ(run.out.rfind("4 games in a league of 2 teams", 0), 0u) << run.out;
    }
    std::remove(file.c_str());
}

// A league's entrant that cannot start (a program that ends at its greeting,
// a module that is not there) loses each of its games, for that reason, and
// the other entrants play on; a game of two such entrants has no result. A
// pair batch with such a team is still refused.
TEST(MatchLeague, AnEntrantThatCannotStartLosesItsGames) {
    const std::string csv = TempPath("broken-entrants.csv");
    const RunRc run = RunMatch("--league 'weighted,simple,exec:/bin/false,./nosuch.so' -n 2 --csv " + csv);
    ASSERT_EQ(run.status, EXIT_RAN) << run.err;
    for (const char* said : {"zolt-match: exec:/bin/false: its greeting: ended with exit status 1 (it loses each",
                             "zolt-match: team module ./nosuch.so: "})
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    struct CaseRc {
        const char* row; // the entrant's row in the ranking
        uint32_t leastWins, failed, noResult;
    } const cases[] = {
        // Each pair plays both ways round on 2 seeds: 4 games a pair, 12 for each entrant.
        {" XKMoveInDirs ", 8, 0, 0},
        {" The XK Simples ", 8, 0, 0},
        {" exec:/bin/false ", 0, 8, 4},
        {" ./nosuch.so ", 0, 8, 4},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.row);
        const size_t at = run.out.find(c.row);
        ASSERT_NE(at, std::string::npos) << run.out;
        std::istringstream line(run.out.substr(at + std::strlen(c.row), run.out.find('\n', at) - at));
        std::string rating, low, dots, high;
        uint32_t games = 0, wins = 0, losses = 0, failed = 0, noResult = 0;
        line >> rating >> low >> dots >> high >> games >> wins >> losses >> failed >> noResult;
        EXPECT_EQ(games, 12u);
        EXPECT_GE(wins, c.leastWins);
        EXPECT_EQ(wins + losses + noResult, games);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(noResult, c.noResult);
    }
    const std::string rows = Slurp(csv);
    EXPECT_NE(rows.find(",exec:/bin/false,cannot start: its greeting: ended with exit status 1,"), std::string::npos)
        << rows;
    EXPECT_NE(rows.find("neither team can play: "), std::string::npos) << rows;
    EXPECT_NE(run.out.find("(gameNbr 1, XKMoveInDirs against exec:/bin/false): exec:/bin/false: cannot start: its "
                           "greeting: ended with exit status 1"),
              std::string::npos)
        << run.out;
    std::remove(csv.c_str());

    const RunRc pair = RunMatch("--white weighted --black exec:/bin/false -n 2");
    EXPECT_EQ(pair.status, EXIT_MISUSE);
    EXPECT_EQ(pair.err, "zolt-match: exec:/bin/false: its greeting: ended with exit status 1\n");
}

// The web page, opened in headless Chromium: what it shows is the report's.
TEST(MatchHtml, PageShowsTheReportInABrowser) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        ZOLT_SKIP_WITHOUT("chromium is not installed (tools/setup.sh installs it): the page was not opened");
    const std::string page = TempPath("report.html"), dom = TempPath("dom.html"), profile = TempPath("chromium");
    const RunRc run = RunMatch("--league random,weighted,simple --arena big -n 4 --html " + page);
    ASSERT_EQ(run.status, EXIT_RAN) << run.err;
    const std::string text = Slurp(page);
    EXPECT_EQ(text.find("http"), std::string::npos) << "nothing fetched from elsewhere";
    EXPECT_EQ(text.find("<script"), std::string::npos);
    const std::string command = "timeout " + std::to_string(Deadlines::Seconds(120u)) +
                                " chromium --headless --no-sandbox --disable-gpu "
                                "--disable-background-networking "
                                "--disable-component-update --disable-sync --no-first-run --user-data-dir=" +
                                profile + " --dump-dom file://" + page + " >" + dom + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::system(("rm -rf " + profile).c_str());
    const std::string shown = Slurp(dom);
    EXPECT_NE(shown.find("<title>zolt-match report</title>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("24 games in a league of 3 teams on arena big"), std::string::npos) << shown;
    // The crosstable, ranked rows; the losing team's row all red.
    const size_t table = shown.find("<table id=\"crosstable\">");
    ASSERT_NE(table, std::string::npos) << shown;
    const size_t weighted = shown.find("<td class=\"name\">XKMoveInDirs</td>", table);
    const size_t simple = shown.find("<td class=\"name\">The XK Simples</td>", table);
    const size_t random = shown.find("<td class=\"name\">The XK Randoms</td>", table);
    EXPECT_LT(weighted, simple);
    EXPECT_LT(simple, random);
    EXPECT_NE(shown.find("<td style=\"background:rgb(255,100,100)\">0.0 % (8)</td>", random), std::string::npos)
        << shown;
    // The ratings with their intervals, the stacked points, the failures.
    EXPECT_NE(shown.find("<table id=\"ratings\">"), std::string::npos);
    EXPECT_NE(shown.find("class=\"interval\""), std::string::npos);
    EXPECT_NE(shown.find("<div title=\"apples "), std::string::npos);
    EXPECT_NE(shown.find("<span class=\"zero-tick\""), std::string::npos) << "the axis and its zero";
    EXPECT_NE(shown.find("<span class=\"total\">"), std::string::npos) << "the points at the bars' end";
    EXPECT_NE(shown.find("<table id=\"failures\">"), std::string::npos);
    EXPECT_NE(shown.find("Failed games: 0 (lost by the failing team), without result: 0"), std::string::npos);
    std::remove(page.c_str());
    std::remove(dom.c_str());
}

// A league of three made-up teams whose names and module paths hold markup,
// and a failure far wider than the page: the page escapes every text, marks
// 0 on every rating bar and on the axis below them, gives each source's
// points and the total, and wraps the failure in a table cell.
TEST(MatchHtml, AxisValuesWrappedFailuresAndEscaping) {
    OptionsRc options;
    options.games = 2;
    BatchRc batch;
    batch.league = true;
    batch.teams.assign(3, nullptr);
    batch.names = {"Ann & <Bob>", "The \"Quoted\" 'Team'", "Plain"};
    batch.paths = {"./x/<a>.so", "", "./y/plain.so"};
    batch.digests = {"sha256:aa", "", "sha256:bb"};
    batch.arenaNames = {"small"};
    options.league = batch.names;
    const std::string longFailure = std::string(300, 'x') + " <b>bold</b> & more";
    std::vector<GameResultRc> results;
    for (uint32_t game = 1; game <= NbrGames(options); game++) {
        // The lower index wins every game: 0 > 1 > 2.
        GameResultRc r = GameOfBatch(options, game);
        const CampEn winner = r.swapped ? BLACK : WHITE;
        r.winnerCamp = winner;
        r.points[winner] = 8;
        r.pointsScored[winner][APPLE] = 6;
        r.pointsScored[winner][EATER] = 2;
        r.points[OppositeCamp(winner)] = 1;
        r.pointsScored[OppositeCamp(winner)][BONUS] = 1;
        if (game == 1) { // team 1 fails against team 0
            r.failed = true;
            r.failedTeam = 2;
            r.description = longFailure;
        }
        results.push_back(r);
    }
    const std::string page = HtmlReport(options, batch, results);

    // Escaped everywhere: in the teams table, the crosstable, the tooltips, the failures.
    for (const char* raw : {"<Bob>", "\"Quoted\"", "'Team'", "<a>", "<b>", "& more"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    EXPECT_NE(page.find("<td class=\"name\">Ann &amp; &lt;Bob&gt;</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("title=\"The &quot;Quoted&quot; &#39;Team&#39;: "), std::string::npos) << page;
    EXPECT_NE(page.find("<td class=\"path\">./x/&lt;a&gt;.so</td><td class=\"digest\">sha256:aa</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"path\">compiled in</td>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http"), std::string::npos) << "nothing fetched from elsewhere";

    // Every bar's zero mark stands where the axis's 0 tick does.
    const size_t axis = page.find("<tr class=\"axis\">");
    ASSERT_NE(axis, std::string::npos) << page;
    const std::string zeroTick = "<span class=\"zero-tick\" style=\"left:";
    const size_t tick = page.find(zeroTick, axis);
    ASSERT_NE(tick, std::string::npos) << page.substr(axis);
    const std::string at =
        page.substr(tick + zeroTick.size(), page.find('"', tick + zeroTick.size()) - tick - zeroTick.size());
    EXPECT_EQ(page.substr(page.find('>', tick), 9), ">0</span>");
    uint32_t marks = 0;
    for (size_t bar = page.find("<div class=\"bar\""); bar < axis; bar = page.find("<div class=\"bar\"", bar + 1)) {
        EXPECT_NE(page.find("<div class=\"zero\" style=\"left:" + at + "\">", bar), std::string::npos);
        marks++;
    }
    EXPECT_EQ(marks, 3u);
    const std::string axisRow = page.substr(axis, page.find("</tr>", axis) - axis);
    size_t ticks = 0;
    for (size_t span = axisRow.find("<span"); span != std::string::npos; span = axisRow.find("<span", span + 1))
        ticks++;
    EXPECT_GE(ticks, 3u);
    EXPECT_LE(ticks, 9u);

    // Each source's mean in its segment and tooltip, the total at the bar's end.
    EXPECT_NE(page.find("<div title=\"apples 6.00\" style=\"width:"), std::string::npos) << page;
    EXPECT_NE(page.find(";background:#c33\">6.00</div>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"total\">8.00</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"total\">1.00</span>"), std::string::npos);

    // The failure: one row of a table the page's width, its text wrapped anywhere.
    EXPECT_EQ(page.find("<pre id=\"failure-lines\">"), std::string::npos);
    EXPECT_NE(page.find("<p id=\"failure-count\">Failed games: 1 (lost by the failing team), without result: 0</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">The &quot;Quoted&quot; &#39;Team&#39;</td><td class=\"failure\">" +
                        std::string(300, 'x') + " &lt;b&gt;bold&lt;/b&gt; &amp; more</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("table#failure-lines{width:100%;table-layout:fixed}"), std::string::npos);
    EXPECT_NE(page.find("#failure-lines td.failure{font-family:monospace;white-space:pre-wrap;overflow-wrap:anywhere}"),
              std::string::npos);

    // Before any game has a result the axis still runs through 0.
    const std::string empty = HtmlReport(options, batch, {}, SIGINT);
    EXPECT_NE(empty.find("<span class=\"zero-tick\" style=\"left:50.0%\">0</span>"), std::string::npos) << empty;
    EXPECT_NE(empty.find("INTERRUPTED by SIGINT"), std::string::npos);
}

// Copies of one team module, each in a folder of its own: the same team
// name, told apart by their paths.
std::vector<std::string> ModuleCopies(const std::string& module, const std::vector<std::string>& folders) {
    std::vector<std::string> copies;
    for (const std::string& folder : folders) {
        const std::string dir = TempPath(folder);
        for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
            mkdir(dir.substr(0, slash).c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        copies.push_back(dir + "/walker.so");
        std::ofstream(copies.back(), std::ios::binary) << Slurp(Module(module));
    }
    return copies;
}

void RemoveCopies(const std::vector<std::string>& copies, const std::vector<std::string>& folders) {
    for (const std::string& copy : copies) std::remove(copy.c_str());
    for (const std::string& folder : folders) {
        const std::string dir = TempPath(folder);
        for (size_t slash = dir.size(); slash > TempPath("").size(); slash = dir.rfind('/', slash - 1))
            rmdir(dir.substr(0, slash).c_str());
    }
}

// The last `count` fields of a CSV line whose fields hold no comma.
std::vector<std::string> LastFields(const std::string& line, size_t count) {
    std::vector<std::string> fields;
    size_t end = line.size();
    for (size_t k = 0; k < count; k++) {
        const size_t comma = line.rfind(',', end - 1);
        fields.insert(fields.begin(), line.substr(comma + 1, end - comma - 1));
        end = comma;
    }
    return fields;
}

// Three modules of one team name: the report, the page and the CSV name each
// by its path, the page and the CSV with its digest. The report's team column
// widens to the longest name, a path of over 600 characters.
TEST(MatchHtml, SameNamedModulesShownWithTheirPaths) {
    const std::string deep = std::string(150, 'd');
    const std::vector<std::string> folders = {"w1", "w2", "w3/" + deep + "/" + deep + "/" + deep + "/" + deep};
    const std::vector<std::string> copies = ModuleCopies("zolt_test_walker", folders);
    ASSERT_GT(copies[2].size(), 600u);
    const std::string csv = TempPath("walkers.csv"), page = TempPath("walkers.html");
    const RunRc run = RunMatch("--league " + copies[0] + "," + copies[1] + "," + copies[2] + " -n 1 -j 2 --csv " + csv +
                               " --html " + page);
    ASSERT_EQ(run.status, EXIT_RAN) << run.err;
    const std::string html = Slurp(page), digest = ZOLTModules::ModuleDigest(copies[0]);
    ASSERT_EQ(digest.rfind("sha256:", 0), 0u);
    for (const std::string& copy : copies) {
        const std::string name = "The XK Walkers (" + copy + ")";
        EXPECT_NE(run.out.find("\n   1 " + name) + run.out.find("\n   2 " + name) + run.out.find("\n   3 " + name),
                  3 * std::string::npos)
            << run.out;
        EXPECT_NE(html.find("<tr><td class=\"name\">" + name + "</td><td class=\"path\">" + copy +
                            "</td><td class=\"digest\">" + digest + "</td></tr>"),
                  std::string::npos)
            << html;
    }
    EXPECT_EQ(run.out.find("The XK Walkers (2)"), std::string::npos) << run.out;
    std::vector<size_t> lengths;
    std::istringstream report(run.out);
    for (std::string line; std::getline(report, line);)
        if (line.rfind("   ", 0) == 0 && line.size() > 4 && line[3] >= '1' && line[3] <= '3' && line[4] == ' ') {
            lengths.push_back(line.size());
            EXPECT_EQ(line[line.size() - 3], '.') << "each row ends with its mean points: " << line;
        }
    ASSERT_EQ(lengths.size(), 3u) << run.out;
    EXPECT_EQ(lengths[0], lengths[1]) << "the ranking's columns line up";
    EXPECT_EQ(lengths[1], lengths[2]);
    std::istringstream rows(Slurp(csv));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line + "\n", CsvHeader());
    const std::string columns = ",batch,white_module,white_digest,black_module,black_digest";
    EXPECT_EQ(line.substr(line.size() - columns.size()), columns);
    uint32_t nbrRows = 0;
    while (std::getline(rows, line)) {
        nbrRows++;
        const std::vector<std::string> f = LastFields(line, 4);
        const std::string white = line.substr(line.find(',', line.find(',') + 1) + 1);
        EXPECT_EQ(white.rfind("The XK Walkers (" + f[0] + "),The XK Walkers (" + f[2] + "),", 0), 0u) << line;
        EXPECT_NE(f[0], f[2]);
        EXPECT_EQ(f[1], digest);
        EXPECT_EQ(f[3], digest);
    }
    EXPECT_EQ(nbrRows, 6u);
    std::remove(csv.c_str());
    std::remove(page.c_str());
    RemoveCopies(copies, folders);
}

// The shards of a league with two builds of one team: merged, the report and
// the page are the whole run's byte for byte; a shard played with another
// build of a module is refused, naming file and line; CSV files written
// before the module columns merge to the same report, but not mixed with
// newer ones.
TEST(MatchShards, MergeTellsBuildsApart) {
    const std::vector<std::string> folders = {"build1", "build2"};
    const std::vector<std::string> copies = ModuleCopies("zolt_test_walker", folders);
    const std::string league = "--league simple," + copies[0] + "," + copies[1] + " -n 2 -j 1";
    const std::string wholePage = TempPath("whole.html"), mergedPage = TempPath("merged.html");
    const RunRc whole = RunMatch(league + " --html " + wholePage);
    ASSERT_EQ(whole.status, EXIT_RAN) << whole.err;
    std::vector<std::string> shards;
    for (const char* shard : {"1", "2"}) {
        shards.push_back(TempPath(std::string("build-shard") + shard + ".csv"));
        ASSERT_EQ(RunMatch(league + " --shard " + shard + "/2 --csv " + shards.back()).status, EXIT_RAN);
    }
    const RunRc merged = RunMatch("--merge " + shards[0] + " " + shards[1] + " --html " + mergedPage);
    ASSERT_EQ(merged.status, EXIT_RAN) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(Slurp(mergedPage), Slurp(wholePage));
    EXPECT_NE(Slurp(mergedPage).find("<td class=\"path\">" + copies[1] + "</td>"), std::string::npos);

    // Another build of the second walker (one byte more), played for shard 2.
    const std::string oldDigest = ZOLTModules::ModuleDigest(copies[1]);
    std::ofstream(copies[1], std::ios::binary | std::ios::app) << '\n';
    const std::string newDigest = ZOLTModules::ModuleDigest(copies[1]);
    ASSERT_NE(newDigest, oldDigest);
    const std::string rebuilt = TempPath("build-shard2b.csv");
    ASSERT_EQ(RunMatch(league + " --shard 2/2 --csv " + rebuilt).status, EXIT_RAN);
    // Game 4 (line 3 of shard 2) is the first with the second walker; game 3 (line 3 of shard 1) in shard 1.
    const RunRc refused = RunMatch("--merge " + shards[0] + " " + rebuilt);
    EXPECT_EQ(refused.status, EXIT_MISUSE);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(rebuilt + ":3: another build of The XK Walkers (" + copies[1] + ") than in " +
                               shards[0] + ":3:\n  " + copies[1] + " " + newDigest + "\nnot\n  " + copies[1] + " " +
                               oldDigest + "\n"),
              std::string::npos)
        << refused.err;

    // The same shards without the module columns, as older programs wrote them.
    std::vector<std::string> older;
    for (const std::string& shard : shards) {
        std::istringstream in(Slurp(shard));
        std::string text, line;
        while (std::getline(in, line)) {
            size_t cut = line.size();
            for (int k = 0; k < 4; k++) cut = line.rfind(',', cut - 1);
            text += line.substr(0, cut) + "\n";
        }
        older.push_back(shard + ".old");
        std::ofstream(older.back(), std::ios::binary) << text;
    }
    ASSERT_EQ(Slurp(older[0]).find("white_module"), std::string::npos);
    const RunRc fromOlder = RunMatch("--merge " + older[0] + " " + older[1] + " --html " + mergedPage);
    EXPECT_EQ(fromOlder.status, EXIT_RAN) << fromOlder.err;
    EXPECT_EQ(fromOlder.out, whole.out);
    EXPECT_EQ(Slurp(mergedPage).find("<table id=\"teams\">"), std::string::npos) << "the builds are not known";
    const RunRc mixed = RunMatch("--merge " + shards[0] + " " + older[1]);
    EXPECT_EQ(mixed.status, EXIT_MISUSE);
    EXPECT_NE(mixed.err.find(older[1] + ": written by another version of zolt-match than " + shards[0]),
              std::string::npos)
        << mixed.err;

    for (const std::string& path : {wholePage, mergedPage, rebuilt, shards[0], shards[1], older[0], older[1]})
        std::remove(path.c_str());
    RemoveCopies(copies, folders);
}

// ---- The kept games' groups -------------------------------------------------------

using KeptGroups = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

KeptGroups GroupsOf(const std::vector<KeptGroupRc>& groups) {
    KeptGroups out;
    for (const KeptGroupRc& g : groups) out.emplace_back(g.title, g.games);
    return out;
}

// The groups of the report's "Replays in" lines: a title and its files, on
// wrapped lines.
KeptGroups GroupsInReport(const std::string& report) {
    KeptGroups groups;
    std::istringstream in(report.substr(std::min(report.size(), report.find("\nReplays in "))));
    std::string line;
    const std::regex file("game-([0-9]+)\\.json");
    while (std::getline(in, line)) {
        if (line.rfind("  each with its page", 0) == 0) break;
        if (line.rfind("    ", 0) != 0 && line.rfind("  ", 0) == 0) {
            const size_t colon = line.find(':');
            groups.emplace_back(line.substr(2, colon - 2), std::vector<uint32_t>{});
            line = line.substr(colon);
        }
        if (groups.empty()) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), file), end; it != end; ++it)
            groups.back().second.push_back(uint32_t(std::stoul((*it)[1])));
    }
    return groups;
}

// The groups of the web report: each <h3> and the pages linked under it.
KeptGroups GroupsInPage(const std::string& page) {
    KeptGroups groups;
    const std::regex item("<h3>([^<]*)</h3>|href=\"[^\"]*game-([0-9]+)\\.html\"");
    for (std::sregex_iterator it(page.begin(), page.end(), item), end; it != end; ++it) {
        if ((*it)[1].matched)
            groups.emplace_back((*it)[1], std::vector<uint32_t>{});
        else if (!groups.empty())
            groups.back().second.push_back(uint32_t(std::stoul((*it)[2])));
    }
    return groups;
}

// Failed games first; then a pair's games lost by team 1 (or by the team of
// --keep lost-by) and the others, and a league's each under the team that
// lost it, team by team in the league's order whichever lost first.
TEST(MatchKeptGames, FailedFirstThenByTheTeamThatLost) {
    struct GameCase {
        uint32_t game, team1, team2;
        bool swapped, failed;
        int failedTeam;
        CampEn winner;
    };
    const struct {
        const char* what;
        bool league;
        const char* keep; // nullptr: the default
        std::vector<GameCase> games;
        KeptGroups groups;
    } CASES[] = {
        {"a pair",
         false,
         nullptr,
         {{1, 0, 1, false, false, 0, BLACK}, {2, 0, 1, true, false, 0, BLACK}, {3, 0, 1, false, true, 2, WHITE}},
         {{"failed", {3}}, {"lost by XKMoveInDirs", {1}}, {"others", {2}}}},
        {"a pair, lost by team 2",
         false,
         "lost-by:simple",
         {{1, 0, 1, false, false, 0, WHITE}, {2, 0, 1, true, false, 0, BLACK}, {3, 0, 1, true, false, 0, WHITE}},
         {{"lost by The XK Simples", {1, 2}}}},
        {"a league",
         true,
         nullptr,
         {{1, 1, 2, false, false, 0, WHITE}, // The XK Randoms lost first
          {2, 1, 2, true, true, 1, WHITE}, // The XK Simples failed
          {3, 0, 1, true, false, 0, BLACK}, // XKMoveInDirs won as BLACK
          {4, 0, 2, false, true, 0, WHITE}, // no result
          {5, 0, 1, false, false, 0, BLACK},
          {6, 1, 2, true, false, 0, BLACK}},
         {{"failed", {2, 4}},
          {"lost by XKMoveInDirs", {5}},
          {"lost by The XK Simples", {3}},
          {"lost by The XK Randoms", {1, 6}}}},
        {"a league, lost by one team",
         true,
         "lost-by:The XK Randoms",
         {{1, 1, 2, false, false, 0, WHITE}, {2, 0, 2, true, false, 0, WHITE}, {3, 0, 1, false, false, 0, WHITE}},
         {{"lost by The XK Randoms", {1}}}},
    };
    const std::string folder = TempPath("kept-groups");
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    for (uint32_t game = 1; game <= 6; game++)
        std::ofstream(folder + "/game-" + std::to_string(game) + ".json") << "{}";
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        OptionsRc options;
        options.replays = folder;
        BatchRc batch;
        if (c.league)
            batch = LeagueOf({&XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, &XKRandomPl::XKRandoms}, {"small"},
                             options);
        else
            batch = PairBatch(options, ZOLTArenas::SmallArena(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
        std::string error;
        if (c.keep != nullptr) {
            ASSERT_TRUE(ParseKeep(c.keep, options, error)) << error;
        }
        ASSERT_TRUE(ResolveKeepTeam(options, batch, error)) << error;
        std::vector<GameResultRc> results;
        for (const GameCase& g : c.games) {
            GameResultRc r{};
            r.game = g.game;
            r.gameNbr = g.game;
            r.team1 = g.team1;
            r.team2 = g.team2;
            r.swapped = g.swapped;
            r.failed = g.failed;
            r.failedTeam = g.failedTeam;
            r.winnerCamp = g.winner;
            results.push_back(r);
        }
        EXPECT_EQ(GroupsOf(KeptGames(options, batch, results)), c.groups);
        EXPECT_EQ(GroupsInReport(ReplayLines(options, batch, results)), c.groups);
        EXPECT_EQ(GroupsInPage(HtmlReplayLinks(options, batch, results)), c.groups);
    }
    ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
}

// A league's run: every kept game stands under the team that lost it (the
// CSV's loser), in the report and on the page, the teams in the league's order.
TEST(MatchKeptGames, ALeaguesRunListsEachTeamsLosses) {
    const std::string folder = TempPath("league-kept");
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    const RunRc run = RunMatch("--league random,simple,weighted --arena small -n 2 -j 2 --keep all --replays " +
                               folder + "/replays --csv " + folder + "/league.csv --html " + folder + "/league.html");
    ASSERT_EQ(run.status, EXIT_RAN) << run.err;
    const std::vector<std::string> teams = {"The XK Randoms", "The XK Simples", "XKMoveInDirs"};
    std::vector<std::vector<uint32_t>> lost(teams.size());
    std::istringstream csv(Slurp(folder + "/league.csv"));
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
        std::istringstream fields(line);
        std::string game, gameNbr, white, black, winner;
        std::getline(fields, game, ',');
        std::getline(fields, gameNbr, ',');
        std::getline(fields, white, ',');
        std::getline(fields, black, ',');
        std::getline(fields, winner, ',');
        const std::string loser = winner == white ? black : white;
        const size_t team = size_t(std::find(teams.begin(), teams.end(), loser) - teams.begin());
        ASSERT_LT(team, teams.size()) << line;
        lost[team].push_back(uint32_t(std::stoul(game)));
    }
    KeptGroups expected;
    for (size_t team = 0; team < teams.size(); team++) {
        std::sort(lost[team].begin(), lost[team].end());
        if (!lost[team].empty()) expected.emplace_back("lost by " + teams[team], lost[team]);
    }
    ASSERT_GE(expected.size(), 2u) << "two teams lost games at least";
    EXPECT_EQ(GroupsInReport(run.out), expected) << run.out;
    EXPECT_EQ(GroupsInPage(Slurp(folder + "/league.html")), expected);
    ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
}

} // namespace
