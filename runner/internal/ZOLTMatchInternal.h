// ZOLTMatchInternal: what the runner's files share beyond ZOLTMatch.h, private
// to them and to the tests; no promises to others. Grouped, like the public
// header, under the file that defines it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "Failure.h"
#include "ZOLTMatch.h"

namespace ZOLTMatch {

constexpr size_t MAX_DESCRIPTION = 2000; // keeps a child's record well inside a pipe's buffer
constexpr double Z_95 = 1.959964; // the standard normal's quantile at 0.975: a two-sided 95 % interval

// ---- The command line (ZOLTMatchCommandLine.cpp) -------------------------------------

std::vector<std::string> Split(const std::string& text, char at); // the parts between the separators

// ---- One game (ZOLTMatchGame.cpp): the runner's one door to the engine ---------------

std::string TeamName(const TeamRc& team); // the team's name up to its NUL
// A failure's text on one line, cut to MAX_DESCRIPTION.
std::string OneLine(std::string text);
// Plays the batch's game in the window, as it was played in the batch (--show).
// FALSE when the checked entry refused it.
bool ShowGame(const GameConfRc& conf, const TeamRc& white, const TeamRc& black);

// ---- The batch (ZOLTMatchBatch.cpp) --------------------------------------------------

// Teams of the same name are told apart by their modules' paths, and where
// that is not enough (a team playing itself) by their place in the batch.
void TellTeamsApart(BatchRc& batch);

struct TallyRc;
// Games that ended before a game ahead of them, waiting to be counted in
// order: a few per job, unless one game takes long.
constexpr size_t MAX_WAITING = 10000;
// Plays the batch (the games of this run's shard) into `tally`, which may
// hold the games of a run cut short already: those of `played` are not
// played again. The games are counted and passed to `finished` in game
// order, each once the games before it have ended; the games that ended
// after a gap when the batch stopped (interrupted) follow in order, those
// after the sequential test's decision are not counted. Every job starts a
// game at once. FALSE with a message; tally.refused holds the lowest game
// whose arena (or team) was refused, whichever came back first.
bool PlayBatch(const OptionsRc& options, const BatchRc& batch, TallyRc& tally, std::string& error,
               FinishedProc finished, void* arg, const std::vector<bool>* played);

// ---- The worker processes (ZOLTMatchWorkers.cpp) -------------------------------------

// A worker process: it reads game numbers from its command pipe, plays each
// game and writes its record, ended by a NUL byte, to its record pipe.
struct WorkerRc {
    pid_t pid = 0; // 0: no process; one is started before its next game
    int commandFd = -1; // the write end of its command pipe
    int recordFd = -1; // the read end of its record pipe
    Failure::BlameRc* blame = nullptr; // the blame note it shares with the runner, its own
    std::vector<uint32_t> games; // given to it, in order; the first one is being played
    int64_t deadline = 0; // the first game's, in steady-clock milliseconds
    bool timedOut = false; // ended from here after its deadline
    std::string record; // read so far
};

// Games given to a worker at once: the next one waits in its pipe, so that it
// starts as soon as the last one ends. Only while the games left would give
// every worker as many: a small batch, and a batch's last games, go one at a
// time to the workers that are free.
constexpr size_t GAMES_AHEAD = 2;

const char* SignalName(int signal); // "SIGINT", ..., "a signal"
// Where a game's console output goes: its log file, or nowhere. A file
// descriptor, or -1 with errno.
int OpenGameOutput(const OptionsRc& options, uint32_t game);

// Starts a worker for the `place`-th of the games played at once (from 0),
// whose teams keep to the core planned for it (ZOLTProtocolTeams); NO_PLACE:
// a worker started ahead of its game, whose place is not known yet.
constexpr uint32_t NO_PLACE = UINT32_MAX;
bool StartWorker(const OptionsRc& options, const BatchRc& batch, WorkerRc& worker, uint32_t place);
// Ends the worker's process at once and frees what it used. With `retired`,
// the process is waited for later: the next game need not wait for its end.
void EndWorker(WorkerRc& worker, std::vector<pid_t>* retired = nullptr);
// Gives the worker a game, played after those it has; the worker resets its
// blame note before each game.
bool GiveGame(const OptionsRc& options, WorkerRc& worker, uint32_t game);
// Ends a worker whose game has no whole record and judges the game; the
// games it had not started go to `again`.
GameResultRc EndWithoutRecord(const OptionsRc& options, WorkerRc& worker, std::vector<uint32_t>& again);
// Waits up to waitMs for records; ends the workers past their deadline. The
// finished games go to `ended`. A worker whose game failed, or that died, or
// any worker with freshProcess, is ended: a new one plays its next game, and
// the games it had not started go to `again`.
void ServeWorkers(const OptionsRc& options, std::vector<WorkerRc>& workers, int waitMs,
                  std::vector<GameResultRc>& ended, std::vector<uint32_t>& again, std::vector<pid_t>& retired);
void Reap(std::vector<pid_t>& retired, bool all); // waits for the retired workers that have ended (all: every one)
void EndWorkers(std::vector<WorkerRc>& workers, std::vector<pid_t>& retired); // at once; their games not counted

// ---- The numbers (ZOLTMatchStatistics.cpp) -------------------------------------------

struct TeamSummaryRc {
    uint32_t games = 0; // every game of the batch it played
    uint32_t wins = 0, losses = 0, failed = 0, noResult = 0; // failed: losses by its own failure
    uint32_t winsWhite = 0, winsBlack = 0, scored = 0;
    double points = 0, margin = 0;
    double slots[NBR_OBJECTS] = {};
};

// What the reports need of a batch's games, counted game by game as they
// end, so that a batch of any length is held in memory bounded by its teams:
// each team's totals, the wins of each team against each other one, the
// sequential test, and the few games named one by one (the failed ones, the
// ones whose replays are kept).
struct TallyRc {
    uint32_t games = 0; // counted
    size_t nbrTeams = 0;
    std::vector<TeamSummaryRc> teams; // by index in the batch's teams
    std::vector<uint32_t> wins; // [winner * nbrTeams + loser]: the games with a result
    uint32_t failed = 0, noResult = 0; // failed: lost by the failing team
    std::vector<GameResultRc> failures; // every failed game, in game order once finished
    std::vector<GameResultRc> kept; // with --replays: the games whose replays are kept, likewise
    SprtRc sprt; // on the games in the order they are counted, which is game order
    uint32_t logErrors = 0; // games whose log could not be written
    uint32_t firstLogError = 0; // the first of them: its game and errno
    int firstLogErrno = 0;
    std::vector<GameResultRc> refused; // the game whose arena the checked entry refused, alone
};

TallyRc NewTally(const OptionsRc& options, const BatchRc& batch);
// Counts a finished game; a pair's games count as team 1 (index 0) against team 2.
void Count(const OptionsRc& options, const BatchRc& batch, const GameResultRc& r, TallyRc& tally);
void FinishTally(TallyRc& tally); // the games named one by one put in game order
TallyRc TallyOf(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results);

// The sequential test before any game, and after one more game in order.
SprtRc SprtStart(const OptionsRc& options);
void SprtStep(const OptionsRc& options, const GameResultRc& r, SprtRc& t);

// The Wilson score interval of the proportion wins / games, 95 %; 0 .. 0 without games.
void WilsonInterval(uint32_t wins, uint32_t games, double& low, double& high);
// The games with a result between team `row` and team `col` (indices in the
// tally's teams), and how many of them `row` won (added to won and games).
void CountMeetings(const TallyRc& tally, uint32_t row, uint32_t col, uint32_t& won, uint32_t& games);
// The name of the team a failed game is blamed on, or "no result"; the
// result's team indices are the tally's (0 and 1 for a pair).
std::string FailingTeam(const BatchRc& batch, const GameResultRc& r);

// ---- The printed report (ZOLTMatchReport.cpp) ----------------------------------------

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2))); // printf into a string
std::string Joined(const std::vector<std::string>& texts, const char* between);
// The text with every byte that starts no UTF-8 character replaced by U+FFFD:
// a team's name or log may hold any bytes, the files written are read as UTF-8.
std::string ValidUtf8(const std::string& text);
// The report's first lines: the batch, its shard, and how it was cut short.
std::string BatchLine(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally, int interruptedBy);
std::string SprtLines(const OptionsRc& options, const TallyRc& tally); // the test's verdict
std::string ReportTable(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally, int interruptedBy);
std::string HtmlReport(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally, int interruptedBy);
// The report's lines naming the kept games' replay files, and the web
// report's links to their pages, from the tally's kept games.
std::string ReplayLines(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally);
std::string HtmlReplayLinks(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally);

// ---- The CSV file (ZOLTMatchCsv.cpp) -------------------------------------------------

// The columns after the batch: each side's module path and digest, empty for
// a compiled-in team. Files written before them end at the batch.
constexpr const char* TEAM_COLUMNS = ",white_module,white_digest,black_module,black_digest";
// A name of the batch's identity back from its escaped form; FALSE for a
// '%' without two hexadecimal digits.
bool Unescaped(const std::string& text, std::string& out);

// ---- Resuming a run cut short (ZOLTMatchResume.cpp) ----------------------------------

// Counts the games of options.resume, the CSV file of this run cut short,
// into `tally` and marks them in `played` (by game number); the file is cut
// after its last whole row. No file: no games, and the run is played whole
// into it. FALSE with a message when a row is not of this run (its batch,
// its teams' builds, its shard) or is there twice.
bool ReadRunCutShort(const OptionsRc& options, const BatchRc& batch, TallyRc& tally, std::vector<bool>& played,
                     std::string& error);

// ---- Merging shards (ZOLTMatchMerge.cpp) ---------------------------------------------

// One CSV record's fields; quoted fields may hold commas, quotes and line
// ends. FALSE at the end of the file. A record cut short by the file's end
// has no line end: `in` is then at its end.
bool ReadCsvRecord(std::istream& in, std::vector<std::string>& fields);
// A CSV row's game, its fields counted already: FALSE when its game number,
// gameNbr, points or result cannot be the batch's.
bool GameOfRow(const OptionsRc& options, const std::vector<std::string>& fields, GameResultRc& r);

} // namespace ZOLTMatch
