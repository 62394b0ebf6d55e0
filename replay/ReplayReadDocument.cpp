// ReplayReadDocument: a parsed replay read field by field into its records,
// each value checked for its type and range (a position inside the arena)
// as it is read; the game's consistency is ReplayCheck's.
#include <cstring>

#include "ReplayReading.h"

namespace ZOLTReplayReader {

namespace {
constexpr size_t SHOWN_VALUE = 40; // bytes of a wrong text repeated in a message
} // namespace

std::string Quoted(const std::string& text) { return "\"" + PrintableText(text, SHOWN_VALUE) + "\""; }

std::string PosText(PosRc pos) { return "[" + std::to_string(pos.x) + ", " + std::to_string(pos.y) + "]"; }

// Says in words what stood where something else was expected. Texts and numbers are shown cut to
// SHOWN_VALUE, arrays and objects by their kind alone, so a message stays short whatever the file
// holds.
std::string Found(const Json& v) {
    switch (v.type()) {
    case Json::value_t::string:
        return "the text " + Quoted(v.get_ref<const std::string&>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "the number " + PrintableText(v.dump(), SHOWN_VALUE);
    case Json::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    case Json::value_t::null:
        return "null";
    case Json::value_t::array:
        return "an array";
    default:
        return "an object";
    }
}

namespace {

// OneOf gives the index of the name in the table, and the tables stand in the order of the enums,
// so the index is the value.
CampEn ReadCamp(const Node& n) { return CampEn(n.OneOf(CAMP_NAMES, NBR_CAMPS, "camp")); }
DirEn ReadSide(const Node& n) { return DirEn(n.OneOf(SIDE_NAMES, NBR_DIRS, "side")); }
// The table is entered at EATER, so that other objects' names are refused. The index then counts
// from 0 for EATER, and adding EATER gives the enum's value back.
ObjectEn ReadKind(const Node& n) { return ObjectEn(EATER + n.OneOf(OBJECT_NAMES + EATER, NBR_PL_KINDS, "kind")); }
ObjectEn ReadEl(const Node& n) { // null: NO_EL
    // Null is a cell without an element; whoever needs an element has to test for NO_EL, as State
    // does.
    if (n.IsNull()) return NO_EL;
    return ObjectEn(APPLE + n.OneOf(OBJECT_NAMES + APPLE, 3, "element"));
}

// Everything read after the arena's size needs it for the positions.
class Reader {
  public:
    // The replay is held by reference for its height and width, which must be read before the
    // first position is.
    explicit Reader(ReplayRc& replay) : r_(replay) {}

    PosRc Pos(const Node& n) const {
        // The size is tested before the two items are taken. This and the later checks count on
        // Fail not returning.
        if (!n.Value().is_array() || n.Size() != 2)
            n.Fail("a position [row, column] expected, found " + Found(n.Value()));
        const uint32_t x = n.Item(0).Card(), y = n.Item(1).Card();
        const PosRc pos{x, y};
        // Rows and columns count from 1, the row against the height and the column against the
        // width. In an arena of 10 x 12, [10,12] is the last cell, while [12,10] and [0,5] are
        // refused.
        if (x < 1 || y < 1 || x > r_.height || y > r_.width)
            n.Fail(PosText(pos) + " lies outside the " + std::to_string(r_.height) + " x " + std::to_string(r_.width) +
                   " arena");
        return pos;
    }

    PlayerRc Player(const Node& n) const {
        PlayerRc pl{};
        // Serials begin at 1; the writer's 0 for an unknown player is refused here.
        pl.serial = n.Field("serial").Card(1);
        pl.camp = ReadCamp(n.Field("camp"));
        pl.kind = ReadKind(n.Field("kind"));
        pl.id = n.Field("id").Card();
        pl.pos = Pos(n.Field("pos"));
        pl.apples = n.Field("apples").Card();
        pl.walls = n.Field("walls").Card();
        return pl;
    }

    // The caller says whether the camp may be null. In a delta it may: the wall has lost its
    // owner, and camp is left unset with owned false. In a state a null camp goes on to ReadCamp
    // as a value to check, since only owned walls are listed there.
    OwnerRc Owner(const Node& n, bool nullable) const {
        OwnerRc owner{};
        owner.pos = Pos(n.Field("pos"));
        owner.side = ReadSide(n.Field("side"));
        const Node camp = n.Field("camp");
        owner.owned = !(nullable && camp.IsNull());
        if (owner.owned) owner.camp = ReadCamp(camp);
        return owner;
    }

    StateRc State(const Node& n) const {
        StateRc s{};
        const Node walls = n.Field("walls");
        // Tested before the loop, which takes one item per row of the arena.
        if (walls.Size() != r_.height)
            walls.Fail(std::to_string(r_.height) + " rows expected, found " + std::to_string(walls.Size()));
        for (uint32_t x = 1; x <= r_.height; x++) {
            // The arrays of the file count from 0 and the arena from 1: row x is item x - 1, and
            // column y is character y - 1.
            const Node row = walls.Item(x - 1);
            const std::string& text = row.Text();
            if (text.size() != r_.width)
                row.Fail(std::to_string(r_.width) + " hex digits expected, found " + std::to_string(text.size()));
            for (uint32_t y = 1; y <= r_.width; y++) {
                const char c = text[y - 1];
                const char* digits = "0123456789abcdef";
                // strchr also finds the zero that closes digits, which would give the value 16 for
                // a zero byte in the text; so that byte is sorted out first.
                const char* at = c != '\0' ? std::strchr(digits, c) : nullptr;
                if (at == nullptr)
                    row.Fail("the wall mask of " + PosText(PosRc{x, y}) + " is " + Quoted(std::string(1, c)) +
                             ", not a lower-case hex digit");
                // The digit's place in the list is its value: 'c' stands at 12, so the mask is 12,
                // or binary 1100.
                s.walls[x][y] = uint8_t(at - digits);
            }
        }
        const Node owners = n.Field("owners");
        for (size_t i = 0; i < owners.Size(); i++) s.owners.push_back(Owner(owners.Item(i), false));
        const Node elements = n.Field("elements");
        for (size_t i = 0; i < elements.Size(); i++) {
            const Node e = elements.Item(i);
            const ObjectEn el = ReadEl(e.Field("el"));
            // A state lists only the cells that hold an element, so the null that a delta allows
            // has no meaning here.
            if (el == NO_EL) e.Field("el").Fail("an element expected, found null");
            s.elements.push_back(ElementRc{el, Pos(e.Field("pos"))});
        }
        const Node players = n.Field("players");
        for (size_t i = 0; i < players.Size(); i++) s.players.push_back(Player(players.Item(i)));
        return s;
    }

    DeltaRc Delta(const Node& n) const {
        // A changed cell comes with its whole new content, the wall mask as a number from 0 to 15
        // and the element or null, not with the difference from before.
        DeltaRc d;
        for (const Node& c : n.ListOf("cells"))
            d.cells.push_back(
                CellChangeRc{Pos(c.Field("pos")), uint8_t(c.Field("walls").Card(0, 15)), ReadEl(c.Field("el"))});
        // A null camp is allowed here, for a wall whose owner is gone.
        for (const Node& o : n.ListOf("owners")) d.owners.push_back(Owner(o, true));
        for (const Node& p : n.ListOf("players")) d.players.push_back(Player(p));
        // A player that is gone is named by its serial alone, as there is no record left to
        // describe.
        for (const Node& g : n.ListOf("gone")) d.gone.push_back(g.Card(1));
        return d;
    }

    // The type decides which other fields are read and required. The fields an event does not have
    // keep the values that EventRc{} gives them.
    EventRc Event(const Node& n) const {
        struct TypeRc {
            const char* name;
            EventEn type;
        };
        static const TypeRc TYPES[] = {
            {"birth", EV_BIRTH},
            {"elementBirth", EV_ELEMENT_BIRTH},
            {"appleTaken", EV_APPLE_TAKEN},
            {"applesHome", EV_APPLES_HOME},
            {"bonusTaken", EV_BONUS_TAKEN},
            {"mineLaid", EV_MINE_LAID},
            {"mineNotLaid", EV_MINE_NOT_LAID},
            {"kill", EV_KILL},
            {"applesScattered", EV_APPLES_SCATTERED},
            {"mineExploded", EV_MINE_EXPLODED},
            {"wallPut", EV_WALL_PUT},
            {"randomWall", EV_RANDOM_WALL},
            {"noRandomWall", EV_NO_RANDOM_WALL},
            {"comment", EV_COMMENT},
            {"failure", EV_FAILURE},
        };
        EventRc e{};
        // The name is kept beside the type, so that an event of an unknown kind can still be told
        // by it.
        e.typeName = n.Field("type").Text();
        e.type = EV_OTHER; // a later kind of event: shown as nothing
        // Names are compared exactly, with no regard to the order of the table; a name that is not
        // in it leaves EV_OTHER, and the file is still accepted.
        for (const TypeRc& t : TYPES)
            if (e.typeName == t.name) e.type = t.type;
        switch (e.type) {
        case EV_BIRTH:
            e.serial = n.Field("serial").Card(1);
            e.camp = ReadCamp(n.Field("camp"));
            e.hasCamp = true;
            e.pos = Pos(n.Field("pos"));
            break;
        case EV_ELEMENT_BIRTH:
            e.el = ReadEl(n.Field("el"));
            e.pos = Pos(n.Field("pos"));
            break;
        case EV_APPLE_TAKEN:
            e.pos = Pos(n.Field("pos"));
            e.apples = n.Field("apples").Card();
            break;
        case EV_APPLES_HOME:
            e.pos = Pos(n.Field("pos"));
            e.apples = n.Field("apples").Card();
            e.points = n.Field("points").Card();
            break;
        case EV_BONUS_TAKEN:
        case EV_MINE_LAID:
            e.pos = Pos(n.Field("pos"));
            break;
        // The victim is always required. The killer may be null, which leaves its serial as it was
        // set up, and a null home means that the victim was not sent home.
        case EV_KILL: {
            e.pos = Pos(n.Field("pos"));
            static const char* const BY[] = {"PLAYER", "MINE"};
            // OneOf gives the index in BY, so 1 is MINE.
            e.byMine = n.Field("by").OneOf(BY, 2, "killer's kind") == 1;
            const Node killer = n.Field("killer");
            if (!killer.IsNull()) e.killer = killer.Field("serial").Card(1);
            e.victim = n.Field("victim").Field("serial").Card(1);
            const Node home = n.Field("home");
            e.victimGoesHome = !home.IsNull();
            if (e.victimGoesHome) e.home = Pos(home);
            break;
        }
        // The sides are those of the walls the mine blew away, as many as the list holds; an empty
        // list is accepted.
        case EV_MINE_EXPLODED: {
            e.pos = Pos(n.Field("pos"));
            const Node walls = n.Field("walls");
            for (size_t i = 0; i < walls.Size(); i++) e.sides.push_back(ReadSide(walls.Item(i)));
            e.camp = ReadCamp(n.Field("camp"));
            e.hasCamp = true;
            break;
        }
        case EV_WALL_PUT:
        case EV_RANDOM_WALL:
            e.pos = Pos(n.Field("pos"));
            e.side = ReadSide(n.Field("side"));
            e.camp = ReadCamp(n.Field("camp"));
            e.hasCamp = true;
            break;
        case EV_COMMENT: {
            const Node camp = n.Field("camp");
            // A null camp marks a comment that belongs to neither camp, so hasCamp has to be asked
            // before camp is used.
            e.hasCamp = !camp.IsNull();
            if (e.hasCamp) e.camp = ReadCamp(camp);
            e.text = n.Field("text").Text();
            break;
        }
        case EV_FAILURE:
            e.text = n.Field("message").Text();
            break;
        // Reached by mineNotLaid, applesScattered and noRandomWall as well as by unknown kinds:
        // their type is kept, and their other fields are neither read nor checked.
        default:
            break;
        }
        return e;
    }

    std::vector<EventRc> Events(const Node& n) const {
        std::vector<EventRc> events;
        for (size_t i = 0; i < n.Size(); i++) events.push_back(Event(n.Item(i)));
        return events;
    }

    // Fills the caller's table, which is indexed by object kind, from the named columns that the
    // writer's Statistics puts.
    void Statistics(const Node& n, StatisticsAr& stats) const {
        struct ColumnRc {
            const char* name;
            ObjectEn slot;
        };
        static const ColumnRc COLUMNS[] = {{"apples", APPLE}, {"eaters", EATER},  {"explorers", EXPLORER},
                                           {"ghosts", GHOST}, {"bonuses", BONUS}, {"mines", MINE}};
        for (CampEn camp : {WHITE, BLACK}) {
            const Node c = n.Field(CAMP_NAMES[camp]);
            // The row is longer than the list of columns, so it is set to 0 first; the kinds
            // without a column then hold 0 and not what was there before.
            for (uint32_t k = 0; k < NBR_OBJECTS; k++) stats[camp][k] = 0;
            for (const ColumnRc& column : COLUMNS) stats[camp][column.slot] = c.Field(column.name).Card();
        }
    }

    void Points(const Node& n, uint32_t (&points)[NBR_CAMPS]) const {
        for (CampEn camp : {WHITE, BLACK}) points[camp] = n.Field(CAMP_NAMES[camp]).Card();
    }

  private:
    ReplayRc& r_;
};

} // namespace

// Reads in an order that later checks need: the format and version before any other field, the
// arena's size before the first position, the rules before the turns. A value that does not fit
// stops the reading through Fail, so r may then be filled only in part.
void ReadDocument(const Json& doc, ReplayRc& r) {
    const Node root(doc, "");
    // The format first: a document of another kind is named as such, not by its first missing field.
    if (!doc.is_object()) root.Fail("a replay is a JSON object, this is " + Found(doc));
    if (!root.Has("format")) root.Fail("no \"format\": not a ZOLT replay");
    const std::string& format = root.Field("format").Text();
    if (format != "zolt-replay") root.Field("format").Fail("the format is " + Quoted(format) + ", not \"zolt-replay\"");
    // Tested before the rest, because another version may have other fields, and a message about a
    // missing one would mislead.
    const uint32_t version = root.Field("version").Card();
    if (version != FORMAT_VERSION)
        root.Field("version").Fail("version " + std::to_string(version) + " is not known here (this reader reads " +
                                   std::to_string(FORMAT_VERSION) + ")");
    r.engine = root.Field("engine").Text();
    r.gameNbr = root.Field("gameNbr").Card();
    // Present only for a game of a batch; otherwise r.batchGame keeps its value.
    if (root.Has("batchGame")) r.batchGame = root.Field("batchGame").Card(1);
    const Node arena = root.Field("arena");
    // These limits matter beyond the message: State fills walls up to this height and width, so a
    // larger arena must be refused before a state is read.
    r.height = arena.Field("height").Card(1, MAX_ARENA_HEIGHT);
    r.width = arena.Field("width").Card(1, MAX_ARENA_WIDTH);
    const Node text = arena.Field("text");
    for (size_t i = 0; i < text.Size(); i++) r.arenaText.push_back(text.Item(i).Text());
    const Node teams = root.Field("teams");
    for (CampEn camp : {WHITE, BLACK}) r.teamNames[camp] = teams.Field(CAMP_NAMES[camp]).Field("name").Text();
    const Node rules = root.Field("rules");
    r.nbrTurns = rules.Field("turns").Card(1, 1000);
    const Node steps = rules.Field("moves");
    // Runs over the kinds by their enum values but finds the counts by name, so the order in the
    // file does not matter.
    for (uint32_t kind = EATER; kind <= EXPLORER; kind++) r.moves[kind] = steps.Field(OBJECT_NAMES[kind]).Card(1, 1000);
    r.pointsPerBonus = rules.Field("pointsPerBonus").Card();
    r.pointsPerKill = rules.Field("pointsPerKill").Card();
    r.pointsPerMineKill = rules.Field("pointsPerMineKill").Card();

    // Made after the height and width are known, as Pos and State measure against them.
    const Reader read(r);
    r.startEvents = read.Events(root.Field("startEvents"));
    r.start = read.State(root.Field("start"));
    const Node turns = root.Field("turns");
    // Fewer turns than the rules give are accepted, since a game can end early by a failure or a
    // quit.
    if (turns.Size() > r.nbrTurns)
        turns.Fail(std::to_string(turns.Size()) + " turns, more than the " + std::to_string(r.nbrTurns) +
                   " of the rules");
    for (size_t t = 0; t < turns.Size(); t++) {
        const Node n = turns.Item(t);
        TurnRc turn{};
        turn.turn = n.Field("turn").Card();
        // The first item has t = 0 and must be turn 1. This finds missing, doubled and swapped
        // turns alike, and lets later code take turn k from place k - 1.
        if (turn.turn != t + 1)
            n.Field("turn").Fail("turn " + std::to_string(t + 1) + " expected here, found turn " +
                                 std::to_string(turn.turn) + " (turns go in order from 1, none missing)");
        turn.events = read.Events(n.Field("events"));
        turn.delta = read.Delta(n.Field("delta"));
        const Node moves = n.Field("moves");
        for (size_t m = 0; m < moves.Size(); m++) {
            const Node mn = moves.Item(m);
            PlMoveRc mv{};
            mv.serial = mn.Field("serial").Card(1);
            const Node path = mn.Field("path");
            for (size_t k = 0; k < path.Size(); k++) mv.path.push_back(read.Pos(path.Item(k)));
            // The writer leaves out the events of a move that has none, so they are read as a list
            // that may be absent; the delta is asked for with Has for the same reason and
            // otherwise stays empty.
            for (const Node& e : mn.ListOf("events")) mv.events.push_back(read.Event(e));
            if (mn.Has("delta")) mv.delta = read.Delta(mn.Field("delta"));
            // Moved, not copied, as the move holds several vectors; mv is made anew in the next
            // round.
            turn.moves.push_back(std::move(mv));
        }
        read.Points(n.Field("points"), turn.points);
        read.Statistics(n.Field("statistics"), turn.statistics);
        // The full state is read besides the deltas, and whether the two agree is not tested at
        // this place.
        turn.state = read.State(n.Field("state"));
        r.turns.push_back(std::move(turn));
    }
    r.endEvents = read.Events(root.Field("endEvents"));
    const Node result = root.Field("result");
    static const char* const ENDS[] = {"PLAYED", "FAILURE", "QUIT"};
    r.end = ENDS[result.Field("end").OneOf(ENDS, 3, "end of a game")];
    const Node played = result.Field("turnsPlayed");
    // The engine's own count must match the turns in the file: with 11 turns played and 10 in the
    // array, turns have been lost.
    if (played.Card() != r.turns.size())
        played.Fail(std::to_string(played.Card()) + " turns played, but the file holds " +
                    std::to_string(r.turns.size()));
    read.Points(result.Field("points"), r.points);
    const Node winner = result.Field("winner");
    // Null unless the game was played to its end, so hasWinner has to be asked before winner is
    // used.
    r.hasWinner = !winner.IsNull();
    if (r.hasWinner) r.winner = ReadCamp(winner);
    const Node failure = result.Field("failure");
    // The failure is null for a game that did not fail; of its fields only the message is taken.
    r.hasFailure = !failure.IsNull();
    if (r.hasFailure) r.failureMessage = failure.Field("message").Text();
}

} // namespace ZOLTReplayReader
