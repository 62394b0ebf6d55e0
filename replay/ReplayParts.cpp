// ReplayParts: the replay document's frame, in the order of the game: the
// header (arena, teams, switches, rules), the start, each turn's opening,
// moves and end, and the result; a part's events and delta are written as
// it closes.
#include <algorithm>
#include <cstdio>

#include "ReplayWriter.h"

namespace ZOLTReplay {

namespace {

void PutBool(bool value) {
    if (value)
        gOut.Put("true");
    else
        gOut.Put("false");
}

void Points() {
    gOut.Room(ITEM_ROOM);
    gOut.Put("{\"WHITE\":");
    gOut.Card(ZOLTEngine::gPoints[WHITE]);
    gOut.Put(",\"BLACK\":");
    gOut.Card(ZOLTEngine::gPoints[BLACK]);
    gOut.Put('}');
}

// Turns the engine's table, indexed by object kind, into named fields per camp. The six names are
// the ones Reader::Statistics looks up through its COLUMNS, so a name changed here must change
// there too.
void Statistics() {
    gOut.Room(ITEM_ROOM);
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        const uint32_t* scored = ZOLTEngine::gStatistics.pointsScored[camp];
        if (camp == WHITE)
            gOut.Put("{\"WHITE\":{\"apples\":");
        else
            gOut.Put(",\"BLACK\":{\"apples\":");
        gOut.Card(scored[APPLE]);
        gOut.Put(",\"eaters\":");
        gOut.Card(scored[EATER]);
        gOut.Put(",\"explorers\":");
        gOut.Card(scored[EXPLORER]);
        gOut.Put(",\"ghosts\":");
        gOut.Card(scored[GHOST]);
        gOut.Put(",\"bonuses\":");
        gOut.Card(scored[BONUS]);
        gOut.Put(",\"mines\":");
        gOut.Card(scored[MINE]);
        gOut.Put('}');
    }
    gOut.Put('}');
}

// The arena's rows, escaped; kept, as games after games are mostly played
// in one arena.
void ArenaText() {
    using ZOLTEngine::gConf;
    // Both strings are static and so outlive a game: rows is the raw arena the cache is compared
    // by, text the JSON that was written for it.
    static std::string rows; // as last written, one after the other
    static std::string text;
    // The drawing has a line between neighbouring cells and one around them: an arena of height 3
    // and width 4 has 2 * 3 + 1 = 7 rows of 2 * 4 + 1 = 9 characters.
    const size_t nbrRows = 2 * gConf.arenaHeight + 1;
    const size_t length = 2 * gConf.arenaWidth + 1;
    // The size is tested first, so that the comparisons below stay inside rows; on the first call
    // rows is empty and the arena is written anew.
    bool same = rows.size() == nbrRows * length;
    for (size_t row = 0; same && row < nbrRows; row++)
        same = std::memcmp(rows.data() + row * length, gConf.arena[row], length) == 0;
    if (same) {
        // The cached text is as long as the arena makes it, so its length is added to the room
        // asked for.
        gOut.Room(text.size() + ITEM_ROOM);
        gOut.Put(text);
        return;
    }
    // An offset rather than a pointer, so it still marks the place if the output moves while the
    // rows are written.
    const size_t begin = gOut.Used();
    rows.clear();
    for (size_t row = 0; row < nbrRows; row++) {
        if (row > 0) gOut.Put(',');
        S(gConf.arena[row], length);
        rows.append(gConf.arena[row], length);
    }
    // Taken from the output itself, with the commas between the rows, so that a later game in the
    // same arena puts the same bytes.
    text.assign(gOut.Since(begin));
}

void Teams() {
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        if (camp == WHITE)
            gOut.Put("\"WHITE\":{\"name\":");
        else
            gOut.Put(",\"BLACK\":{\"name\":");
        S(ZOLTEngine::gTeamNames[camp]);
        // Without a module path the team has a name alone: path and digest are written together or
        // not at all. The reader here takes the name only.
        if (!gModules[camp].path.empty()) {
            gOut.Put(",\"path\":");
            S(gModules[camp].path);
            gOut.Put(",\"digest\":");
            S(gModules[camp].digest);
        }
        gOut.Put('}');
    }
}

// The values come from the engine's constants, so a reader need not hold its own copy. The object
// ends with a comma, as CloseStart goes on with "startEvents".
void Rules() {
    using namespace ZOLTEngine;
    gOut.Put("\"rules\":{\"turns\":");
    gOut.Card(NBR_TURNS);
    gOut.Put(",\"moves\":{\"EATER\":");
    gOut.Card(NBR_MOVES_EATER);
    gOut.Put(",\"GHOST\":");
    gOut.Card(NBR_MOVES_GHOST);
    gOut.Put(",\"HUNTER\":");
    gOut.Card(NBR_MOVES_HUNTER);
    gOut.Put(",\"EXPLORER\":");
    gOut.Card(NBR_MOVES_EXPLORER);
    gOut.Put("},\"pointsPerApple\":");
    gOut.Card(POINTS_PER_APPLE);
    gOut.Put(",\"pointsPerBonus\":");
    gOut.Card(POINTS_PER_BONUS);
    gOut.Put(",\"pointsPerKill\":");
    gOut.Card(POINTS_PER_KILL);
    gOut.Put(",\"pointsPerMineKill\":");
    gOut.Card(POINTS_PER_MINE_KILL);
    gOut.Put(",\"ghostBirthTimer\":");
    gOut.Card(GHOST_BIRTH_TIMER);
    gOut.Put(",\"elementBirthTimer\":");
    gOut.Card(EL_BIRTH_TIMER);
    gOut.Put(",\"maxGhosts\":");
    gOut.Card(MAX_GHOSTS);
    gOut.Put(",\"maxElements\":");
    gOut.Card(MAX_ELS);
    gOut.Put(",\"safeAreaReach\":");
    gOut.Card(SAFE_AREA_REACH);
    gOut.Put(",\"maxMineRequests\":");
    gOut.Card(MAX_MINE_REQUESTS);
    gOut.Put("},\n");
}

// A reader puts the mover on its path's last cell before it applies the
// delta: the mover is in the delta only when that is not all that changed.
void MoverChanges() {
    const PlRc* pl = gRec.mover;
    if (pl == nullptr) return; // a ghost killed in its move: gone
    const PropRc& p = pl->prop;
    const PosRc end = gRec.path.back();
    // The counts are compared with those OnMoveBegin noted. A mover that carried 2 apples and 1
    // wall and still does, standing on its path's last cell, has not changed; with a third apple
    // it has.
    const bool changed =
        p.pos.x != end.x || p.pos.y != end.y || p.nbrApples != gRec.moverApples || p.nbrWalls != gRec.moverWalls;
    // The mover may have been marked already during its move, by a kill or by walls given to it.
    // So it is added only when missing, and a mark that tells nothing new is taken out.
    auto marked = std::find(gRec.players.begin(), gRec.players.end(), pl);
    if (changed && marked == gRec.players.end())
        gRec.players.push_back(pl);
    else if (!changed && marked != gRec.players.end())
        gRec.players.erase(marked);
}

} // namespace

// Fills the table of position texts, which OnGameBegin asks for before it first reserves the
// document's memory. Row and column 0 are filled too, though the arena's cells count from 1.
void MakePosTexts() {
    for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++)
        for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++) {
            PosTextRc& pos = gPosText[x][y];
            // snprintf returns the length without the closing zero: "[3,12]" gives 6.
            pos.length = uint8_t(std::snprintf(pos.text, sizeof pos.text, "[%u,%u]", x, y));
        }
}

// Leaves the document's outer object open behind the rules; CloseStart or Finish carries on from
// there, so nothing may be put in between.
void Header() {
    using namespace ZOLTEngine;
    gOut.Room(ITEM_ROOM);
    gOut.Put("{\"format\":\"zolt-replay\",\"version\":1,\"engine\":");
    S(ZOLT_VERSION, std::strlen(ZOLT_VERSION));
    gOut.Put(",\"gameNbr\":");
    gOut.Card(gConf.gameNbr);
    // 0 stands for no batch game, and the field is then left out: the reader takes it as optional,
    // but from 1 up when it is there.
    if (gBatchGame != 0) {
        gOut.Put(",\"batchGame\":");
        gOut.Card(gBatchGame);
    }
    gOut.Put(",\n\"arena\":{\"height\":");
    gOut.Card(gConf.arenaHeight);
    gOut.Put(",\"width\":");
    gOut.Card(gConf.arenaWidth);
    gOut.Put(",\"text\":[");
    ArenaText();
    gOut.Put("]},\n\"teams\":{");
    Teams();
    // The arena and the team names have used room of their own, so it is asked for again before
    // the fixed parts.
    gOut.Room(ITEM_ROOM);
    gOut.Put("},\n\"switches\":{\"fullChaos\":");
    PutBool(gMode.fullChaos);
    gOut.Put(",\"plElFromInput\":");
    PutBool(gConf.plElFromInput);
    gOut.Put(",\"realRandom\":");
    PutBool(gMode.realRandom);
    gOut.Put("},\n");
    Rules();
}

// The start procedures' events and the start state, once.
void CloseStart() {
    gOut.Room(ITEM_ROOM);
    gOut.Put("\"startEvents\":");
    Events();
    gOut.Put(",\n\"start\":");
    State();
    // The state just written holds all that the start changed, walls included, which OnWall marks
    // even before the first turn. Kept marks would be repeated in the first turn's delta.
    ClearChanges();
    // The array stays open for the turns; Finish closes it, also when no turn was played.
    gOut.Put(",\n\"turns\":[");
}

// The births before the first move, once per turn.
void CloseOpening() {
    gOut.Room(ITEM_ROOM);
    gOut.Put("\"events\":");
    Events();
    gOut.Put(",\"delta\":");
    Delta();
    gOut.Put(",\"moves\":[");
    // Leaving TURN_OPENING is what keeps the opening from being written twice, as OnMoveBegin and
    // CloseTurn both test for it.
    gRec.phase = BETWEEN_MOVES;
}

void CloseMove() {
    // A path has no fixed length, so room is counted for a full position text and a comma per
    // cell, besides the fixed part.
    gOut.Room(ITEM_ROOM + gRec.path.size() * (sizeof(PosTextRc::text) + 1));
    // The comma stands before a move, not after it, so the last move needs no special case.
    // OnTurnBegin sets firstMove again.
    if (!gRec.firstMove) gOut.Put(',');
    gRec.firstMove = false;
    gOut.Put("\n{\"serial\":");
    gOut.Card(gRec.moverId.serial);
    gOut.Put(",\"path\":[");
    for (size_t i = 0; i < gRec.path.size(); i++) {
        if (i > 0) gOut.Put(',');
        P(gRec.path[i]);
    }
    gOut.Put(']');
    if (!gRec.events.empty()) {
        gOut.Put(",\"events\":");
        Events();
    }
    // Must come before DeltaEmpty is asked: it may add the delta's only entry or take it away,
    // which decides whether the move has a delta at all.
    MoverChanges();
    if (!DeltaEmpty()) {
        gOut.Put(",\"delta\":");
        Delta();
    }
    gOut.Put('}');
    // The engine may free this record later, and OnKill compares victims with the mover, so the
    // pointer is not kept past the move.
    gRec.mover = nullptr;
    gRec.phase = BETWEEN_MOVES;
}

// Closes a turn from whatever phase it is in. A turn without a move still has its opening to
// write, and a failure or a quit can come in the middle of a move. After CloseOpening the phase is
// BETWEEN_MOVES, so the second test does not hold.
void CloseTurn() {
    if (gRec.phase == TURN_OPENING) CloseOpening();
    if (gRec.phase == IN_MOVE) CloseMove();
    gOut.Room(ITEM_ROOM);
    gOut.Put("],\n\"points\":");
    Points();
    gOut.Put(",\"statistics\":");
    Statistics();
    gOut.Put(",\"state\":");
    State();
    gOut.Put('}');
    // Tells Finish that no turn is open, so it will not close this one again.
    gRec.phase = AFTER_TURNS;
}

// Everything still open, then the end procedures' events and the result.
void Finish(const char* end, const EventRc* failure) {
    // A game that ends before its first turn still gets its start events, its start state and an
    // empty array of turns. In AFTER_TURNS nothing is open, and the result can follow at once.
    switch (gRec.phase) {
    case BEFORE_TURNS:
        CloseStart();
        break;
    case TURN_OPENING:
    case IN_MOVE:
    case BETWEEN_MOVES:
        CloseTurn();
        break;
    default:
        break;
    }
    gOut.Room(ITEM_ROOM);
    gOut.Put("],\n\"endEvents\":");
    Events();
    gOut.Put(",\n\"result\":{\"end\":\"");
    gOut.Put(end, std::strlen(end));
    gOut.Put("\",\"turnsPlayed\":");
    gOut.Card(ZOLTEngine::gTurnCtr);
    gOut.Put(",\"points\":");
    Points();
    gOut.Put(",\"winner\":");
    // A winner is named only for a game played to its end; after a failure or a quit the field is
    // null, which the reader takes as no winner.
    if (failure == nullptr && std::strcmp(end, "PLAYED") == 0)
        PutName(CAMP_NAMES[ZOLTEngine::gStatistics.winnerCamp]);
    else
        gOut.Put("null");
    gOut.Put(",\"statistics\":");
    Statistics();
    gOut.Put(",\"failure\":");
    if (failure != nullptr) {
        gOut.Put('{');
        FailureFields(*failure);
        gOut.Put('}');
    } else {
        gOut.Put("null");
    }
    gOut.Put("}}\n");
    // Set before the text is handed on: from here Recording() is false, and whatever the engine
    // still reports leaves the finished document alone.
    gRec.phase = DONE;
    gOut.Done();
    if (gFinished != nullptr) gFinished(gRec.out, gFinishedArg);
}

} // namespace ZOLTReplay
