// The protocol's lines over sockets and over shared memory, as the side of
// the program that plays a team program writes and reads them.
#include "ZOLTLines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ZOLTProtocol.h"

namespace ZOLTLines {

using ZOLTProtocol::Deadline;
using ZOLTProtocol::MAX_LINE;
using ZOLTSharedChannel::ChannelRc;
using ZOLTSharedChannel::RingRc;

namespace {

ChannelRc* gWatched = nullptr; // the shared memory of the team last sent a line, not told to doze

// Sets the output socket's receive timeout, when it is not set so already.
void SetReceiveTimeout(LinkRc& link, float seconds) {
    if (link.receiveTimeout == seconds) return;
    timeval timeout{};
    timeout.tv_sec = time_t(seconds);
    timeout.tv_usec = suseconds_t((seconds - float(timeout.tv_sec)) * 1e6f);
    if (setsockopt(link.out, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) link.receiveTimeout = seconds;
}

// Takes the buffer's first line; `searched` bytes of it are known to hold no
// newline. FALSE when more must be read first; else `outcome` is GOT_LINE
// or TOO_LONG.
bool TakeLine(LinkRc& link, size_t& searched, std::string& line, ReadEn& outcome) {
    const size_t newline = link.buffer.find('\n', searched);
    if (newline != std::string::npos) {
        outcome = newline > MAX_LINE ? TOO_LONG : GOT_LINE;
        if (outcome == GOT_LINE) {
            line.assign(link.buffer, 0, newline);
            link.buffer.erase(0, newline + 1);
        }
        return true;
    }
    searched = link.buffer.size();
    outcome = TOO_LONG;
    return searched > MAX_LINE;
}

// ---- Lines through shared memory ------------------------------------------------

// Rings the program's doorbell: a byte on its input. FALSE when its input is
// closed; a full socket already holds a doorbell it has not read.
bool RingTeam(LinkRc& link) {
    const char bell = '\n';
    for (;;) {
        const ssize_t n = send(link.in, &bell, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

enum WaitEn { RUNG, WAIT_CLOSED, WAIT_TIMED_OUT };

// Sleeps on this side's doorbell, the program's output, until it rings, the
// program's output ends or the deadline passes. Whatever the program wrote
// there is only a doorbell and is dropped.
WaitEn WaitForDoorbell(LinkRc& link, const Deadline& deadline) {
    for (;;) {
        pollfd ready{link.out, POLLIN, 0};
        const int n = poll(&ready, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return WAIT_TIMED_OUT;
        if (n < 0) return WAIT_CLOSED;
        char bells[256];
        const ssize_t r = recv(link.out, bells, sizeof bells, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return r > 0 ? RUNG : WAIT_CLOSED;
    }
}

// Waits until `ready`: watches first, then sleeps, its flag set in the ring
// for the program to ring it.
template <class F>
WaitEn WaitShared(LinkRc& link, std::atomic<uint32_t>& asleep, F ready, const Deadline& deadline, uint32_t watch) {
    if (ZOLTSharedChannel::Watch(ready, watch)) return RUNG;
    for (;;) {
        asleep.store(1, std::memory_order_seq_cst);
        if (ready()) break;
        const WaitEn woken = WaitForDoorbell(link, deadline);
        if (woken != RUNG) return woken;
        if (ready()) break;
    }
    asleep.store(0, std::memory_order_relaxed);
    return RUNG;
}

ReadEn ReadShared(LinkRc& link, Deadline& deadline, std::string& line, uint32_t watch) {
    RingRc& ring = link.shared->toEngine;
    size_t searched = 0;
    for (;;) {
        ReadEn outcome;
        if (TakeLine(link, searched, line, outcome)) return outcome;
        char chunk[16384];
        const long n = ZOLTSharedChannel::Take(ring, link.taken, chunk, sizeof chunk);
        if (n < 0) return BROKEN;
        if (n > 0) {
            link.buffer.append(chunk, size_t(n));
            if (ZOLTSharedChannel::MustRing(ring.writerAsleep)) RingTeam(link);
            continue;
        }
        const WaitEn woken = WaitShared(
            link, ring.readerAsleep, [&] { return ZOLTSharedChannel::HasBytes(ring, link.taken); }, deadline, watch);
        if (woken == WAIT_TIMED_OUT) return TIMED_OUT;
        if (woken == WAIT_CLOSED) return CLOSED;
    }
}

SendEn SendShared(LinkRc& link, const std::string& text, const Deadline& deadline, uint32_t watch) {
    if (gWatched != link.shared) {
        if (gWatched != nullptr) gWatched->doze.store(1, std::memory_order_relaxed);
        link.shared->doze.store(0, std::memory_order_relaxed);
        gWatched = link.shared;
    }
    RingRc& ring = link.shared->toTeam;
    size_t sent = 0;
    while (sent < text.size()) {
        const long n = ZOLTSharedChannel::Put(ring, link.put, text.data() + sent, text.size() - sent);
        if (n < 0) return SEND_BROKEN;
        if (n > 0) {
            sent += size_t(n);
            if (ZOLTSharedChannel::MustRing(ring.readerAsleep) && !RingTeam(link)) return INPUT_CLOSED;
            continue;
        }
        const WaitEn woken = WaitShared(
            link, ring.writerAsleep, [&] { return ZOLTSharedChannel::HasRoom(ring, link.put); }, deadline, watch);
        if (woken == WAIT_TIMED_OUT) return SEND_TIMED_OUT;
        if (woken == WAIT_CLOSED) return INPUT_CLOSED;
    }
    return SENT;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

// The first wait of a call reads at once, the socket's receive timeout set to
// the call's whole limit: one system call where most answers need a single
// read. Later waits, and a wait cut short by a signal, poll for what is left.
ReadEn ReadLine(LinkRc& link, Deadline& deadline, std::string& line, uint32_t watchMicroseconds) {
    if (link.shared != nullptr) return ReadShared(link, deadline, line, watchMicroseconds);
    size_t searched = 0;
    for (;;) {
        ReadEn outcome;
        if (TakeLine(link, searched, line, outcome)) return outcome;
        char chunk[16384];
        if (deadline.FirstWait()) {
            SetReceiveTimeout(link, deadline.Seconds());
            if (link.receiveTimeout == deadline.Seconds()) {
                const ssize_t r = read(link.out, chunk, sizeof chunk);
                if (r > 0) {
                    link.buffer.append(chunk, size_t(r));
                    continue;
                }
                if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return CLOSED;
                if (errno != EINTR) return TIMED_OUT;
            }
        }
        pollfd ready{link.out, POLLIN, 0};
        const int n = poll(&ready, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return TIMED_OUT;
        if (n < 0) return CLOSED;
        const ssize_t r = read(link.out, chunk, sizeof chunk);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return CLOSED;
        link.buffer.append(chunk, size_t(r));
    }
}

SendEn SendLine(LinkRc& link, const std::string& text, const Deadline& deadline, uint32_t watchMicroseconds) {
    if (link.shared != nullptr) return SendShared(link, text, deadline, watchMicroseconds);
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(link.in, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{link.in, POLLOUT, 0};
            const int r = poll(&ready, 1, deadline.LeftMs());
            if (r == 0) return SEND_TIMED_OUT;
            continue;
        }
        return INPUT_CLOSED;
    }
    return SENT;
}

bool ShareMemory(LinkRc& link, const std::string& text, std::string& error) {
    const int fd = memfd_create("zolt-team-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("its shared memory cannot be made: ") + std::strerror(errno);
        return false;
    }
    void* memory = MAP_FAILED;
    if (ftruncate(fd, off_t(sizeof(ChannelRc))) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        memory = mmap(nullptr, sizeof(ChannelRc), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        error = std::string("its shared memory cannot be made: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    iovec data{const_cast<char*>(text.data()), text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* passed = CMSG_FIRSTHDR(&message);
    passed->cmsg_level = SOL_SOCKET;
    passed->cmsg_type = SCM_RIGHTS;
    passed->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(passed), &fd, sizeof fd);
    ssize_t sent;
    while ((sent = sendmsg(link.in, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    close(fd);
    if (sent != ssize_t(text.size())) {
        munmap(memory, sizeof(ChannelRc));
        error = "closed its standard input";
        return false;
    }
    link.shared = static_cast<ChannelRc*>(memory);
    link.buffer.clear(); // whatever else it wrote after its greeting on the socket is dropped
    return true;
}

void CloseSockets(LinkRc& link) {
    CloseFd(link.in);
    CloseFd(link.out);
}

void Unmap(LinkRc& link) {
    if (link.shared == gWatched) gWatched = nullptr;
    if (link.shared != nullptr) munmap(link.shared, sizeof(ChannelRc));
    link.shared = nullptr;
}

} // namespace ZOLTLines
