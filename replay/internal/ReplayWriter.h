// ReplayWriter: what the replay writer's files share: the game being
// recorded, its events kept until their part closes, and the small writers
// of the document's pieces (inline, as a document is mostly made of them).
//
// The document is written straight into gRec.out through gOut. A writer
// makes room with gOut.Room(ITEM_ROOM) as it begins and before each item of
// a list, and a text of any length makes room for itself and for ITEM_ROOM
// after it; between two such calls only a few fixed pieces are written, far
// less than ITEM_ROOM.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "JsonWriter.h"
#include "ZOLTEngine.h"
#include "ZOLTInterface.h"
#include "ZOLTReplay.h"
#include "ZOLTReplayEvents.h"

namespace ZOLTReplay {

using namespace ZOLTInterface;
using ZOLTEngine::PlRc;

constexpr int32_t NO_OWNER = -1;
constexpr size_t DOCUMENT_RESERVE = 1 << 19; // a big-arena game needs less; kept from game to game
constexpr size_t GROWTH = 1 << 14; // characters added to the document at a time
constexpr size_t ITEM_ROOM = 1024;
constexpr uint32_t RIGHT_SIDE = 0; // the two sides a wall is named by, in the owner table
constexpr uint32_t DOWN_SIDE = 1;

// A name as the document writes it, padded so that it is copied in one piece.
struct NameRc {
    char text[12];
    uint8_t length;
};
constexpr NameRc Name(const char* text) {
    NameRc name{};
    while (text[name.length] != '\0') {
        name.text[name.length] = text[name.length];
        name.length++;
    }
    return name;
}

// ORDER CampEn
inline constexpr NameRc CAMP_NAMES[NBR_CAMPS] = {Name("\"WHITE\""), Name("\"BLACK\"")};
// ORDER ObjectEn
inline constexpr NameRc OBJECT_NAMES[NBR_OBJECTS] = {Name("null"),       Name("\"APPLE\""),   Name("\"BONUS\""),
                                                     Name("\"MINE\""),   Name("\"EATER\""),   Name("\"GHOST\""),
                                                     Name("\"HUNTER\""), Name("\"EXPLORER\"")};
// ORDER DirEn
inline constexpr NameRc SIDE_NAMES[NBR_DIRS] = {Name("\"UP\""), Name("\"RIGHT\""), Name("\"DOWN\""), Name("\"LEFT\"")};

enum PhaseEn : uint8_t {
    OFF, // no game yet
    BEFORE_TURNS, // set-up and start procedures
    TURN_OPENING, // a turn's births, before its first move
    IN_MOVE,
    BETWEEN_MOVES,
    AFTER_TURNS, // end procedures
    DONE // the document is complete
};

using namespace ZOLTReplayEvents; // EventEn and its names, the reader's too

struct PlayerIdRc {
    uint32_t serial;
    CampEn camp;
    ObjectEn kind;
    uint32_t id;
};

struct EventRc {
    EventEn type;
    PosRc pos{0, 0};
    ObjectEn el = NO_EL;
    uint32_t number = 0; // apples, points, apples lost
    bool flag = false; // a mine laid at random; a kill by a player; a random wall's cause: a mine
    int32_t camp = NO_OWNER;
    PlayerIdRc who{}; // birth; a kill's victim
    PlayerIdRc killer{};
    bool hasHome = false;
    PosRc home{0, 0};
    DirEn side = UP;
    uint8_t sides = 0; // a mine's blown walls, by bit of DirEn
    uint32_t receiver = 0; // serial; 0: none
    std::vector<PosRc> to; // scattered apples
    std::string text; // a comment; a failure's message
    bool hasPlayer = false; // a failure in a move
    uint32_t turn = 0;
};

// A living player's serial, and its record as last written: while its
// fields stay the same, the record is copied rather than written anew.
// A player's record begins with what never changes while it lives: that
// part is made once and copied.
struct SerialRc {
    const PlRc* pl;
    uint32_t serial;
    uint8_t headLength = 0; // none made yet
    char head[96]; // {"serial":..,"camp":..,"kind":..,"id":..,"pos":
};

struct ModuleRc {
    std::string path;
    std::string digest;
};

// A player's entry in serials, found by its record's address: an open
// addressing table, a power of two at least twice the players long.
struct SlotRc {
    const PlRc* pl = nullptr; // none: a free slot
    uint32_t index = 0;
};

// The game being recorded.
struct RecordingRc {
    PhaseEn phase = OFF;
    std::string out; // the last game's whole document
    std::vector<EventRc> events; // of the part not yet written
    std::vector<SerialRc> serials; // living players
    std::vector<SlotRc> slots; // serials by record address
    uint32_t lastSerial = 0;
    uint32_t nbrOwned = 0; // walls in the owner table
    int8_t owner[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1][2]; // by RIGHT_SIDE, DOWN_SIDE; NO_OWNER: the arena's
    uint8_t ownedInRow[MAX_ARENA_HEIGHT + 1]; // walls in the owner table, by row
    // The cells with an element, a bit by column in each row, as the last
    // state found them; the cells changed since are looked at again.
    uint32_t elRows[MAX_ARENA_HEIGHT + 1];
    bool elRowsKnown = false;
    std::vector<PosRc> changedCells; // since the last state
    std::string wallsText; // a state's "walls" rows as last written
    bool wallsChanged = true; // since wallsText was written
    // What the open part changed.
    bool cellMarked[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];
    std::vector<PosRc> cells;
    std::vector<std::pair<PosRc, uint32_t>> owners; // wall (cell, side)
    std::vector<const PlRc*> players;
    std::vector<uint32_t> gone;
    // The move being played.
    const PlRc* mover = nullptr; // none once it is freed
    PlayerIdRc moverId{};
    uint32_t moverApples = 0; // at the move's start
    uint32_t moverWalls = 0;
    std::vector<PosRc> path;
    // Who gets the next random walls and why.
    int32_t randomOwner = NO_OWNER;
    bool randomForMine = false;
    bool firstTurn = true; // no turn written yet
    bool firstMove = true; // of the turn
};

// "[x,y]" of a cell, made once: positions are most of a document's numbers.
struct PosTextRc {
    char text[8];
    uint8_t length;
};

// ---- The writer's state (ZOLTReplay.cpp) ----------------------------------------------

extern RecordingRc gRec; // the game being recorded, or the last one
extern JsonWriter::Writer gOut; // into gRec.out while a game is recorded
extern FinishedProc gFinished; // called with each complete document; none: nullptr
extern void* gFinishedArg;
extern ModuleRc gModules[NBR_CAMPS]; // the next games' team modules
extern uint32_t gBatchGame; // the game's number in its batch; 0: none
extern PosTextRc gPosText[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];

// ---- The pieces ------------------------------------------------------------------------

void PutFarPos(PosRc pos); // never in a game; written all the same (ReplayPlayers.cpp)

inline void P(PosRc pos) {
    if (pos.x > MAX_ARENA_HEIGHT || pos.y > MAX_ARENA_WIDTH) {
        PutFarPos(pos);
        return;
    }
    const PosTextRc& text = gPosText[pos.x][pos.y];
    gOut.PutPadded(text.text, text.length);
}

inline void PutName(const NameRc& name) { gOut.PutPadded(name.text, name.length); }

inline void Camp(int32_t camp) {
    if (camp == WHITE || camp == BLACK)
        PutName(CAMP_NAMES[camp]);
    else
        gOut.Put("null");
}

// A text from team code or the program, with room for ITEM_ROOM after it.
inline void S(const char* text, size_t size) {
    JsonWriter::PutPageText(gOut, text, size);
    gOut.Room(ITEM_ROOM);
}
inline void S(const std::string& text) { S(text.data(), text.size()); }
inline void S(const StringAr& text) { S(text.s, strnlen(text.s, STRING_LENGTH)); }

// {"serial":..,"camp":..,"kind":..,"id":.. of a player, left open.
inline void PlayerFields(uint32_t serial, CampEn camp, ObjectEn kind, uint32_t id) {
    gOut.Put("{\"serial\":");
    gOut.Card(serial);
    gOut.Put(",\"camp\":");
    PutName(CAMP_NAMES[camp]);
    gOut.Put(",\"kind\":");
    PutName(OBJECT_NAMES[kind]);
    gOut.Put(",\"id\":");
    gOut.Card(id);
}

inline void PlayerRef(const PlayerIdRc& pl) {
    PlayerFields(pl.serial, pl.camp, pl.kind, pl.id);
    gOut.Put('}');
}

// The four wall flags, one byte each, read at once: bit 0 of byte d is side d.
inline uint32_t WallMask(const ZOLTEngine::CellRc& cell) {
    uint32_t flags;
    static_assert(sizeof cell.walls == sizeof flags, "four one-byte flags");
    std::memcpy(&flags, cell.walls, sizeof flags);
    return (flags * 0x01020408u) >> 24 & 0xF; // byte d's bit 0 to bit d of the top byte
}

// ---- The engine's recorder (ReplayRecorder.cpp) ----------------------------------------

extern const ZOLTEngine::RecorderRc RECORDER;

// ---- Players and walls (ReplayPlayers.cpp) ---------------------------------------------

void MakeSlots(); // after the entries moved or grew past half the table
void AddSerial(const PlRc* pl); // a player created: the next serial
void DropSerial(const PlRc* pl); // a ghost killed, freed next
uint32_t SerialOf(const PlRc* pl); // 0: none
PlayerIdRc IdOf(const PlRc* pl);
void Player(const PlRc* pl); // its record in a state or a delta
void MarkPlayer(const PlRc* pl);
void MarkCell(PosRc pos);
void SetOwner(PosRc pos, DirEn dir, int32_t camp);
void OwnerEntry(PosRc pos, uint32_t side, int32_t camp);
void ClearChanges();

// ---- Events (ReplayEvents.cpp) ---------------------------------------------------------

inline EventRc& NewEvent(EventEn type) {
    gRec.events.emplace_back();
    gRec.events.back().type = type;
    return gRec.events.back();
}
EventRc* LastEvent(EventEn type); // the latest of its kind in the open part; none: nullptr
void Events(); // the open part's events as a list; they are dropped
void FailureFields(const EventRc& e); // without the braces around them

// ---- States and deltas (ReplayStates.cpp) ---------------------------------------------

void State(); // the arena as it stands
bool DeltaEmpty(); // nothing marked changed in the open part
void Delta(); // what the open part changed, then the marks cleared; "{}" when nothing

// ---- The parts of the document (ReplayParts.cpp) --------------------------------------

void MakePosTexts();
void Header();
void CloseStart();
void CloseOpening();
void CloseMove();
void CloseTurn();
void Finish(const char* end, const EventRc* failure);

} // namespace ZOLTReplay
