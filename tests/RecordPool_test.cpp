// The record pool behind new and delete of view entries and move links.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZOLTInterface.h"
#include "ZOLTRecordPool.h"

using namespace ZOLTInterface;
using namespace ZOLTRecordPool;

namespace {

TEST(RecordPoolTest, FreedRecordsAreMadeAgainAndASecondFreeIsLeftUndone) {
    if (!POOL_ON) {
        // Under AddressSanitizer every record comes from the heap.
        MoveRc* link = new MoveRc{UP, false, UP, nullptr};
        EXPECT_FALSE(Holds(MOVE_LINKS, link));
        delete link;
        return;
    }
    ViewRc* entry = new ViewRc{APPLE, WHITE, 0, PosRc{1, 2}, nullptr};
    MoveRc* link = new MoveRc{LEFT, true, DOWN, nullptr};
    ASSERT_TRUE(Holds(VIEW_ENTRIES, entry));
    ASSERT_TRUE(Holds(MOVE_LINKS, link));
    EXPECT_FALSE(Holds(MOVE_LINKS, entry));
    EXPECT_FALSE(IsFree(MOVE_LINKS, link));

    const uint32_t doubleFrees = DoubleFrees(MOVE_LINKS);
    MoveRc* const freed = link;
    delete link;
    // The freed link is looked at and freed again on purpose: that is the fault under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
    EXPECT_TRUE(IsFree(MOVE_LINKS, freed));
    delete freed; // a team's fault: counted, not done
#pragma GCC diagnostic pop
    EXPECT_EQ(DoubleFrees(MOVE_LINKS), doubleFrees + 1);

    // The free list is still sound: the slot comes back once, then fresh ones.
    MoveRc* again = new MoveRc{UP, false, UP, nullptr};
    MoveRc* other = new MoveRc{UP, false, UP, nullptr};
    EXPECT_EQ(again, freed);
    EXPECT_NE(other, again);
    EXPECT_FALSE(IsFree(MOVE_LINKS, again));
    delete again;
    delete other;
    delete entry;
}

TEST(RecordPoolTest, LinksGivenBackTogetherAreFreedAsByDelete) {
    // The last link first, so the first link is made again first; a link
    // already free is counted and left undone, as delete leaves it.
    MoveRc* links[3];
    for (MoveRc*& link : links) link = new MoveRc{RIGHT, false, UP, nullptr};
    if (!POOL_ON) {
        GiveBackLinks(links, 3); // heap records, deleted
        return;
    }
    const uint32_t doubleFrees = DoubleFrees(MOVE_LINKS);
    MoveRc* const alreadyFreed = links[1];
    delete alreadyFreed;
    GiveBackLinks(links, 3);
    EXPECT_EQ(DoubleFrees(MOVE_LINKS), doubleFrees + 1);
    for (MoveRc* link : links) EXPECT_TRUE(IsFree(MOVE_LINKS, link));
    MoveRc* first = new MoveRc{UP, false, UP, nullptr};
    MoveRc* second = new MoveRc{UP, false, UP, nullptr};
    MoveRc* third = new MoveRc{UP, false, UP, nullptr};
    EXPECT_EQ(first, links[0]);
    EXPECT_EQ(second, links[2]);
    EXPECT_EQ(third, links[1]);
    GiveBackLinks(nullptr, 0);
    delete first;
    delete second;
    delete third;
}

TEST(RecordPoolTest, BeyondItsSlotsRecordsComeFromTheHeap) {
    std::vector<ViewRc*> entries;
    for (uint32_t i = 0; i < POOL_SLOTS + 10; i++) entries.push_back(new ViewRc{BONUS, BLACK, i, PosRc{1, 1}, nullptr});
    uint32_t pooled = 0;
    for (ViewRc* entry : entries) pooled += Holds(VIEW_ENTRIES, entry) ? 1 : 0;
    EXPECT_LE(pooled, POOL_SLOTS);
    EXPECT_GE(entries.size() - pooled, 10u);
    EXPECT_TRUE(Overflowed(VIEW_ENTRIES));
    for (uint32_t i = 0; i < entries.size(); i++) EXPECT_EQ(entries[i]->id, i); // no two share memory
    for (ViewRc* entry : entries) delete entry;
}

TEST(RecordPoolTest, AnotherThreadGetsItsRecordsFromTheHeap) {
    delete new MoveRc{UP, false, UP, nullptr}; // this thread owns the pool
    MoveRc* ours = new MoveRc{UP, false, UP, nullptr};
    const void* made = nullptr;
    const void* madeAgain = nullptr;
    bool pooled = true;
    std::thread other([&] {
        MoveRc* link = new MoveRc{UP, false, UP, nullptr};
        made = link;
        pooled = Holds(MOVE_LINKS, link);
        delete link;
        // A pool record freed here goes on this thread's own list.
        delete ours;
        MoveRc* again = new MoveRc{UP, false, UP, nullptr};
        madeAgain = again;
        delete again;
    });
    other.join();
    EXPECT_NE(made, nullptr);
    EXPECT_FALSE(pooled);
    if (!POOL_ON) return;
    EXPECT_EQ(madeAgain, static_cast<const void*>(ours));
    // The owner's list never had it: the slot is not made again here.
    std::vector<MoveRc*> links;
    for (int i = 0; i < 8; i++) links.push_back(new MoveRc{UP, false, UP, nullptr});
    for (MoveRc* link : links) {
        EXPECT_NE(static_cast<const void*>(link), madeAgain);
        delete link;
    }
}

} // namespace
