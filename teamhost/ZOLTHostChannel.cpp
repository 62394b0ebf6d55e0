// The team host's ends of the protocol: the engine's lines in, its own lines
// out, through the descriptors until the engine passes its shared memory,
// through that memory from then on (ZOLTSharedChannel.h), the descriptors
// then carrying only doorbells.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "TeamHost.h"
#include "ZOLTSharedChannel.h"

namespace TeamHost {

using ZOLTSharedChannel::ChannelRc;
using ZOLTSharedChannel::RingRc;

int gIn = -1;
int gOut = -1;
std::string gOutBuffer;

namespace {

constexpr const char* BROKEN_COUNT = "the engine's count of bytes in the shared memory is impossible";

std::string gInBuffer;
size_t gInStart = 0;

ChannelRc* gChannel = nullptr;
uint32_t gPut = 0; // bytes put into gChannel->toEngine
uint32_t gTaken = 0; // bytes taken from gChannel->toTeam
uint32_t gWatchMicroseconds = 0;
uint32_t gLingerMicroseconds = 0; // on the core the engine named: see WaitShared

void Ring() {
    const char bell = '\n';
    while (write(gOut, &bell, 1) < 0)
        if (errno != EINTR) _exit(0); // the engine has gone
}

// Waits until `ready`: watches first, then sleeps on the doorbell, its flag
// set in the ring for the engine to ring it. Told to doze, it lingers
// instead when the engine keeps both teams on one core: it offers the core
// again and again, so that the other team's host, which lingers the same
// way, takes it at once when its line comes; a sleeping one would have to
// be woken, which on a virtual machine costs tens of microseconds.
template <class F> void WaitShared(std::atomic<uint32_t>& asleep, F ready) {
    const auto readyOrDozing = [&ready] { return ready() || gChannel->doze.load(std::memory_order_relaxed) != 0; };
    if (ZOLTSharedChannel::Watch(readyOrDozing, gWatchMicroseconds) && ready()) return;
    if (gLingerMicroseconds != 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(gLingerMicroseconds);
        while (!ready() && std::chrono::steady_clock::now() < end) sched_yield();
        if (ready()) return;
    }
    for (;;) {
        asleep.store(1, std::memory_order_seq_cst);
        if (ready()) break;
        char bells[256];
        const ssize_t n = read(gIn, bells, sizeof bells);
        if (n == 0 || (n < 0 && errno != EINTR)) _exit(0); // the engine has gone
        if (ready()) break;
    }
    asleep.store(0, std::memory_order_relaxed);
}

void FlushShared() {
    RingRc& ring = gChannel->toEngine;
    size_t done = 0;
    while (done < gOutBuffer.size()) {
        const long n = ZOLTSharedChannel::Put(ring, gPut, gOutBuffer.data() + done, gOutBuffer.size() - done);
        if (n < 0) Fail(BROKEN_COUNT);
        done += size_t(n);
        if (n > 0 && ZOLTSharedChannel::MustRing(ring.readerAsleep)) Ring();
        if (n == 0) WaitShared(ring.writerAsleep, [&ring] { return ZOLTSharedChannel::HasRoom(ring, gPut); });
    }
    gOutBuffer.clear();
}

// More of the engine's bytes into gInBuffer, waiting for them.
void ReadMore() {
    char chunk[65536];
    if (gChannel == nullptr) {
        for (;;) {
            const ssize_t n = read(gIn, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(0);
            gInBuffer.append(chunk, size_t(n));
            return;
        }
    }
    RingRc& ring = gChannel->toTeam;
    for (;;) {
        const long n = ZOLTSharedChannel::Take(ring, gTaken, chunk, sizeof chunk);
        if (n < 0) Fail(BROKEN_COUNT);
        if (n > 0) {
            gInBuffer.append(chunk, size_t(n));
            if (ZOLTSharedChannel::MustRing(ring.writerAsleep)) Ring();
            return;
        }
        WaitShared(ring.readerAsleep, [&ring] { return ZOLTSharedChannel::HasBytes(ring, gTaken); });
    }
}

} // namespace

[[noreturn]] void Fail(const std::string& why) {
    const std::string line = "zolt-team-host: " + why + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(EXIT_FAULT);
}

void Flush() {
    if (gChannel != nullptr) return FlushShared();
    size_t done = 0;
    while (done < gOutBuffer.size()) {
        const ssize_t n = write(gOut, gOutBuffer.data() + done, gOutBuffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0); // the engine has gone
        done += size_t(n);
    }
    gOutBuffer.clear();
}

void Send(const Json& message) {
    gOutBuffer += message.dump(-1, ' ', false, Json::error_handler_t::replace);
    gOutBuffer += '\n';
}

std::string_view ReceiveLine() {
    Flush();
    if (gInStart == gInBuffer.size()) {
        gInBuffer.clear();
        gInStart = 0;
    }
    for (;;) {
        const size_t end = gInBuffer.find('\n', gInStart);
        if (end != std::string::npos) {
            const std::string_view line(gInBuffer.data() + gInStart, end - gInStart);
            gInStart = end + 1;
            return line;
        }
        ReadMore();
    }
}

Json Message(std::string_view line) {
    Json message = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string())
        Fail("a line of the engine that is no message");
    return message;
}

// After the greeting, which asks for it: the engine's line {"t":"shared"}
// with its memory file, which is mapped and closed. Bytes after the line are
// doorbells.
void OpenChannel() {
    Flush();
    std::string line;
    int fd = -1;
    while (line.find('\n') == std::string::npos) {
        char chunk[4096];
        iovec data{chunk, sizeof chunk};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(gIn, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed != nullptr; passed = CMSG_NXTHDR(&message, passed))
            if (passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS && fd < 0)
                std::memcpy(&fd, CMSG_DATA(passed), sizeof fd);
        line.append(chunk, size_t(n));
    }
    const Json shared = Json::parse(line.substr(0, line.find('\n')), nullptr, false);
    struct stat file {};
    if (!shared.is_object() || shared.value("t", "") != "shared" || fd < 0 || fstat(fd, &file) != 0 ||
        size_t(file.st_size) < sizeof(ChannelRc))
        Fail("the engine's shared memory was expected");
    void* memory = mmap(nullptr, sizeof(ChannelRc), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED) Fail(std::string("the engine's shared memory cannot be mapped: ") + std::strerror(errno));
    gChannel = static_cast<ChannelRc*>(memory);
    gWatchMicroseconds = shared.value("watch", 0u);
    const int32_t core = shared.value("core", -1);
    if (core >= 0 && core < CPU_SETSIZE) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        if (sched_setaffinity(0, sizeof set, &set) == 0) gLingerMicroseconds = shared.value("linger", 0u);
    }
}

Json Ask(const Json& request) {
    Send(request);
    Json reply = Message(ReceiveLine());
    if (reply["t"] != "value" || !reply.contains("value")) Fail("a request without its value");
    return reply["value"];
}

} // namespace TeamHost
