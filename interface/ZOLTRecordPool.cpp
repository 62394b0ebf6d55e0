// The pool of view entries and move links, and the class-level operators new
// and delete of ViewRc and MoveRc that use it (see ZOLTRecordPool.h).
//
// A free slot holds the next free slot in its first word and FREE_MARK in its
// second; a slot handed out has that mark cleared, so a second delete of the
// same record finds the mark and is left undone. Fresh slots are taken in
// address order until every slot has been used once.
#include "ZOLTRecordPool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "ZOLTInterface.h"

namespace ZOLTRecordPool {

namespace {

constexpr uint64_t FREE_MARK = 0xFDFDF2EEF2EEFDFDull; // never a pointer, nor a pair of coordinates

// One kind of record: its slots, the free list and the counters.
template <size_t SLOT_SIZE> struct PoolRc {
    static_assert(SLOT_SIZE >= 2 * sizeof(uint64_t) && SLOT_SIZE % sizeof(uint64_t) == 0,
                  "a slot holds the free link and the mark");
    alignas(16) unsigned char slots[POOL_SLOTS][SLOT_SIZE];
    unsigned char* freeList; // the first free slot, or none
    uint32_t nbrFresh; // slots handed out at least once
    bool overflowed; // a record has come from the heap
    uint32_t doubleFrees;

    bool Holds(const void* record) const {
        const unsigned char* p = static_cast<const unsigned char*>(record);
        return p >= &slots[0][0] && p < &slots[0][0] + sizeof slots;
    }
};

PoolRc<sizeof(ZOLTInterface::ViewRc)> gViewPool; // VIEW_ENTRIES
PoolRc<sizeof(ZOLTInterface::MoveRc)> gMovePool; // MOVE_LINKS

std::atomic<bool> gOwnerClaimed{false}; // a thread owns the pools
thread_local int8_t tOwner = 0; // this thread: 0 not yet asked, 1 owns the pools, -1 does not

inline bool OnOwnerThread() {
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

template <size_t SLOT_SIZE> void* Take(PoolRc<SLOT_SIZE>& pool, std::size_t size) {
    if (POOL_ON && size == SLOT_SIZE && OnOwnerThread()) {
        unsigned char* slot = pool.freeList;
        if (slot != nullptr) {
            std::memcpy(&pool.freeList, slot, sizeof pool.freeList);
            SetMark(slot, 0);
            return slot;
        }
        if (pool.nbrFresh < POOL_SLOTS) return pool.slots[pool.nbrFresh++];
    }
    pool.overflowed = true;
    return ::operator new(size);
}

// A slot of the pool, freed on the owner's thread.
template <size_t SLOT_SIZE> void PutOnFreeList(PoolRc<SLOT_SIZE>& pool, unsigned char* slot) {
    if (MarkOf(slot) == FREE_MARK) {
        pool.doubleFrees++;
        return;
    }
    std::memcpy(slot, &pool.freeList, sizeof pool.freeList);
    SetMark(slot, FREE_MARK);
    pool.freeList = slot;
}

template <size_t SLOT_SIZE> void Give(PoolRc<SLOT_SIZE>& pool, void* record) {
    if (record == nullptr) return;
    if (!pool.Holds(record)) {
        ::operator delete(record);
        return;
    }
    if (!OnOwnerThread()) return; // left out of use: the free list is the owner's
    PutOnFreeList(pool, static_cast<unsigned char*>(record));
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

uint32_t DoubleFrees(PoolEn pool) { return pool == VIEW_ENTRIES ? gViewPool.doubleFrees : gMovePool.doubleFrees; }

void GiveBackLinks(ZOLTInterface::MoveRc* const* links, uint32_t nbrLinks) {
    if (!POOL_ON || !OnOwnerThread()) {
        for (uint32_t i = nbrLinks; i >= 1; i--) delete links[i - 1];
        return;
    }
    for (uint32_t i = nbrLinks; i >= 1; i--) PutOnFreeList(gMovePool, reinterpret_cast<unsigned char*>(links[i - 1]));
}

} // namespace ZOLTRecordPool

namespace ZOLTInterface {

void* ViewRc::operator new(std::size_t size) { return ZOLTRecordPool::Take(ZOLTRecordPool::gViewPool, size); }
void ViewRc::operator delete(void* entry) noexcept { ZOLTRecordPool::Give(ZOLTRecordPool::gViewPool, entry); }
void* MoveRc::operator new(std::size_t size) { return ZOLTRecordPool::Take(ZOLTRecordPool::gMovePool, size); }
void MoveRc::operator delete(void* link) noexcept { ZOLTRecordPool::Give(ZOLTRecordPool::gMovePool, link); }

} // namespace ZOLTInterface
