// ZOLTGame: one game played from a program of one's own, its result returned
// as a record. The window is off and nothing is written unless asked for.
//
//     ZOLTGame::GameRc game; // XKMoveInDirs against The XK Simples, small arena
//     game.white = "walker-build/walker.so"; // a team module
//     game.conf.gameNbr = 7;
//     const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
//     if (result.outcome == ZOLTGame::PLAYED) ... result.camps[result.winner].points ...
//
// A team is named as on the programs' command lines: a compiled-in team by
// its key ("weighted", "simple", "random") or its own name, or a team
// module by its path (a name holding a '/' or ending in ".so"); or given as
// a TeamRc of the program's own. Games are played in the calling process,
// one after another: a team whose code ends the process (abort, exit) ends
// the program as it would end ZOLT; zolt-match plays such teams in worker
// processes.
#pragma once

#include <cstdint>
#include <string>

#include "ZOLTArenas.h"
#include "ZOLTInterface.h"

namespace ZOLTGame {

// The kinds of team name. Every name is one of them (TeamKindOf), and each
// kind has its own way of being found (ZOLTGame.cpp, FindTeam).
enum TeamKindEn : uint8_t {
    BUILT_IN, // a compiled-in team's key or own name
    MODULE, // a team module's path
    COMMAND // "exec:" and a command: a team run as a program of its own, over the protocol
};
TeamKindEn TeamKindOf(const std::string& name);

// The team of a name of any kind: a compiled-in team from the kit's table, a
// module loaded from its path, a team program started; with isolated play on
// (ZOLTSandbox.h) every one of them in a sandboxed process of its own. None
// when there is no such team, with one line saying why in error.
const ZOLTInterface::TeamRc* FindTeam(const std::string& name, std::string& error);

struct GameRc {
    ZOLTInterface::GameConfRc conf = ZOLTArenas::SmallArena(); // the arena; conf.gameNbr the seed
    std::string white = "weighted";
    std::string black = "simple";
    // A team of the program's own, taken instead of the name when given.
    const ZOLTInterface::TeamRc* whiteTeam = nullptr;
    const ZOLTInterface::TeamRc* blackTeam = nullptr;
    bool output = false; // the game's console transcript on standard output
    bool details = false; // with its detail lines (showDetails)
    bool window = false; // shown in a window, when the program can open one
    float refresh = 0.2f; // the window's animation step, in seconds
};

enum OutcomeEn : uint8_t {
    PLAYED, // the game ran its turns: points, statistics and winner hold
    FAILED, // a failure ended it: `failure` says whose, the winner is the other camp when a team is blamed
    REFUSED // it was not played: a team could not be found, or the arena or a team is faulty (`error`)
};

struct CampResultRc {
    std::string team; // the team's name
    uint32_t points;
    uint32_t pointsScored[ZOLTInterface::NBR_OBJECTS]; // by ObjectEn: APPLE, BONUS, MINE and the kinds killed
};

struct FailureRc {
    int32_t camp = -1; // the camp whose team failed (CampEn); -1: no team is to blame
    bool inMove = false; // in a player's move; otherwise in the team's start or end procedure
    ZOLTInterface::ObjectEn plType = ZOLTInterface::NO_EL; // the moving player's kind, when inMove
    uint32_t id = 0; // and its id
    std::string description; // the failure's description
};

struct ResultRc {
    OutcomeEn outcome = REFUSED;
    std::string error; // REFUSED: why, one line or the checked entry's fault lines
    CampResultRc camps[ZOLTInterface::NBR_CAMPS]{}; // by CampEn
    bool hasWinner = false; // PLAYED, or FAILED with a team to blame
    ZOLTInterface::CampEn winner = ZOLTInterface::BLACK; // a tie goes to BLACK
    FailureRc failure; // FAILED
};

// Plays the game. The console, the generator and the display are the
// program's again when it returns; the failure handlers too.
ResultRc Play(const GameRc& game);

} // namespace ZOLTGame
