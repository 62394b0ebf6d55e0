// ReplayPlayers: the replay writer's players and walls: each player's
// serial, its record written (its unchanging head made once), the owners of
// the walls the camps put, and the marks of what the open part changed.
//
// Players are named by a serial, their number in creation order: the engine
// frees a killed ghost, and a new player may take its address, so the map
// from record to serial is updated at every creation and every ghost's death.
#include <algorithm>

#include "ReplayWriter.h"

namespace ZOLTReplay {

namespace {

// The low four bits of an address tell little, as records lie apart in memory, so they are dropped
// before the key is spread by the multiplication. The mask gives a valid index only because the
// number of slots is a power of two: for 64 slots it is 63.
size_t SlotOf(const PlRc* pl) {
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(pl)) >> 4;
    return size_t((key * 0x9E3779B97F4A7C15u) >> 40) & (gRec.slots.size() - 1);
}

// On a collision the next slot is tried, from the last one round to the first. The loop ends
// because MakeSlots keeps at least half of the slots free. A slot holds an index into serials, not
// a pointer, as that vector moves when it grows.
void PutInSlot(uint32_t index) {
    size_t slot = SlotOf(gRec.serials[index].pl);
    while (gRec.slots[slot].pl != nullptr) slot = (slot + 1) & (gRec.slots.size() - 1);
    gRec.slots[slot] = SlotRc{gRec.serials[index].pl, index};
}

// Follows the same steps as PutInSlot and stops at the first free slot, so a slot must not simply
// be emptied: entries behind it would no longer be found.
SerialRc* EntryOf(const PlRc* pl) {
    // Without slots the mask would not be a valid one.
    if (gRec.slots.empty()) return nullptr;
    for (size_t slot = SlotOf(pl);; slot = (slot + 1) & (gRec.slots.size() - 1)) {
        if (gRec.slots[slot].pl == pl) return &gRec.serials[gRec.slots[slot].index];
        if (gRec.slots[slot].pl == nullptr) return nullptr;
    }
}

// Ends just before the position's value, so that it holds only what stays the same through a
// player's life and can be copied as it is.
void PlayerHead(const PlRc* pl, uint32_t serial) {
    PlayerFields(serial, pl->prop.camp, pl->prop.plType, pl->prop.id);
    gOut.Put(",\"pos\":");
}

// A wall named from the cell above it or left of it.
void WallName(PosRc& pos, DirEn dir, uint32_t& side) {
    switch (dir) {
    case UP:
        // The wall above [3,4] is the lower wall of [2,4], and the wall left of it is the right
        // wall of [3,3]. Thus a wall has one entry, from whichever of its two cells it is named.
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

} // namespace

__attribute__((noinline)) void PutFarPos(PosRc pos) {
    gOut.Room(ITEM_ROOM);
    gOut.Put('[');
    gOut.Card(pos.x);
    gOut.Put(',');
    gOut.Card(pos.y);
    gOut.Put(']');
}

// Finds a power of two, 64 or more, that is at least twice the number of players: 32 players fit
// in 64 slots, 33 need 128. All slots are filled anew from serials.
void MakeSlots() {
    size_t size = 64;
    while (size < 2 * gRec.serials.size()) size *= 2;
    gRec.slots.assign(size, SlotRc{});
    for (uint32_t i = 0; i < gRec.serials.size(); i++) PutInSlot(i);
}

void AddSerial(const PlRc* pl) {
    gRec.serials.emplace_back();
    gRec.serials.back().pl = pl;
    // Serials begin at 1 and are not used again within a game; 0 is left for a record that is not
    // known.
    gRec.serials.back().serial = ++gRec.lastSerial;
    // The new entry is already in serials, so MakeSlots places it with the others.
    if (2 * gRec.serials.size() > gRec.slots.size())
        MakeSlots();
    else
        PutInSlot(uint32_t(gRec.serials.size() - 1));
}

void DropSerial(const PlRc* pl) {
    for (size_t i = 0; i < gRec.serials.size(); i++)
        if (gRec.serials[i].pl == pl) {
            gRec.serials.erase(gRec.serials.begin() + long(i));
            // The erasure moved the later entries down by one, so the indexes in the slots no
            // longer fit and are made anew.
            MakeSlots();
            break;
        }
    // The mark goes as well, or the delta would read a record that the engine frees.
    for (size_t i = 0; i < gRec.players.size(); i++)
        if (gRec.players[i] == pl) {
            gRec.players.erase(gRec.players.begin() + long(i));
            break;
        }
}

uint32_t SerialOf(const PlRc* pl) {
    const SerialRc* entry = EntryOf(pl);
    return entry == nullptr ? 0 : entry->serial;
}

PlayerIdRc IdOf(const PlRc* pl) { return PlayerIdRc{SerialOf(pl), pl->prop.camp, pl->prop.plType, pl->prop.id}; }

void Player(const PlRc* pl) {
    gOut.Room(ITEM_ROOM);
    SerialRc* entry = EntryOf(pl);
    // A player without a serial is written with serial 0 and its head is not kept, as there is no
    // entry to keep it in.
    if (entry == nullptr) {
        PlayerHead(pl, 0);
    } else if (entry->headLength == 0) {
        // A headLength of 0 means that the head has not been made: it is written once in the usual
        // way and copied from the output for the next times.
        const size_t begin = gOut.Used();
        PlayerHead(pl, entry->serial);
        const std::string_view head = gOut.Since(begin);
        static_assert(sizeof entry->head >= 76, "the longest head");
        entry->headLength = uint8_t(head.size());
        std::memcpy(entry->head, head.data(), head.size());
    } else {
        gOut.PutPadded(entry->head, entry->headLength);
    }
    const PropRc& p = pl->prop;
    P(p.pos);
    gOut.Put(",\"apples\":");
    gOut.Card(p.nbrApples);
    gOut.Put(",\"walls\":");
    gOut.Card(p.nbrWalls);
    gOut.Put('}');
}

void MarkPlayer(const PlRc* pl) {
    for (const PlRc* marked : gRec.players)
        if (marked == pl) return;
    gRec.players.push_back(pl);
}

void MarkCell(PosRc pos) {
    // The flag saves a search through the list and keeps a cell from being listed twice in one
    // part.
    if (gRec.cellMarked[pos.x][pos.y]) return;
    gRec.cellMarked[pos.x][pos.y] = true;
    gRec.cells.push_back(pos);
    // A second list, which ClearChanges does not empty, so it reaches beyond the open part.
    gRec.changedCells.push_back(pos);
}

void SetOwner(PosRc pos, DirEn dir, int32_t camp) {
    uint32_t side = RIGHT_SIDE;
    WallName(pos, dir, side);
    int8_t& owner = gRec.owner[pos.x][pos.y][side];
    if (owner == camp) return;
    // The counts follow only a change from or to NO_OWNER; a wall that passes from one camp to the
    // other leaves them as they are.
    if (owner == NO_OWNER) {
        gRec.nbrOwned++;
        gRec.ownedInRow[pos.x]++;
    }
    if (camp == NO_OWNER) {
        gRec.nbrOwned--;
        gRec.ownedInRow[pos.x]--;
    }
    owner = int8_t(camp);
    // The list names the wall and not its camp, so one entry is enough however often the owner
    // changes within the part.
    for (const auto& entry : gRec.owners)
        if (entry.first.x == pos.x && entry.first.y == pos.y && entry.second == side) return;
    gRec.owners.emplace_back(pos, side);
}

void OwnerEntry(PosRc pos, uint32_t side, int32_t camp) {
    gOut.Room(ITEM_ROOM);
    gOut.Put("{\"pos\":");
    P(pos);
    if (side == RIGHT_SIDE)
        gOut.Put(",\"side\":\"RIGHT\",\"camp\":");
    else
        gOut.Put(",\"side\":\"DOWN\",\"camp\":");
    Camp(camp);
    gOut.Put('}');
}

void ClearChanges() {
    // Only the flags of the listed cells are reset, not the whole table, so this has to come
    // before the list is cleared.
    for (const PosRc pos : gRec.cells) gRec.cellMarked[pos.x][pos.y] = false;
    gRec.cells.clear();
    gRec.owners.clear();
    gRec.players.clear();
    gRec.gone.clear();
}

} // namespace ZOLTReplay
