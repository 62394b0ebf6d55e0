// ZOLTRecordPool: where view entries (ViewRc) and move links (MoveRc) live.
//
// Team code and the engine make and free these records with plain new and
// delete, about a thousand per game; ViewRc and MoveRc carry class-level
// operators new and delete (ZOLTInterface.h) that take them from a pool of
// fixed slots and put them back on a free list, instead of the heap.
//
// Bounded: each kind has POOL_SLOTS slots in static memory; once every slot
// is in use, further records come from the heap and go back to it (the
// address tells which). Under AddressSanitizer the pool is off and every
// record comes from the heap, so that leaks, double frees and use after free
// stay visible.
//
// Threads: the first thread that makes a record owns the pool's fresh slots
// (in the game that is the program's one thread of control); any other
// thread gets its records from the heap. Each thread keeps its own free list
// of each kind: a pool record freed on a thread is made again on that thread
// only, so no two threads ever share a list.
//
// A slot freed twice is noticed (a freed slot carries a mark) and the second
// free is left undone, so the free list stays sound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZOLTInterface {
struct MoveRc;
}

namespace ZOLTRecordPool {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOL_ON = false;
#else
constexpr bool POOL_ON = true;
#endif
constexpr uint32_t POOL_SLOTS = 4096; // per kind of record

enum PoolEn : uint8_t { VIEW_ENTRIES = 0, MOVE_LINKS = 1 };

// A record of the pool's memory, in use or free. FALSE always with the pool off.
bool Holds(PoolEn pool, const void* record);
// Some record of this kind has come from the heap since the program started
// (the pool was full, another thread made it, or the pool is off): a record
// outside the pool may then still have been made with new.
bool Overflowed(PoolEn pool);
// A pool record that was freed and has not been made again.
bool IsFree(PoolEn pool, const void* record);
uint32_t DoubleFrees(PoolEn pool); // frees left undone because the slot was free already

// Frees move links that all lie in the pool, the last of them first, as
// delete would one by one, without asking of each where it lies.
void GiveBackLinks(ZOLTInterface::MoveRc* const* links, uint32_t nbrLinks);

} // namespace ZOLTRecordPool
