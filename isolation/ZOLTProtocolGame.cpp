// The procedures a protocol team's TeamRc holds, one set per slot: the
// start of a game, its end, and a player's moves, each a message sent and
// its answer read into what the engine expects.
#include <cassert>
#include <cstring>
#include <utility>

#include "Failure.h"
#include "StandardLib.h"
#include "ZOLTEngine.h"
#include "ZOLTProtocol.h"
#include "ZOLTProtocolTeamsInternal.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::MAX_REQUESTS;
using ZOLTProtocol::OBJECT_NAMES;

namespace {

// TRUE when the team draws itself in this call: it asked to, and the game
// draws from the reproducible generator (the platform's source has no state
// to send).
bool DrawsItself(const SlotRc& slot) { return slot.greeting.ownDraws && StandardLib::gPseudoRandom; }

// ,"seed":S: the shared generator's state, for a team that draws itself.
void PutSeed(LineWriter& out, const SlotRc& slot) {
    if (!DrawsItself(slot)) return;
    out.Room(8 + CARD_ROOM);
    out.Field(",\"seed\":", StandardLib::GetSeed());
}

// The draws an answer reports the team made itself, made here too, so that
// the shared generator goes on as if the team had asked for each.
void TakeDraws(const Json& answer) {
    const auto draws = answer.find("draws");
    if (draws == answer.end()) return;
    for (uint32_t n = CardOf(*draws, "draws", MAX_REQUESTS); n > 0; n--) StandardLib::PseudoRandomCardGenerator();
}

// The fields an answer may have besides "t": `fields`, and "draws" when the
// team draws itself.
void OnlyAnswerFields(const SlotRc& slot, const Json& answer, std::initializer_list<const char*> fields) {
    OnlyFields(answer, fields, DrawsItself(slot) ? "draws" : nullptr);
}

// Notes the camp of a game's start, whose end is then due. The engine starts
// WHITE and then BLACK and ends them in that order; a failure cuts the rest
// of a game short, its ends included, so the starts noted of an earlier game
// are dropped.
void NoteStart(SlotRc& slot, CampEn camp) {
    if (slot.endsGame != ZOLTEngine::gGamesBegun || slot.nbrEndsDue == NBR_CAMPS) {
        slot.endsGame = ZOLTEngine::gGamesBegun;
        slot.nbrEndsDue = 0;
    }
    slot.endsDue[slot.nbrEndsDue++] = camp;
}

// The camp of this end call: the first whose end is due.
CampEn TakeEnd(SlotRc& slot) {
    const CampEn camp = slot.nbrEndsDue != 0 ? slot.endsDue[0] : WHITE;
    if (slot.nbrEndsDue != 0) {
        for (uint32_t i = 1; i < slot.nbrEndsDue; i++) slot.endsDue[i - 1] = slot.endsDue[i];
        slot.nbrEndsDue--;
    }
    assert(camp == Failure::gBlame->camp); // the engine's note of whose end procedure this is
    return camp;
}

void InitTeam(SlotRc& slot, CampEn camp, StringAr opponant) {
    NoteStart(slot, camp);
    CallRc call{&slot, &CampConnection(slot, camp), camp, "start of the game", NO_EL, 0};
    ConnectionRc& c = Connect(slot, camp, call);
    call.c = &c;
    if (c.campGame != gLogGame) { // a process that plays both camps of a game logs under the first
        c.camp = camp;
        c.campGame = gLogGame;
    }
    const GameConfRc conf = GetGameConf();
    LineWriter out(c.message);
    out.Room(40 + 2 * NAME_ROOM);
    out.Put("{\"t\":\"game\",\"camp\":");
    out.Name(CAMP_NAMES[camp]);
    out.Put(",\"opponent\":");
    JsonWriter::PutLineText(out, opponant.s, strnlen(opponant.s, STRING_LENGTH));
    out.Room(80 + 3 * CARD_ROOM);
    out.Field(",\"height\":", conf.arenaHeight);
    out.Field(",\"width\":", conf.arenaWidth);
    out.Field(",\"gameNbr\":", conf.gameNbr);
    out.Field(",\"plElFromInput\":", conf.plElFromInput);
    out.Put(",\"arena\":[");
    for (uint32_t row = 0; row <= 2 * conf.arenaHeight && row < ARENA_TEXT_ROWS; row++) {
        if (row != 0) {
            out.Room(1);
            out.Put(',');
        }
        const char* cells = conf.arena[row];
        JsonWriter::PutLineText(out, cells, strnlen(cells, ARENA_TEXT_COLS));
    }
    out.Room(1);
    out.Put(']');
    PutPoints(out);
    PutSeed(out, slot);
    c.wallsSent = false;
    PutWallsIfChanged(out, c);
    out.Room(2);
    out.Put("}\n");
    const Json answer = Converse(call, out.Done(), "ready");
    try {
        OnlyAnswerFields(slot, answer, {});
        TakeDraws(answer);
    } catch (const ProtocolError& error) {
        Fault(call, "its answer \"ready\": " + error.what, answer.dump());
    }
}

void EndTeam(SlotRc& slot, bool weWin) {
    const CampEn camp = TakeEnd(slot);
    ConnectionRc& c = CampConnection(slot, camp);
    const CallRc call{&slot, &c, camp, "end of the game", NO_EL, 0};
    Adopt(c);
    if (c.process.keeper == 0 || c.inCall) Fault(call, "its process is not running", "");
    LineWriter out(c.message);
    out.Room(30);
    if (weWin)
        out.Put("{\"t\":\"end\",\"weWin\":true");
    else
        out.Put("{\"t\":\"end\",\"weWin\":false");
    PutPoints(out);
    PutSeed(out, slot);
    out.Room(2);
    out.Put("}\n");
    const Json answer = Converse(call, out.Done(), "done");
    try {
        OnlyAnswerFields(slot, answer, {});
        TakeDraws(answer);
    } catch (const ProtocolError& error) {
        Fault(call, "its answer \"done\": " + error.what, answer.dump());
    }
}

constexpr uint32_t MAX_CIRCLE = 1u << 20; // links of a move list that runs in a circle

// The list of the steps (`nbrSteps` links from `first`, `last` its last
// link's next) made the team's list that runs in a circle: link `back`
// points back to link `to`. The links past the steps stand in for the
// team's, which no one reads: the engine's check fails the list at the
// link that points back, naming the two as it does in-process.
void CloseCircle(MoveLL& first, MoveLL* last, uint32_t nbrSteps, uint32_t back, uint32_t to) {
    for (uint32_t number = nbrSteps + 1; number <= back; number++) {
        *last = new MoveRc{UP, false, UP, nullptr};
        last = &(*last)->next;
    }
    MoveLL target = first;
    for (uint32_t number = 1; number < to; number++) target = target->next;
    *last = target;
}

// The answer's steps as a move list; a fault names the player.
MoveLL MovesOf(const CallRc& call, const PropRc& prop, const Json& answer) {
    MoveLL first = nullptr;
    MoveLL* last = &first;
    try {
        OnlyAnswerFields(*call.slot, answer, {"moves", "circle"});
        const Json& steps = Field(answer, "moves");
        if (!steps.is_array()) Wrong("moves: a list of steps is expected, not " + Shown(steps));
        if (steps.size() > prop.nbrMoves)
            Wrong("moves: " + std::to_string(steps.size()) + " steps, but " + KindName(prop.plType) +
                  "s take at most " + std::to_string(prop.nbrMoves));
        for (size_t i = 0; i < steps.size(); i++) {
            const std::string where = "moves[" + std::to_string(i) + "]";
            const Json& step = steps[i];
            if (!step.is_object()) Wrong(where + ": a step {\"dir\": ...} is expected, not " + Shown(step));
            try {
                OnlyFields(step, {"dir", "wall"});
                const DirEn dir = DirOf(Field(step, "dir"), "dir");
                const bool putWall = step.contains("wall");
                const DirEn wallDir = putWall ? DirOf(step["wall"], "wall") : UP;
                *last = new MoveRc{dir, putWall, wallDir, nullptr};
                last = &(*last)->next;
            } catch (const ProtocolError& error) {
                Wrong(where + "." + error.what);
            }
        }
        uint32_t back = 0, to = 0; // the circle's: its last link, which points back to link `to`
        const auto circle = answer.find("circle");
        if (circle != answer.end()) {
            if (!circle->is_array() || circle->size() != 2)
                Wrong("circle: [last link, link it points back to] is expected, not " + Shown(*circle));
            back = CardOf((*circle)[0], "circle[0]", MAX_CIRCLE);
            to = CardOf((*circle)[1], "circle[1]", back);
            if (to == 0 || steps.size() != std::min<size_t>(back, prop.nbrMoves))
                Wrong("circle: " + Shown(*circle) + " is no circle of a list whose first steps are these " +
                      std::to_string(steps.size()));
        }
        TakeDraws(answer);
        if (back != 0) CloseCircle(first, last, uint32_t(steps.size()), back, to);
    } catch (const ProtocolError& error) {
        for (MoveLL link = first; link != nullptr;) {
            const MoveLL next = link->next; // the link is freed here
            delete link;
            link = next;
        }
        Fault(call, error.what, answer.dump());
    }
    return first;
}

MoveLL Behave(SlotRc& slot, PropRc prop, ViewLL view) {
    ConnectionRc& c = CampConnection(slot, prop.camp);
    const CallRc call{&slot, &c, prop.camp, nullptr, prop.plType, prop.id};
    Adopt(c);
    if (c.process.keeper == 0 || c.inCall) {
        while (view != nullptr) {
            const ViewLL next = view->next; // the entry is freed here
            delete view;
            view = next;
        }
        Fault(call, "its process is not running", "");
    }
    LineWriter out(c.message);
    out.Room(12);
    out.Put("{\"t\":\"turn\"");
    PutPoints(out);
    PutSeed(out, slot);
    out.Room(8);
    out.Put(",\"prop\":");
    PutProp(out, prop);
    out.Room(9);
    out.Put(",\"view\":[");
    for (ViewLL entry = view; entry != nullptr;) {
        const ViewLL next = entry->next; // the entry is freed here
        out.Room(40 + 2 * NAME_ROOM + 3 * CARD_ROOM);
        if (entry != view) out.Put(',');
        out.Put("{\"what\":");
        out.Name(entry->what < NBR_OBJECTS ? OBJECT_NAMES[entry->what] : "NO_EL");
        out.Put(",\"camp\":");
        out.Name(CAMP_NAMES[entry->camp == BLACK ? BLACK : WHITE]);
        out.Field(",\"id\":", entry->id);
        out.Put(",\"pos\":");
        PutPos(out, entry->pos);
        out.Put('}');
        delete entry;
        entry = next;
    }
    out.Room(1);
    out.Put(']');
    PutWallsIfChanged(out, c);
    out.Room(2);
    out.Put("}\n");
    ZOLTPlainMoves::PlainMovesRc plain;
    plain.most = prop.nbrMoves;
    plain.mayDraw = DrawsItself(slot);
    const Json answer = Converse(call, out.Done(), "moves", &plain);
    if (!answer.is_null()) return MovesOf(call, prop, answer);
    MoveLL first = nullptr;
    for (uint32_t i = plain.nbrSteps; i-- > 0;) {
        const MoveRc& step = plain.steps[i];
        first = new MoveRc{step.dir, step.putWall, step.putWallDir, first};
    }
    for (uint32_t n = plain.draws; n > 0; n--) StandardLib::PseudoRandomCardGenerator();
#ifndef NDEBUG
    // What the plain reader reads, the JSON reader reads too (its draws
    // were made above).
    Json parsed = Json::parse(c.line);
    assert(plain.draws == parsed.value("draws", 0u));
    parsed.erase("draws");
    MoveLL read = MovesOf(call, prop, parsed);
    for (MoveLL link = first; link != nullptr; link = link->next) {
        assert(read != nullptr && read->dir == link->dir && read->putWall == link->putWall &&
               (!link->putWall || read->putWallDir == link->putWallDir));
        const MoveLL next = read->next; // the link is freed here
        delete read;
        read = next;
    }
    assert(read == nullptr);
#endif
    return first;
}

// ---- The procedures a TeamRc holds: one set per slot ----------------------------------

template <size_t N> MoveLL SlotBehave(PropRc prop, ViewLL view) { return Behave(gSlots[N], prop, view); }
template <size_t N> void SlotInit(CampEn camp, StringAr opponant) { InitTeam(gSlots[N], camp, opponant); }
template <size_t N> void SlotEnd(bool weWin) { EndTeam(gSlots[N], weWin); }

template <size_t... N> constexpr auto MakeSlotProcs(std::index_sequence<N...>) {
    return std::array<SlotProcsRc, sizeof...(N)>{SlotProcsRc{SlotBehave<N>, SlotInit<N>, SlotEnd<N>}...};
}
constexpr auto SLOT_PROCS = MakeSlotProcs(std::make_index_sequence<MAX_PROTOCOL_TEAMS>{});

} // namespace

const SlotProcsRc& SlotProcs(uint32_t slot) { return SLOT_PROCS[slot]; }

} // namespace ZOLTProtocolTeams
