// ZOLTWatch: the replay put into the engine state, move by move, and shown
// through ZOLTDisplay as the engine shows a game.
//
// The order of the display calls follows the engine's: a step is the player's
// move in the cells (MovePlInArena, so a shared home cell names the player
// the engine names) and an update; a player killed as it steps into another
// one's cell does not enter it; a player's new wall blinks once put; a mine's
// blast shows its explosion in an update and then the walls it blew away,
// with no update after it until the next move. The move's delta then makes
// the state exactly the one recorded, and each turn ends with the recorded
// points and statistics.
#include "ZOLTWatch.h"

#include <cstring>
#include <map>
#include <string>

#include "Console.h"
#include "ZOLTDisplay.h"
#include "ZOLTEngine.h"

namespace ZOLTWatch {

using namespace ZOLTEngine;
using namespace ZOLTInterface;
using namespace ZOLTReplayReader;

namespace {

const char* const KEYS_HELP = "(p)ause, (q)uit or e,L,s,+,-";
const char* const KEYS_HANDED_ON = "pP qQaA+-eElLsS"; // the engine's keys that make sense here
constexpr size_t COMMENT_LENGTH = 200;

std::map<uint32_t, PlRc*> gPlOfSerial; // the living players by serial
uint32_t gMovesOfKind[NBR_OBJECTS]; // the replay's rules: steps per turn by kind

bool SamePos(PosRc a, PosRc b) { return a.x == b.x && a.y == b.y; }

void Message(const char* text) { ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, text); }

void HandleKey(char c, bool checkPause) {
    if (c != '\0' && std::strchr(KEYS_HANDED_ON, c) != nullptr)
        CheckKey(c, checkPause, false);
    else
        Message(KEYS_HELP);
}

void CheckKeys() {
    if (Console::KeyPressed()) HandleKey(Console::RdKey(), true);
}

void WaitForKey(const char* prompt) {
    Message(prompt);
    HandleKey(Console::RdKey(), false);
}

PlRc* PlOf(uint32_t serial) {
    const auto it = gPlOfSerial.find(serial);
    return it == gPlOfSerial.end() ? nullptr : it->second;
}

void SetProps(PlRc* pl, const PlayerRc& rec) {
    pl->prop.id = rec.id;
    pl->prop.nbrApples = rec.apples;
    pl->prop.nbrWalls = rec.walls;
    pl->prop.nbrMoves = gMovesOfKind[rec.kind];
}

void AddPl(const PlayerRc& rec) {
    PlRc* pl = CreatePl(nullptr, rec.camp, rec.kind, rec.pos.x, rec.pos.y);
    SetProps(pl, rec);
    gPlOfSerial[rec.serial] = pl;
}

// The player leaves its cell, which names a team-mate left there, if any.
void RemovePl(uint32_t serial) {
    PlRc* pl = PlOf(serial);
    if (pl == nullptr) return;
    CellRc& cell = CellAt(pl->prop.pos);
    if (cell.pl == pl) {
        SetCellPl(cell, nullptr);
        for (PlRc* other = gPls; other != nullptr; other = other->next)
            if (other != pl && SamePos(other->prop.pos, pl->prop.pos)) SetCellPl(cell, other);
    }
    cell.hasChanged = true;
    UnlinkPl(pl);
    gPlOfSerial.erase(serial);
    delete pl;
}

// A death as the engine carries it out: a ghost leaves the game, any other
// player jumps to its home cell.
void Kill(const EventRc& kill) {
    PlRc* victim = PlOf(kill.victim);
    if (victim == nullptr) return;
    if (!kill.victimGoesHome)
        RemovePl(kill.victim);
    else if (!SamePos(victim->prop.pos, kill.home))
        JumpPlInArena(victim, kill.home);
}

void AddPoints(const ReplayRc& r, const EventRc& e, CampEn moverCamp) {
    switch (e.type) {
    case EV_APPLES_HOME:
        gPoints[moverCamp] += e.points;
        gStatistics.pointsScored[moverCamp][APPLE] += e.points;
        break;
    case EV_BONUS_TAKEN:
        gPoints[moverCamp] += r.pointsPerBonus;
        gStatistics.pointsScored[moverCamp][BONUS] += r.pointsPerBonus;
        break;
    case EV_KILL: {
        const PlRc* victim = PlOf(e.victim);
        if (victim == nullptr) break;
        const CampEn other = OppositeCamp(victim->prop.camp);
        gPoints[other] += r.pointsPerKill;
        if (e.byMine)
            gStatistics.pointsScored[other][MINE] += r.pointsPerMineKill;
        else
            gStatistics.pointsScored[other][victim->prop.plType] += r.pointsPerKill;
        break;
    }
    default:
        break;
    }
}

void SetWall(PosRc pos, DirEn side, bool wall) {
    CellAt(pos).walls[side] = wall;
    PosRc neighbour = pos;
    if (MoveIfInArena(neighbour, side)) CellAt(neighbour).walls[OppositeDir(side)] = wall;
    NoteArenaWalls();
}

void SetCellWalls(PosRc pos, uint8_t mask) {
    for (uint32_t d = UP; d <= LEFT; d++) {
        const bool wall = (mask & (1u << d)) != 0;
        if (CellAt(pos).walls[d] != wall) SetWall(pos, DirEn(d), wall);
    }
}

void SetEl(PosRc pos, ObjectEn el) {
    const ObjectEn now = CellAt(pos).el;
    if (now == el) return;
    if (now != NO_EL) RemoveElFromArena(now, pos);
    if (el != NO_EL) PutElInArena(el, pos);
}

// The delta makes the engine state the recorded one; players already where
// the delta puts them keep their cells untouched.
void ApplyDelta(const DeltaRc& d) {
    for (const CellChangeRc& c : d.cells) {
        SetCellWalls(c.pos, c.walls);
        SetEl(c.pos, c.el);
    }
    for (const PlayerRc& rec : d.players) {
        PlRc* pl = PlOf(rec.serial);
        if (pl == nullptr) {
            AddPl(rec);
            continue;
        }
        if (!SamePos(pl->prop.pos, rec.pos)) JumpPlInArena(pl, rec.pos);
        SetProps(pl, rec);
    }
    for (uint32_t serial : d.gone) RemovePl(serial);
}

void WrScoreLine() {
    Console::WrStr(gTeamNames[WHITE].s, STRING_LENGTH);
    Console::WrStr(" (WHITE) ");
    Console::WrCard(gPoints[WHITE], 0);
    Console::WrStr(" points against ");
    Console::WrStr(gTeamNames[BLACK].s, STRING_LENGTH);
    Console::WrStr(" (BLACK) ");
    Console::WrCard(gPoints[BLACK], 0);
    Console::WrStr(" !!");
    Console::WrLn();
}

// As a team's comment shows in a game: on its camp's line during a move, a
// console line "CAMP says ..." without the window; outside a move only
// without the window, as a plain line.
void ShowComment(const EventRc& e, bool inMove) {
    const std::string text = PrintableText(e.text, COMMENT_LENGTH);
    if (gMode.dontShowGUI) {
        if (inMove && e.hasCamp) Console::WrStr(e.camp == WHITE ? "WHITE says " : "BLACK says ");
        Console::WrStr(text.c_str());
        Console::WrLn();
    } else if (inMove && e.hasCamp) {
        ZOLTDisplay::PutComment(e.camp == WHITE ? ZOLTDisplay::WHITE_COMMENT_LINE : ZOLTDisplay::BLACK_COMMENT_LINE,
                                text.c_str());
    }
}

void ShowFailure(const std::string& message) {
    const std::string text = "Failure: " + PrintableText(message, COMMENT_LENGTH);
    Message(text.c_str());
    if (!gMode.dontShowGUI) { // the console form has printed it already
        Console::WrStr(text.c_str());
        Console::WrLn();
    }
}

void ShowEvents(const std::vector<EventRc>& events) {
    for (const EventRc& e : events) {
        if (e.type == EV_COMMENT) ShowComment(e, false);
        if (e.type == EV_FAILURE) ShowFailure(e.text);
    }
}

// The step from a to the next cell b.
DirEn StepDir(PosRc a, PosRc b) {
    if (b.x < a.x) return UP;
    if (b.x > a.x) return DOWN;
    return b.y < a.y ? LEFT : RIGHT;
}

bool Changes(const DeltaRc& d, PosRc pos, ObjectEn& el) {
    for (const CellChangeRc& c : d.cells)
        if (SamePos(c.pos, pos)) {
            el = c.el;
            return true;
        }
    return false;
}

void ShowMove(const ReplayRc& r, const PlMoveRc& mv) {
    PlRc* pl = PlOf(mv.serial);
    if (pl == nullptr) return; // the reader has made sure it lives
    const CampEn camp = pl->prop.camp;
    gPlNow = pl;
    pl->turn = gTurnCtr;
    for (const EventRc& e : mv.events)
        if (e.type == EV_COMMENT) ShowComment(e, true); // made while the team chose its moves
    std::vector<bool> done(mv.events.size(), false);

    for (size_t k = 1; k < mv.path.size(); k++) {
        CheckKeys();
        const PosRc to = mv.path[k];
        bool moverDies = false;
        for (size_t i = 0; i < mv.events.size(); i++) {
            const EventRc& e = mv.events[i];
            if (done[i] || e.type != EV_KILL || e.byMine || !SamePos(e.pos, to)) continue;
            done[i] = true;
            moverDies = moverDies || e.victim == mv.serial;
            AddPoints(r, e, camp);
            Kill(e);
        }
        if (moverDies) { // it dies at the cell it steps into, without entering it
            ZOLTDisplay::updateInterface();
            break;
        }
        MovePlInArena(pl, StepDir(mv.path[k - 1], to));
        ObjectEn el = NO_EL;
        const ObjectEn there = CellAt(to).el;
        if ((there == APPLE || there == BONUS) && Changes(mv.delta, to, el) && el != there)
            RemoveElFromArena(there, to); // taken as the player enters
        ZOLTDisplay::updateInterface();
    }

    bool exploded = false;
    for (size_t i = 0; i < mv.events.size(); i++) {
        const EventRc& e = mv.events[i];
        if (done[i]) continue;
        switch (e.type) {
        case EV_WALL_PUT:
        case EV_RANDOM_WALL:
            SetWall(e.pos, e.side, true);
            ZOLTDisplay::ShowWallChange(e.pos, e.side, true);
            break;
        case EV_MINE_EXPLODED:
            // The blast's kill and the delta first, then the explosion in an update, then the walls.
            for (size_t j = i + 1; j < mv.events.size(); j++)
                if (mv.events[j].type == EV_KILL && !done[j]) {
                    AddPoints(r, mv.events[j], camp);
                    Kill(mv.events[j]);
                    done[j] = true;
                }
            ApplyDelta(mv.delta);
            CellAt(e.pos).evenement = EXPLOSION;
            ZOLTDisplay::updateInterface();
            for (DirEn side : e.sides) ZOLTDisplay::ShowWallChange(e.pos, side, false);
            exploded = true;
            break;
        case EV_KILL:
            AddPoints(r, e, camp);
            Kill(e);
            break;
        case EV_FAILURE:
            ShowFailure(e.text);
            break;
        default:
            AddPoints(r, e, camp);
            break;
        }
        done[i] = true;
    }
    if (!exploded) {
        ApplyDelta(mv.delta);
        ZOLTDisplay::updateInterface();
    }
}

void ShowTurn(const ReplayRc& r, const TurnRc& turn) {
    gTurnCtr = turn.turn;
    gPlNow = nullptr;
    Console::WrStr("TURN ");
    Console::WrCard(gTurnCtr, 0);
    Console::WrLn();
    ApplyDelta(turn.delta);
    for (const EventRc& e : turn.events)
        if (e.type == EV_RANDOM_WALL) ZOLTDisplay::ShowWallChange(e.pos, e.side, true);
    ShowEvents(turn.events);
    ZOLTDisplay::updateInterface();
    for (size_t m = 0; m < turn.moves.size(); m++) {
        const PlMoveRc& mv = turn.moves[m];
        // Each camp's comment line is cleared before its first player moves.
        const PlRc* mover = PlOf(mv.serial);
        if (gPlNow == nullptr)
            ZOLTDisplay::PutComment(ZOLTDisplay::WHITE_COMMENT_LINE, " ");
        else if (mover != nullptr && gPlNow->prop.camp != mover->prop.camp)
            ZOLTDisplay::PutComment(ZOLTDisplay::BLACK_COMMENT_LINE, " ");
        CheckKeys();
        ShowMove(r, mv);
        if (gMode.showPlByPl) WaitForKey("Any key for the next move or (q)uit");
    }
    gPoints[WHITE] = turn.points[WHITE];
    gPoints[BLACK] = turn.points[BLACK];
    std::memcpy(gStatistics.pointsScored, turn.statistics, sizeof gStatistics.pointsScored);
    if (gMode.pushEnterToContinue) WaitForKey("Any key to continue or (q)uit");
    WrScoreLine();
    Console::Flush();
}

// The engine state of the replay's start: arena, elements, players, names.
void SetUpState(const ReplayRc& r, const GameModeRc& mode) {
    const bool windowOpened = gInitGUI;
    ResetEngine();
    gInitGUI = windowOpened;
    gPlOfSerial.clear();
    std::memcpy(gMovesOfKind, r.moves, sizeof gMovesOfKind);
    gMode = mode;
    gConf.arenaHeight = r.height;
    gConf.arenaWidth = r.width;
    SetArenaSize(r.height, r.width);
    gConf.gameNbr = r.gameNbr;
    for (CampEn camp : {WHITE, BLACK})
        gTeamNames[camp] = ToStringAr(PrintableText(r.teamNames[camp], STRING_LENGTH).c_str());
    for (uint32_t x = 1; x <= r.height; x++)
        for (uint32_t y = 1; y <= r.width; y++) {
            CellRc& cell = gArena[x][y];
            for (uint32_t d = UP; d <= LEFT; d++) cell.walls[d] = (r.start.walls[x][y] & (1u << d)) != 0;
            cell.hasChanged = true;
        }
    NoteArenaWalls();
    for (const ElementRc& e : r.start.elements) PutElInArena(e.el, e.pos);
    for (const PlayerRc& pl : r.start.players) AddPl(pl);
}

// A game played to its end: the engine's own statistics and result comments,
// from the points and statistics of the last turn.
void WrResult(const ReplayRc& r) {
    Console::WrLn();
    if (r.end == "PLAYED") {
        WrStatistics(gTeamNames);
        return;
    }
    if (r.end == "FAILURE") {
        Console::WrStr("The game ended in a failure: ");
        Console::WrStr(PrintableText(r.failureMessage, COMMENT_LENGTH).c_str());
    } else if (r.end == "QUIT") {
        Console::WrStr("The game was quit.");
    }
    Console::WrLn();
}

} // namespace

void Watch(const ReplayRc& replay, const GameModeRc& mode) {
    SetUpState(replay, mode);
    Console::WrStr("Replay of game ");
    Console::WrCard(replay.gameNbr, 0);
    Console::WrStr(", played by ");
    Console::WrStr(PrintableText(replay.engine, STRING_LENGTH).c_str());
    Console::WrLn();
    if (!gMode.dontShowGUI) OpenWindow(gTeamNames);
    ZOLTDisplay::updateInterface();
    ShowEvents(replay.startEvents);
    Message("Press (p)ause, (q)uit or e,L,s,+,-");
    for (const TurnRc& turn : replay.turns) ShowTurn(replay, turn);
    WrResult(replay);
    ShowEvents(replay.endEvents);
    DisposePls(gPls);
    gPls = nullptr;
    gPlNow = nullptr;
    for (uint32_t x = 1; x <= replay.height; x++) // no cell keeps a freed player
        for (uint32_t y = 1; y <= replay.width; y++) SetCellPl(gArena[x][y], nullptr);
    gPlOfSerial.clear();
    if (!gMode.dontPushEnterToFinish) {
        Message("Any key to finish");
        Console::RdKey();
    }
    Console::Flush();
}

} // namespace ZOLTWatch
