// ZOLTMatch: plays many games without a window and reports which team is
// better. Every game runs in a child process of its own, so it starts from
// the program-start state (the generator, the teams' module variables) and
// the results do not depend on how many games run at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTInterface.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

constexpr int EXIT_RAN = 0;
constexpr int EXIT_COULD_NOT_RUN = 1;
constexpr int EXIT_MISUSE = 2;

struct OptionsRc {
    std::string arena = "small"; // small, mid, big or a file
    std::string white = "weighted"; // team 1, WHITE in the unswapped games
    std::string black = "simple"; // team 2
    uint32_t games = 100;
    uint32_t first = 1; // gameNbr of the first game
    bool swap = false; // each seed twice, sides swapped the second time
    uint32_t jobs = 0; // parallel games; 0: one per core
    std::string csv; // one row per game, when given
    uint32_t show = 0; // play this game of the batch in the window; 0: none
    bool help = false;
};

// Parses the command line; FALSE with a message on misuse.
bool ParseCommandLine(int argc, const char* const* argv, OptionsRc& options, std::string& error);
std::string Usage();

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
    bool invalidArena; // the arena description reader refused the game
    bool failed;
    int failedTeam; // 1 or 2; 0 when no team could be blamed
    std::string description; // the failure's one line
    uint32_t points[NBR_CAMPS];
    uint32_t pointsScored[NBR_CAMPS][NBR_OBJECTS];
    CampEn winnerCamp;
};

// The batch's game: its gameNbr and whether the sides are swapped.
void GameOfBatch(const OptionsRc& options, uint32_t game, uint32_t& gameNbr, bool& swapped);

// Plays one game in this process with the window off and no output; a
// failure of team code is caught and described. Ends nothing.
GameResultRc PlayOneGame(const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2,
                         uint32_t game, uint32_t gameNbr, bool swapped);

// Plays the batch, each game in a child process, jobs at a time.
bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
              const TeamRc& team2, std::vector<GameResultRc>& results, std::string& error);

std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results);
std::string CsvRows(const TeamRc& team1, const TeamRc& team2,
                    const std::vector<GameResultRc>& results);

int Main(int argc, const char* const* argv); // the program

} // namespace ZOLTMatch
