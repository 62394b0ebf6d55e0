// ZOLTEngine: the state of the game being played and the procedures that
// set it up, run its turns and apply its rules.
//
// The state lives in module variables (below) that the engine's files, the
// team services and the display read and write directly. Invariants:
//  - gPls is sorted by camp (WHITE first), then kind EATER, GHOST, HUNTER,
//    EXPLORER; players of one camp and kind stand in creation order.
//  - every player's prop.pos is a cell of the arena, and that cell's pl is the
//    player unless the cell is a home cell shared with team-mates;
//  - gNbrPl[camp][kind] counts the players of the list, gNbrEl[el] the
//    elements lying in the arena.
//
// With the team interface (ZOLTInterface.h) this is the core target; the
// engine's folder is private to the core, the display and the programs, and a
// team reads the arena only through the interface's read-only view. The
// engine shows a game only through the display service (ZOLTDisplay.h), never
// through the window's headers.
#pragma once

#include <cstdint>
#include <string>

#include "Console.h"
#include "StandardLib.h"
#include "ZOLTInterface.h"

namespace ZOLTEngine {

// The team interface's words that the engine's declarations use; the
// engine's files open ZOLTInterface themselves.
using ZOLTInterface::BehaviourProc;
using ZOLTInterface::CampEn;
using ZOLTInterface::DirEn;
using ZOLTInterface::GameConfRc;
using ZOLTInterface::GameModeRc;
using ZOLTInterface::MoveLL;
using ZOLTInterface::NBR_CAMPS;
using ZOLTInterface::NBR_EL_KINDS;
using ZOLTInterface::NBR_OBJECTS;
using ZOLTInterface::NBR_PL_KINDS;
using ZOLTInterface::PosRc;
using ZOLTInterface::PropRc;
using ZOLTInterface::StringAr;
using ZOLTInterface::TeamRc;
using ZOLTInterface::ViewLL;

// ---- Types ---------------------------------------------------------------------

using ZOLTInterface::MAX_ARENA_HEIGHT;
using ZOLTInterface::MAX_ARENA_WIDTH;
using ZOLTInterface::NBR_DIRS;
using ZOLTInterface::ObjectEn;

enum EvenementEn : uint8_t { NO_EVENEMENT = 0, EXPLOSION = 1 };

struct PlRc;

// A cell takes 32 bytes, padding included, so that its place in gArena is a
// shift away from its index: a cell of 24 would cost a multiplication at
// every look-up of a cell, and the engine and the teams look up cells at
// every step.
// The team interface's inline services read the walls from the teams' view
// (gView below), which keeps a copy of every cell's wall flags.
struct alignas(32) CellRc {
    bool walls[NBR_DIRS]; // by DirEn; a wall between two cells is set in both
    ObjectEn el; // NO_EL, APPLE, BONUS or MINE
    bool inView; // reached by the last view computation
    bool hasChanged; // to be redrawn by the window
    EvenementEn evenement; // EXPLOSION until the window has shown it
    bool occupied; // pl is set, or el is an APPLE or a BONUS: the cell has something to show in a view
    uint8_t raysPass; // the views' latest following of rays that reached the cell (ZOLTView.cpp)
    PlRc* pl; // the registered player; a shared home cell names one of them
};

// Rows 1..10 and columns 1..20; row 0 and column 0 are never part of an arena.
using ArenaAr = CellRc[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];

constexpr uint32_t PATH_LENGTH = 8;

struct PlRc {
    PlRc* next;
    PlRc* prev;
    PropRc prop;
    uint32_t turn; // last turn in which the player moved; 0 before its first
    BehaviourProc behaviourProc;
    ViewLL view; // mines detected while moving, the tail of the next view
    PosRc path[PATH_LENGTH]; // ring of the latest positions
    uint32_t currentPos; // slot of path holding the present position
    uint32_t previousPos; // slot of path where the present turn began
    PosRc prevPos; // where the window last drew the player
    bool hasPlayed; // random order: chosen in the present turn
};

struct BirthRc {
    bool do_; // births of this kind happen at all
    uint32_t timer; // interval setting, in turns
    uint32_t birthTurn; // turn of the next birth
};

using TeamsAr = TeamRc[NBR_CAMPS];
using TeamNamesAr = StringAr[NBR_CAMPS];

struct StatisticsRc {
    uint32_t pointsScored[NBR_CAMPS][NBR_OBJECTS]; // by scoring camp, then ObjectEn
    CampEn winnerCamp;
};

using CollisionPlProc = bool (*)(PlRc* pl1, PlRc* pl2); // attacker, defender
using CollisionElProc = bool (*)(PlRc* pl, PosRc pos);

constexpr uint32_t NBR_MOVES_EATER = 6;
constexpr uint32_t NBR_MOVES_GHOST = 5;
constexpr uint32_t NBR_MOVES_HUNTER = 5;
constexpr uint32_t NBR_MOVES_EXPLORER = 6;
// Steps per turn by player kind, EATER..EXPLORER (KindIndex). ORDER ObjectEn
inline constexpr uint32_t NBR_MOVES[NBR_PL_KINDS] = {NBR_MOVES_EATER, NBR_MOVES_GHOST, NBR_MOVES_HUNTER,
                                                     NBR_MOVES_EXPLORER};
constexpr uint32_t NBR_TURNS = 30;
constexpr uint32_t MAX_MINE_REQUESTS = 6;
constexpr uint32_t MAX_GHOSTS = 10;
constexpr uint32_t MAX_ELS = 20;
constexpr uint32_t GHOST_BIRTH_TIMER = 3; // turns between ghost births
constexpr uint32_t EL_BIRTH_TIMER = 2; // mean interval setting of element births
constexpr uint32_t POINTS_PER_APPLE = 3; // for each apple delivered at home
constexpr uint32_t POINTS_PER_BONUS = 1;
constexpr uint32_t POINTS_PER_KILL = 2; // any death, to the victim's other camp
constexpr uint32_t POINTS_PER_MINE_KILL = 2; // the MINE slot of the statistics
constexpr uint32_t SCATTER_TRIES = 100; // a killed eater's apples that find no place by then are lost
constexpr uint32_t MAX_RANDOM_POS_DRAWS = 1000; // draws for an empty cell

// ---- Recording ---------------------------------------------------------------------
//
// An observer of the game's events, for a program that keeps a game as a
// replay. The engine calls it where things happen and gives what it knows
// there; the observer reads the rest of the state itself and changes none of
// it. gRecorder is none unless a game is being recorded, so each call point
// costs one test of a pointer.

enum WallCauseEn : uint8_t { WALL_PUT, WALL_BLOWN, WALL_RANDOM }; // who changed a wall

struct RecorderRc {
    void (*gameBegin)(); // counters and team names set, the arena not yet made
    void (*plCreated)(const PlRc* pl); // at set-up, or a ghost's birth
    void (*cellChanged)(PosRc pos); // its element
    void (*turnBegin)(); // gTurnCtr counts the new turn; births follow
    void (*elementBorn)(ObjectEn el, PosRc pos);
    void (*moveBegin)(const PlRc* pl); // before its view and its behaviour call
    void (*step)(PosRc pos); // the moving player reaches pos (or dies entering it)
    void (*appleTaken)(const PlRc* pl, PosRc pos);
    void (*applesHome)(const PlRc* pl, PosRc pos, uint32_t nbrApples); // before they count
    void (*bonusTaken)(const PlRc* pl, PosRc pos);
    void (*mineLaid)(PosRc pos, bool random); // random: not where the team asked
    void (*mineNotLaid)();
    void (*kill)(const PlRc* killer, const PlRc* victim); // before it dies; killer none: a mine
    void (*jumpHome)(const PlRc* pl, PosRc home); // a killed player's jump
    void (*applesScattered)(PosRc from, uint32_t nbrApples);
    void (*appleLanded)(PosRc pos);
    void (*mineExploded)(PosRc pos, CampEn camp); // camp: the one the walls go to
    void (*wallsGiven)(const PlRc* receiver); // none: they become random walls
    void (*wallRefused)(CampEn camp); // camp's wall becomes a random wall
    void (*wall)(PosRc pos, DirEn dir, bool isWall, WallCauseEn cause); // after the change
    void (*noRandomWall)();
    void (*comment)(int32_t camp, const char* text); // camp: Failure::NO_CAMP outside team code
    void (*moveEnd)(); // the moving player may be gone
    void (*turnEnd)(); // before the turn's points line
    void (*gameEnd)(); // after the teams' end procedures
    void (*failure)(int32_t camp, const char* description); // the failure that ends the game
    void (*quit)(); // the quit key ends the program
};

extern const RecorderRc* gRecorder; // none: no game is being recorded

// ---- Module variables (ZOLTState.cpp) -----------------------------------------

extern GameConfRc gConf; // the description of the game being played
extern GameModeRc gMode; // its switches; changed by the keys during play
// The teams' view of the arena (ZOLTPositions.cpp), the engine's to write:
// SetArenaSize keeps its size and steps whole, NoteWallChange and
// NoteArenaWalls its walls; team code reads it as Host::gArenaView.
extern ZOLTInterface::Host::ArenaViewRc gView;
// The arena's size in cells, read-only: it lives in the view.
inline const uint32_t& gArenaHeight = gView.height;
inline const uint32_t& gArenaWidth = gView.width;
extern ArenaAr gArena; // the cells, gArena[x][y]
extern PlRc* gPls; // the player list
extern PlRc* gPlNow; // the player being served; none outside a move and after a report
extern uint32_t gNbrPl[NBR_CAMPS][NBR_PL_KINDS]; // living players per camp and kind
extern uint32_t gNbrEl[NBR_EL_KINDS]; // elements lying in the arena, NO_EL..MINE
extern PosRc gMinePos[MAX_MINE_REQUESTS + 1]; // mine requests 1..6 of this move
extern uint32_t gNbrMinePos; // requests made
extern uint32_t gNbrMinePosPut; // requests used up
extern uint32_t gTurnCtr; // the turn being played; 0 before the first
extern uint32_t gPoints[NBR_CAMPS];
extern StatisticsRc gStatistics;
extern BirthRc gBirthOfGhosts[NBR_CAMPS];
extern BirthRc gBirthOfEl[NBR_EL_KINDS]; // APPLE and BONUS are used
extern uint32_t gLastGhostId[NBR_CAMPS]; // id of the camp's latest ghost
extern bool gInitGUI; // the window was opened once in this run
extern TeamNamesAr gTeamNames; // the names of the two teams playing
extern uint64_t gGamesBegun; // the games begun in this process, the one being played included
extern const CollisionPlProc gCollisionPls[NBR_PL_KINDS][NBR_PL_KINDS];
extern const CollisionElProc gCollisionElPls[NBR_PL_KINDS][NBR_EL_KINDS];
// Bumped by every writer of walls (NoteWallChange, NoteArenaWalls); views
// trust their reach lists while it stands, a protocol team's walls are sent again when it moves.
inline const uint64_t& gWallChanges = gView.wallChanges;
extern uint64_t gInnerWallChanges; // wall changes between two cells of the arena: its frame stays as it was

// Settings shown in the engine-error report and the missing-display message.
extern const char* gEngineMaintainerContact;
extern const char* gDisplayMaintainerContact;
constexpr const char* ZOLT_VERSION = "ZOLT version 2.00";

inline CellRc& CellAt(PosRc pos) { return gArena[pos.x][pos.y]; }

// ---- What the cells hold (ZOLTState.cpp) ------------------------------------------
//
// A view lists the registered player and the APPLE or BONUS of each cell in
// sight, and most cells in sight hold neither; a cell's occupied flag says
// whether it holds one of them, so that a view tests one byte a cell.
// SetCellPl (PutPlInCell where a player is known to be put) and SetCellEl
// are the only writers of a cell's player and element, in the engine and in
// the tests' fixtures, and they keep the flag.
// The debug build checks the flags against the cells at every view.

// A MINE is never seen.
inline bool IsSeenEl(ObjectEn el) { return el == ZOLTInterface::APPLE || el == ZOLTInterface::BONUS; }

// What a cell's occupied flag must say for its player and element.
inline bool Occupies(const PlRc* pl, ObjectEn el) { return (pl != nullptr) | IsSeenEl(el); }

inline void SetCellPl(CellRc& cell, PlRc* pl) {
    cell.pl = pl;
    cell.occupied = Occupies(pl, cell.el);
}

// SetCellPl for a player that is there.
inline void PutPlInCell(CellRc& cell, PlRc* pl) {
    cell.pl = pl;
    cell.occupied = true;
}

inline void SetCellEl(CellRc& cell, ObjectEn el) {
    cell.el = el;
    cell.occupied = Occupies(cell.pl, el);
}

bool OccupiedMatchesCells(); // every cell's occupied flag is right, for the debug build's check

// ---- State primitives (ZOLTState.cpp) -------------------------------------------

// Counts a change of the wall between pos and its neighbour, an inner one
// when both lie in the arena, and copies both cells' walls into the view.
// Both lie in the rectangle 0..10 x 0..20.
void NoteWallChange(PosRc pos, PosRc neighbour);
// Counts a change of any number of walls and copies every cell's walls into
// the view: a new arena, an emptied one, the cells rewritten at once.
void NoteArenaWalls();
void PutElInArena(ObjectEn el, PosRc pos);
void RemoveElFromArena(ObjectEn el, PosRc pos);
void DisposeViewLL(ViewLL view, ViewLL end = nullptr); // frees the entries from view up to end
void DisposePls(PlRc* pl); // frees pl and every player behind it
void UnlinkPl(PlRc* pl); // takes pl out of the list and its counts; its cell and memory are the caller's
void ResetEngine(); // back to the program-start state, for tests

// ---- Set-up (ZOLTSetup.cpp) --------------------------------------------------------

void InitialiseGameVariables();
void CreateArena();
// A player letter of an arena text: its camp by case (upper WHITE), its kind by
// letter (E, G, H, X). FALSE for any other character.
bool PlayerOfLetter(char c, CampEn& camp, ObjectEn& plType);
void InitialiseEls(const TeamsAr& teams);
void CreatePls(const TeamsAr& teams);
PlRc* CreatePl(BehaviourProc plProc, CampEn camp, ObjectEn plType, uint32_t posX, uint32_t posY);

// ---- Game loop (ZOLTLoop.cpp) -------------------------------------------------------

void PlayZOLT(GameConfRc conf, GameModeRc mode, const TeamsAr& teams);
PlRc* GetNextPlayerToPlay();
// Opens the window on the run's first game, or draws a game's first picture
// in it; says so on the console when no window can be opened.
void OpenWindow(const TeamNamesAr& teamNames);
void CallInitTeamProc(const TeamsAr& teams, CampEn camp);
void CallEndTeamProc(const TeamsAr& teams, CampEn camp);
std::string TeamName(const TeamRc& team); // the team's name up to its NUL

// ---- Births (ZOLTBirths.cpp) ---------------------------------------------------------

void BirthOfGhostsAndEls(const TeamsAr& teams);

// ---- Keyboard control (ZOLTKeys.cpp) ------------------------------------------------

void CheckKey(char c, bool checkPause, bool putDefaultMessage);
constexpr int QUIT_EXIT_STATUS = 9;

// ---- Views (ZOLTView.cpp) -------------------------------------------------------------

ViewLL CalculateView(PosRc plPos, ObjectEn pl, ViewLL& plView);
void PutViewMarks(); // the inView marks of the last view's cells, for the window

// ---- Behaviour call (ZOLTBehaviour.cpp) -----------------------------------------------

MoveLL CallPlBehaviour(BehaviourProc plBehaviourProc, PropRc prop, ViewLL view, const TeamNamesAr& teamNames);
void CheckMoveLL(MoveLL moves);
void DisposeMoveLL(MoveLL move, uint32_t ctr);
constexpr uint32_t MAX_MOVE_LINKS = 1000;
// A link whose direction is out of range is carried out: the move-list
// report of the player, then a failure blamed on its camp. `what` names the field.
[[noreturn]] void RaiseBadMoveLink(MoveLL moves, uint32_t ctr, const char* what, uint32_t value);
// The report of a failure in a team's start or end procedure; `what` says which.
void WrTeamProcReport(const char* what, const StringAr& teamName);
// The report of the team and player that the blame note names, for the ends
// that no catch sees; it ends with the header line.
void WrTeamFaultReport();

// ---- Moves (ZOLTMoves.cpp) ------------------------------------------------------------

void DoPlMoves(PlRc* pl_now, MoveLL pl_moves);
void PutWallInDir(PropRc& prop, DirEn wallDir);

// ---- Player-player interactions (ZOLTPlInteractions.cpp) --------------------------------

bool PlInteraction(PlRc* pl, PosRc pos, DirEn dir);
bool WrongCollision(PlRc* pl1, PlRc* pl2);
bool KillAttacker(PlRc* pl1, PlRc* pl2);
bool KillDefender(PlRc* pl1, PlRc* pl2);
void KillPl(PlRc* pl);
void ScatterApples(uint32_t nbrApples, PosRc pos);

// ---- Player-element interactions (ZOLTElInteractions.cpp) -------------------------------

bool ElInteraction(PlRc* pl, PosRc pos, DirEn dir);
bool NoPlElInteraction(PlRc* pl, PosRc pos);
bool EatApple(PlRc* pl, PosRc pos);
bool TakeBonus(PlRc* pl, PosRc pos);
void CheckForMines(PlRc* pl_now, PosRc pos);
void DropApplesAtHome(PlRc* pl, PosRc pos);
void KilledByMine(PlRc* pl, PosRc pos);
void DestroyWallsAndGiveToOpp(PosRc pos, CampEn camp, ObjectEn plType);

// ---- Scoring (ZOLTScoring.cpp) ---------------------------------------------------------

void WrStatistics(const TeamNamesAr& teamNames);

// ---- Placement (ZOLTPlacement.cpp) -----------------------------------------------------

bool IsEmptyPos(PosRc pos);
bool EmptyRandomPos(PosRc& pos);
bool EmptyRandomPosDir(CampEn camp, DirEn& dir, PosRc& pos); // FALSE: no side can take a wall
void PutRandomWalls(CampEn camp, uint32_t nbr);
void MovePlInArena(PlRc* pl_now, DirEn dir);
void JumpPlInArena(PlRc* pl_now, PosRc toPos);
PlRc* CheckForOtherPlInHome(PosRc pos);
void AppendToPath(PlRc* pl, PosRc pos); // onto the player's ring of latest positions

// ---- Text output (ZOLTTextOutput.cpp) ---------------------------------------------------

void WrWall(uint32_t row, uint32_t col, DirEn dir);
void WrArena();
void WrPath(const PlRc* pl);
void WrDashes(uint32_t nbr); // a line of nbr "-" of the failure reports

// The one writer of the arena's size (ZOLTPositions.cpp): sets gArenaHeight
// and gArenaWidth and works out the view's table of steps for them.
void SetArenaSize(uint32_t height, uint32_t width);

} // namespace ZOLTEngine

// The team services' side of the pair (interface/): what their files share.
namespace ZOLTInterface {

// Starts the error line of a misused team service: "ERROR for " and the player
// whose turn is being played, or a stand-in outside a turn (ZOLTPositions.cpp).
void WrErrorFor();

} // namespace ZOLTInterface
