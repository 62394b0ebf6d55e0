// The rings of a team's shared memory: bytes come out as they went in,
// across the end of the ring and of the counts, and a count the peer could
// not have written is refused rather than trusted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZOLTSharedChannel.h"

namespace {

using namespace ZOLTSharedChannel;

std::unique_ptr<RingRc> EmptyRing(uint32_t count) {
    auto ring = std::make_unique<RingRc>();
    ring->head = count;
    ring->tail = count;
    ring->readerAsleep = 0;
    ring->writerAsleep = 0;
    return ring;
}

std::string Pattern(size_t size, char first) {
    std::string text(size, ' ');
    for (size_t i = 0; i < size; i++) text[i] = char(first + i % 23);
    return text;
}

TEST(SharedChannel, BytesComeOutInOrderAcrossEveryEnd) {
    struct CaseRc {
        const char* what;
        uint32_t start; // both counts at first
    } const cases[] = {
        {"from the start", 0},
        {"across the end of the ring", RING_BYTES - 100},
        {"across the end of the counts", 0xFFFFFFFFu - 50},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.what);
        auto ring = EmptyRing(c.start);
        uint32_t head = c.start, tail = c.start;
        for (int round = 0; round < 3; round++) {
            const std::string text = Pattern(RING_BYTES / 2 + 77, char('a' + round));
            ASSERT_EQ(Put(*ring, head, text.data(), text.size()), long(text.size()));
            EXPECT_TRUE(HasBytes(*ring, tail));
            std::string out(text.size(), '\0');
            ASSERT_EQ(Take(*ring, tail, &out[0], out.size()), long(out.size()));
            EXPECT_EQ(out, text);
            EXPECT_FALSE(HasBytes(*ring, tail));
        }
    }
}

TEST(SharedChannel, FullRingTakesNothingMoreUntilRead) {
    auto ring = EmptyRing(7);
    uint32_t head = 7, tail = 7;
    const std::string text = Pattern(RING_BYTES + 10, 'A');
    EXPECT_EQ(Put(*ring, head, text.data(), text.size()), long(RING_BYTES));
    EXPECT_FALSE(HasRoom(*ring, head));
    EXPECT_EQ(Put(*ring, head, "x", 1), 0);
    char out[10];
    EXPECT_EQ(Take(*ring, tail, out, sizeof out), 10);
    EXPECT_TRUE(HasRoom(*ring, head));
    EXPECT_EQ(Put(*ring, head, text.data() + RING_BYTES, 10), 10);
}

TEST(SharedChannel, ImpossibleCountsAreRefused) {
    auto ring = EmptyRing(1000);
    uint32_t head = 1000, tail = 1000;
    char data[16] = {};
    ring->head = tail + RING_BYTES + 1; // more bytes than the ring holds
    EXPECT_EQ(Take(*ring, tail, data, sizeof data), -1);
    EXPECT_EQ(tail, 1000u);
    ring->head = tail - 1; // behind the reader
    EXPECT_EQ(Take(*ring, tail, data, sizeof data), -1);
    ring->tail = head + 1; // the reader ahead of what was written
    EXPECT_EQ(Put(*ring, head, data, sizeof data), -1);
    EXPECT_EQ(head, 1000u);
}

TEST(SharedChannel, APeerIsRungOnceForEachSleep) {
    std::atomic<uint32_t> asleep{0};
    EXPECT_FALSE(MustRing(asleep));
    asleep = 1;
    EXPECT_TRUE(MustRing(asleep));
    EXPECT_FALSE(MustRing(asleep));
}

} // namespace
