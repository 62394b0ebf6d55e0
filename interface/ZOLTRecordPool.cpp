// The pool of view entries and move links, and the class-level operators new
// and delete of ViewRc and MoveRc that use it (see ZOLTRecordPool.h).
//
// A free slot holds the next free slot in its first word and FREE_MARK in its
// second; a slot handed out has that mark cleared, so a second delete of the
// same record finds the mark and is left undone. Fresh slots are taken in
// address order until every slot has been used once.
//
// new and delete run about ten thousand times a game, so their common path
// asks nothing but the free list of the running thread (a thread-local
// word): which thread owns the pool is asked only when a fresh slot is
// taken, and delete of a pool record needs no owner at all.
#include "ZOLTRecordPool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "ZOLTInterface.h"

namespace ZOLTRecordPool {

namespace {

constexpr uint64_t FREE_MARK = 0xFDFDF2EEF2EEFDFDull; // never a pointer, nor a pair of coordinates

// One kind of record: its slots and the counters. Its free lists are kept by
// thread (below).
template <size_t SLOT_SIZE> struct PoolRc {
    static_assert(SLOT_SIZE >= 2 * sizeof(uint64_t) && SLOT_SIZE % sizeof(uint64_t) == 0,
                  "a slot holds the free link and the mark");
    alignas(16) unsigned char slots[POOL_SLOTS][SLOT_SIZE];
    uint32_t nbrFresh; // slots handed out at least once; the owner's alone
    bool overflowed; // a record has come from the heap
    std::atomic<uint32_t> doubleFrees; // counted on any thread

    // One unsigned comparison: an address below the slots wraps round to a
    // large distance.
    bool Holds(const void* record) const {
        return reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(&slots[0][0]) < sizeof slots;
    }
};

PoolRc<sizeof(ZOLTInterface::ViewRc)> gViewPool; // VIEW_ENTRIES
PoolRc<sizeof(ZOLTInterface::MoveRc)> gMovePool; // MOVE_LINKS

// Each thread's free slots of each pool. A slot goes on the list of the
// thread that frees it and comes back on that thread only, so that neither
// new nor delete has to ask which thread runs: only the owner's lists ever
// fill in a game, from the slots it took fresh.
thread_local unsigned char* tFreeViews = nullptr;
thread_local unsigned char* tFreeMoves = nullptr;

std::atomic<bool> gOwnerClaimed{false}; // a thread owns the pools' fresh slots
thread_local int8_t tOwner = 0; // this thread: 0 not yet asked, 1 owns the pools, -1 does not

bool OnOwnerThread() {
    if (tOwner == 0) {
        bool expected = false;
        tOwner = gOwnerClaimed.compare_exchange_strong(expected, true) ? 1 : -1;
    }
    return tOwner > 0;
}

inline uint64_t MarkOf(const unsigned char* slot) {
    uint64_t mark;
    std::memcpy(&mark, slot + sizeof(void*), sizeof mark);
    return mark;
}

inline void SetMark(unsigned char* slot, uint64_t mark) { std::memcpy(slot + sizeof(void*), &mark, sizeof mark); }

// The rare way of new: a fresh slot for the owner, else the heap.
template <size_t SLOT_SIZE> [[gnu::noinline]] void* TakeFresh(PoolRc<SLOT_SIZE>& pool, std::size_t size) {
    if (POOL_ON && size == SLOT_SIZE && OnOwnerThread() && pool.nbrFresh < POOL_SLOTS)
        return pool.slots[pool.nbrFresh++];
    pool.overflowed = true;
    return ::operator new(size);
}

// A slot freed on this thread first; the list is empty with the pool off.
template <size_t SLOT_SIZE> void* Take(PoolRc<SLOT_SIZE>& pool, unsigned char*& freeList, std::size_t size) {
    unsigned char* slot = freeList;
    if (size != SLOT_SIZE || slot == nullptr) return TakeFresh(pool, size);
    std::memcpy(&freeList, slot, sizeof freeList);
    SetMark(slot, 0);
    return slot;
}

// A slot of the pool, onto this thread's free list.
template <size_t SLOT_SIZE> void PutOnFreeList(PoolRc<SLOT_SIZE>& pool, unsigned char*& freeList, unsigned char* slot) {
    if (MarkOf(slot) == FREE_MARK) {
        pool.doubleFrees.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(slot, &freeList, sizeof freeList);
    SetMark(slot, FREE_MARK);
    freeList = slot;
}

template <size_t SLOT_SIZE> void Give(PoolRc<SLOT_SIZE>& pool, unsigned char*& freeList, void* record) {
    if (!pool.Holds(record)) {
        ::operator delete(record); // none, or from the heap
        return;
    }
    PutOnFreeList(pool, freeList, static_cast<unsigned char*>(record));
}

} // namespace

bool Holds(PoolEn pool, const void* record) {
    if (pool == VIEW_ENTRIES) return gViewPool.Holds(record);
    return gMovePool.Holds(record);
}

bool Overflowed(PoolEn pool) {
    return !POOL_ON || (pool == VIEW_ENTRIES ? gViewPool.overflowed : gMovePool.overflowed);
}

bool IsFree(PoolEn pool, const void* record) {
    return Holds(pool, record) && MarkOf(static_cast<const unsigned char*>(record)) == FREE_MARK;
}

uint32_t DoubleFrees(PoolEn pool) {
    return (pool == VIEW_ENTRIES ? gViewPool.doubleFrees : gMovePool.doubleFrees).load(std::memory_order_relaxed);
}

void GiveBackLinks(ZOLTInterface::MoveRc* const* links, uint32_t nbrLinks) {
    if (!POOL_ON) {
        for (uint32_t i = nbrLinks; i >= 1; i--) delete links[i - 1];
        return;
    }
    for (uint32_t i = nbrLinks; i >= 1; i--)
        PutOnFreeList(gMovePool, tFreeMoves, reinterpret_cast<unsigned char*>(links[i - 1]));
}

} // namespace ZOLTRecordPool

namespace ZOLTInterface {

void* ViewRc::operator new(std::size_t size) {
    return ZOLTRecordPool::Take(ZOLTRecordPool::gViewPool, ZOLTRecordPool::tFreeViews, size);
}
void ViewRc::operator delete(void* entry) noexcept {
    ZOLTRecordPool::Give(ZOLTRecordPool::gViewPool, ZOLTRecordPool::tFreeViews, entry);
}
void* MoveRc::operator new(std::size_t size) {
    return ZOLTRecordPool::Take(ZOLTRecordPool::gMovePool, ZOLTRecordPool::tFreeMoves, size);
}
void MoveRc::operator delete(void* link) noexcept {
    ZOLTRecordPool::Give(ZOLTRecordPool::gMovePool, ZOLTRecordPool::tFreeMoves, link);
}

} // namespace ZOLTInterface
