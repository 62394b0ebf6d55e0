// ReplayCheck: a replay read is held together: the deltas replayed on a
// board of their own, move by move (paths, kills, players' cells), and the
// board set against each turn's stored state.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "ReplayReading.h"

namespace ZOLTReplayReader {

namespace {

// Camp and kind index the name tables directly, so both must be in range before a message is put
// together.
std::string PlayerText(const PlayerRc& pl) {
    return "player " + std::to_string(pl.serial) + " (" + CAMP_NAMES[pl.camp] + " " + OBJECT_NAMES[pl.kind] + " " +
           std::to_string(pl.id) + ")";
}

// Difference skips the players that pass here, so a property added to PlayerRc goes uncompared
// until it is added to this list as well.
bool SamePlayer(const PlayerRc& a, const PlayerRc& b) {
    return a.serial == b.serial && a.camp == b.camp && a.kind == b.kind && a.id == b.id && a.pos.x == b.pos.x &&
           a.pos.y == b.pos.y && a.apples == b.apples && a.walls == b.walls;
}

std::string ElText(ObjectEn el) { return el == NO_EL ? "nothing" : OBJECT_NAMES[el]; }

// The state as the delta rule changes it.
struct BoardRc {
    // A bit mask for each cell, by row and column counted from 1: bit 1 is the side towards the
    // row above, 2 towards the next column, 4 towards the row below, 8 towards the column before.
    WallMaskAr walls;
    // One larger than the arena each way, because cells count from 1; index 0 is never compared.
    ObjectEn els[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, CampEn> owners; // row, column, side
    // The order counts: Difference compares the two lists place by place, so Join has to put
    // newcomers where the stored list has them.
    std::vector<PlayerRc> players;

    // The pointer leads into the players vector, so it must not be used after Apply, which may
    // insert or erase there.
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

// Builds the same form from a stored state that the deltas are replayed on, so that Difference can
// compare like with like. Cells the state lists no element for keep the zero value of b{}.
BoardRc BoardOf(const StateRc& s) {
    BoardRc b{};
    std::memcpy(b.walls, s.walls, sizeof b.walls);
    for (const ElementRc& e : s.elements) b.els[e.pos.x][e.pos.y] = e.el;
    // Each owner a state lists is entered as it stands; the owned flag is looked at in deltas
    // only.
    for (const OwnerRc& o : s.owners) b.owners[{o.pos.x, o.pos.y, o.side}] = o.camp;
    b.players = s.players;
    return b;
}

// Behind every player of its camp and kind, as the engine's list takes a newcomer.
void Join(std::vector<PlayerRc>& players, const PlayerRc& pl) {
    // The loop doesn't stop at the first match: the last player that sorts before or equal to the
    // newcomer decides. With (camp, kind) pairs (0,1), (0,3), (1,1), a newcomer (0,2) goes in at
    // index 1 and a newcomer (0,3) at index 2, behind its equal. With no such player it goes to
    // the front.
    auto at = players.begin();
    for (auto it = players.begin(); it != players.end(); ++it)
        if (it->camp < pl.camp || (it->camp == pl.camp && it->kind <= pl.kind)) at = it + 1;
    players.insert(at, pl);
}

// Changes the board in place and checks nothing itself; the callers run their checks afterwards.
// Entries hold new values, not differences, so a cell's mask and element are simply overwritten.
void Apply(BoardRc& b, const DeltaRc& d) {
    for (const CellChangeRc& c : d.cells) {
        b.walls[c.pos.x][c.pos.y] = c.walls;
        b.els[c.pos.x][c.pos.y] = c.el;
    }
    for (const OwnerRc& o : d.owners) {
        // Erasing an owner that isn't there does nothing, so a delta may clear a side twice.
        if (o.owned)
            b.owners[{o.pos.x, o.pos.y, o.side}] = o.camp;
        else
            b.owners.erase({o.pos.x, o.pos.y, o.side});
    }
    for (const PlayerRc& pl : d.players) {
        auto it =
            std::find_if(b.players.begin(), b.players.end(), [&](const PlayerRc& p) { return p.serial == pl.serial; });
        // A known serial is overwritten where it stands and keeps its place in the list; only a
        // new one goes through Join.
        if (it != b.players.end())
            *it = pl;
        else
            Join(b.players, pl);
    }
    // Removal comes last, so a serial listed both as changed and as gone ends up off the board. A
    // serial nobody has removes nothing.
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
            // Find returns the first match, so a second player with the same serial could never be
            // reached by a move or a kill.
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
            // Each cell is held against its right and lower neighbours only, which meets every
            // inner wall once. Both bits are turned into bool first, because the same wall is 2 in
            // one cell and 8 in the other: a wall between (3,4) and (3,5) needs bit 2 in the first
            // and bit 8 in the second.
            if (y < r.width && bool(walls[x][y] & 2) != bool(walls[x][y + 1] & 8))
                throw BadReplay{place, "the wall between " + PosText(PosRc{x, y}) + " and " + PosText(PosRc{x, y + 1}) +
                                           " is set in one cell only"};
            if (x < r.height && bool(walls[x][y] & 4) != bool(walls[x + 1][y] & 1))
                throw BadReplay{place, "the wall between " + PosText(PosRc{x, y}) + " and " + PosText(PosRc{x + 1, y}) +
                                           " is set in one cell only"};
        }
}

// Looks at the state by itself, with no regard to the deltas; agreement with them is left to
// Difference.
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
    // The maps are ordered by row, column and side, so the order in which the owners were listed
    // makes no difference.
    if (got.owners != stored.owners) return "the deltas give other owners of walls than the state";
    // Only the common length is walked here and the sizes are compared last, so that the message
    // can name a player. With serials 1, 2, 3 against 1, 3 the second place already differs and
    // player 2 is named; with 1, 2, 3 against 1, 2 only the count is left to report.
    const size_t n = std::min(got.players.size(), stored.players.size());
    for (size_t i = 0; i < n; i++) {
        const PlayerRc &a = got.players[i], &b = stored.players[i];
        if (SamePlayer(a, b)) continue;
        if (a.serial != b.serial)
            return "the deltas give " + PlayerText(a) + " as player " + std::to_string(i + 1) +
                   " of the list, the state " + PlayerText(b);
        if (a.pos.x != b.pos.x || a.pos.y != b.pos.y)
            return "the deltas put " + PlayerText(a) + " on " + PosText(a.pos) + ", the state on " + PosText(b.pos);
        // Serial and cell agree by now, so what differs is the camp, kind, id, apples or walls.
        return "the deltas give " + PlayerText(a) + " other properties than the state";
    }
    if (got.players.size() != stored.players.size())
        return "the deltas give " + std::to_string(got.players.size()) + " players, the state " +
               std::to_string(stored.players.size());
    return "";
}

std::string Place(size_t t, size_t m) { return "turns[" + std::to_string(t) + "].moves[" + std::to_string(m) + "]"; }

// Tries the four steps from a and sets dir only when one of them lands on b. From (3,4) to (3,5)
// gives RIGHT; a diagonal step or staying on the cell gives false.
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

// The index counts all the move's events, not just its kills, so that the place matches the array
// in the replay.
std::string KillPlace(const std::string& move, size_t event) {
    return move + ".events[" + std::to_string(event) + "].victim.serial";
}

// A kill does to its victim what the move's delta shows: a ghost leaves the
// game, any other player stands on its home cell. A kill that names another
// player would make whoever shows the game move a player the board does not.
void CheckKills(const BoardRc& b, const PlMoveRc& mv, const std::string& place) {
    // Has to run after the move's delta is applied, since the board is read here as the outcome of
    // the kills.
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
        // The victim can't be null here: the check above has thrown in that case.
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
    // Good only until Apply below, which may move or erase the players.
    PlayerRc* pl = b.Find(mv.serial);
    if (pl == nullptr)
        throw BadReplay{place + ".serial", "there is no player " + std::to_string(mv.serial) + " at this move"};
    // Must come first, since path[0] and path.back() are read below without another look.
    if (mv.path.empty()) throw BadReplay{place + ".path", "the path is empty: it begins at the player's cell"};
    // The first entry is the cell the player stands on before the move, so a path of one cell is a
    // player that stays.
    if (mv.path[0].x != pl->pos.x || mv.path[0].y != pl->pos.y)
        throw BadReplay{place + ".path[0]", "the path begins at " + PosText(mv.path[0]) + ", but " + PlayerText(*pl) +
                                                " stands on " + PosText(pl->pos)};
    for (size_t k = 1; k < mv.path.size(); k++) {
        const PosRc from = mv.path[k - 1], to = mv.path[k];
        DirEn dir = UP;
        const std::string at = place + ".path[" + std::to_string(k) + "]";
        if (!IsNeighbour(from, to, dir))
            throw BadReplay{at, "the step from " + PosText(from) + " to " + PosText(to) + " is not to a next cell"};
        // The bit of the side being crossed, read from the cell being left, on the board as it is
        // before this move's delta.
        if (b.walls[from.x][from.y] & (1u << dir))
            throw BadReplay{at, "the step from " + PosText(from) + " to " + PosText(to) + " goes through the wall " +
                                    SIDE_NAMES[dir] + " of " + PosText(from)};
    }
    // Victims are looked for before the delta is applied, because a killed ghost is gone from the
    // board afterwards. The loop also notes whether the mover itself dies, which excuses it from
    // standing at its path's end.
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
    // Looked up again, as Apply may have shifted the list; null when the mover has left the game.
    const PlayerRc* after = b.Find(mv.serial);
    const PosRc last = mv.path.back();
    if (after != nullptr && !killed && (after->pos.x != last.x || after->pos.y != last.y))
        throw BadReplay{place + ".delta", "the delta puts " + PlayerText(*after) + " on " + PosText(after->pos) +
                                              ", but its path ends on " + PosText(last)};
    CheckPlayers(r, b.players, place + ".delta");
}

} // namespace

// Carries one board through the whole game: each turn's own delta, then its moves in order, then
// the comparison with the stored state. The first fault ends the check by throwing BadReplay; a
// plain return means that none was found.
void CheckGame(const ReplayRc& r) {
    CheckState(r, r.start, "start");
    BoardRc b = BoardOf(r.start);
    for (size_t t = 0; t < r.turns.size(); t++) {
        const TurnRc& turn = r.turns[t];
        const std::string place = "turns[" + std::to_string(t) + "]";
        Apply(b, turn.delta);
        CheckPlayers(r, b.players, place + ".delta");
        for (size_t m = 0; m < turn.moves.size(); m++) CheckMove(r, b, turn.moves[m], t, m);
        // The stored state is checked by itself before it is compared, so that a fault within it
        // is reported as its own and not as a difference from the deltas.
        CheckState(r, turn.state, place + ".state");
        const BoardRc stored = BoardOf(turn.state);
        const std::string difference = Difference(r, b, stored);
        if (!difference.empty()) throw BadReplay{place + ".state", difference};
        // The next turn starts from the stored state.
        b = stored;
    }
}

} // namespace ZOLTReplayReader
