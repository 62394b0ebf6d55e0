// What the engine's messages have said of the game, learnt from them: the
// arena, its walls, the turn and the points, the generator's state; and the
// JSON forms of the records the team host writes back.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "TeamHost.h"
#include "ZOLTProtocol.h"

namespace TeamHost {

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::OBJECT_NAMES;

// Keeps in gGame and gDraws what the engine last said, so that routines of TABLE can answer a team
// without a request. A game message goes through TakeGame, which starts the record afresh. A turn
// goes through ReadTurn, the quick path, or TakeTurn, which takes the same from parsed JSON. The
// size taken by TakeGame bounds the walls that later turns bring, so a game message has to come
// first. On the way back PosJson and PropJson shape records, and Answer adds the count of draws
// made here.
GameRc gGame;
// With `own` set, randomCard draws here from `seed` and counts in `made`; otherwise it asks the
// engine.
DrawsRc gDraws;

namespace {

// The index of the matching name becomes the enum's value, so each table of names must stand in
// the order of its enum.
template <class E> E Named(const Json& name, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (name == names[i]) return E(i);
    Fail("an unknown name in a message of the engine: " + name.dump());
}

PosRc Pos(const Json& pos) { return PosRc{pos.at(0).get<uint32_t>(), pos.at(1).get<uint32_t>()}; }

void TakeSeed(const Json& message) {
    // A message without a seed switches local drawing off again, even if the one before carried a
    // seed.
    gDraws.own = message.contains("seed");
    gDraws.seed = gDraws.own ? message["seed"].get<uint32_t>() : 0;
    gDraws.made = 0;
}

void TakeWalls(const Json& message) {
    // Without the field the walls known so far stay as they are.
    if (!message.contains("walls")) return;
    const Json& rows = message["walls"];
    // Rows or columns beyond the arena are ignored, and missing ones keep their old walls.
    for (uint32_t x = 0; x < gGame.height && x < rows.size(); x++) {
        const std::string row = rows[x].get<std::string>();
        for (uint32_t y = 0; y < gGame.width && y < row.size(); y++) {
            const char c = row[y];
            // One hex digit holds a cell's walls, bit `dir` for direction `dir`, as IsWallHere
            // tests them. For example 'b' gives 11, binary 1011: walls in directions 0, 1 and 3.
            // Indexes start at 0 and positions at 1, so position [1, 1] is walls[0][0].
            gGame.walls[x][y] = uint8_t(c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
}

// Reads a `turn` line in the one shape the engine writes it, without blanks
// and fields in its order, for speed; any other line is left to the JSON
// reader, which reads every valid message.
class TurnReader {
  public:
    explicit TurnReader(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    // On false, `prop` and `view` may be partly filled, but gGame and gDraws are untouched, so the
    // same line can still go to TakeTurn.
    bool Read(PropRc& prop, std::vector<ViewRc>& view) {
        // Values for the shared state wait in locals until the line's last character has been
        // accepted.
        uint32_t turn = 0, points[NBR_CAMPS] = {}, seed = 0;
        bool seeded = false;
        if (!Token("{\"t\":\"turn\",\"turn\":") || !Card(turn) || !Token(",\"points\":[") || !Card(points[WHITE]) ||
            !Token(",") || !Card(points[BLACK]) || !Token("]"))
            return false;
        // An optional field is probed by its token: a mismatch moves nothing, and the next token
        // is tried at the same place.
        if (Token(",\"seed\":")) {
            if (!Card(seed)) return false;
            seeded = true;
        }
        if (!Token(",\"prop\":{\"camp\":") || !Name(prop.camp, CAMP_NAMES, NBR_CAMPS) || !Token(",\"plType\":") ||
            !Name(prop.plType, OBJECT_NAMES, NBR_OBJECTS) || !Token(",\"id\":") || !Card(prop.id) ||
            !Token(",\"pos\":") || !Pos(prop.pos) || !Token(",\"nbrMoves\":") || !Card(prop.nbrMoves) ||
            !Token(",\"nbrApples\":") || !Card(prop.nbrApples) || !Token(",\"nbrWalls\":") || !Card(prop.nbrWalls) ||
            !Token(",\"wasKilled\":") || !Bool(prop.wasKilled) || !Token("},\"view\":["))
            return false;
        view.clear();
        // An empty view closes at once. Otherwise an entry must follow each comma, so a trailing
        // comma is refused.
        if (!Token("]")) {
            do {
                ViewRc& seen = view.emplace_back();
                // Entries are left unlinked, since the vector may move them as it grows and a
                // pointer to one would then dangle.
                seen.next = nullptr;
                if (!Token("{\"what\":") || !Name(seen.what, OBJECT_NAMES, NBR_OBJECTS) || !Token(",\"camp\":") ||
                    !Name(seen.camp, CAMP_NAMES, NBR_CAMPS) || !Token(",\"id\":") || !Card(seen.id) ||
                    !Token(",\"pos\":") || !Pos(seen.pos) || !Token("}"))
                    return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        const bool hasWalls = Token(",\"walls\":[");
        // The rows are only checked on this pass. Their start is kept so that TakeWallRows can
        // store them once the whole line has proved good.
        const char* walls = at_;
        if (hasWalls) {
            do {
                if (!Token("\"")) return false;
                while (at_ < end_ && ((*at_ >= '0' && *at_ <= '9') || (*at_ >= 'a' && *at_ <= 'f'))) at_++;
                if (!Token("\"")) return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        // Anything after the closing brace, even a blank, refuses the line.
        if (!Token("}") || at_ != end_) return false;
        // The whole line is read: the game learns it.
        gDraws = DrawsRc{seeded, seed, 0};
        gGame.turn = turn;
        gGame.points[WHITE] = points[WHITE];
        gGame.points[BLACK] = points[BLACK];
        if (hasWalls) TakeWallRows(walls);
        return true;
    }

  private:
    // N counts the literal's closing zero byte, hence N - 1. The length is compared first, so that
    // memcmp never reads past the line.
    template <size_t N> bool Token(const char (&token)[N]) {
        if (size_t(end_ - at_) < N - 1 || std::memcmp(at_, token, N - 1) != 0) return false;
        at_ += N - 1;
        return true;
    }
    bool Card(uint32_t& value) {
        const auto [next, error] = std::from_chars(at_, end_, value);
        // Refuses a sign, a value above 4294967295 and a leading zero, which JSON forbids: "0"
        // passes, "07" does not.
        if (error != std::errc() || next == at_ || (*at_ == '0' && next - at_ > 1)) return false;
        at_ = next;
        return true;
    }
    bool Bool(bool& value) {
        // The assignment yields true, so this both stores the value and reports success.
        if (Token("true")) return value = true;
        value = false;
        return Token("false");
    }
    bool Pos(PosRc& pos) { return Token("[") && Card(pos.x) && Token(",") && Card(pos.y) && Token("]"); }
    template <class E> bool Name(E& value, const char* const* names, size_t count) {
        const int32_t read = ZOLTProtocol::ReadQuotedName(at_, end_, names, count);
        if (read < 0) return false;
        value = E(read);
        return true;
    }
    // The rows of "walls", checked above: "HEX...","HEX..."]
    void TakeWallRows(const char* at) {
        // No end is tested here: the check in Read guarantees closed quotes and a final bracket,
        // which stops the loop. Digits outside the arena are stepped over without being stored.
        for (uint32_t x = 0; *at == '"'; x++) {
            at++;
            for (uint32_t y = 0; *at != '"'; y++, at++)
                if (x < gGame.height && y < gGame.width)
                    gGame.walls[x][y] = uint8_t(*at <= '9' ? *at - '0' : *at - 'a' + 10);
            at++; // the closing quote
            if (*at == ',') at++;
        }
    }

    const char* at_;
    const char* end_;
};

PropRc Prop(const Json& prop) {
    PropRc p{};
    p.camp = Named<CampEn>(prop.at("camp"), CAMP_NAMES, NBR_CAMPS);
    p.plType = Named<ObjectEn>(prop.at("plType"), OBJECT_NAMES, NBR_OBJECTS);
    p.id = prop.at("id").get<uint32_t>();
    p.pos = Pos(prop.at("pos"));
    p.nbrMoves = prop.at("nbrMoves").get<uint32_t>();
    p.nbrApples = prop.at("nbrApples").get<uint32_t>();
    p.nbrWalls = prop.at("nbrWalls").get<uint32_t>();
    p.wasKilled = prop.at("wasKilled").get<bool>();
    return p;
}

} // namespace

Json PosJson(PosRc pos) { return Json::array({pos.x, pos.y}); }

// The keys are the ones Prop reads, so a change to one needs the same change in the other.
Json PropJson(PropRc p) {
    return Json{{"camp", NameOf(CAMP_NAMES, p.camp)},
                {"plType", NameOf(OBJECT_NAMES, p.plType)},
                {"id", p.id},
                {"pos", PosJson(p.pos)},
                {"nbrMoves", p.nbrMoves},
                {"nbrApples", p.nbrApples},
                {"nbrWalls", p.nbrWalls},
                {"wasKilled", p.wasKilled}};
}

Json Answer(Json answer) {
    // The count covers draws since the last message that set the seed: after three local draws the
    // answer carries "draws": 3. Draws asked of the engine are not counted.
    if (gDraws.own && gDraws.made != 0) answer["draws"] = gDraws.made;
    return answer;
}

void TakePoints(const Json& message) {
    TakeSeed(message);
    gGame.turn = message.at("turn").get<uint32_t>();
    gGame.points[WHITE] = message.at("points").at(0).get<uint32_t>();
    gGame.points[BLACK] = message.at("points").at(1).get<uint32_t>();
}

CampEn TakeGame(const Json& message) {
    // The record is overwritten in place, because TABLE holds the addresses of its height and
    // width. Walls and points of an earlier game go with it.
    gGame = GameRc{};
    gGame.height = message.at("height").get<uint32_t>();
    gGame.width = message.at("width").get<uint32_t>();
    gGame.conf.arenaHeight = gGame.height;
    gGame.conf.arenaWidth = gGame.width;
    gGame.conf.gameNbr = message.at("gameNbr").get<uint32_t>();
    gGame.conf.plElFromInput = message.at("plElFromInput").get<bool>();
    const Json& rows = message.at("arena");
    for (uint32_t row = 0; row < ARENA_TEXT_ROWS && row < rows.size(); row++) {
        const std::string text = rows[row].get<std::string>();
        // A longer row is cut at ARENA_TEXT_COLS, and no terminator is added.
        std::memcpy(gGame.conf.arena[row], text.data(), std::min<size_t>(text.size(), ARENA_TEXT_COLS));
    }
    TakePoints(message);
    // Must follow the height and width above: with both still 0, no wall would be stored.
    TakeWalls(message);
    return Named<CampEn>(message.at("camp"), CAMP_NAMES, NBR_CAMPS);
}

bool ReadTurn(std::string_view line, PropRc& prop, std::vector<ViewRc>& view) {
    return TurnReader(line).Read(prop, view);
}

// Unlike ReadTurn, this changes the game before `prop` and `view` are read. The view's entries are
// allocated with new and pass to the caller.
PropRc TakeTurn(const Json& message, ViewLL& view) {
    TakePoints(message);
    TakeWalls(message);
    const PropRc prop = Prop(message.at("prop"));
    view = nullptr;
    // Points at the link to fill next, first the head and then each entry's `next`. The engine's
    // order is kept, and an empty view stays null.
    ViewLL* last = &view;
    for (const Json& seen : message.at("view")) {
        ViewRc* entry = new ViewRc{};
        entry->what = Named<ObjectEn>(seen.at("what"), OBJECT_NAMES, NBR_OBJECTS);
        entry->camp = Named<CampEn>(seen.at("camp"), CAMP_NAMES, NBR_CAMPS);
        entry->id = seen.at("id").get<uint32_t>();
        entry->pos = Pos(seen.at("pos"));
        entry->next = nullptr;
        *last = entry;
        last = &entry->next;
    }
    return prop;
}

} // namespace TeamHost
