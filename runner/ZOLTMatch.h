// ZOLTMatch: plays many games without a window and reports which team is
// better, or ranks a league of teams. The games run in worker processes, one
// per job, each playing game after game of the batch: a game starts from the
// gameNbr's seed and the teams' init procedures, so a worker's later games
// are played exactly as on their own and the results do not depend on how
// many games run at once. A worker whose game failed is replaced before its
// next game; --fresh-process plays every game in a process of its own, for a
// team that carries state from game to game.
//
// A game's result reaches the runner as a record, never as console text: the
// child writes it to a pipe, and a child that died without one is judged by
// the blame note it shares with the runner (which team's code ran, and how
// the program ended). A failure blamed on a team is a loss for that team and
// a win for the other; a game no team can be blamed for has no result.
//
// One job a file, all in this namespace; the declarations below stand under
// the file that defines them. What the files share beyond this face is in
// internal/ZOLTMatchInternal.h. The program's main is zolt-match.cpp.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTInterface.h"

namespace ZOLTMatch {

// The team interface's words that the declarations below use; the runner's
// files open ZOLTInterface themselves.
using ZOLTInterface::CampEn;
using ZOLTInterface::GameConfRc;
using ZOLTInterface::NBR_CAMPS;
using ZOLTInterface::NBR_OBJECTS;
using ZOLTInterface::TeamRc;

constexpr int EXIT_RAN = 0;
constexpr int EXIT_COULD_NOT_RUN = 1;
constexpr int EXIT_MISUSE = 2;
constexpr uint32_t MAX_GAMES = 100000000; // games in one batch, the swapped ones included
constexpr uint32_t JOBS_PER_CORE = 4; // -j takes at most this many games per core
constexpr uint32_t DEFAULT_GAME_TIMEOUT = 300; // seconds a game may take
// Each team's code has at most this share of a game's deadline, so that the
// deadline is left for what no team is to blame for.
constexpr double TEAM_TIME_SHARE = 0.4;

// Which games keep their replays (--keep).
enum KeepEn : uint8_t {
    KEEP_FAILED_AND_FIRST, // the default: every failed game and the first keepFirst
    KEEP_FAILED,
    KEEP_LOST, // the games team 1 lost
    KEEP_LOST_BY, // the games keepTeam lost
    KEEP_ALL,
    KEEP_FIRST // the first keepFirst games
};
constexpr uint32_t DEFAULT_KEEP_FIRST = 20;

// What the sequential test takes as one trial (--sprt-model).
enum SprtModelEn : uint8_t {
    SPRT_PAIRS, // the default: a seed's two games, both ways round, scoring 0, 1 or 2
    SPRT_GAMES // each game on its own, a win or a loss
};

struct OptionsRc {
    std::string arena = "small"; // small, mid, big or a file
    std::vector<std::string> arenas; // every --arena given; none: `arena` alone
    std::vector<std::string> league; // the league's teams; none: white against black
    std::string white = "weighted"; // team 1, WHITE in the unswapped games
    std::string black = "simple"; // team 2
    uint32_t games = 100;
    uint32_t first = 1; // gameNbr of the first game
    bool swap = false; // each seed twice, sides swapped the second time
    uint32_t jobs = 0; // parallel games; 0: one per core
    std::string csv; // one row per game, when given
    std::string resume; // the CSV file of a run cut short: its games are not played again (csv is this file)
    std::string logs; // a folder for each game's console output, when given
    uint32_t gameTimeout = DEFAULT_GAME_TIMEOUT; // seconds before a game is ended from outside
    // Seconds each team's code may take in a game (--team-time); 0: no such
    // limit; less: the program's (Failure::gTeamGameTimeLimit). At most
    // TEAM_TIME_SHARE of gameTimeout either way.
    float teamTime = -1.0f;
    uint32_t show = 0; // play this game of the batch in the window; 0: none
    bool freshProcess = false; // one process per game instead of long-lived workers
    bool isolate = false; // every team in a sandboxed process of its own (ZOLTSandbox.h)
    bool sprt = false; // the sequential test: stop as soon as it decides
    double elo0 = 0, elo1 = 20; // the test's hypotheses H0 and H1, in Elo
    SprtModelEn sprtModel = SPRT_PAIRS;
    bool normalised = false; // elo0 and elo1 in normalised Elo rather than logistic Elo
    double alpha = 0.05, beta = 0.05; // its error rates
    uint32_t shard = 0, shards = 0; // play slice shard of shards; 0: the whole batch
    std::vector<std::string> merge; // CSV files of the shards to report on
    std::string html; // the report as a web page, when given
    std::string replays; // a folder for the kept games' replays, when given
    KeepEn keep = KEEP_FAILED_AND_FIRST; // which games' replays are kept
    uint32_t keepFirst = DEFAULT_KEEP_FIRST; // KEEP_FAILED_AND_FIRST, KEEP_FIRST: games 1..keepFirst
    std::string keepTeamName; // KEEP_LOST_BY: the team as given
    uint32_t keepTeam = 0; // KEEP_LOST, KEEP_LOST_BY: its index in the batch's teams
    bool help = false;
};

// The batch's teams and arenas, as loaded. Two teams without a league: the
// pair team 1 against team 2; a league: every pair, both ways round.
struct BatchRc {
    std::vector<const TeamRc*> teams;
    std::vector<std::string> names; // each team's name in the report, told apart
    // What each team is: a module's path as given and the digest of its file
    // (ZOLTModules::ModuleDigest), an exec team's argument as given and the
    // digest of the files it names (ZOLTProtocolTeams::ExecDigest), both
    // empty for a compiled-in team. Empty vectors: not known (a batch made in
    // a program, a merge of old CSV files).
    std::vector<std::string> paths, digests;
    // A league's entrant that cannot start (a team module or program that
    // cannot be loaded or does not greet) plays no game: it loses each of its
    // games, for this reason, and its place in `teams` is empty. By team;
    // empty: every team plays.
    std::vector<std::string> unplayable;
    std::vector<std::string> arenaNames;
    std::vector<GameConfRc> confs;
    bool league = false;
};

struct GameResultRc {
    uint32_t game; // 1.. in the batch
    uint32_t arena; // index in the batch's arenas
    uint32_t team1, team2; // indices in the batch's teams: team 1 plays WHITE unless swapped
    uint32_t gameNbr;
    bool swapped; // team 2 played WHITE
    bool invalidArena; // the checked entry refused the game
    bool failed; // the game did not end normally
    int failedTeam; // 1 or 2: the team blamed; 0: no team, the game has no result
    std::string description; // the failure's one line
    uint32_t points[NBR_CAMPS];
    uint32_t pointsScored[NBR_CAMPS][NBR_OBJECTS];
    CampEn winnerCamp; // meaningful when HasResult
    int logError; // the errno of the game's log file that could not be written; 0: written or none
};

// A finished game, or a failed one that a team is to blame for.
inline bool HasResult(const GameResultRc& r) { return !r.failed || r.failedTeam != 0; }

// ---- The program (ZOLTMatch.cpp) -----------------------------------------------------

int Main(int argc, const char* const* argv); // the program: status EXIT_RAN, EXIT_COULD_NOT_RUN, ...

// ---- The command line (ZOLTMatchCommandLine.cpp) -------------------------------------

// Parses the command line and checks every count against its limits; FALSE
// with a message on misuse. Arenas are loaded by ZOLTArenas::LoadArena.
bool ParseCommandLine(int argc, const char* const* argv, OptionsRc& options, std::string& error);
std::string Usage();

// ---- The batch and its loop (ZOLTMatchBatch.cpp) -------------------------------------

// The arenas of the command line, the first one alone when none was repeated.
std::vector<std::string> ArenaNames(const OptionsRc& options);
uint32_t NbrPairs(const OptionsRc& options);
uint32_t NbrGames(const OptionsRc& options); // the batch's games, swapped ones included

// The batch's game: its gameNbr and whether the sides are swapped. Games
// run arena by arena, seed by seed, pair by pair, the swapped game right
// after the unswapped one.
void GameOfBatch(const OptionsRc& options, uint32_t game, uint32_t& gameNbr, bool& swapped);
// The same, with the arena and the pair's teams, in a result record.
GameResultRc GameOfBatch(const OptionsRc& options, uint32_t game);
bool InShard(const OptionsRc& options, uint32_t game); // the game belongs to this run's slice

// Set by a signal handler: the batch stops starting games, ends the running
// ones and returns the finished ones. Holds the signal's number.
extern volatile sig_atomic_t gInterrupted;

// Called for every game once it and the games before it are finished: in game order.
using FinishedProc = void (*)(const GameResultRc& result, void* arg);

// Plays the batch (the games of this run's shard), jobs at a time in worker
// processes (ZOLTMatchWorkers.cpp); `results` holds the finished games in
// game order (all of them unless gInterrupted or the sequential test stopped
// early). The games of `done`, played by a run cut short, are not played
// again: they are among the results, but not passed to `finished`.
bool RunBatch(const OptionsRc& options, const BatchRc& batch, std::vector<GameResultRc>& results, std::string& error,
              FinishedProc finished = nullptr, void* arg = nullptr, const std::vector<GameResultRc>* done = nullptr);
// Team 1 against team 2 on one arena.
bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2,
              std::vector<GameResultRc>& results, std::string& error, FinishedProc finished = nullptr,
              void* arg = nullptr);
BatchRc PairBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2);

// ---- One game (ZOLTMatchGame.cpp) ----------------------------------------------------

// TRUE when `game` (a result record of GameOfBatch) has a team that cannot
// play (BatchRc::unplayable): `result` is then the game, not played, lost
// by that team, its reason the failure's description; without a result
// when neither team can play.
bool UnplayableGame(const BatchRc& batch, const GameResultRc& game, GameResultRc& result);

// Plays one game in this process with the window off, its console output
// to standard output (toStdout) or nowhere; a failure is caught and blamed
// by the camp it names. Ends nothing.
GameResultRc PlayOneGame(const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2, uint32_t game,
                         uint32_t gameNbr, bool swapped, bool toStdout = false);
// Each team's time for a game of the batch in seconds, as the games get it
// (Failure::gTeamGameTimeLimit); 0: no such limit.
float GameTeamTime(const OptionsRc& options);

// ---- The numbers (ZOLTMatchStatistics.cpp) -------------------------------------------

// The sequential probability ratio test on team 1's games with a result, in
// game order: on the pairs of a seed's two games (each scoring 0, 1 or 2 wins
// of team 1; a pair with a game without result is left out), or on the games
// one by one, wins against losses.
struct SprtRc {
    uint32_t games = 0, wins = 0, losses = 0; // games: counted, in order, no result included
    uint32_t pairs[3] = {}; // SPRT_PAIRS: the whole pairs by team 1's wins in them
    uint32_t pairsLeftOut = 0; // SPRT_PAIRS: pairs with a game without result
    int firstOfPair = -1; // SPRT_PAIRS: the pair's first game: -1 none yet, 0 lost, 1 won, 2 no result
    double llr = 0, lower = 0, upper = 0; // the log-likelihood ratio and its bounds
    int decision = 0; // +1: H1 accepted, team 1 better; -1: H0 accepted; 0: none yet
};
SprtRc SprtOf(const OptionsRc& options, const std::vector<GameResultRc>& results);

// The Bradley-Terry rating of each team fitted to the games with a result,
// on the Elo scale with mean 0, and the half width of its 95 % interval.
void FitRatings(size_t nbrTeams, const std::vector<GameResultRc>& results, std::vector<double>& rating,
                std::vector<double>& halfWidth);
// The same fitted to the wins of each team over each other one:
// wins[winner * nbrTeams + loser].
void FitRatings(size_t nbrTeams, const std::vector<uint32_t>& wins, std::vector<double>& rating,
                std::vector<double>& halfWidth);

// ---- The printed report (ZOLTMatchReport.cpp) ----------------------------------------

// The report; `interruptedBy` is the signal that cut the batch short, or 0.
std::string ReportTable(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results,
                        int interruptedBy = 0);
std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results, int interruptedBy = 0);

// ---- The CSV file (ZOLTMatchCsv.cpp) -------------------------------------------------

std::string CsvHeader();
std::string CsvRow(const OptionsRc& options, const BatchRc& batch, const GameResultRc& result);
std::string CsvRow(const TeamRc& team1, const TeamRc& team2, const GameResultRc& result);
std::string CsvRows(const TeamRc& team1, const TeamRc& team2, const std::vector<GameResultRc>& results);

// ---- Merging shards (ZOLTMatchMerge.cpp) ---------------------------------------------

// The report of a whole batch from its shards' CSV files, as the whole run
// prints it; FALSE with a message when the files are of different batches,
// miss games or hold one twice.
bool MergeCsvFiles(const std::vector<std::string>& paths, std::string& report, std::string& html, std::string& error);

// ---- The web page (ZOLTMatchHtml.cpp) ------------------------------------------------

// Text for a web page's markup, in an element or an attribute: < > & " ' escaped.
std::string HtmlText(const std::string& text);

// The report as one self-contained web page.
std::string HtmlReport(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results,
                       int interruptedBy = 0);

// ---- Replays of kept games (ZOLTMatchReplays.cpp) ------------------------------------

// Reads a --keep value: lost, failed, all, a number N (the first N games) or
// lost-by:TEAM. FALSE with a message.
bool ParseKeep(const std::string& text, OptionsRc& options, std::string& error);
// Finds the team of --keep lost-by:TEAM among the batch's teams (its name as
// given or its team name, case aside). FALSE with a message.
bool ResolveKeepTeam(OptionsRc& options, const BatchRc& batch, std::string& error);
bool KeepsReplay(const OptionsRc& options, const GameResultRc& result); // result with its teams
std::string ReplayFileName(uint32_t game); // game-N.json
// A worker's side: before a game, recording on with the game's team modules;
// after it, the replay written when the game is kept.
void PrepareReplay(const OptionsRc& options, const GameResultRc& game);
void KeepReplay(const OptionsRc& options, const GameResultRc& game, const GameResultRc& result);
// Called for every replay file written, with its document: what else a kept
// game gets beside its replay is made here.
void ReplayWritten(const OptionsRc& options, const std::string& path, const std::string& document);
// The viewer that the kept games' pages in --replays DIR share, written once
// before the games. FALSE with a message.
bool WriteReplayViewer(const OptionsRc& options, std::string& error);
// The kept games whose replay files are there, in the groups the reports
// list them in, each by game number: the failed games first; then in a
// league each team's lost games, team by team in the batch's order; in a
// pair the games lost by team 1 (or by the team of --keep lost-by), then
// the others. Empty groups are left out.
struct KeptGroupRc {
    std::string title; // "failed", "lost by TEAM", "others"
    std::vector<uint32_t> games;
};
std::vector<KeptGroupRc> KeptGames(const OptionsRc& options, const BatchRc& batch,
                                   const std::vector<GameResultRc>& results);
// The report's lines naming the kept games' replay files, in those groups.
std::string ReplayLines(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results);

// ---- The kept games' pages (ZOLTMatchPages.cpp) --------------------------------------

std::string ReplayPageFileName(uint32_t game); // game-N.html
// The web report's section linking each kept game's page, in the groups of KeptGames.
std::string HtmlReplayLinks(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results);

} // namespace ZOLTMatch
