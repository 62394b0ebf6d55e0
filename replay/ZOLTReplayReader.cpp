// ZOLTReplayReader: parsing with nlohmann::json (Debian's nlohmann-json3-dev),
// then every field read through a Node that knows its JSON path, so that any
// fault can name its place; then the deltas replayed on a board of their own
// and set against the stored states.
//
// A fault is thrown as BadReplay from where it is found and caught once, in
// ParseReplay, which makes the message.
#include "ZOLTReplayReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

namespace ZOLTReplayReader {

using namespace ZOLTInterface;
using Json = nlohmann::json;

namespace {

struct BadReplay {
    std::string place, what;
};

const char* const CAMP_NAMES[] = {"WHITE", "BLACK"}; // ORDER CampEn
const char* const SIDE_NAMES[] = {"UP", "RIGHT", "DOWN", "LEFT"}; // ORDER DirEn
const char* const OBJECT_NAMES[] = {"null", "APPLE", "BONUS", "MINE", "EATER", "GHOST", "HUNTER", "EXPLORER"};
constexpr size_t SHOWN_VALUE = 40; // bytes of a wrong text repeated in a message

std::string Quoted(const std::string& text) { return "\"" + PrintableText(text, SHOWN_VALUE) + "\""; }

std::string PosText(PosRc pos) { return "[" + std::to_string(pos.x) + ", " + std::to_string(pos.y) + "]"; }

// What a value is, for "... expected, found X".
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

// A value of the document with its JSON path.
class Node {
  public:
    Node(const Json& value, std::string path) : v_(value), path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    const Json& Value() const { return v_; }
    [[noreturn]] void Fail(const std::string& what) const { throw BadReplay{path_, what}; }

    bool IsNull() const { return v_.is_null(); }
    bool Has(const char* key) const { return Object().v_.contains(key); }
    // A list that may be left out when empty: its items, none when absent.
    std::vector<Node> ListOf(const char* key) const {
        std::vector<Node> items;
        if (!Has(key)) return items;
        const Node list = Field(key);
        for (size_t i = 0; i < list.Size(); i++) items.push_back(list.Item(i));
        return items;
    }
    Node Field(const char* key) const {
        const Json& object = Object().v_;
        const auto it = object.find(key);
        if (it == object.end()) Fail(std::string("the field \"") + key + "\" is missing");
        return Node(*it, path_.empty() ? key : path_ + "." + key);
    }
    size_t Size() const { return Array().v_.size(); }
    Node Item(size_t i) const { return Node(Array().v_[i], path_ + "[" + std::to_string(i) + "]"); }

    uint32_t Card(uint32_t min = 0, uint32_t max = std::numeric_limits<uint32_t>::max()) const {
        const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        if (!v_.is_number_integer()) Fail(range + " expected, found " + Found(v_));
        if (v_.is_number_unsigned()) {
            const uint64_t n = v_.get<uint64_t>();
            if (n >= min && n <= max) return uint32_t(n);
        } else {
            const int64_t n = v_.get<int64_t>();
            if (n >= int64_t(min) && n <= int64_t(max)) return uint32_t(n);
        }
        Fail(range + " expected, found " + Found(v_));
    }
    bool Bool() const {
        if (!v_.is_boolean()) Fail("true or false expected, found " + Found(v_));
        return v_.get<bool>();
    }
    const std::string& Text() const {
        if (!v_.is_string()) Fail("a text expected, found " + Found(v_));
        return v_.get_ref<const std::string&>();
    }
    // The index of the text in names[0..n-1].
    uint32_t OneOf(const char* const* names, uint32_t n, const char* what) const {
        const std::string& text = Text();
        for (uint32_t i = 0; i < n; i++)
            if (text == names[i]) return i;
        std::string list;
        for (uint32_t i = 0; i < n; i++) list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + names[i];
        Fail(Quoted(text) + " is no " + what + " (" + list + ")");
    }

  private:
    const Node& Object() const {
        if (!v_.is_object()) Fail("an object expected, found " + Found(v_));
        return *this;
    }
    const Node& Array() const {
        if (!v_.is_array()) Fail("an array expected, found " + Found(v_));
        return *this;
    }
    const Json& v_;
    std::string path_;
};

CampEn ReadCamp(const Node& n) { return CampEn(n.OneOf(CAMP_NAMES, NBR_CAMPS, "camp")); }
DirEn ReadSide(const Node& n) { return DirEn(n.OneOf(SIDE_NAMES, NBR_DIRS, "side")); }
ObjectEn ReadKind(const Node& n) { return ObjectEn(EATER + n.OneOf(OBJECT_NAMES + EATER, NBR_PL_KINDS, "kind")); }
ObjectEn ReadEl(const Node& n) { // null: NO_EL
    if (n.IsNull()) return NO_EL;
    return ObjectEn(APPLE + n.OneOf(OBJECT_NAMES + APPLE, 3, "element"));
}

// Everything read after the arena's size needs it for the positions.
class Reader {
  public:
    explicit Reader(ReplayRc& replay) : r_(replay) {}

    PosRc Pos(const Node& n) const {
        if (!n.Value().is_array() || n.Size() != 2)
            n.Fail("a position [row, column] expected, found " + Found(n.Value()));
        const uint32_t x = n.Item(0).Card(), y = n.Item(1).Card();
        const PosRc pos{x, y};
        if (x < 1 || y < 1 || x > r_.height || y > r_.width)
            n.Fail(PosText(pos) + " lies outside the " + std::to_string(r_.height) + " x " + std::to_string(r_.width) +
                   " arena");
        return pos;
    }

    PlayerRc Player(const Node& n) const {
        PlayerRc pl{};
        pl.serial = n.Field("serial").Card(1);
        pl.camp = ReadCamp(n.Field("camp"));
        pl.kind = ReadKind(n.Field("kind"));
        pl.id = n.Field("id").Card();
        pl.pos = Pos(n.Field("pos"));
        pl.apples = n.Field("apples").Card();
        pl.walls = n.Field("walls").Card();
        return pl;
    }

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
        if (walls.Size() != r_.height)
            walls.Fail(std::to_string(r_.height) + " rows expected, found " + std::to_string(walls.Size()));
        for (uint32_t x = 1; x <= r_.height; x++) {
            const Node row = walls.Item(x - 1);
            const std::string& text = row.Text();
            if (text.size() != r_.width)
                row.Fail(std::to_string(r_.width) + " hex digits expected, found " + std::to_string(text.size()));
            for (uint32_t y = 1; y <= r_.width; y++) {
                const char c = text[y - 1];
                const char* digits = "0123456789abcdef";
                const char* at = c != '\0' ? std::strchr(digits, c) : nullptr;
                if (at == nullptr)
                    row.Fail("the wall mask of " + PosText(PosRc{x, y}) + " is " + Quoted(std::string(1, c)) +
                             ", not a lower-case hex digit");
                s.walls[x][y] = uint8_t(at - digits);
            }
        }
        const Node owners = n.Field("owners");
        for (size_t i = 0; i < owners.Size(); i++) s.owners.push_back(Owner(owners.Item(i), false));
        const Node elements = n.Field("elements");
        for (size_t i = 0; i < elements.Size(); i++) {
            const Node e = elements.Item(i);
            const ObjectEn el = ReadEl(e.Field("el"));
            if (el == NO_EL) e.Field("el").Fail("an element expected, found null");
            s.elements.push_back(ElementRc{el, Pos(e.Field("pos"))});
        }
        const Node players = n.Field("players");
        for (size_t i = 0; i < players.Size(); i++) s.players.push_back(Player(players.Item(i)));
        return s;
    }

    DeltaRc Delta(const Node& n) const {
        DeltaRc d;
        for (const Node& c : n.ListOf("cells"))
            d.cells.push_back(
                CellChangeRc{Pos(c.Field("pos")), uint8_t(c.Field("walls").Card(0, 15)), ReadEl(c.Field("el"))});
        for (const Node& o : n.ListOf("owners")) d.owners.push_back(Owner(o, true));
        for (const Node& p : n.ListOf("players")) d.players.push_back(Player(p));
        for (const Node& g : n.ListOf("gone")) d.gone.push_back(g.Card(1));
        return d;
    }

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
        e.typeName = n.Field("type").Text();
        e.type = EV_OTHER; // a later kind of event: shown as nothing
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
        case EV_KILL: {
            e.pos = Pos(n.Field("pos"));
            static const char* const BY[] = {"PLAYER", "MINE"};
            e.byMine = n.Field("by").OneOf(BY, 2, "killer's kind") == 1;
            const Node killer = n.Field("killer");
            if (!killer.IsNull()) e.killer = killer.Field("serial").Card(1);
            e.victim = n.Field("victim").Field("serial").Card(1);
            const Node home = n.Field("home");
            e.victimGoesHome = !home.IsNull();
            if (e.victimGoesHome) e.home = Pos(home);
            break;
        }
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
            e.hasCamp = !camp.IsNull();
            if (e.hasCamp) e.camp = ReadCamp(camp);
            e.text = n.Field("text").Text();
            break;
        }
        case EV_FAILURE:
            e.text = n.Field("message").Text();
            break;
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

    void Statistics(const Node& n, StatisticsAr& stats) const {
        struct ColumnRc {
            const char* name;
            ObjectEn slot;
        };
        static const ColumnRc COLUMNS[] = {{"apples", APPLE}, {"eaters", EATER},  {"explorers", EXPLORER},
                                           {"ghosts", GHOST}, {"bonuses", BONUS}, {"mines", MINE}};
        for (CampEn camp : {WHITE, BLACK}) {
            const Node c = n.Field(CAMP_NAMES[camp]);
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

// ---- The deltas replayed -------------------------------------------------------------------

std::string PlayerText(const PlayerRc& pl) {
    return "player " + std::to_string(pl.serial) + " (" + CAMP_NAMES[pl.camp] + " " + OBJECT_NAMES[pl.kind] + " " +
           std::to_string(pl.id) + ")";
}

bool SamePlayer(const PlayerRc& a, const PlayerRc& b) {
    return a.serial == b.serial && a.camp == b.camp && a.kind == b.kind && a.id == b.id && a.pos.x == b.pos.x &&
           a.pos.y == b.pos.y && a.apples == b.apples && a.walls == b.walls;
}

std::string ElText(ObjectEn el) { return el == NO_EL ? "nothing" : OBJECT_NAMES[el]; }

// The state as the delta rule changes it.
struct BoardRc {
    WallMaskAr walls;
    ObjectEn els[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, CampEn> owners; // row, column, side
    std::vector<PlayerRc> players;

    const PlayerRc* Find(uint32_t serial) const {
        for (const PlayerRc& pl : players)
            if (pl.serial == serial) return &pl;
        return nullptr;
    }
    PlayerRc* Find(uint32_t serial) {
        for (PlayerRc& pl : players)
            if (pl.serial == serial) return &pl;
        return nullptr;
    }
};

BoardRc BoardOf(const StateRc& s) {
    BoardRc b{};
    std::memcpy(b.walls, s.walls, sizeof b.walls);
    for (const ElementRc& e : s.elements) b.els[e.pos.x][e.pos.y] = e.el;
    for (const OwnerRc& o : s.owners) b.owners[{o.pos.x, o.pos.y, o.side}] = o.camp;
    b.players = s.players;
    return b;
}

// Behind every player of its camp and kind, as the engine's list takes a newcomer.
void Join(std::vector<PlayerRc>& players, const PlayerRc& pl) {
    auto at = players.begin();
    for (auto it = players.begin(); it != players.end(); ++it)
        if (it->camp < pl.camp || (it->camp == pl.camp && it->kind <= pl.kind)) at = it + 1;
    players.insert(at, pl);
}

void Apply(BoardRc& b, const DeltaRc& d) {
    for (const CellChangeRc& c : d.cells) {
        b.walls[c.pos.x][c.pos.y] = c.walls;
        b.els[c.pos.x][c.pos.y] = c.el;
    }
    for (const OwnerRc& o : d.owners) {
        if (o.owned)
            b.owners[{o.pos.x, o.pos.y, o.side}] = o.camp;
        else
            b.owners.erase({o.pos.x, o.pos.y, o.side});
    }
    for (const PlayerRc& pl : d.players) {
        auto it =
            std::find_if(b.players.begin(), b.players.end(), [&](const PlayerRc& p) { return p.serial == pl.serial; });
        if (it != b.players.end())
            *it = pl;
        else
            Join(b.players, pl);
    }
    for (uint32_t serial : d.gone)
        b.players.erase(
            std::remove_if(b.players.begin(), b.players.end(), [&](const PlayerRc& p) { return p.serial == serial; }),
            b.players.end());
}

// Players: serials unique, no two on a cell that is no home cell.
void CheckPlayers(const ReplayRc& r, const std::vector<PlayerRc>& players, const std::string& place) {
    for (size_t i = 0; i < players.size(); i++)
        for (size_t j = i + 1; j < players.size(); j++) {
            const PlayerRc &a = players[i], &b = players[j];
            if (a.serial == b.serial) throw BadReplay{place, "two players have the serial " + std::to_string(a.serial)};
            if (a.pos.x == b.pos.x && a.pos.y == b.pos.y && !IsHomeCell(r, a.pos))
                throw BadReplay{place, PlayerText(a) + " and " + PlayerText(b) + " both stand on " + PosText(a.pos) +
                                           ", which is no home cell"};
        }
}

// A wall between two cells is set in both.
void CheckWalls(const ReplayRc& r, const WallMaskAr& walls, const std::string& place) {
    for (uint32_t x = 1; x <= r.height; x++)
        for (uint32_t y = 1; y <= r.width; y++) {
            if (y < r.width && bool(walls[x][y] & 2) != bool(walls[x][y + 1] & 8))
                throw BadReplay{place, "the wall between " + PosText(PosRc{x, y}) + " and " + PosText(PosRc{x, y + 1}) +
                                           " is set in one cell only"};
            if (x < r.height && bool(walls[x][y] & 4) != bool(walls[x + 1][y] & 1))
                throw BadReplay{place, "the wall between " + PosText(PosRc{x, y}) + " and " + PosText(PosRc{x + 1, y}) +
                                           " is set in one cell only"};
        }
}

void CheckState(const ReplayRc& r, const StateRc& s, const std::string& place) {
    CheckWalls(r, s.walls, place + ".walls");
    CheckPlayers(r, s.players, place + ".players");
}

// The first difference between the deltas' result and the stored state; "" when none.
std::string Difference(const ReplayRc& r, const BoardRc& got, const BoardRc& stored) {
    for (uint32_t x = 1; x <= r.height; x++)
        for (uint32_t y = 1; y <= r.width; y++) {
            const std::string at = PosText(PosRc{x, y});
            if (got.walls[x][y] != stored.walls[x][y])
                return "the deltas give " + at + " the wall mask " + std::to_string(got.walls[x][y]) + ", the state " +
                       std::to_string(stored.walls[x][y]);
            if (got.els[x][y] != stored.els[x][y])
                return "the deltas leave " + ElText(got.els[x][y]) + " on " + at + ", the state " +
                       ElText(stored.els[x][y]);
        }
    if (got.owners != stored.owners) return "the deltas give other owners of walls than the state";
    const size_t n = std::min(got.players.size(), stored.players.size());
    for (size_t i = 0; i < n; i++) {
        const PlayerRc &a = got.players[i], &b = stored.players[i];
        if (SamePlayer(a, b)) continue;
        if (a.serial != b.serial)
            return "the deltas give " + PlayerText(a) + " as player " + std::to_string(i + 1) +
                   " of the list, the state " + PlayerText(b);
        if (a.pos.x != b.pos.x || a.pos.y != b.pos.y)
            return "the deltas put " + PlayerText(a) + " on " + PosText(a.pos) + ", the state on " + PosText(b.pos);
        return "the deltas give " + PlayerText(a) + " other properties than the state";
    }
    if (got.players.size() != stored.players.size())
        return "the deltas give " + std::to_string(got.players.size()) + " players, the state " +
               std::to_string(stored.players.size());
    return "";
}

std::string Place(size_t t, size_t m) { return "turns[" + std::to_string(t) + "].moves[" + std::to_string(m) + "]"; }

bool IsNeighbour(PosRc a, PosRc b, DirEn& dir) {
    for (uint32_t d = UP; d <= LEFT; d++) {
        PosRc next = a;
        if (d == UP) next.x--;
        if (d == DOWN) next.x++;
        if (d == LEFT) next.y--;
        if (d == RIGHT) next.y++;
        if (next.x == b.x && next.y == b.y) {
            dir = DirEn(d);
            return true;
        }
    }
    return false;
}

std::string KillPlace(const std::string& move, size_t event) {
    return move + ".events[" + std::to_string(event) + "].victim.serial";
}

// A kill does to its victim what the move's delta shows: a ghost leaves the
// game, any other player stands on its home cell. A kill that names another
// player would make whoever shows the game move a player the board does not.
void CheckKills(const BoardRc& b, const PlMoveRc& mv, const std::string& place) {
    for (size_t i = 0; i < mv.events.size(); i++) {
        const EventRc& e = mv.events[i];
        if (e.type != EV_KILL) continue;
        const PlayerRc* victim = b.Find(e.victim);
        const std::string who = "player " + std::to_string(e.victim);
        if (!e.victimGoesHome && victim != nullptr)
            throw BadReplay{KillPlace(place, i), "the kill takes " + PlayerText(*victim) +
                                                     " out of the game, but the delta keeps it on " +
                                                     PosText(victim->pos)};
        if (e.victimGoesHome && victim == nullptr)
            throw BadReplay{KillPlace(place, i),
                            "the kill sends " + who + " home to " + PosText(e.home) + ", but the delta takes it away"};
        if (e.victimGoesHome && (victim->pos.x != e.home.x || victim->pos.y != e.home.y))
            throw BadReplay{KillPlace(place, i), "the kill sends " + PlayerText(*victim) + " home to " +
                                                     PosText(e.home) + ", but the delta leaves it on " +
                                                     PosText(victim->pos)};
    }
}

// One move against the board before it, then its delta applied. Walls are only
// ever taken away at a move's end (a mine's blast), so every wall standing
// before the move stood at each of its steps.
void CheckMove(const ReplayRc& r, BoardRc& b, const PlMoveRc& mv, size_t t, size_t m) {
    const std::string place = Place(t, m);
    PlayerRc* pl = b.Find(mv.serial);
    if (pl == nullptr)
        throw BadReplay{place + ".serial", "there is no player " + std::to_string(mv.serial) + " at this move"};
    if (mv.path.empty()) throw BadReplay{place + ".path", "the path is empty: it begins at the player's cell"};
    if (mv.path[0].x != pl->pos.x || mv.path[0].y != pl->pos.y)
        throw BadReplay{place + ".path[0]", "the path begins at " + PosText(mv.path[0]) + ", but " + PlayerText(*pl) +
                                                " stands on " + PosText(pl->pos)};
    for (size_t k = 1; k < mv.path.size(); k++) {
        const PosRc from = mv.path[k - 1], to = mv.path[k];
        DirEn dir = UP;
        const std::string at = place + ".path[" + std::to_string(k) + "]";
        if (!IsNeighbour(from, to, dir))
            throw BadReplay{at, "the step from " + PosText(from) + " to " + PosText(to) + " is not to a next cell"};
        if (b.walls[from.x][from.y] & (1u << dir))
            throw BadReplay{at, "the step from " + PosText(from) + " to " + PosText(to) + " goes through the wall " +
                                    SIDE_NAMES[dir] + " of " + PosText(from)};
    }
    bool killed = false;
    for (size_t i = 0; i < mv.events.size(); i++) {
        const EventRc& e = mv.events[i];
        if (e.type != EV_KILL) continue;
        killed = killed || e.victim == mv.serial;
        if (b.Find(e.victim) == nullptr)
            throw BadReplay{KillPlace(place, i), "there is no player " + std::to_string(e.victim) + " to kill"};
    }
    pl->pos = mv.path.back(); // where the path ends, unless the delta lists it elsewhere
    Apply(b, mv.delta);
    CheckKills(b, mv, place);
    const PlayerRc* after = b.Find(mv.serial);
    const PosRc last = mv.path.back();
    if (after != nullptr && !killed && (after->pos.x != last.x || after->pos.y != last.y))
        throw BadReplay{place + ".delta", "the delta puts " + PlayerText(*after) + " on " + PosText(after->pos) +
                                              ", but its path ends on " + PosText(last)};
    CheckPlayers(r, b.players, place + ".delta");
}

void CheckGame(const ReplayRc& r) {
    CheckState(r, r.start, "start");
    BoardRc b = BoardOf(r.start);
    for (size_t t = 0; t < r.turns.size(); t++) {
        const TurnRc& turn = r.turns[t];
        const std::string place = "turns[" + std::to_string(t) + "]";
        Apply(b, turn.delta);
        CheckPlayers(r, b.players, place + ".delta");
        for (size_t m = 0; m < turn.moves.size(); m++) CheckMove(r, b, turn.moves[m], t, m);
        CheckState(r, turn.state, place + ".state");
        const BoardRc stored = BoardOf(turn.state);
        const std::string difference = Difference(r, b, stored);
        if (!difference.empty()) throw BadReplay{place + ".state", difference};
        b = stored;
    }
}

void ReadDocument(const Json& doc, ReplayRc& r) {
    const Node root(doc, "");
    // The format first: a document of another kind is named as such, not by its first missing field.
    if (!doc.is_object()) root.Fail("a replay is a JSON object, this is " + Found(doc));
    if (!root.Has("format")) root.Fail("no \"format\": not a ZOLT replay");
    const std::string& format = root.Field("format").Text();
    if (format != "zolt-replay") root.Field("format").Fail("the format is " + Quoted(format) + ", not \"zolt-replay\"");
    const uint32_t version = root.Field("version").Card();
    if (version != FORMAT_VERSION)
        root.Field("version").Fail("version " + std::to_string(version) + " is not known here (this reader reads " +
                                   std::to_string(FORMAT_VERSION) + ")");
    r.engine = root.Field("engine").Text();
    r.gameNbr = root.Field("gameNbr").Card();
    if (root.Has("batchGame")) r.batchGame = root.Field("batchGame").Card(1);
    const Node arena = root.Field("arena");
    r.height = arena.Field("height").Card(1, MAX_ARENA_HEIGHT);
    r.width = arena.Field("width").Card(1, MAX_ARENA_WIDTH);
    const Node text = arena.Field("text");
    for (size_t i = 0; i < text.Size(); i++) r.arenaText.push_back(text.Item(i).Text());
    const Node teams = root.Field("teams");
    for (CampEn camp : {WHITE, BLACK}) r.teamNames[camp] = teams.Field(CAMP_NAMES[camp]).Field("name").Text();
    const Node rules = root.Field("rules");
    r.nbrTurns = rules.Field("turns").Card(1, 1000);
    const Node steps = rules.Field("moves");
    for (uint32_t kind = EATER; kind <= EXPLORER; kind++) r.moves[kind] = steps.Field(OBJECT_NAMES[kind]).Card(1, 1000);
    r.pointsPerBonus = rules.Field("pointsPerBonus").Card();
    r.pointsPerKill = rules.Field("pointsPerKill").Card();
    r.pointsPerMineKill = rules.Field("pointsPerMineKill").Card();

    const Reader read(r);
    r.startEvents = read.Events(root.Field("startEvents"));
    r.start = read.State(root.Field("start"));
    const Node turns = root.Field("turns");
    if (turns.Size() > r.nbrTurns)
        turns.Fail(std::to_string(turns.Size()) + " turns, more than the " + std::to_string(r.nbrTurns) +
                   " of the rules");
    for (size_t t = 0; t < turns.Size(); t++) {
        const Node n = turns.Item(t);
        TurnRc turn{};
        turn.turn = n.Field("turn").Card();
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
            for (const Node& e : mn.ListOf("events")) mv.events.push_back(read.Event(e));
            if (mn.Has("delta")) mv.delta = read.Delta(mn.Field("delta"));
            turn.moves.push_back(std::move(mv));
        }
        read.Points(n.Field("points"), turn.points);
        read.Statistics(n.Field("statistics"), turn.statistics);
        turn.state = read.State(n.Field("state"));
        r.turns.push_back(std::move(turn));
    }
    r.endEvents = read.Events(root.Field("endEvents"));
    const Node result = root.Field("result");
    static const char* const ENDS[] = {"PLAYED", "FAILURE", "QUIT"};
    r.end = ENDS[result.Field("end").OneOf(ENDS, 3, "end of a game")];
    const Node played = result.Field("turnsPlayed");
    if (played.Card() != r.turns.size())
        played.Fail(std::to_string(played.Card()) + " turns played, but the file holds " +
                    std::to_string(r.turns.size()));
    read.Points(result.Field("points"), r.points);
    const Node winner = result.Field("winner");
    r.hasWinner = !winner.IsNull();
    if (r.hasWinner) r.winner = ReadCamp(winner);
    const Node failure = result.Field("failure");
    r.hasFailure = !failure.IsNull();
    if (r.hasFailure) r.failureMessage = failure.Field("message").Text();
}

// Reads a document only to find where it is refused: a number too large
// for a double is a fault the reader throws without its byte.
struct FaultPlace : Json::json_sax_t {
    size_t byte = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string&, const Json::exception&) override {
        byte = position;
        return false;
    }
};

// nlohmann's message without its label "[json.exception.KIND.N] ".
std::string Unlabelled(const std::string& what) {
    const size_t end = what.rfind("] ", what.find(' '));
    return end != std::string::npos ? what.substr(end + 2) : what;
}

// nlohmann's message without its own prefix and place, which the caller gives.
std::string ParseFault(const std::string& what) {
    size_t start = what.find(": ");
    const size_t column = what.find("column ");
    if (column != std::string::npos && what.find(": ", column) != std::string::npos) start = what.find(": ", column);
    std::string fault = start != std::string::npos ? what.substr(start + 2) : what;
    for (char& c : fault) // the parser quotes what it last read, which may be any byte
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F) c = '?';
    return fault;
}

} // namespace

std::string PrintableText(const std::string& text, size_t maxLength) {
    std::string shown = text.substr(0, maxLength);
    for (char& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return shown;
}

bool IsHomeCell(const ReplayRc& replay, PosRc pos) {
    return (pos.x == 1 || pos.x == replay.height) && (pos.y == 1 || pos.y == replay.width);
}

bool ParseReplay(const std::string& text, const std::string& name, ReplayRc& replay, std::string& error) {
    const std::string file = PrintableText(name, 4096);
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        if (e.byte > text.size())
            error = file + ": byte " + std::to_string(text.size()) +
                    ": the document ends early (the file is cut short): " + ParseFault(e.what());
        else
            error = file + ": byte " + std::to_string(e.byte) + ": not JSON: " + ParseFault(e.what());
        return false;
    } catch (const Json::exception& e) {
        FaultPlace place;
        Json::sax_parse(text, &place);
        error = file + ": byte " + std::to_string(place.byte) +
                ": a number out of range: " + ParseFault(Unlabelled(e.what()));
        return false;
    }
    replay = ReplayRc{};
    try {
        ReadDocument(doc, replay);
        CheckGame(replay);
    } catch (const BadReplay& bad) {
        error = file + ": " + (bad.place.empty() ? "" : bad.place + ": ") + bad.what;
        return false;
    }
    return true;
}

bool ReadReplay(const std::string& path, ReplayRc& replay, std::string& error) {
    const std::string file = PrintableText(path, 4096);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = file + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || uint64_t(size) > MAX_FILE_BYTES) {
        error = file + ": not a replay: larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MB, or not a file";
        return false;
    }
    std::string text(size_t(size), '\0');
    if (!in.read(&text[0], size)) {
        error = file + ": cannot be read";
        return false;
    }
    return ParseReplay(text, path, replay, error);
}

} // namespace ZOLTReplayReader
