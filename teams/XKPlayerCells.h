// XKPlayerCells: where the view of a behaviour call shows a player, for the
// example teams. Both plan steps that a player in the way blocks; most steps
// lead to a cell without one, so a bit per cell answers first and only a
// cell that holds a player is looked up in the view. Team code: it uses the
// team interface only, in a program and in a team module alike.
#pragma once

#include <cstdint>

#include "ZOLTInterface.h"

namespace XKPlayerCells {

// One bit per cell x * ROW_CELLS + y of rows 0..10 and columns 0..20.
constexpr uint32_t ROW_CELLS = ZOLTInterface::MAX_ARENA_WIDTH + 1;
struct PlCellsRc {
    uint64_t bits[((ZOLTInterface::MAX_ARENA_HEIGHT + 1) * ROW_CELLS + 63) / 64];
};

inline bool SamePos(ZOLTInterface::PosRc a, ZOLTInterface::PosRc b) { return a.x == b.x && a.y == b.y; }

inline bool IsPlayerEntry(const ZOLTInterface::ViewRc& entry) {
    return entry.what == ZOLTInterface::EATER || entry.what == ZOLTInterface::GHOST ||
           entry.what == ZOLTInterface::HUNTER;
}

// Fills cells from the view. An entry outside rows 1..10 and columns 1..20
// can never be a step's cell, and is left out.
inline void FindPlCells(PlCellsRc& cells, ZOLTInterface::ViewLL view) {
    for (uint64_t& bits : cells.bits) bits = 0;
    for (ZOLTInterface::ViewLL entry = view; entry != nullptr; entry = entry->next) {
        if (!IsPlayerEntry(*entry) || entry->pos.x > ZOLTInterface::MAX_ARENA_HEIGHT ||
            entry->pos.y > ZOLTInterface::MAX_ARENA_WIDTH)
            continue;
        const uint32_t cell = entry->pos.x * ROW_CELLS + entry->pos.y;
        cells.bits[cell / 64] |= uint64_t(1) << (cell % 64);
    }
}

inline bool MayHoldPl(const PlCellsRc& cells, ZOLTInterface::PosRc pos) {
    const uint32_t cell = pos.x * ROW_CELLS + pos.y;
    return (cells.bits[cell / 64] >> (cell % 64) & 1) != 0;
}

// Does the cell next to pos in dir hold a player that blocks the way: a
// team-mate, or an opponent that is not this player's prey. Explorers never
// block, and nothing blocks in a home cell. cells: FindPlCells of view.
inline bool Is_Pl_In_View(const PlCellsRc& cells, ZOLTInterface::PosRc pos, ZOLTInterface::DirEn dir,
                          ZOLTInterface::ViewLL view, ZOLTInterface::PropRc prop) {
    using namespace ZOLTInterface;
    PosRc n = pos;
    Move(n, dir);
    if (IsHome(n)) return false;
    if (!MayHoldPl(cells, n)) return false;
    for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
        if (!SamePos(entry->pos, n)) continue;
        if (entry->what != EATER && entry->what != GHOST && entry->what != HUNTER) continue;
        if (entry->camp == prop.camp) return true;
        const bool prey =
            (prop.plType == HUNTER && entry->what == GHOST) || (prop.plType == GHOST && entry->what == EATER);
        if (!prey) return true;
    }
    return false;
}

} // namespace XKPlayerCells
