// ZOLTInterface: everything team code compiles against.
//
// The shared types of the game, the position and direction services, the team
// services, the text writers and the checked entry PlayZOLT. A team module
// needs this header only; it brings the console writers (TeamConsole.h) and
// RandomCard (TeamStandardLib.h) with it, and nothing of the engine's state
// or of the program's controls: a team compiled into a program sees what a
// team module sees.
//
// Positions count from 1: x is the row (1 at the top, at most 10), y the
// column (1 at the left, at most 20). UP lowers x, RIGHT raises y.
//
// Ownership across the team boundary: a view list handed to a behaviour
// procedure belongs to the team, which frees every entry with delete; a move
// list returned belongs to the engine, which frees every link with delete.
// Team code allocates each link separately with new.
//
// A team is either compiled into a program or built as a team module that a
// program loads at run time (ZOLTTeamModule.h, included at the end). In a
// module (ZOLT_TEAM_MODULE defined) every service below reaches the running
// game through the table of routines the program hands the module, so there is
// one engine whatever the module links.
//
// The services are implemented with the engine (engine/), which calls the
// teams through the types here; the inline services read the running arena
// through a view that only the engine writes (Host::gArenaView below): its
// size, its walls and where the steps from its cells lead, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TeamConsole.h"
#include "TeamStandardLib.h"

namespace ZOLTInterface {

// ---- Game types ------------------------------------------------------------

enum DirEn : uint8_t { UP = 0, RIGHT = 1, DOWN = 2, LEFT = 3 }; // clockwise
enum CampEn : uint8_t { WHITE = 0, BLACK = 1 };
enum ObjectEn : uint8_t { NO_EL = 0, APPLE = 1, BONUS = 2, MINE = 3, EATER = 4, GHOST = 5, HUNTER = 6, EXPLORER = 7 };

constexpr uint32_t NBR_DIRS = 4;
constexpr uint32_t NBR_CAMPS = 2;
constexpr uint32_t NBR_OBJECTS = 8;
constexpr uint32_t NBR_PL_KINDS = 4; // arrays by player kind: EATER..EXPLORER
constexpr uint32_t NBR_EL_KINDS = 4; // arrays by element: NO_EL..MINE
constexpr uint32_t MAX_ARENA_HEIGHT = 10;
constexpr uint32_t MAX_ARENA_WIDTH = 20;
constexpr uint32_t ARENA_TEXT_ROWS = 22;
constexpr uint32_t ARENA_TEXT_COLS = 42;
constexpr uint32_t STRING_LENGTH = 50;
constexpr uint32_t SAFE_AREA_REACH = 3; // a safe area: cells this near a camp's home cell, city-block

// Index of a player kind in the arrays by kind.
constexpr uint32_t KindIndex(ObjectEn plType) { return uint32_t(plType) - uint32_t(EATER); }

struct PosRc {
    uint32_t x; // row, 1..10
    uint32_t y; // column, 1..20
};

struct PropRc {
    CampEn camp;
    ObjectEn plType; // EATER..EXPLORER
    uint32_t id; // 1 for eaters, hunters, explorers; ghosts 1, 2, 3... per camp
    PosRc pos;
    uint32_t nbrMoves; // steps per turn
    uint32_t nbrApples; // apples carried (eaters)
    uint32_t nbrWalls; // walls the player may still put
    bool wasKilled; // killed since its last turn
};

// View entries and move links come from a pool of their own (ZOLTRecordPool.cpp);
// team code makes and frees them with plain new and delete all the same.
struct ViewRc {
    ObjectEn what;
    CampEn camp; // players only
    uint32_t id; // players only
    PosRc pos;
    ViewRc* next;
    static void* operator new(std::size_t size);
    static void operator delete(void* entry) noexcept;
};
using ViewLL = ViewRc*;

struct MoveRc {
    DirEn dir;
    bool putWall; // put a wall after this step
    DirEn putWallDir; // on this side of the reached cell
    MoveRc* next;
    static void* operator new(std::size_t size);
    static void operator delete(void* link) noexcept;
};
using MoveLL = MoveRc*;

// A text of at most 50 characters; ends at its first NUL or fills the array.
// Wrapped in a record so that it is passed by value like the other records.
struct StringAr {
    char s[STRING_LENGTH];
};
constexpr StringAr ToStringAr(const char* text) {
    StringAr str{};
    for (uint32_t i = 0; i < STRING_LENGTH && text[i] != '\0'; i++) str.s[i] = text[i];
    return str;
}
bool SameString(const StringAr& a, const StringAr& b); // compared up to their ends

using BehaviourProc = MoveLL (*)(PropRc prop, ViewLL view);
using InitTeamProc = void (*)(CampEn myCamp, StringAr opponantTeam);
using EndTeamProc = void (*)(bool weWin);

struct TeamRc {
    StringAr name;
    BehaviourProc players[NBR_PL_KINDS]; // by kind EATER..EXPLORER; null: no such player
    InitTeamProc initTeam;
    EndTeamProc endTeam;
};

// The arena as text: rows 0..2H and columns 0..2W of `arena`; even rows are
// border rows ("+" posts, "-" or blank sides), odd rows cell rows ("|" or
// blank sides, cell characters "EXHGexghbma " at odd columns).
struct GameConfRc {
    char arena[ARENA_TEXT_ROWS][ARENA_TEXT_COLS];
    uint32_t arenaHeight; // 1..10
    uint32_t arenaWidth; // 1..20
    bool plElFromInput;
    uint32_t gameNbr; // non-zero: the seed of the reproducible generator
};

struct GameModeRc {
    bool pushEnterToContinue;
    bool showPlByPl;
    bool showDetails;
    bool showArenaInTextMode;
    bool dontShowGUI;
    bool onlyShowStatistics;
    float GUI_RefreshInterval; // seconds
    bool realRandom;
    bool playInteractively[NBR_CAMPS][NBR_PL_KINDS];
    bool dontPushEnterToFinish;
    bool fullChaos;
};

static_assert(sizeof(bool) == 1 && sizeof(DirEn) == 1 && sizeof(CampEn) == 1 && sizeof(ObjectEn) == 1,
              "booleans and enumerations are one byte");
static_assert(sizeof(float) == 4, "reals are 32-bit");

// ---- Position and direction services (engine/ZOLTPositions.cpp) -------------
//
// The engine and the teams call these at every step of every player, so they
// are inline below; their error lines and failures stay out of line in
// engine/ZOLTPositions.cpp.

inline bool IsWall(PosRc pos, DirEn dir); // TRUE outside the arena
inline void INCDirEn(DirEn& dir); // clockwise
inline void DECDirEn(DirEn& dir); // anticlockwise
inline DirEn OppositeDir(DirEn dir);
inline uint32_t CalculateDistance(PosRc pos1, PosRc pos2); // city-block
inline CampEn OppositeCamp(CampEn camp);
inline void Move(PosRc& pos, DirEn dir); // raises a failure when a coordinate leaves 1..10 / 1..20
inline bool MoveIfInArena(PosRc& pos, DirEn dir);
inline bool IsInArena(PosRc pos);
inline bool IsHome(PosRc pos);
inline bool IsOppositeHome(CampEn camp, PosRc pos);
inline bool ToOppositeHome(CampEn camp, PosRc pos, DirEn dir);
inline bool IsSafeArea(CampEn camp, PosRc pos);

// The rare paths of the inline services.
[[noreturn]] void RaiseIsWallFailure(DirEn dir); // dir is no direction
[[noreturn]] void RaiseMoveFailure(PosRc pos, DirEn dir); // Move leaves 1..10 / 1..20, or dir is no direction
bool WrNotInArenaError(const char* service, PosRc pos); // "... not in arena!"; FALSE
bool WrOutOfArenaError(PosRc pos, DirEn dir); // ToOppositeHome's "... goes out of arena!"; FALSE

// ---- Team services (engine/ZOLTTeamServices.cpp) -----------------------------

GameConfRc GetGameConf();
GameModeRc GetGameMode();
uint32_t GetTurnNbr(); // 0 in the start procedure, 1..30 during the turns, 30 in the end procedure
uint32_t GetPoints(CampEn camp);
void GiveComment(const char* comment);
void PutMine(PosRc pos);

// ---- Text writers (ZOLTWriters.cpp) -------------------------------------------

void WrObjectEn(ObjectEn objectEn);
void WrPlTypeEn(ObjectEn plType);
void WrElEnChar(ObjectEn el);
void WrPlTypeEnChar(ObjectEn plType, CampEn camp);
void WrDirEn(DirEn dir);
void WrCampEn(CampEn camp);
void WrPosRc(PosRc pos);
void WrPl(PropRc prop);
void WrPropRc(PropRc prop);
void WrStr(const StringAr& str); // up to its end

// ---- The checked entry (engine/ZOLTReader.cpp) --------------------------------

#ifndef ZOLT_TEAM_MODULE
// Checks the description and both teams, reports every fault line by line,
// and plays the game only when all is valid. FALSE: the game was refused.
// The failure handlers are in force while it runs; the ones before are back
// when it returns.
bool PlayZOLT(GameConfRc conf, GameModeRc mode, TeamRc teamWhite, TeamRc teamBlack);
#endif

// Console writers and RandomCard, for team code.
using Console::CardToStr;
using Console::KeyPressed;
using Console::RdKey;
using Console::WrCard;
using Console::WrChar;
using Console::WrInt;
using Console::WrLn;
using Console::WrReal;
using Console::WrStr;
using StandardLib::RandomCard;

} // namespace ZOLTInterface

// ---- What the inline services read ------------------------------------------

namespace ZOLTInterface::Host {
inline uint32_t ArenaHeight(); // the arena's size in cells
inline uint32_t ArenaWidth();
} // namespace ZOLTInterface::Host

#ifndef ZOLT_TEAM_MODULE
// In a program: the running arena as a team may see it. Cells are numbered
// row by row with ARENA_ROW_CELLS to a row (row 0 and column 0 are never part
// of an arena, their entries stay empty), so that a service finds a cell's
// entry with one multiplication and no bounds to shift.
namespace ZOLTInterface::Host {

constexpr size_t ARENA_ROW_CELLS = MAX_ARENA_WIDTH + 1;
constexpr size_t ARENA_CELLS = (MAX_ARENA_HEIGHT + 1) * ARENA_ROW_CELLS; // cell x, y: x * ARENA_ROW_CELLS + y

constexpr uint32_t STEP_LEAVES = 0; // bit STEP_LEAVES + dir of a cell's steps: the step in dir leaves the arena
constexpr uint32_t STEP_TO_OPPOSITE_HOME = NBR_DIRS; // bit STEP_TO_OPPOSITE_HOME + dir: it reaches the opponent's home

// The view holds the size, a copy of the walls and, worked out once for that
// size, where each step from each cell of the arena leads, so that a service
// asks a table instead of working out the borders at every step. It holds
// nothing else of the cells: what lies on them reaches a team through its
// view list only. The engine keeps its own object up to date wherever it
// changes the size or a wall; team code gets it read-only.
struct ArenaViewRc {
    uint32_t height; // the arena's size in cells
    uint32_t width;
    uint64_t wallChanges; // counts the changes of the walls below, a new arena's too
    bool walls[ARENA_CELLS][NBR_DIRS]; // by cell and DirEn; a wall between two cells is set in both
    uint8_t steps[ARENA_CELLS][NBR_CAMPS]; // by cell of the arena (other cells: 0) and camp, bits above
};

// The engine's object (ZOLTEngine::gView); a reference bound once to it, which
// the optimiser reads through at no cost once the program is linked whole.
extern const ArenaViewRc& gArenaView;

inline uint32_t ArenaHeight() { return gArenaView.height; }
inline uint32_t ArenaWidth() { return gArenaView.width; }
// The wall flag of side dir of the cell at pos, pos a cell of the rectangle
// 0..10 x 0..20 and dir a direction.
inline bool WallAt(PosRc pos, DirEn dir) { return gArenaView.walls[pos.x * ARENA_ROW_CELLS + pos.y][dir]; }

} // namespace ZOLTInterface::Host
#endif

// ---- Position and direction services: the inline ones ----------------------

namespace ZOLTInterface {

#ifndef ZOLT_TEAM_MODULE
inline bool IsWall(PosRc pos, DirEn dir) {
    if (dir >= NBR_DIRS) RaiseIsWallFailure(dir);
    return !IsInArena(pos) || Host::WallAt(pos, dir);
}
#endif

inline void INCDirEn(DirEn& dir) { dir = DirEn((uint32_t(dir) + 1) % NBR_DIRS); }

inline void DECDirEn(DirEn& dir) { dir = DirEn((uint32_t(dir) + NBR_DIRS - 1) % NBR_DIRS); }

inline DirEn OppositeDir(DirEn dir) { return DirEn((uint32_t(dir) + 2) % NBR_DIRS); }

inline uint32_t CalculateDistance(PosRc pos1, PosRc pos2) {
    const int64_t dx = int64_t(pos1.x) - int64_t(pos2.x);
    const int64_t dy = int64_t(pos1.y) - int64_t(pos2.y);
    return uint32_t((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
}

inline CampEn OppositeCamp(CampEn camp) { return camp == WHITE ? BLACK : WHITE; }

// A row must stay within 1..10 and a column within 1..20; coordinates
// outside them before the step are only caught when the step does not bring
// them back in.
inline void Move(PosRc& pos, DirEn dir) {
    switch (dir) {
    case UP:
        if (pos.x - 2 >= MAX_ARENA_HEIGHT) break; // unsigned: rows 2..11 may go up
        pos.x--;
        return;
    case RIGHT:
        if (pos.y >= MAX_ARENA_WIDTH) break;
        pos.y++;
        return;
    case DOWN:
        if (pos.x >= MAX_ARENA_HEIGHT) break;
        pos.x++;
        return;
    case LEFT:
        if (pos.y - 2 >= MAX_ARENA_WIDTH) break; // unsigned: columns 2..21 may go left
        pos.y--;
        return;
    }
    RaiseMoveFailure(pos, dir);
}

// Team code can build a PosRc holding 0, so the lower bounds are checked too:
// in unsigned arithmetic 0 - 1 is the largest value.
inline bool IsInArena(PosRc pos) { return pos.x - 1 < Host::ArenaHeight() && pos.y - 1 < Host::ArenaWidth(); }

// Walls are not consulted: the step only has to stay in the arena's rectangle.
inline bool MoveIfInArena(PosRc& pos, DirEn dir) {
    if (!IsInArena(pos)) return WrNotInArenaError("MoveIfInArena", pos);
    switch (dir) {
    case UP:
        if (pos.x == 1) return false;
        pos.x--;
        return true;
    case RIGHT:
        if (pos.y == Host::ArenaWidth()) return false;
        pos.y++;
        return true;
    case DOWN:
        if (pos.x == Host::ArenaHeight()) return false;
        pos.x++;
        return true;
    case LEFT:
        if (pos.y == 1) return false;
        pos.y--;
        return true;
    }
    RaiseMoveFailure(pos, dir); // dir is no direction
}

inline bool IsHome(PosRc pos) {
    return IsInArena(pos) && (pos.x == 1 || pos.x == Host::ArenaHeight()) &&
           (pos.y == 1 || pos.y == Host::ArenaWidth());
}

inline bool IsOppositeHome(CampEn camp, PosRc pos) {
    const uint32_t oppositeRow = camp == WHITE ? Host::ArenaHeight() : 1;
    return IsInArena(pos) && pos.x == oppositeRow && (pos.y == 1 || pos.y == Host::ArenaWidth());
}

// MoveIfInArena and IsOppositeHome in one, knowing that pos lies in the arena.
#ifdef ZOLT_TEAM_MODULE
// In a module the size comes through the program's table and the step is
// worked out: the cell stepped to is outside the arena exactly when a
// coordinate leaves 1..size (a row or column 0 wraps round to the largest
// value).
inline bool ToOppositeHome(CampEn camp, PosRc pos, DirEn dir) {
    static constexpr int32_t STEP_ROWS[NBR_DIRS] = {-1, 0, 1, 0}; // ORDER DirEn
    static constexpr int32_t STEP_COLUMNS[NBR_DIRS] = {0, 1, 0, -1};
    const uint32_t height = Host::ArenaHeight();
    const uint32_t width = Host::ArenaWidth();
    if (!(pos.x - 1 < height && pos.y - 1 < width)) return WrNotInArenaError("ToOppositeHome", pos);
    if (dir >= NBR_DIRS) RaiseMoveFailure(pos, dir);
    const PosRc stepped{pos.x + uint32_t(STEP_ROWS[dir]), pos.y + uint32_t(STEP_COLUMNS[dir])};
    if (!(stepped.x - 1 < height && stepped.y - 1 < width)) return WrOutOfArenaError(pos, dir);
    const uint32_t oppositeRow = camp == WHITE ? height : 1;
    return stepped.x == oppositeRow && (stepped.y == 1 || stepped.y == width);
}
#else
// In a program the view's table of steps answers: once pos is known to lie
// in the arena it is a cell of the table. Any camp value but WHITE counts as
// BLACK, as in IsOppositeHome.
inline bool ToOppositeHome(CampEn camp, PosRc pos, DirEn dir) {
    if (!IsInArena(pos)) return WrNotInArenaError("ToOppositeHome", pos);
    if (dir >= NBR_DIRS) RaiseMoveFailure(pos, dir);
    const uint32_t steps = Host::gArenaView.steps[pos.x * Host::ARENA_ROW_CELLS + pos.y][camp == WHITE ? 0 : 1];
    if ((steps >> (Host::STEP_LEAVES + dir) & 1) != 0) return WrOutOfArenaError(pos, dir);
    return (steps >> (Host::STEP_TO_OPPOSITE_HOME + dir) & 1) != 0;
}
#endif

// A safe area reaches SAFE_AREA_REACH cells from either home cell of the
// camp; pos need not lie in the arena.
inline bool IsSafeArea(CampEn camp, PosRc pos) {
    const uint32_t homeRow = camp == WHITE ? 1 : Host::ArenaHeight();
    return CalculateDistance(pos, PosRc{homeRow, 1}) <= SAFE_AREA_REACH ||
           CalculateDistance(pos, PosRc{homeRow, Host::ArenaWidth()}) <= SAFE_AREA_REACH;
}

} // namespace ZOLTInterface

#include "ZOLTTeamModule.h"
