// ZOLTMatch: plays many games without a window and reports which team is
// better. Every game runs in a child process of its own, so it starts from
// the program-start state (the generator, the teams' module variables) and
// the results do not depend on how many games run at once.
//
// A game's result reaches the runner as a record, never as console text: the
// child writes it to a pipe, and a child that died without one is judged by
// the blame note it shares with the runner (which team's code ran, and how
// the program ended). A failure blamed on a team is a loss for that team and
// a win for the other; a game no team can be blamed for has no result.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTInterface.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

constexpr int EXIT_RAN = 0;
constexpr int EXIT_COULD_NOT_RUN = 1;
constexpr int EXIT_MISUSE = 2;
constexpr uint32_t MAX_GAMES = 1000000; // games in one batch, the swapped ones included
constexpr uint32_t JOBS_PER_CORE = 4; // -j takes at most this many games per core
constexpr uint32_t DEFAULT_GAME_TIMEOUT = 300; // seconds a game may take

struct OptionsRc {
    std::string arena = "small"; // small, mid, big or a file
    std::string white = "weighted"; // team 1, WHITE in the unswapped games
    std::string black = "simple"; // team 2
    uint32_t games = 100;
    uint32_t first = 1; // gameNbr of the first game
    bool swap = false; // each seed twice, sides swapped the second time
    uint32_t jobs = 0; // parallel games; 0: one per core
    std::string csv; // one row per game, when given
    std::string logs; // a folder for each game's console output, when given
    uint32_t gameTimeout = DEFAULT_GAME_TIMEOUT; // seconds before a game is ended from outside
    uint32_t show = 0; // play this game of the batch in the window; 0: none
    bool help = false;
};

// Parses the command line and checks every count against its limits; FALSE
// with a message on misuse.
bool ParseCommandLine(int argc, const char* const* argv, OptionsRc& options, std::string& error);
std::string Usage();
uint32_t NbrGames(const OptionsRc& options); // the batch's games, swapped ones included

// Reads an arena file: optional header lines "gameNbr = N" and
// "plElFromInput = yes|no", comment lines starting with "#", then the arena
// text rows, one per line. FALSE with "file:line:col: message" when it cannot.
bool ReadArenaFile(const std::string& path, GameConfRc& conf, std::string& error);

// The arena named on the command line: a built-in one or a file.
bool LoadArena(const std::string& arena, GameConfRc& conf, std::string& error);

struct GameResultRc {
    uint32_t game; // 1.. in the batch
    uint32_t gameNbr;
    bool swapped; // team 2 played WHITE
    bool invalidArena; // the checked entry refused the game
    bool failed; // the game did not end normally
    int failedTeam; // 1 or 2: the team blamed; 0: no team, the game has no result
    std::string description; // the failure's one line
    uint32_t points[NBR_CAMPS];
    uint32_t pointsScored[NBR_CAMPS][NBR_OBJECTS];
    CampEn winnerCamp; // meaningful when HasResult
};

// A finished game, or a failed one that a team is to blame for.
inline bool HasResult(const GameResultRc& r) { return !r.failed || r.failedTeam != 0; }

// The batch's game: its gameNbr and whether the sides are swapped.
void GameOfBatch(const OptionsRc& options, uint32_t game, uint32_t& gameNbr, bool& swapped);

// Plays one game in this process with the window off, its console output
// to standard output (toStdout) or nowhere; a failure is caught and blamed
// by the camp it names. Ends nothing.
GameResultRc PlayOneGame(const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2,
                         uint32_t game, uint32_t gameNbr, bool swapped, bool toStdout = false);

// Set by a signal handler: the batch stops starting games, ends the running
// ones and returns the finished ones. Holds the signal's number.
extern volatile sig_atomic_t gInterrupted;

// Called for every game as soon as it is finished, in the order they finish.
using FinishedProc = void (*)(const GameResultRc& result, void* arg);

// Plays the batch, each game in a child process, jobs at a time; `results`
// holds the finished games in game order (all of them unless gInterrupted).
bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
              const TeamRc& team2, std::vector<GameResultRc>& results, std::string& error,
              FinishedProc finished = nullptr, void* arg = nullptr);

// The report; `interruptedBy` is the signal that cut the batch short, or 0.
std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results, int interruptedBy = 0);
std::string CsvHeader();
std::string CsvRow(const TeamRc& team1, const TeamRc& team2, const GameResultRc& result);
std::string CsvRows(const TeamRc& team1, const TeamRc& team2,
                    const std::vector<GameResultRc>& results);

int Main(int argc, const char* const* argv); // the program

} // namespace ZOLTMatch
