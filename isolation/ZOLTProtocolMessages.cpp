// The protocol teams' messages: the lines written to a team program (the
// game's state, the arena's walls when they change, the game's mode) and
// the reading of the fields of the messages it sends.
#include <cmath>

#include "ZOLTProtocol.h"
#include "ZOLTProtocolTeamsInternal.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::DIR_NAMES;
using ZOLTProtocol::OBJECT_NAMES;

// ---- Writing messages ----------------------------------------------------------------

void PutPos(LineWriter& out, PosRc pos) {
    // The brackets, comma and two numbers are written without asking for room, so the caller's own
    // Room must cover them: PutProp counts the position as two of its six CARD_ROOM.
    out.Put('[');
    out.Card(pos.x);
    out.Put(',');
    out.Card(pos.y);
    out.Put(']');
}

// The text starts with a comma, so it has to follow something already written in an open object.
// At turn 5 with 3 points for WHITE and 2 for BLACK it adds ,"turn":5,"points":[3,2].
void PutPoints(LineWriter& out) {
    out.Room(40 + 3 * CARD_ROOM);
    out.Field(",\"turn\":", GetTurnNbr());
    out.Put(",\"points\":[");
    out.Card(GetPoints(WHITE));
    out.Put(',');
    out.Card(GetPoints(BLACK));
    out.Put(']');
}

// ---- The walls ---------------------------------------------------------------------------

// All that tells whether the walls changed since a team was last sent them
// stands here, with the connection's copy of them (ConnectionRc::walls).

namespace {

// A cell's four sides in the teams' view as one word, to be compared, not read.
uint32_t SidesOf(const bool (&sides)[NBR_DIRS]) {
    // Stops the build if a direction is added or a bool takes more than a byte, since the copy
    // below would then compare only part of a cell.
    static_assert(sizeof sides == sizeof(uint32_t), "a cell's sides fit a word");
    uint32_t word;
    // The bytes are copied rather than read through a cast pointer, which the language's aliasing
    // and alignment rules would not allow.
    std::memcpy(&word, sides, sizeof word);
    return word;
}

// TRUE when the arena's walls differ from what the team was last sent, which
// is then brought up to date. Called on every call: the view's count of wall
// changes tells whether any wall changed since the last look; only then are
// the cells compared, as the changes may have undone one another (a wall put
// and blown away, a game on the same arena as the one before).
bool WallsChanged(ConnectionRc& c) {
    const Host::ArenaViewRc& view = Host::gArenaView;
    // An equal count is not enough by itself: a team whose walls must be sent afresh has wallsSent
    // FALSE and goes on to the full path whatever the count says.
    if (c.wallsSent && c.wallChanges == view.wallChanges) return false;
    // The count is noted even if the cells turn out equal, so that the next call returns at once
    // instead of comparing the whole arena again.
    c.wallChanges = view.wallChanges;
    const uint32_t height = view.height, width = view.width;
    // Starting from 1 forces a send when the team's copy holds nothing valid, even if its words
    // happen to equal the arena's.
    uint32_t differ = c.wallsSent ? 0 : 1;
    for (uint32_t x = 1; x <= height; x++) {
        // The view counts rows and cells from 1, the team's copy from 0, hence the x - 1 and y -
        // 1. XOR gives 0 for equal sides, and OR keeps any difference found, so one test after the
        // loops answers for the whole arena.
        const uint32_t* known = c.walls[x - 1];
        for (uint32_t y = 1; y <= width; y++)
            differ |= SidesOf(view.walls[x * Host::ARENA_ROW_CELLS + y]) ^ known[y - 1];
    }
    if (differ == 0) return false;
    for (uint32_t x = 1; x <= height; x++)
        for (uint32_t y = 1; y <= width; y++)
            c.walls[x - 1][y - 1] = SidesOf(view.walls[x * Host::ARENA_ROW_CELLS + y]);
    // The copy now counts as sent although nothing is written yet, so the caller must put the
    // walls into the line it is about to send.
    c.wallsSent = true;
    return true;
}

} // namespace

void PutWallsIfChanged(LineWriter& out, ConnectionRc& c) {
    if (!WallsChanged(c)) return;
    static const char HEX[] = "0123456789abcdef";
    const Host::ArenaViewRc& view = Host::gArenaView;
    const uint32_t height = view.height, width = view.width;
    // A row takes its width in digits, two quotes and a comma, hence width + 3; the 12 covers the
    // opening text and the closing bracket. For 2 rows of 3 cells, 24 bytes are asked for and 22
    // written.
    out.Room(12 + height * (width + 3));
    out.Put(",\"walls\":[");
    for (uint32_t x = 1; x <= height; x++) {
        if (x != 1) out.Put(',');
        out.Put('"');
        for (uint32_t y = 1; y <= width; y++) {
            const bool* sides = view.walls[x * Host::ARENA_ROW_CELLS + y];
            uint32_t digit = 0;
            // Each side sets the bit of its direction: walls on sides 0 and 2 give 1 + 4, the
            // digit 5, and all four give f. Four directions keep the index within HEX.
            for (uint32_t dir = 0; dir < NBR_DIRS; dir++) digit |= uint32_t(sides[dir]) << dir;
            out.Put(HEX[digit]);
        }
        out.Put('"');
    }
    out.Put(']');
}

void PutProp(LineWriter& out, const PropRc& prop) {
    out.Room(110 + 2 * NAME_ROOM + 6 * CARD_ROOM);
    out.Put("{\"camp\":");
    // Any camp but BLACK is written as WHITE, and an object out of range as NO_EL, so that a bad
    // value never indexes past a name table.
    out.Name(CAMP_NAMES[prop.camp == BLACK ? BLACK : WHITE]);
    out.Put(",\"plType\":");
    out.Name(prop.plType < NBR_OBJECTS ? OBJECT_NAMES[prop.plType] : "NO_EL");
    out.Field(",\"id\":", prop.id);
    out.Put(",\"pos\":");
    PutPos(out, prop.pos);
    out.Field(",\"nbrMoves\":", prop.nbrMoves);
    out.Field(",\"nbrApples\":", prop.nbrApples);
    out.Field(",\"nbrWalls\":", prop.nbrWalls);
    out.Field(",\"wasKilled\":", prop.wasKilled);
    out.Put('}');
}

Json ModeJson(const GameModeRc& mode) {
    Json interactive = Json::array();
    // The setting goes out as a list of camps, each a list of kinds of player, both in the order
    // of their numbers.
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        Json kinds = Json::array();
        for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++) kinds.push_back(mode.playInteractively[camp][kind]);
        interactive.push_back(kinds);
    }
    return Json{{"pushEnterToContinue", mode.pushEnterToContinue},
                {"showPlByPl", mode.showPlByPl},
                {"showDetails", mode.showDetails},
                {"showArenaInTextMode", mode.showArenaInTextMode},
                {"dontShowGUI", mode.dontShowGUI},
                {"onlyShowStatistics", mode.onlyShowStatistics},
                {"GUI_RefreshInterval", double(mode.GUI_RefreshInterval)},
                {"realRandom", mode.realRandom},
                {"playInteractively", interactive},
                {"dontPushEnterToFinish", mode.dontPushEnterToFinish},
                {"fullChaos", mode.fullChaos}};
}

// ---- Reading messages ---------------------------------------------------------------

std::string Shown(const Json& value) {
    // By default dump throws on a string that is not valid UTF-8; here the bad bytes are replaced,
    // so that a fault can still be reported.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A text of 41 bytes or more becomes its first 37 and three dots, 40 in all.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// Only surplus fields are refused here; a missing one is found by Field. The message must be an
// object, as its items are asked for their keys. "t" also passes in nested objects, such as a
// player's prop.
void OnlyFields(const Json& message, std::initializer_list<const char*> fields, const char* also) {
    for (auto item = message.begin(); item != message.end(); ++item) {
        if (item.key() == "t") continue;
        bool known = also != nullptr && item.key() == also;
        for (const char* field : fields) known = known || item.key() == field;
        if (!known) Wrong("unknown field '" + item.key() + "'");
    }
}

// The reference points into the message, which must outlive it. Wrong throws, so the end iterator
// is never dereferenced.
const Json& Field(const Json& message, const std::string& field) {
    const auto item = message.find(field);
    if (item == message.end()) Wrong("field '" + field + "' is missing");
    return *item;
}

// The reader keeps -1 as a signed number and 3.0 as a floating one, so both are refused. The
// comparison is made in 64 bits before narrowing, or 4294967296 would pass as 0.
uint32_t CardOf(const Json& value, const std::string& where, uint32_t most) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > most)
        Wrong(where + ": a whole number from 0 to " + std::to_string(most) + " is expected, not " + Shown(value));
    return uint32_t(value.get<uint64_t>());
}

int32_t IntOf(const Json& value, const std::string& where) {
    if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX)
        Wrong(where + ": a whole number from -2147483648 to 2147483647 is expected, not " + Shown(value));
    return int32_t(value.get<int64_t>());
}

bool BoolOf(const Json& value, const std::string& where) {
    if (!value.is_boolean()) Wrong(where + ": true or false is expected, not " + Shown(value));
    return value.get<bool>();
}

const std::string& TextOf(const Json& value, const std::string& where) {
    if (!value.is_string()) Wrong(where + ": a string is expected, not " + Shown(value));
    return value.get_ref<const std::string&>();
}

// `count` is the end of the table, not the number of names from `first`, and the index returned
// counts from the table's start. A name must match exactly, case included.
uint32_t NameOf(const Json& value, const std::string& where, const char* const* names, uint32_t first, uint32_t count,
                const char* what) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (uint32_t i = first; i < count; i++)
            if (text == names[i]) return i;
    }
    std::string choices;
    // Names A, B and C are listed as "A, B or C".
    for (uint32_t i = first; i < count; i++)
        choices += std::string(i == first ? "" : i + 1 == count ? " or " : ", ") + names[i];
    Wrong(where + ": " + Shown(value) + " is no " + what + " (" + choices + ")");
}

// The cast in this and the next two readers holds only while each name table keeps the order of
// its enum.
DirEn DirOf(const Json& value, const std::string& where) {
    return DirEn(NameOf(value, where, DIR_NAMES, 0, NBR_DIRS, "direction"));
}
CampEn CampOf(const Json& value, const std::string& where) {
    return CampEn(NameOf(value, where, CAMP_NAMES, 0, NBR_CAMPS, "camp"));
}
ObjectEn ObjectOf(const Json& value, const std::string& where) {
    return ObjectEn(NameOf(value, where, OBJECT_NAMES, 0, NBR_OBJECTS, "object"));
}

// Whether the position lies in the arena is not checked here: the requests that report a position
// outside it are read through this too.
PosRc PosOf(const Json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 2) Wrong(where + ": [x, y] is expected, not " + Shown(value));
    return PosRc{CardOf(value[0], where + "[0]"), CardOf(value[1], where + "[1]")};
}

PropRc PropOf(const Json& value, const std::string& where) {
    if (!value.is_object()) Wrong(where + ": an object is expected, not " + Shown(value));
    // The readers below name only the field; the catch puts `where` before it, so a fault at "id"
    // in "prop" reads "prop.id: ...".
    try {
        OnlyFields(value, {"camp", "plType", "id", "pos", "nbrMoves", "nbrApples", "nbrWalls", "wasKilled"});
        PropRc prop{};
        prop.camp = CampOf(Field(value, "camp"), "camp");
        // The search starts at EATER, so the objects named before it in the table are refused as
        // kinds of player.
        prop.plType =
            ObjectEn(NameOf(Field(value, "plType"), "plType", OBJECT_NAMES, EATER, NBR_OBJECTS, "kind of player"));
        prop.id = CardOf(Field(value, "id"), "id");
        prop.pos = PosOf(Field(value, "pos"), "pos");
        prop.nbrMoves = CardOf(Field(value, "nbrMoves"), "nbrMoves");
        prop.nbrApples = CardOf(Field(value, "nbrApples"), "nbrApples");
        prop.nbrWalls = CardOf(Field(value, "nbrWalls"), "nbrWalls");
        prop.wasKilled = BoolOf(Field(value, "wasKilled"), "wasKilled");
        return prop;
    } catch (const ProtocolError& error) {
        Wrong(where + "." + error.what);
    }
}

} // namespace ZOLTProtocolTeams
