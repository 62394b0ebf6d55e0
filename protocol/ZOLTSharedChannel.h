// ZOLTSharedChannel: the team protocol's lines through shared memory, for a
// team program that asks for it in its greeting (docs/Protocol.md, "Shared
// memory"). The kit's team host does.
//
// Over a socket every call of an isolated team costs two wake-ups of a
// sleeping process, which on a virtual machine take tens of microseconds
// each. Here the lines go through two rings of bytes in a memory file the
// engine makes; a side waiting for its peer first watches the ring for a
// while and only then sleeps. The sockets stay: a side that sleeps says so
// in the ring and sleeps on its socket, and its peer writes it one byte, a
// doorbell, after it has written or read; the end of the socket is still the
// peer's end.
//
// Neither side trusts what the other writes in the memory. Each keeps its
// own count of the bytes it has written or read and only ever publishes it;
// the peer's count is read once for each use and checked (a reader never
// sees more bytes than the ring holds, a writer never more room). The file
// is sealed against shrinking and growing before it is passed, so its pages
// cannot vanish under a side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZOLTSharedChannel {

constexpr uint32_t RING_BYTES = 64 * 1024; // a power of two

// One direction. `head` and `tail` count bytes since the start, modulo 2^32:
// the writer's and the reader's. A sleeping side sets its flag, and its
// peer, finding it set, clears it and rings the sleeper's doorbell.
struct RingRc {
    alignas(64) std::atomic<uint32_t> head;
    alignas(64) std::atomic<uint32_t> tail;
    alignas(64) std::atomic<uint32_t> readerAsleep; // waits for bytes
    std::atomic<uint32_t> writerAsleep; // waits for room
    alignas(64) char bytes[RING_BYTES];
};

// The memory file's content. The engine sets `doze` when it turns to
// another team: this team's next line is far off, and its side sleeps
// rather than watch (the machine's cores are better spent on the team whose
// turn it is).
struct ChannelRc {
    RingRc toTeam;
    RingRc toEngine;
    alignas(64) std::atomic<uint32_t> doze;
};

// The layout docs/Protocol.md gives, for programs in other languages.
static_assert(offsetof(RingRc, head) == 0 && offsetof(RingRc, tail) == 64 && offsetof(RingRc, readerAsleep) == 128 &&
                  offsetof(RingRc, writerAsleep) == 132 && offsetof(RingRc, bytes) == 192 &&
                  sizeof(RingRc) == 192 + RING_BYTES,
              "a ring's layout is documented");
static_assert(offsetof(ChannelRc, toEngine) == sizeof(RingRc) && offsetof(ChannelRc, doze) == 2 * sizeof(RingRc) &&
                  sizeof(ChannelRc) == 2 * sizeof(RingRc) + 64,
              "the shared memory's layout is documented");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the rings' counts are shared between processes");
static_assert((RING_BYTES & (RING_BYTES - 1)) == 0, "a ring's size is a power of two");

// Puts up to `size` bytes; `head` is the writer's own count. The bytes put,
// or -1 when the reader's published count is impossible.
inline long Put(RingRc& ring, uint32_t& head, const char* data, size_t size) {
    const uint32_t tail = ring.tail.load(std::memory_order_acquire);
    const uint32_t used = head - tail;
    if (used > RING_BYTES) return -1;
    size_t n = RING_BYTES - used;
    if (n > size) n = size;
    const uint32_t at = head & (RING_BYTES - 1);
    const size_t first = n < RING_BYTES - at ? n : RING_BYTES - at;
    std::memcpy(ring.bytes + at, data, first);
    std::memcpy(ring.bytes, data + first, n - first);
    head += uint32_t(n);
    ring.head.store(head, std::memory_order_seq_cst);
    return long(n);
}

// Takes up to `most` bytes; `tail` is the reader's own count. The bytes
// taken, or -1 when the writer's published count is impossible.
inline long Take(RingRc& ring, uint32_t& tail, char* data, size_t most) {
    const uint32_t head = ring.head.load(std::memory_order_acquire);
    const uint32_t held = head - tail;
    if (held > RING_BYTES) return -1;
    size_t n = held < most ? held : most;
    const uint32_t at = tail & (RING_BYTES - 1);
    const size_t first = n < RING_BYTES - at ? n : RING_BYTES - at;
    std::memcpy(data, ring.bytes + at, first);
    std::memcpy(data + first, ring.bytes, n - first);
    tail += uint32_t(n);
    ring.tail.store(tail, std::memory_order_seq_cst);
    return long(n);
}

// TRUE when the ring has bytes for the reader whose count is `tail`.
inline bool HasBytes(const RingRc& ring, uint32_t tail) { return ring.head.load(std::memory_order_seq_cst) != tail; }

// TRUE when the ring has room for the writer whose count is `head`.
inline bool HasRoom(const RingRc& ring, uint32_t head) {
    return head - ring.tail.load(std::memory_order_seq_cst) != RING_BYTES;
}

// TRUE when the peer sleeps on `flag` and must be rung; the flag is cleared.
// Sequentially consistent after the count's store: either the sleeper sees
// the new count before it sleeps, or this sees its flag.
inline bool MustRing(std::atomic<uint32_t>& flag) {
    return flag.load(std::memory_order_seq_cst) != 0 && flag.exchange(0, std::memory_order_seq_cst) != 0;
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches for `ready` up to `microseconds`; TRUE when it came.
template <class F> bool Watch(F ready, uint32_t microseconds) {
    if (ready()) return true;
    if (microseconds == 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
        for (int i = 0; i < 32; i++) {
            Pause();
            if (ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

} // namespace ZOLTSharedChannel
