// ReplayRecorder: the engine's recorder while replays are on: each of its
// procedures notes what the engine did, as an event, a mark of what changed
// or a part of the document closed.
#include "ReplayWriter.h"

namespace ZOLTReplay {

namespace {

// False before the first game and after Finish. The procedures below ask it first, since the
// engine may go on calling them when the document is closed.
bool Recording() { return gRec.phase != OFF && gRec.phase != DONE; }

// Does not ask Recording(), as it is what starts the recording. All that the last game left is
// reset before Header writes the first bytes.
void OnGameBegin() {
    gRec.phase = BEFORE_TURNS;
    // The capacity shows whether this has been done: while the string keeps its memory, later
    // games skip both the reserve and the position texts.
    if (gRec.out.capacity() < DOCUMENT_RESERVE) {
        MakePosTexts();
        gRec.out.reserve(DOCUMENT_RESERVE);
    }
    gOut.Begin(gRec.out, GROWTH);
    gRec.events.clear();
    gRec.serials.clear();
    // Has to follow the clearing of serials: with no players left it gives 64 free slots and
    // forgets the last game's addresses.
    MakeSlots();
    gRec.wallsChanged = true;
    gRec.lastSerial = 0;
    // memset fills bytes, which is right for NO_OWNER because an owner is stored in a single byte.
    std::memset(gRec.owner, NO_OWNER, sizeof gRec.owner);
    gRec.nbrOwned = 0;
    std::memset(gRec.ownedInRow, 0, sizeof gRec.ownedInRow);
    gRec.elRowsKnown = false;
    gRec.changedCells.clear();
    std::memset(gRec.cellMarked, 0, sizeof gRec.cellMarked);
    // Emptied ahead of ClearChanges, whose loop over the listed cells then has nothing to do, as
    // the flags have just been reset together.
    gRec.cells.clear();
    ClearChanges();
    gRec.mover = nullptr;
    gRec.path.clear();
    gRec.firstTurn = true;
    Header();
}

void OnPlCreated(const PlRc* pl) {
    if (!Recording()) return;
    // The serial comes first, since IdOf looks it up. Players made before the first turn get no
    // event, as the start state lists them.
    AddSerial(pl);
    if (gRec.phase == BEFORE_TURNS) return;
    EventRc& e = NewEvent(EV_BIRTH);
    e.who = IdOf(pl);
    e.pos = pl->prop.pos;
    MarkPlayer(pl);
}

void OnCellChanged(PosRc pos) {
    if (gRec.phase == BEFORE_TURNS || !Recording()) return;
    MarkCell(pos);
}

void OnTurnBegin() {
    if (!Recording()) return;
    // Only the first turn finds this phase, so the start is written once, at the moment it is
    // known to be complete.
    if (gRec.phase == BEFORE_TURNS) CloseStart();
    gOut.Room(ITEM_ROOM);
    if (!gRec.firstTurn) gOut.Put(',');
    gRec.firstTurn = false;
    gOut.Put("\n{\"turn\":");
    gOut.Card(ZOLTEngine::gTurnCtr);
    gOut.Put(',');
    gRec.firstMove = true;
    gRec.phase = TURN_OPENING;
}

void OnElementBorn(ObjectEn el, PosRc pos) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_ELEMENT_BIRTH);
    e.el = el;
    e.pos = pos;
}

void OnMoveBegin(const PlRc* pl) {
    if (!Recording()) return;
    // The first move of a turn ends the opening, so that the births before it are not counted to
    // the move.
    if (gRec.phase == TURN_OPENING) CloseOpening();
    gRec.phase = IN_MOVE;
    gRec.mover = pl;
    // Copied, because a ghost can be killed and freed in its own move, while CloseMove still has
    // to write its serial.
    gRec.moverId = IdOf(pl);
    gRec.moverApples = pl->prop.nbrApples;
    gRec.moverWalls = pl->prop.nbrWalls;
    gRec.path.clear();
    // The path begins with the cell the mover stands on, so it is not empty even without a step,
    // and MoverChanges may take its last cell. A step from [3,4] to [3,5] makes a path of two
    // cells.
    gRec.path.push_back(pl->prop.pos);
}

void OnStep(PosRc pos) {
    if (gRec.phase == IN_MOVE) gRec.path.push_back(pos);
}

void OnAppleTaken(const PlRc* pl, PosRc pos) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_APPLE_TAKEN);
    e.pos = pos;
    e.number = pl->prop.nbrApples;
}

void OnApplesHome(const PlRc*, PosRc pos, uint32_t nbrApples) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_APPLES_HOME);
    e.pos = pos;
    e.number = nbrApples;
}

void OnBonusTaken(const PlRc*, PosRc pos) {
    if (!Recording()) return;
    NewEvent(EV_BONUS_TAKEN).pos = pos;
}

void OnMineLaid(PosRc pos, bool random) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_MINE_LAID);
    e.pos = pos;
    e.flag = random;
}

void OnMineNotLaid() {
    if (Recording()) NewEvent(EV_MINE_NOT_LAID);
}

void OnKill(const PlRc* killer, const PlRc* victim) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_KILL);
    // Must be taken before DropSerial, after which the victim's serial would be found as 0.
    e.who = IdOf(victim);
    e.flag = killer != nullptr;
    if (killer != nullptr) e.killer = IdOf(killer);
    // The mover killed as it enters another player's cell dies in that cell.
    e.pos = killer != nullptr && victim == gRec.mover ? killer->prop.pos : victim->prop.pos;
    if (victim->prop.plType == GHOST) { // freed next: forget its record
        DropSerial(victim);
        gRec.gone.push_back(e.who.serial);
        // Keeps MoverChanges from reading the freed record when the move is closed.
        if (victim == gRec.mover) gRec.mover = nullptr;
    } else {
        MarkPlayer(victim);
    }
}

void OnJumpHome(const PlRc* pl, PosRc home) {
    if (!Recording()) return;
    const uint32_t serial = SerialOf(pl);
    // Searches from the latest event back, as a player may be killed more than once in one part
    // and the jump belongs to the last kill. The index is tested before it is lowered, so it ends
    // at 0 without passing below it.
    for (size_t i = gRec.events.size(); i-- > 0;) {
        EventRc& e = gRec.events[i];
        if (e.type == EV_KILL && e.who.serial == serial) {
            e.hasHome = true;
            e.home = home;
            return;
        }
    }
}

void OnApplesScattered(PosRc from, uint32_t nbrApples) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_APPLES_SCATTERED);
    e.pos = from;
    // Counted down by OnAppleLanded: with 5 scattered and 3 landed, the event lists three cells
    // and the number 2.
    e.number = nbrApples; // lost until they land
}

void OnAppleLanded(PosRc pos) {
    if (!Recording()) return;
    if (EventRc* e = LastEvent(EV_APPLES_SCATTERED); e != nullptr) {
        e->to.push_back(pos);
        e->number--;
    }
}

void OnMineExploded(PosRc pos, CampEn camp) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_MINE_EXPLODED);
    e.pos = pos;
    e.camp = camp;
    // Kept for the random wall that may follow: OnWall and OnNoRandomWall are not told the camp
    // and take it from here.
    gRec.randomOwner = camp;
    gRec.randomForMine = true;
}

void OnWallsGiven(const PlRc* receiver) {
    if (!Recording() || receiver == nullptr) return;
    if (EventRc* e = LastEvent(EV_MINE_EXPLODED); e != nullptr) e->receiver = SerialOf(receiver);
    // The receiver's count of walls changes without a move of its own, so it must be marked to
    // come into the delta.
    MarkPlayer(receiver);
}

void OnWallRefused(CampEn camp) { // no event: the random wall that follows is one
    gRec.randomOwner = camp;
    gRec.randomForMine = false;
}

void OnWall(PosRc pos, DirEn dir, bool, ZOLTEngine::WallCauseEn cause) {
    if (!Recording()) return;
    gRec.wallsChanged = true;
    PosRc neighbour = pos;
    Move(neighbour, dir);
    // A wall belongs to the masks of both cells beside it, so both are marked, whatever the cause.
    MarkCell(pos);
    MarkCell(neighbour);
    switch (cause) {
    case ZOLTEngine::WALL_PUT: {
        EventRc& e = NewEvent(EV_WALL_PUT);
        e.pos = pos;
        e.side = dir;
        // The camp is that of the player in its move, taken from the copy and not from the record.
        e.camp = gRec.moverId.camp;
        SetOwner(pos, dir, e.camp);
        break;
    }
    case ZOLTEngine::WALL_RANDOM: {
        EventRc& e = NewEvent(EV_RANDOM_WALL);
        e.pos = pos;
        e.side = dir;
        e.camp = gRec.randomOwner;
        e.flag = gRec.randomForMine;
        SetOwner(pos, dir, e.camp);
        break;
    }
    case ZOLTEngine::WALL_BLOWN:
        SetOwner(pos, dir, NO_OWNER);
        // One bit for each direction, added to those already there, as a mine can blow several
        // walls and each is reported by a call of its own.
        if (EventRc* e = LastEvent(EV_MINE_EXPLODED); e != nullptr) e->sides = uint8_t(e->sides | 1u << dir);
        break;
    }
}

void OnNoRandomWall() {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_NO_RANDOM_WALL);
    e.camp = gRec.randomOwner;
    e.flag = gRec.randomForMine;
}

void OnComment(int32_t camp, const char* text) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_COMMENT);
    e.camp = camp;
    e.text = text;
}

void OnMoveEnd() {
    if (gRec.phase == IN_MOVE) CloseMove();
}

void OnTurnEnd() {
    if (Recording()) CloseTurn();
}

void OnGameEnd() {
    if (Recording()) Finish("PLAYED", nullptr);
}

void OnFailure(int32_t camp, const char* description) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_FAILURE);
    e.camp = camp;
    e.text = description;
    e.turn = ZOLTEngine::gTurnCtr;
    // Only within a move is there a player to name; moverId would otherwise still hold the last
    // mover.
    e.hasPlayer = gRec.phase == IN_MOVE;
    if (e.hasPlayer) e.who = gRec.moverId;
    // A copy, because e refers into the list of events, which Finish writes out before it comes to
    // the failure in the result.
    const EventRc failure = e;
    Finish("FAILURE", &failure);
}

void OnQuit() {
    if (Recording()) Finish("QUIT", nullptr);
}

} // namespace

// clang-format off
const ZOLTEngine::RecorderRc RECORDER = {
    OnGameBegin,
    OnPlCreated,
    OnCellChanged,
    OnTurnBegin,
    OnElementBorn,
    OnMoveBegin,
    OnStep,
    OnAppleTaken,
    OnApplesHome,
    OnBonusTaken,
    OnMineLaid,
    OnMineNotLaid,
    OnKill,
    OnJumpHome,
    OnApplesScattered,
    OnAppleLanded,
    OnMineExploded,
    OnWallsGiven,
    OnWallRefused,
    OnWall,
    OnNoRandomWall,
    OnComment,
    OnMoveEnd,
    OnTurnEnd,
    OnGameEnd,
    OnFailure,
    OnQuit,
};
// clang-format on

} // namespace ZOLTReplay
