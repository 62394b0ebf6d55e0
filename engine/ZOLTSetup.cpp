// Game set-up: counters and random source, the arena from its text, the
// birth schedules, and the players in turn order.
//
// The description has been checked by the arena description reader, so
// nothing is checked again here. Random draws happen in reading order of the
// arena text (ghost, apple and bonus letters), then one per player placed in
// a random home cell, so a game replays from its gameNbr.
#include <cstring>
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

// ORDER ObjectEn, player kinds EATER..EXPLORER
const ObjectEn PL_KINDS[] = {EATER, GHOST, HUNTER, EXPLORER};
static_assert(sizeof PL_KINDS / sizeof PL_KINDS[0] == NBR_PL_KINDS, "every player kind");

const CampEn CAMPS[] = {WHITE, BLACK}; // ORDER CampEn
static_assert(sizeof CAMPS / sizeof CAMPS[0] == NBR_CAMPS, "every camp");

// A side of a cell is walled unless its character in the arena text is a blank.
bool WallAt(uint32_t textRow, uint32_t textCol) { return gConf.arena[textRow][textCol] != ' '; }

bool HasProc(const TeamsAr& teams, ObjectEn plType) {
    return teams[WHITE].players[KindIndex(plType)] != nullptr || teams[BLACK].players[KindIndex(plType)] != nullptr;
}

void StartElBirths(ObjectEn el, bool happen) {
    gBirthOfEl[el].do_ = happen;
    if (happen) gBirthOfEl[el].timer = EL_BIRTH_TIMER;
    gBirthOfEl[el].birthTurn = 0;
}

void StartGhostBirths(CampEn camp) {
    BirthRc& birth = gBirthOfGhosts[camp];
    birth.do_ = true;
    birth.timer = GHOST_BIRTH_TIMER;
    birth.birthTurn = StandardLib::RandomCard(1, 2 * birth.timer + 1);
}

} // namespace

bool PlayerOfLetter(char c, CampEn& camp, ObjectEn& plType) {
    static const char LETTERS[] = "EGHX"; // ORDER ObjectEn, player kinds EATER..EXPLORER
    static_assert(sizeof LETTERS - 1 == NBR_PL_KINDS, "one letter per player kind");
    for (uint32_t k = 0; k < NBR_PL_KINDS; k++) {
        if (c == LETTERS[k] || c == LETTERS[k] - 'A' + 'a') {
            camp = c == LETTERS[k] ? WHITE : BLACK;
            plType = PL_KINDS[k];
            return true;
        }
    }
    return false;
}

namespace {

// Players and elements where the arena text shows them.
void CreatePlsFromText(const TeamsAr& teams) {
    gBirthOfGhosts[BLACK].do_ = false;
    gBirthOfGhosts[WHITE].do_ = false;
    for (uint32_t x = 1; x <= gConf.arenaHeight; x++) {
        for (uint32_t y = 1; y <= gConf.arenaWidth; y++) {
            const char c = gConf.arena[2 * x - 1][2 * y - 1];
            const PosRc pos{x, y};
            CampEn camp;
            ObjectEn plType;
            if (PlayerOfLetter(c, camp, plType)) {
                if (plType == GHOST) StartGhostBirths(camp);
                CreatePl(teams[camp].players[KindIndex(plType)], camp, plType, x, y);
            } else if (c == 'a' || c == 'b') {
                BirthRc& birth = gBirthOfEl[c == 'a' ? APPLE : BONUS];
                birth.timer = EL_BIRTH_TIMER;
                PutElInArena(c == 'a' ? APPLE : BONUS, pos);
                birth.birthTurn = 1 + StandardLib::RandomCard(1, 2 * birth.timer);
            } else if (c == 'm') {
                PutElInArena(MINE, pos);
            }
        }
    }
}

// One player of each kind a team supplies, in its camp's home cells.
void CreatePlsInHomes(const TeamsAr& teams) {
    for (CampEn camp : CAMPS) {
        for (ObjectEn plType : PL_KINDS) {
            gNbrPl[camp][KindIndex(plType)] = 0;
            const BehaviourProc proc = teams[camp].players[KindIndex(plType)];
            if (proc != nullptr) CreatePl(proc, camp, plType, 0, 0);
        }
    }
    for (CampEn camp : CAMPS) {
        if (teams[camp].players[KindIndex(GHOST)] != nullptr)
            StartGhostBirths(camp);
        else
            gBirthOfGhosts[camp].do_ = false;
    }
}

// Puts pl into gPls behind every player of its camp and kind.
void InsertPl(PlRc* pl) {
    const CampEn camp = pl->prop.camp;
    const ObjectEn kind = pl->prop.plType;
    if (gPls == nullptr) {
        pl->prev = pl->next = nullptr;
        gPls = pl;
        return;
    }
    if (gPls->prop.camp > camp || (gPls->prop.camp == camp && kind < gPls->prop.plType)) {
        pl->prev = nullptr;
        pl->next = gPls;
        gPls->prev = pl;
        gPls = pl;
        return;
    }
    PlRc* at = gPls;
    while (at->next != nullptr &&
           (at->next->prop.camp < camp || (at->next->prop.camp == camp && at->next->prop.plType <= kind)))
        at = at->next;
    pl->prev = at;
    pl->next = at->next;
    if (at->next != nullptr) at->next->prev = pl;
    at->next = pl;
}

} // namespace

void InitialiseGameVariables() {
    for (CampEn camp : CAMPS) {
        gPoints[camp] = 0;
        for (uint32_t obj = 0; obj < NBR_OBJECTS; obj++) gStatistics.pointsScored[camp][obj] = 0;
        for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++) gNbrPl[camp][kind] = 0;
    }
    gTurnCtr = 0;
    for (uint32_t el = NO_EL; el <= MINE; el++) gNbrEl[el] = 0;
    if (gConf.gameNbr != 0) StandardLib::SetSeed(gConf.gameNbr);
    StandardLib::gPseudoRandom = !gMode.realRandom;
}

// Cells outside the arena are emptied as well, so no cell keeps a pointer to
// a player of an earlier, larger game.
void CreateArena() {
    SetArenaSize(gConf.arenaHeight, gConf.arenaWidth);
    for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++) {
        for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++) {
            CellRc& cell = gArena[x][y];
            const bool inArena = x >= 1 && y >= 1 && x <= gArenaHeight && y <= gArenaWidth;
            if (!inArena) {
                std::memset(&cell, 0, sizeof cell);
                continue;
            }
            cell.walls[UP] = WallAt(2 * x - 2, 2 * y - 1);
            cell.walls[RIGHT] = WallAt(2 * x - 1, 2 * y);
            cell.walls[DOWN] = WallAt(2 * x, 2 * y - 1);
            cell.walls[LEFT] = WallAt(2 * x - 1, 2 * y - 2);
            cell.el = NO_EL;
            cell.pl = nullptr;
            cell.occupied = false;
            cell.hasChanged = true;
            cell.evenement = NO_EVENEMENT;
        }
    }
    NoteArenaWalls();
}

void InitialiseEls(const TeamsAr& teams) {
    StartElBirths(APPLE, HasProc(teams, EATER));
    StartElBirths(BONUS, HasProc(teams, EXPLORER));
}

void CreatePls(const TeamsAr& teams) {
    gLastGhostId[WHITE] = gLastGhostId[BLACK] = 0;
    if (gConf.plElFromInput)
        CreatePlsFromText(teams);
    else
        CreatePlsInHomes(teams);
}

PlRc* CreatePl(BehaviourProc plProc, CampEn camp, ObjectEn plType, uint32_t posX, uint32_t posY) {
    const bool posGiven = posX != 0 && posY != 0;
    // Checked before anything changes, so a refused player leaves no trace.
    if (posGiven && (posX > MAX_ARENA_HEIGHT || posY > MAX_ARENA_WIDTH))
        Failure::Raise("range failure: CreatePl at " + std::to_string(posX) + ", " + std::to_string(posY) +
                       " leaves rows 1..10 or columns 1..20");
    if (camp >= NBR_CAMPS || plType < EATER || plType > EXPLORER)
        Failure::Raise("range failure: CreatePl of camp value " + std::to_string(uint32_t(camp)) + " and kind value " +
                       std::to_string(uint32_t(plType)));

    PlRc* pl = new PlRc{};
    pl->prop.id = plType == GHOST ? ++gLastGhostId[camp] : 1;
    pl->prop.camp = camp;
    pl->prop.plType = plType;
    pl->hasPlayed = false;
    if (posGiven) {
        pl->prop.pos = PosRc{posX, posY};
    } else {
        const uint32_t homeRow = camp == WHITE ? 1 : gArenaHeight;
        pl->prop.pos = PosRc{homeRow, StandardLib::RandomCard(0, 1) == 0 ? 1 : gArenaWidth};
    }
    pl->prop.nbrMoves = NBR_MOVES[KindIndex(plType)];
    pl->prop.nbrApples = 0;
    pl->prop.nbrWalls = 0;
    pl->prop.wasKilled = false;
    pl->turn = 0;
    pl->behaviourProc = plProc;
    pl->view = nullptr;
    pl->path[0] = pl->prop.pos;
    pl->currentPos = 0;
    pl->previousPos = 0;
    pl->prevPos = pl->prop.pos;
    gNbrPl[camp][KindIndex(plType)]++;

    CellRc& cell = CellAt(pl->prop.pos);
    if (cell.pl == nullptr) { // else a shared home cell keeps naming its first player
        SetCellPl(cell, pl);
        cell.hasChanged = true;
    }
    InsertPl(pl);
    if (gRecorder != nullptr) gRecorder->plCreated(pl);
    return pl;
}

} // namespace ZOLTEngine
