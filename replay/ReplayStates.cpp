// ReplayStates: the arena as the replay writes it: a full state (walls,
// their owners, elements, players) and a part's delta, gathered from the
// calls that change a cell, a wall's owner or a player and written from the
// arena as it stands when the part closes.
#include <cassert>

#include "ReplayWriter.h"

namespace ZOLTReplay {

namespace {

// The rows of elRows brought up to date with the arena.
void FindElements() {
    using ZOLTEngine::gArena;
    // Bit y of elRows[x] stands for column y, so bit 0 stays unused and a column must fit in 32
    // bits. The whole arena is scanned only while the rows are unknown; after that only the noted
    // cells are looked at.
    if (!gRec.elRowsKnown) {
        for (uint32_t x = 1; x <= ZOLTEngine::gArenaHeight; x++) {
            gRec.elRows[x] = 0;
            for (uint32_t y = 1; y <= ZOLTEngine::gArenaWidth; y++)
                if (gArena[x][y].el != NO_EL) gRec.elRows[x] |= 1u << y;
        }
        gRec.elRowsKnown = true;
    } else {
        // A position noted twice does no harm: its bit is set or cleared from what the cell holds
        // now, not toggled.
        for (const PosRc pos : gRec.changedCells) {
            const uint32_t bit = 1u << pos.y;
            gRec.elRows[pos.x] =
                gArena[pos.x][pos.y].el != NO_EL ? gRec.elRows[pos.x] | bit : gRec.elRows[pos.x] & ~bit;
        }
    }
    gRec.changedCells.clear();
#ifndef NDEBUG
    // Debug builds compare each bit with the arena, which catches an element changed without its
    // cell being noted in changedCells.
    for (uint32_t x = 1; x <= ZOLTEngine::gArenaHeight; x++)
        for (uint32_t y = 1; y <= ZOLTEngine::gArenaWidth; y++)
            assert((gRec.elRows[x] >> y & 1) == (gArena[x][y].el != NO_EL));
#endif
}

// The "walls" rows, made again only after a wall changed.
void WallsAndOwners() {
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
            // One hex digit per cell: walls RIGHT, DOWN and LEFT give 2 + 4 + 8 = 14, written as
            // e.
            for (uint32_t y = 1; y <= width; y++) text += HEX[WallMask(gArena[x][y])];
            text += '"';
        }
        // The kept text ends inside the opened owners list; the entries follow it directly, and
        // State closes the list.
        text += "],\"owners\":[";
        gRec.wallsChanged = false;
    }
    gOut.Room(gRec.wallsText.size() + ITEM_ROOM);
    gOut.Put(gRec.wallsText);
    bool first = true;
    for (uint32_t x = 1; x <= height && gRec.nbrOwned > 0; x++) {
        if (gRec.ownedInRow[x] == 0) continue;
        // Only the right and down sides are visited, so a wall between two cells is named once,
        // from the cell left of it or above it.
        for (uint32_t y = 1; y <= width; y++)
            for (uint32_t side = RIGHT_SIDE; side <= DOWN_SIDE; side++)
                if (gRec.owner[x][y][side] != NO_OWNER) {
                    if (!first) gOut.Put(',');
                    first = false;
                    OwnerEntry(PosRc{x, y}, side, gRec.owner[x][y][side]);
                }
    }
}

void DeltaCells() {
    gOut.Put("\"cells\":[");
    for (size_t i = 0; i < gRec.cells.size(); i++) {
        const PosRc pos = gRec.cells[i];
        const ZOLTEngine::CellRc& cell = ZOLTEngine::CellAt(pos);
        gOut.Room(ITEM_ROOM);
        if (i > 0) gOut.Put(',');
        gOut.Put("{\"pos\":");
        P(pos);
        gOut.Put(",\"walls\":");
        gOut.Card(WallMask(cell));
        gOut.Put(",\"el\":");
        // A cell that lost its element is written too, with the name for NO_EL, so that a reader
        // knows to remove it.
        PutName(OBJECT_NAMES[cell.el]);
        gOut.Put('}');
    }
    gOut.Put(']');
}

// Unlike the full state, this does not skip NO_OWNER: a wall that has lost its owner must be
// listed, or a reader would keep the old one.
void DeltaOwners() {
    gOut.Put("\"owners\":[");
    for (size_t i = 0; i < gRec.owners.size(); i++) {
        const auto& entry = gRec.owners[i];
        if (i > 0) gOut.Put(',');
        OwnerEntry(entry.first, entry.second, gRec.owner[entry.first.x][entry.first.y][entry.second]);
    }
    gOut.Put(']');
}

void DeltaPlayers() {
    gOut.Put("\"players\":[");
    for (size_t i = 0; i < gRec.players.size(); i++) {
        if (i > 0) gOut.Put(',');
        Player(gRec.players[i]);
    }
    gOut.Put(']');
}

void DeltaGone() {
    gOut.Put("\"gone\":[");
    for (size_t i = 0; i < gRec.gone.size(); i++) {
        gOut.Room(ITEM_ROOM);
        if (i > 0) gOut.Put(',');
        gOut.Card(gRec.gone[i]);
    }
    gOut.Put(']');
}

} // namespace

// The order is fixed: WallsAndOwners opens the object and leaves the owners list open, and
// FindElements must bring the rows up to date before they are walked.
void State() {
    using ZOLTEngine::gArena;
    WallsAndOwners();
    gOut.Put("],\"elements\":[");
    FindElements();
    bool first = true;
    // Each round takes the lowest set bit and clears it. Elements in columns 2 and 5 give row 36:
    // column 2 comes first, 36 & 35 leaves 32, then column 5, and 32 & 31 ends the loop. The test
    // for 0 also keeps __builtin_ctz from a zero, for which it is undefined.
    for (uint32_t x = 1; x <= ZOLTEngine::gArenaHeight; x++)
        for (uint32_t row = gRec.elRows[x]; row != 0; row &= row - 1) {
            const uint32_t y = uint32_t(__builtin_ctz(row));
            gOut.Room(ITEM_ROOM);
            if (!first) gOut.Put(',');
            first = false;
            gOut.Put("{\"el\":");
            PutName(OBJECT_NAMES[gArena[x][y].el]);
            gOut.Put(",\"pos\":");
            P(PosRc{x, y});
            gOut.Put('}');
        }
    gOut.Put("],\"players\":[");
    for (const PlRc* pl = ZOLTEngine::gPls; pl != nullptr; pl = pl->next) {
        if (pl != ZOLTEngine::gPls) gOut.Put(',');
        Player(pl);
    }
    gOut.Put("]}");
}

bool DeltaEmpty() { return gRec.cells.empty() && gRec.owners.empty() && gRec.players.empty() && gRec.gone.empty(); }

// Empty lists are left out, so changes to owners and gone alone give
// {"owners":[...],"gone":[...]}, and no changes at all give {}.
void Delta() {
    gOut.Room(ITEM_ROOM);
    gOut.Put('{');
    bool first = true;
    if (!gRec.cells.empty()) {
        DeltaCells();
        first = false;
    }
    if (!gRec.owners.empty()) {
        if (!first) gOut.Put(',');
        DeltaOwners();
        first = false;
    }
    if (!gRec.players.empty()) {
        if (!first) gOut.Put(',');
        DeltaPlayers();
        first = false;
    }
    if (!gRec.gone.empty()) {
        if (!first) gOut.Put(',');
        DeltaGone();
    }
    gOut.Put('}');
    // This comes last because the lists are read up to here; the next part then gathers its own
    // changes.
    ClearChanges();
}

} // namespace ZOLTReplay
