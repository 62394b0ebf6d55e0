// ZOLTReplay: the engine's recorder and the writer of the replay document.
//
// The document is written in the order of the game. Events are kept as
// records until the part they belong to closes (the start procedures, the
// births before a turn's first move, a move, the end procedures), because a
// few of them are completed by later calls: a kill learns the victim's home
// cell from its jump, scattered apples land one by one, a mine's explosion
// learns its blown walls and their receiver. Each part's delta is gathered
// from the calls that change a cell, a wall's owner or a player, and written
// from the state as it stands when the part closes.
//
// Players are named by a serial, their number in creation order: the engine
// frees a killed ghost, and a new player may take its address, so the map
// from record to serial is updated at every creation and every ghost's death.
#include "ZOLTReplay.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ZOLTEngine.h"
#include "ZOLTModules.h"

namespace ZOLTReplay {

using namespace ZOLTInterface;
using ZOLTEngine::PlRc;

namespace {

constexpr int32_t NO_OWNER = -1;
constexpr size_t DOCUMENT_RESERVE = 1 << 19; // a big-arena game needs less; kept from game to game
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
constexpr NameRc CAMP_NAMES[NBR_CAMPS] = {Name("\"WHITE\""), Name("\"BLACK\"")};
// ORDER ObjectEn
constexpr NameRc OBJECT_NAMES[NBR_OBJECTS] = {Name("null"),       Name("\"APPLE\""),   Name("\"BONUS\""),
                                              Name("\"MINE\""),   Name("\"EATER\""),   Name("\"GHOST\""),
                                              Name("\"HUNTER\""), Name("\"EXPLORER\"")};
// ORDER DirEn
constexpr NameRc SIDE_NAMES[NBR_DIRS] = {Name("\"UP\""), Name("\"RIGHT\""), Name("\"DOWN\""), Name("\"LEFT\"")};

enum PhaseEn : uint8_t {
    OFF, // no game yet
    BEFORE_TURNS, // set-up and start procedures
    TURN_OPENING, // a turn's births, before its first move
    IN_MOVE,
    BETWEEN_MOVES,
    AFTER_TURNS, // end procedures
    DONE // the document is complete
};

enum EventEn : uint8_t {
    EV_BIRTH,
    EV_ELEMENT_BIRTH,
    EV_APPLE_TAKEN,
    EV_APPLES_HOME,
    EV_BONUS_TAKEN,
    EV_MINE_LAID,
    EV_MINE_NOT_LAID,
    EV_KILL,
    EV_APPLES_SCATTERED,
    EV_MINE_EXPLODED,
    EV_WALL_PUT,
    EV_RANDOM_WALL,
    EV_NO_RANDOM_WALL,
    EV_COMMENT,
    EV_FAILURE
};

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

RecordingRc gRec;
bool gOn = false;
FinishedProc gFinished = nullptr;
void* gFinishedArg = nullptr;
ModuleRc gModules[NBR_CAMPS];
uint32_t gBatchGame = 0; // the game's number in its batch; 0: none
std::map<std::string, std::string> gDigests; // by module path

// ---- Writing ---------------------------------------------------------------------

// The document is written straight into gRec.out. The string keeps the last
// game's length and the next game writes over it, lengthening it only past
// that (its capacity is reserved once), so that a finished document is never
// copied and little is filled in before it is written.
//
// The primitives below do not look for room: a writer makes room with
// Room(ITEM_ROOM) as it begins and before each item of a list, and a text
// of any length makes room for itself and for ITEM_ROOM after it. Between
// two such calls only a few fixed pieces are written, far less than
// ITEM_ROOM; the debug build checks every write.
constexpr size_t GROWTH = 1 << 14; // characters added at a time
constexpr size_t ITEM_ROOM = 1024;
char* gAt = nullptr; // where the next character goes; none outside a game
char* gEnd = nullptr; // the end of the string

size_t Used() { return gAt == nullptr ? 0 : size_t(gAt - &gRec.out[0]); }

void Grow(size_t room) {
    std::string& out = gRec.out;
    const size_t used = Used();
    const size_t size = used + room + GROWTH;
    if (out.capacity() < size) out.reserve(std::max(2 * out.capacity(), size + DOCUMENT_RESERVE));
    out.resize(size);
    gAt = &out[0] + used;
    gEnd = &out[0] + out.size();
}

inline void Room(size_t room) {
    if (size_t(gEnd - gAt) < room) Grow(room);
}

inline void Has([[maybe_unused]] size_t room) { assert(gAt != nullptr && size_t(gEnd - gAt) >= room); }

template <size_t L> inline void W(const char (&text)[L]) { // a literal
    Has(L);
    std::memcpy(gAt, text, L - 1);
    gAt += L - 1;
}

inline void WN(const char* text) { // a name of the tables above or a choice of literals
    const size_t length = std::strlen(text);
    Has(length);
    std::memcpy(gAt, text, length);
    gAt += length;
}

inline void WN(const NameRc& name) {
    Has(sizeof name.text);
    std::memcpy(gAt, name.text, sizeof name.text);
    gAt += name.length;
}

inline void C(char c) {
    Has(1);
    *gAt++ = c;
}

inline void N(uint32_t value) {
    Has(10);
    if (value < 10) {
        *gAt++ = char('0' + value);
        return;
    }
    if (value < 100) {
        gAt[0] = char('0' + value / 10);
        gAt[1] = char('0' + value % 10);
        gAt += 2;
        return;
    }
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *gAt++ = digits[--n];
}

// "[x,y]" of every cell, made once: positions are most of a document's numbers.
struct PosTextRc {
    char text[8];
    uint8_t length;
};
PosTextRc gPosText[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];

void MakePosTexts() {
    for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++)
        for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++) {
            PosTextRc& pos = gPosText[x][y];
            pos.length = uint8_t(std::snprintf(pos.text, sizeof pos.text, "[%u,%u]", x, y));
        }
}

inline void P(PosRc pos) {
    if (pos.x > MAX_ARENA_HEIGHT || pos.y > MAX_ARENA_WIDTH) { // never in a game; written all the same
        Room(ITEM_ROOM);
        C('[');
        N(pos.x);
        C(',');
        N(pos.y);
        C(']');
        return;
    }
    const PosTextRc& text = gPosText[pos.x][pos.y];
    Has(sizeof text.text);
    std::memcpy(gAt, text.text, sizeof text.text);
    gAt += text.length;
}

void Camp(int32_t camp) {
    if (camp == WHITE || camp == BLACK)
        WN(CAMP_NAMES[camp]);
    else
        W("null");
}

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t Utf8Length(const unsigned char* text, size_t i, size_t size) {
    const unsigned char c = text[i];
    size_t length;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size) return 0;
    uint32_t code = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; k++) {
        if ((text[i + k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void S(const char* text, size_t size) {
    static const char HEX[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    Room(6 * size + 2 + ITEM_ROOM); // a byte is written in six characters at most
    C('"');
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '<' || c == '>' || c == '&') { // so that the document may stand in a page as it is
            W("\\u00");
            C(HEX[c >> 4]);
            C(HEX[c & 0xF]);
            i++;
        } else if (c == '"' || c == '\\') {
            C('\\');
            C(char(c));
            i++;
        } else if (c >= 0x20 && c < 0x7F) {
            C(char(c));
            i++;
        } else if (c == '\n') {
            W("\\n");
            i++;
        } else if (c == '\t') {
            W("\\t");
            i++;
        } else if (const size_t length = c >= 0x80 ? Utf8Length(bytes, i, size) : 0; length > 0) {
            Has(length);
            std::memcpy(gAt, text + i, length);
            gAt += length;
            i += length;
        } else { // a control character, DEL, or a byte that is not UTF-8: its Latin-1 reading
            W("\\u00");
            C(HEX[c >> 4]);
            C(HEX[c & 0xF]);
            i++;
        }
    }
    C('"');
}

void S(const std::string& text) { S(text.data(), text.size()); }
void S(const StringAr& text) { S(text.s, strnlen(text.s, STRING_LENGTH)); }

void PlayerRef(const PlayerIdRc& pl) {
    W("{\"serial\":");
    N(pl.serial);
    W(",\"camp\":");
    WN(CAMP_NAMES[pl.camp]);
    W(",\"kind\":");
    WN(OBJECT_NAMES[pl.kind]);
    W(",\"id\":");
    N(pl.id);
    C('}');
}

// ---- Players and walls ------------------------------------------------------------

size_t SlotOf(const PlRc* pl) {
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(pl)) >> 4;
    return size_t((key * 0x9E3779B97F4A7C15u) >> 40) & (gRec.slots.size() - 1);
}

void PutInSlot(uint32_t index) {
    size_t slot = SlotOf(gRec.serials[index].pl);
    while (gRec.slots[slot].pl != nullptr) slot = (slot + 1) & (gRec.slots.size() - 1);
    gRec.slots[slot] = SlotRc{gRec.serials[index].pl, index};
}

// After the entries moved or grew past half the table.
void MakeSlots() {
    size_t size = 64;
    while (size < 2 * gRec.serials.size()) size *= 2;
    gRec.slots.assign(size, SlotRc{});
    for (uint32_t i = 0; i < gRec.serials.size(); i++) PutInSlot(i);
}

SerialRc* EntryOf(const PlRc* pl) {
    if (gRec.slots.empty()) return nullptr;
    for (size_t slot = SlotOf(pl);; slot = (slot + 1) & (gRec.slots.size() - 1)) {
        if (gRec.slots[slot].pl == pl) return &gRec.serials[gRec.slots[slot].index];
        if (gRec.slots[slot].pl == nullptr) return nullptr;
    }
}

uint32_t SerialOf(const PlRc* pl) {
    const SerialRc* entry = EntryOf(pl);
    return entry == nullptr ? 0 : entry->serial;
}

PlayerIdRc IdOf(const PlRc* pl) { return PlayerIdRc{SerialOf(pl), pl->prop.camp, pl->prop.plType, pl->prop.id}; }

void PlayerHead(const PlRc* pl, uint32_t serial) {
    const PropRc& p = pl->prop;
    W("{\"serial\":");
    N(serial);
    W(",\"camp\":");
    WN(CAMP_NAMES[p.camp]);
    W(",\"kind\":");
    WN(OBJECT_NAMES[p.plType]);
    W(",\"id\":");
    N(p.id);
    W(",\"pos\":");
}

void Player(const PlRc* pl) {
    Room(ITEM_ROOM);
    SerialRc* entry = EntryOf(pl);
    if (entry == nullptr) {
        PlayerHead(pl, 0);
    } else {
        if (entry->headLength == 0) {
            char* begin = gAt;
            PlayerHead(pl, entry->serial);
            static_assert(sizeof entry->head >= 76, "the longest head");
            entry->headLength = uint8_t(gAt - begin);
            std::memcpy(entry->head, begin, entry->headLength);
        } else {
            std::memcpy(gAt, entry->head, sizeof entry->head);
            gAt += entry->headLength;
        }
    }
    const PropRc& p = pl->prop;
    P(p.pos);
    W(",\"apples\":");
    N(p.nbrApples);
    W(",\"walls\":");
    N(p.nbrWalls);
    C('}');
}

void MarkPlayer(const PlRc* pl) {
    for (const PlRc* marked : gRec.players)
        if (marked == pl) return;
    gRec.players.push_back(pl);
}

void MarkCell(PosRc pos) {
    if (gRec.cellMarked[pos.x][pos.y]) return;
    gRec.cellMarked[pos.x][pos.y] = true;
    gRec.cells.push_back(pos);
    gRec.changedCells.push_back(pos);
}

// A wall named from the cell above it or left of it.
void WallName(PosRc& pos, DirEn dir, uint32_t& side) {
    switch (dir) {
    case UP:
        pos.x--;
        side = DOWN_SIDE;
        return;
    case LEFT:
        pos.y--;
        side = RIGHT_SIDE;
        return;
    case RIGHT:
        side = RIGHT_SIDE;
        return;
    case DOWN:
        side = DOWN_SIDE;
        return;
    }
}

void SetOwner(PosRc pos, DirEn dir, int32_t camp) {
    uint32_t side = RIGHT_SIDE;
    WallName(pos, dir, side);
    int8_t& owner = gRec.owner[pos.x][pos.y][side];
    if (owner == camp) return;
    if (owner == NO_OWNER) {
        gRec.nbrOwned++;
        gRec.ownedInRow[pos.x]++;
    }
    if (camp == NO_OWNER) {
        gRec.nbrOwned--;
        gRec.ownedInRow[pos.x]--;
    }
    owner = int8_t(camp);
    for (const auto& entry : gRec.owners)
        if (entry.first.x == pos.x && entry.first.y == pos.y && entry.second == side) return;
    gRec.owners.emplace_back(pos, side);
}

void ClearChanges() {
    for (const PosRc pos : gRec.cells) gRec.cellMarked[pos.x][pos.y] = false;
    gRec.cells.clear();
    gRec.owners.clear();
    gRec.players.clear();
    gRec.gone.clear();
}

// The four wall flags, one byte each, read at once: bit 0 of byte d is side d.
inline uint32_t WallMask(const ZOLTEngine::CellRc& cell) {
    uint32_t flags;
    static_assert(sizeof cell.walls == sizeof flags, "four one-byte flags");
    std::memcpy(&flags, cell.walls, sizeof flags);
    return (flags * 0x01020408u) >> 24 & 0xF; // byte d's bit 0 to bit d of the top byte
}

void OwnerEntry(PosRc pos, uint32_t side, int32_t camp) {
    Room(ITEM_ROOM);
    W("{\"pos\":");
    P(pos);
    WN(side == RIGHT_SIDE ? ",\"side\":\"RIGHT\",\"camp\":" : ",\"side\":\"DOWN\",\"camp\":");
    Camp(camp);
    C('}');
}

// ---- The parts of the document ----------------------------------------------------

// The rows of elRows brought up to date with the arena.
void FindElements() {
    using ZOLTEngine::gArena;
    if (!gRec.elRowsKnown) {
        for (uint32_t x = 1; x <= ZOLTEngine::gArenaHeight; x++) {
            gRec.elRows[x] = 0;
            for (uint32_t y = 1; y <= ZOLTEngine::gArenaWidth; y++)
                if (gArena[x][y].el != NO_EL) gRec.elRows[x] |= 1u << y;
        }
        gRec.elRowsKnown = true;
    } else {
        for (const PosRc pos : gRec.changedCells) {
            const uint32_t bit = 1u << pos.y;
            gRec.elRows[pos.x] =
                gArena[pos.x][pos.y].el != NO_EL ? gRec.elRows[pos.x] | bit : gRec.elRows[pos.x] & ~bit;
        }
    }
    gRec.changedCells.clear();
#ifndef NDEBUG
    for (uint32_t x = 1; x <= ZOLTEngine::gArenaHeight; x++)
        for (uint32_t y = 1; y <= ZOLTEngine::gArenaWidth; y++)
            assert((gRec.elRows[x] >> y & 1) == (gArena[x][y].el != NO_EL));
#endif
}

void State() {
    using ZOLTEngine::gArena;
    static const char HEX[] = "0123456789abcdef";
    const uint32_t height = ZOLTEngine::gArenaHeight;
    const uint32_t width = ZOLTEngine::gArenaWidth;
    if (gRec.wallsChanged) {
        std::string& text = gRec.wallsText;
        text.assign("{\"walls\":[");
        for (uint32_t x = 1; x <= height; x++) {
            if (x > 1) text += ',';
            text += '"';
            for (uint32_t y = 1; y <= width; y++) text += HEX[WallMask(gArena[x][y])];
            text += '"';
        }
        text += "],\"owners\":[";
        gRec.wallsChanged = false;
    }
    Room(gRec.wallsText.size() + ITEM_ROOM);
    std::memcpy(gAt, gRec.wallsText.data(), gRec.wallsText.size());
    gAt += gRec.wallsText.size();
    bool first = true;
    for (uint32_t x = 1; x <= height && gRec.nbrOwned > 0; x++) {
        if (gRec.ownedInRow[x] == 0) continue;
        for (uint32_t y = 1; y <= width; y++)
            for (uint32_t side = RIGHT_SIDE; side <= DOWN_SIDE; side++)
                if (gRec.owner[x][y][side] != NO_OWNER) {
                    if (!first) C(',');
                    first = false;
                    OwnerEntry(PosRc{x, y}, side, gRec.owner[x][y][side]);
                }
    }
    W("],\"elements\":[");
    FindElements();
    first = true;
    for (uint32_t x = 1; x <= height; x++)
        for (uint32_t row = gRec.elRows[x]; row != 0; row &= row - 1) {
            const uint32_t y = uint32_t(__builtin_ctz(row));
            Room(ITEM_ROOM);
            if (!first) C(',');
            first = false;
            W("{\"el\":");
            WN(OBJECT_NAMES[gArena[x][y].el]);
            W(",\"pos\":");
            P(PosRc{x, y});
            C('}');
        }
    W("],\"players\":[");
    for (const PlRc* pl = ZOLTEngine::gPls; pl != nullptr; pl = pl->next) {
        if (pl != ZOLTEngine::gPls) C(',');
        Player(pl);
    }
    W("]}");
}

bool DeltaEmpty() { return gRec.cells.empty() && gRec.owners.empty() && gRec.players.empty() && gRec.gone.empty(); }

// Each list only when it is not empty; "{}" when nothing changed.
void Delta() {
    Room(ITEM_ROOM);
    C('{');
    const char* separator = "";
    if (!gRec.cells.empty()) {
        W("\"cells\":[");
        for (size_t i = 0; i < gRec.cells.size(); i++) {
            const PosRc pos = gRec.cells[i];
            const ZOLTEngine::CellRc& cell = ZOLTEngine::CellAt(pos);
            Room(ITEM_ROOM);
            if (i > 0) C(',');
            W("{\"pos\":");
            P(pos);
            W(",\"walls\":");
            N(WallMask(cell));
            W(",\"el\":");
            WN(OBJECT_NAMES[cell.el]);
            C('}');
        }
        C(']');
        separator = ",";
    }
    if (!gRec.owners.empty()) {
        WN(separator);
        W("\"owners\":[");
        for (size_t i = 0; i < gRec.owners.size(); i++) {
            const auto& entry = gRec.owners[i];
            if (i > 0) C(',');
            OwnerEntry(entry.first, entry.second, gRec.owner[entry.first.x][entry.first.y][entry.second]);
        }
        C(']');
        separator = ",";
    }
    if (!gRec.players.empty()) {
        WN(separator);
        W("\"players\":[");
        for (size_t i = 0; i < gRec.players.size(); i++) {
            if (i > 0) C(',');
            Player(gRec.players[i]);
        }
        C(']');
        separator = ",";
    }
    if (!gRec.gone.empty()) {
        WN(separator);
        W("\"gone\":[");
        for (size_t i = 0; i < gRec.gone.size(); i++) {
            Room(ITEM_ROOM);
            if (i > 0) C(',');
            N(gRec.gone[i]);
        }
        C(']');
    }
    C('}');
    ClearChanges();
}

// A failure's fields, without the braces around them.
void FailureFields(const EventRc& e) {
    W("\"camp\":");
    Camp(e.camp);
    W(",\"team\":");
    if (e.camp == WHITE || e.camp == BLACK)
        S(ZOLTEngine::gTeamNames[e.camp]);
    else
        W("null");
    W(",\"player\":");
    if (e.hasPlayer)
        PlayerRef(e.who);
    else
        W("null");
    W(",\"turn\":");
    N(e.turn);
    W(",\"message\":");
    S(e.text);
}

void Event(const EventRc& e) {
    Room(ITEM_ROOM);
    switch (e.type) {
    case EV_BIRTH:
        W("{\"type\":\"birth\",\"serial\":");
        N(e.who.serial);
        W(",\"camp\":");
        WN(CAMP_NAMES[e.who.camp]);
        W(",\"kind\":");
        WN(OBJECT_NAMES[e.who.kind]);
        W(",\"id\":");
        N(e.who.id);
        W(",\"pos\":");
        P(e.pos);
        break;
    case EV_ELEMENT_BIRTH:
        W("{\"type\":\"elementBirth\",\"el\":");
        WN(OBJECT_NAMES[e.el]);
        W(",\"pos\":");
        P(e.pos);
        break;
    case EV_APPLE_TAKEN:
        W("{\"type\":\"appleTaken\",\"pos\":");
        P(e.pos);
        W(",\"apples\":");
        N(e.number);
        break;
    case EV_APPLES_HOME:
        W("{\"type\":\"applesHome\",\"pos\":");
        P(e.pos);
        W(",\"apples\":");
        N(e.number);
        W(",\"points\":");
        N(e.number * ZOLTEngine::POINTS_PER_APPLE);
        break;
    case EV_BONUS_TAKEN:
        W("{\"type\":\"bonusTaken\",\"pos\":");
        P(e.pos);
        break;
    case EV_MINE_LAID:
        W("{\"type\":\"mineLaid\",\"pos\":");
        P(e.pos);
        WN(e.flag ? ",\"random\":true" : ",\"random\":false");
        break;
    case EV_MINE_NOT_LAID:
        W("{\"type\":\"mineNotLaid\"");
        break;
    case EV_KILL:
        W("{\"type\":\"kill\",\"pos\":");
        P(e.pos);
        WN(e.flag ? ",\"by\":\"PLAYER\",\"killer\":" : ",\"by\":\"MINE\",\"killer\":");
        if (e.flag)
            PlayerRef(e.killer);
        else
            W("null");
        W(",\"victim\":");
        PlayerRef(e.who);
        W(",\"home\":");
        if (e.hasHome)
            P(e.home);
        else
            W("null");
        break;
    case EV_APPLES_SCATTERED:
        W("{\"type\":\"applesScattered\",\"from\":");
        P(e.pos);
        W(",\"to\":[");
        for (size_t i = 0; i < e.to.size(); i++) {
            Room(ITEM_ROOM);
            if (i > 0) C(',');
            P(e.to[i]);
        }
        W("],\"lost\":");
        N(e.number);
        break;
    case EV_MINE_EXPLODED: {
        W("{\"type\":\"mineExploded\",\"pos\":");
        P(e.pos);
        W(",\"walls\":[");
        bool first = true;
        for (uint32_t d = UP; d <= LEFT; d++)
            if (e.sides & (1u << d)) {
                if (!first) C(',');
                first = false;
                WN(SIDE_NAMES[d]);
            }
        W("],\"camp\":");
        Camp(e.camp);
        W(",\"receiver\":");
        if (e.receiver != 0)
            N(e.receiver);
        else
            W("null");
        break;
    }
    case EV_WALL_PUT:
        W("{\"type\":\"wallPut\",\"pos\":");
        P(e.pos);
        W(",\"side\":");
        WN(SIDE_NAMES[e.side]);
        W(",\"camp\":");
        Camp(e.camp);
        break;
    case EV_RANDOM_WALL:
        W("{\"type\":\"randomWall\",\"pos\":");
        P(e.pos);
        W(",\"side\":");
        WN(SIDE_NAMES[e.side]);
        W(",\"camp\":");
        Camp(e.camp);
        WN(e.flag ? ",\"cause\":\"mine\"" : ",\"cause\":\"refused\"");
        break;
    case EV_NO_RANDOM_WALL:
        W("{\"type\":\"noRandomWall\",\"camp\":");
        Camp(e.camp);
        WN(e.flag ? ",\"cause\":\"mine\"" : ",\"cause\":\"refused\"");
        break;
    case EV_COMMENT:
        W("{\"type\":\"comment\",\"camp\":");
        Camp(e.camp);
        W(",\"text\":");
        S(e.text);
        break;
    case EV_FAILURE:
        W("{\"type\":\"failure\",");
        FailureFields(e);
        break;
    }
    C('}');
}

void Events() {
    Room(ITEM_ROOM);
    C('[');
    for (size_t i = 0; i < gRec.events.size(); i++) {
        if (i > 0) C(',');
        Event(gRec.events[i]);
    }
    C(']');
    gRec.events.clear();
}

EventRc& NewEvent(EventEn type) {
    gRec.events.emplace_back();
    gRec.events.back().type = type;
    return gRec.events.back();
}

void Points() {
    Room(ITEM_ROOM);
    W("{\"WHITE\":");
    N(ZOLTEngine::gPoints[WHITE]);
    W(",\"BLACK\":");
    N(ZOLTEngine::gPoints[BLACK]);
    C('}');
}

void Statistics() {
    Room(ITEM_ROOM);
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        const uint32_t* scored = ZOLTEngine::gStatistics.pointsScored[camp];
        W(camp == WHITE ? "{\"WHITE\":{\"apples\":" : ",\"BLACK\":{\"apples\":");
        N(scored[APPLE]);
        W(",\"eaters\":");
        N(scored[EATER]);
        W(",\"explorers\":");
        N(scored[EXPLORER]);
        W(",\"ghosts\":");
        N(scored[GHOST]);
        W(",\"bonuses\":");
        N(scored[BONUS]);
        W(",\"mines\":");
        N(scored[MINE]);
        C('}');
    }
    C('}');
}

// The arena's rows, escaped; kept, as games after games are mostly played
// in one arena.
void ArenaText() {
    using ZOLTEngine::gConf;
    static std::string rows; // as last written, one after the other
    static std::string text;
    const size_t nbrRows = 2 * gConf.arenaHeight + 1;
    const size_t length = 2 * gConf.arenaWidth + 1;
    bool same = rows.size() == nbrRows * length;
    for (size_t row = 0; same && row < nbrRows; row++)
        same = std::memcmp(rows.data() + row * length, gConf.arena[row], length) == 0;
    if (same) {
        Room(text.size() + ITEM_ROOM);
        std::memcpy(gAt, text.data(), text.size());
        gAt += text.size();
        return;
    }
    const size_t begin = Used();
    rows.clear();
    for (size_t row = 0; row < nbrRows; row++) {
        if (row > 0) C(',');
        S(gConf.arena[row], length);
        rows.append(gConf.arena[row], length);
    }
    text.assign(gRec.out.data() + begin, Used() - begin);
}

void Header() {
    using namespace ZOLTEngine;
    Room(ITEM_ROOM);
    W("{\"format\":\"zolt-replay\",\"version\":1,\"engine\":");
    S(ZOLT_VERSION, std::strlen(ZOLT_VERSION));
    W(",\"gameNbr\":");
    N(gConf.gameNbr);
    if (gBatchGame != 0) {
        W(",\"batchGame\":");
        N(gBatchGame);
    }
    W(",\n\"arena\":{\"height\":");
    N(gConf.arenaHeight);
    W(",\"width\":");
    N(gConf.arenaWidth);
    W(",\"text\":[");
    ArenaText();
    W("]},\n\"teams\":{");
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        WN(camp == WHITE ? "\"WHITE\":{\"name\":" : ",\"BLACK\":{\"name\":");
        S(gTeamNames[camp]);
        if (!gModules[camp].path.empty()) {
            W(",\"path\":");
            S(gModules[camp].path);
            W(",\"digest\":");
            S(gModules[camp].digest);
        }
        C('}');
    }
    Room(ITEM_ROOM);
    W("},\n\"switches\":{\"fullChaos\":");
    WN(gMode.fullChaos ? "true" : "false");
    W(",\"plElFromInput\":");
    WN(gConf.plElFromInput ? "true" : "false");
    W(",\"realRandom\":");
    WN(gMode.realRandom ? "true" : "false");
    W("},\n\"rules\":{\"turns\":");
    N(NBR_TURNS);
    W(",\"moves\":{\"EATER\":");
    N(NBR_MOVES_EATER);
    W(",\"GHOST\":");
    N(NBR_MOVES_GHOST);
    W(",\"HUNTER\":");
    N(NBR_MOVES_HUNTER);
    W(",\"EXPLORER\":");
    N(NBR_MOVES_EXPLORER);
    W("},\"pointsPerApple\":");
    N(POINTS_PER_APPLE);
    W(",\"pointsPerBonus\":");
    N(POINTS_PER_BONUS);
    W(",\"pointsPerKill\":");
    N(POINTS_PER_KILL);
    W(",\"pointsPerMineKill\":");
    N(POINTS_PER_MINE_KILL);
    W(",\"ghostBirthTimer\":");
    N(GHOST_BIRTH_TIMER);
    W(",\"elementBirthTimer\":");
    N(EL_BIRTH_TIMER);
    W(",\"maxGhosts\":");
    N(MAX_GHOSTS);
    W(",\"maxElements\":");
    N(MAX_ELS);
    W(",\"safeAreaReach\":");
    N(SAFE_AREA_REACH);
    W(",\"maxMineRequests\":");
    N(MAX_MINE_REQUESTS);
    W("},\n");
}

// The start procedures' events and the start state, once.
void CloseStart() {
    Room(ITEM_ROOM);
    W("\"startEvents\":");
    Events();
    W(",\n\"start\":");
    State();
    ClearChanges();
    W(",\n\"turns\":[");
}

// The births before the first move, once per turn.
void CloseOpening() {
    Room(ITEM_ROOM);
    W("\"events\":");
    Events();
    W(",\"delta\":");
    Delta();
    W(",\"moves\":[");
    gRec.phase = BETWEEN_MOVES;
}

// A reader puts the mover on its path's last cell before it applies the
// delta: the mover is in the delta only when that is not all that changed.
void MoverChanges() {
    const PlRc* pl = gRec.mover;
    if (pl == nullptr) return; // a ghost killed in its move: gone
    const PropRc& p = pl->prop;
    const PosRc end = gRec.path.back();
    const bool changed =
        p.pos.x != end.x || p.pos.y != end.y || p.nbrApples != gRec.moverApples || p.nbrWalls != gRec.moverWalls;
    auto marked = std::find(gRec.players.begin(), gRec.players.end(), pl);
    if (changed && marked == gRec.players.end())
        gRec.players.push_back(pl);
    else if (!changed && marked != gRec.players.end())
        gRec.players.erase(marked);
}

void CloseMove() {
    Room(ITEM_ROOM + gRec.path.size() * (sizeof(PosTextRc::text) + 1));
    if (!gRec.firstMove) C(',');
    gRec.firstMove = false;
    W("\n{\"serial\":");
    N(gRec.moverId.serial);
    W(",\"path\":[");
    for (size_t i = 0; i < gRec.path.size(); i++) {
        if (i > 0) C(',');
        P(gRec.path[i]);
    }
    C(']');
    if (!gRec.events.empty()) {
        W(",\"events\":");
        Events();
    }
    MoverChanges();
    if (!DeltaEmpty()) {
        W(",\"delta\":");
        Delta();
    }
    C('}');
    gRec.mover = nullptr;
    gRec.phase = BETWEEN_MOVES;
}

void CloseTurn() {
    if (gRec.phase == TURN_OPENING) CloseOpening();
    if (gRec.phase == IN_MOVE) CloseMove();
    Room(ITEM_ROOM);
    W("],\n\"points\":");
    Points();
    W(",\"statistics\":");
    Statistics();
    W(",\"state\":");
    State();
    C('}');
    gRec.phase = AFTER_TURNS;
}

// Everything still open, then the end procedures' events and the result.
void Finish(const char* end, const EventRc* failure) {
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
    Room(ITEM_ROOM);
    W("],\n\"endEvents\":");
    Events();
    W(",\n\"result\":{\"end\":\"");
    WN(end);
    W("\",\"turnsPlayed\":");
    N(ZOLTEngine::gTurnCtr);
    W(",\"points\":");
    Points();
    W(",\"winner\":");
    if (failure == nullptr && std::strcmp(end, "PLAYED") == 0)
        WN(CAMP_NAMES[ZOLTEngine::gStatistics.winnerCamp]);
    else
        W("null");
    W(",\"statistics\":");
    Statistics();
    W(",\"failure\":");
    if (failure != nullptr) {
        C('{');
        FailureFields(*failure);
        C('}');
    } else
        W("null");
    W("}}\n");
    gRec.phase = DONE;
    gRec.out.resize(Used());
    gAt = gEnd = nullptr;
    if (gFinished != nullptr) gFinished(gRec.out, gFinishedArg);
}

// ---- The recorder's procedures ----------------------------------------------------

bool Recording() { return gRec.phase != OFF && gRec.phase != DONE; }

void OnGameBegin() {
    gRec.phase = BEFORE_TURNS;
    if (gRec.out.capacity() < DOCUMENT_RESERVE) {
        MakePosTexts();
        gRec.out.reserve(DOCUMENT_RESERVE);
    }
    gAt = &gRec.out[0];
    gEnd = gAt + gRec.out.size();
    gRec.events.clear();
    gRec.serials.clear();
    MakeSlots();
    gRec.wallsChanged = true;
    gRec.lastSerial = 0;
    std::memset(gRec.owner, NO_OWNER, sizeof gRec.owner);
    gRec.nbrOwned = 0;
    std::memset(gRec.ownedInRow, 0, sizeof gRec.ownedInRow);
    gRec.elRowsKnown = false;
    gRec.changedCells.clear();
    std::memset(gRec.cellMarked, 0, sizeof gRec.cellMarked);
    gRec.cells.clear();
    ClearChanges();
    gRec.mover = nullptr;
    gRec.path.clear();
    gRec.firstTurn = true;
    Header();
}

void OnPlCreated(const PlRc* pl) {
    if (!Recording()) return;
    gRec.serials.emplace_back();
    gRec.serials.back().pl = pl;
    gRec.serials.back().serial = ++gRec.lastSerial;
    if (2 * gRec.serials.size() > gRec.slots.size())
        MakeSlots();
    else
        PutInSlot(uint32_t(gRec.serials.size() - 1));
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
    if (gRec.phase == BEFORE_TURNS) CloseStart();
    Room(ITEM_ROOM);
    if (!gRec.firstTurn) C(',');
    gRec.firstTurn = false;
    W("\n{\"turn\":");
    N(ZOLTEngine::gTurnCtr);
    C(',');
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
    if (gRec.phase == TURN_OPENING) CloseOpening();
    gRec.phase = IN_MOVE;
    gRec.mover = pl;
    gRec.moverId = IdOf(pl);
    gRec.moverApples = pl->prop.nbrApples;
    gRec.moverWalls = pl->prop.nbrWalls;
    gRec.path.clear();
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
    e.who = IdOf(victim);
    e.flag = killer != nullptr;
    if (killer != nullptr) e.killer = IdOf(killer);
    // The mover killed as it enters another player's cell dies in that cell.
    e.pos = killer != nullptr && victim == gRec.mover ? killer->prop.pos : victim->prop.pos;
    if (victim->prop.plType == GHOST) { // freed next: forget its record
        for (size_t i = 0; i < gRec.serials.size(); i++)
            if (gRec.serials[i].pl == victim) {
                gRec.serials.erase(gRec.serials.begin() + long(i));
                MakeSlots();
                break;
            }
        for (size_t i = 0; i < gRec.players.size(); i++)
            if (gRec.players[i] == victim) {
                gRec.players.erase(gRec.players.begin() + long(i));
                break;
            }
        gRec.gone.push_back(e.who.serial);
        if (victim == gRec.mover) gRec.mover = nullptr;
    } else {
        MarkPlayer(victim);
    }
}

void OnJumpHome(const PlRc* pl, PosRc home) {
    if (!Recording()) return;
    const uint32_t serial = SerialOf(pl);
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
    e.number = nbrApples; // lost until they land
}

void OnAppleLanded(PosRc pos) {
    if (!Recording()) return;
    for (size_t i = gRec.events.size(); i-- > 0;) {
        EventRc& e = gRec.events[i];
        if (e.type == EV_APPLES_SCATTERED) {
            e.to.push_back(pos);
            e.number--;
            return;
        }
    }
}

void OnMineExploded(PosRc pos, CampEn camp) {
    if (!Recording()) return;
    EventRc& e = NewEvent(EV_MINE_EXPLODED);
    e.pos = pos;
    e.camp = camp;
    gRec.randomOwner = camp;
    gRec.randomForMine = true;
}

void OnWallsGiven(const PlRc* receiver) {
    if (!Recording() || receiver == nullptr) return;
    for (size_t i = gRec.events.size(); i-- > 0;)
        if (gRec.events[i].type == EV_MINE_EXPLODED) {
            gRec.events[i].receiver = SerialOf(receiver);
            break;
        }
    MarkPlayer(receiver);
}

void OnWallRefused(CampEn camp) { // no event: the random wall that follows is one
    gRec.randomOwner = camp;
    gRec.randomForMine = false;
}

void OnWall(PosRc pos, DirEn dir, bool isWall, ZOLTEngine::WallCauseEn cause) {
    if (!Recording()) return;
    gRec.wallsChanged = true;
    PosRc neighbour = pos;
    Move(neighbour, dir);
    MarkCell(pos);
    MarkCell(neighbour);
    switch (cause) {
    case ZOLTEngine::WALL_PUT: {
        EventRc& e = NewEvent(EV_WALL_PUT);
        e.pos = pos;
        e.side = dir;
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
        for (size_t i = gRec.events.size(); i-- > 0;)
            if (gRec.events[i].type == EV_MINE_EXPLODED) {
                gRec.events[i].sides = uint8_t(gRec.events[i].sides | 1u << dir);
                break;
            }
        break;
    }
    (void)isWall;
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
    e.hasPlayer = gRec.phase == IN_MOVE;
    if (e.hasPlayer) e.who = gRec.moverId;
    const EventRc failure = e;
    Finish("FAILURE", &failure);
}

void OnQuit() {
    if (Recording()) Finish("QUIT", nullptr);
}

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

const std::string& DigestOf(const std::string& path) {
    auto found = gDigests.find(path);
    if (found == gDigests.end()) found = gDigests.emplace(path, ZOLTModules::ModuleDigest(path)).first;
    return found->second;
}

bool WriteFailed(const std::string& path, int errorNbr, std::string& error) {
    error = path + ": " + std::strerror(errorNbr);
    return false;
}

} // namespace

void Record(bool on, FinishedProc finished, void* arg) {
    gOn = on;
    gFinished = on ? finished : nullptr;
    gFinishedArg = on ? arg : nullptr;
    ZOLTEngine::gRecorder = on ? &RECORDER : nullptr;
    gRec.phase = OFF; // no document until the next game begins
}

void SetModulePaths(const std::string& white, const std::string& black) {
    const std::string* paths[NBR_CAMPS] = {&white, &black};
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        gModules[camp].path = *paths[camp];
        gModules[camp].digest = paths[camp]->empty() ? "" : DigestOf(*paths[camp]);
    }
}

void SetBatchGame(uint32_t game) { gBatchGame = game; }

bool Finished() { return gRec.phase == DONE; }

const std::string& Document() {
    if (gAt == nullptr) return gRec.out;
    static std::string sofar; // a game still being recorded: what it has written
    sofar.assign(gRec.out.data(), Used());
    return sofar;
}

bool OpenForWriting(const std::string& path, std::FILE*& file, std::string& error) {
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The file is written over, not emptied first and written anew: a file
// system may take "emptied and written again" for a program replacing a
// file in place and write it to the disk at once, which costs a game's time
// when replays are written game after game into one file.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    bool done = fd >= 0;
    for (size_t at = 0; done && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        done = n > 0;
        if (done) at += size_t(n);
    }
    done = done && ::ftruncate(fd, off_t(text.size())) == 0;
    const int errorNbr = errno;
    if (fd >= 0 && ::close(fd) != 0 && done) return WriteFailed(path, errno, error);
    if (!done) return WriteFailed(path, errorNbr, error);
    return true;
}

} // namespace ZOLTReplay
