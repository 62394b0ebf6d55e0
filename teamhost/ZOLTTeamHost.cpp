// zolt-team-host: plays one team, a team module or a team of the kit, as a
// program of its own over the team protocol (docs/Protocol.md), for isolated
// play (ZOLTSandbox.h).
//
//     zolt-team-host [--check] TEAM          TEAM: a module's path, or a kit team's key or name
//     zolt-team-host --exec PROGRAM ARG...   the filter, then PROGRAM in its place
//
// It is built as a module is built (ZOLT_TEAM_MODULE): the kit's teams are
// compiled into it that way, so that every service a team calls, theirs as
// a loaded module's, goes through this program's table of routines. The
// table answers from what the engine's messages said (the arena's size and
// walls, the turn, the points, the game's description) and sends the engine
// a request for the rest (the shared random draws, the console, comments and
// mines): the team plays the game it would play in the engine's process.
// One process plays the team in both camps, as one module does there, so
// that a team playing itself shares its variables between its camps: what
// the host keeps of a game comes whole with each `game` message, and a call
// says its camp.
//
// Before any team code is loaded the program keeps only its standard input
// and output (the protocol, moved out of the team's way) and its standard
// error (the log, which becomes the team's standard output too), and installs
// a system call filter (libseccomp): no new process, no program run, no
// socket, no tracing, no namespace, no mount. A fault of the team's code ends
// this process, which the engine counts as the team's failure.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RandomDraw.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTInterface.h"
#include "ZOLTProtocol.h"
#include "ZOLTSharedChannel.h"

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::DIR_NAMES;
using ZOLTProtocol::OBJECT_NAMES;
using ZOLTSharedChannel::ChannelRc;
using ZOLTSharedChannel::RingRc;
using Json = nlohmann::json;

namespace {

constexpr int EXIT_FAULT = 1;
using ZOLTProtocol::PROTOCOL_VERSION;
constexpr const char* BROKEN_COUNT = "the engine's count of bytes in the shared memory is impossible";

// ---- The protocol's two ends ------------------------------------------------------

int gIn = -1; // the engine's messages
int gOut = -1; // this program's lines
std::string gInBuffer;
size_t gInStart = 0;
std::string gOutBuffer; // lines not written yet: written before any wait for the engine

// Once the engine has passed its shared memory, the lines go through it and
// the descriptors above carry only doorbells (ZOLTSharedChannel.h).
ChannelRc* gChannel = nullptr;
uint32_t gPut = 0; // bytes put into gChannel->toEngine
uint32_t gTaken = 0; // bytes taken from gChannel->toTeam
uint32_t gWatchMicroseconds = 0;
uint32_t gLingerMicroseconds = 0; // on the core the engine named: see WaitShared

[[noreturn]] void Fail(const std::string& why) {
    const std::string line = "zolt-team-host: " + why + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(EXIT_FAULT);
}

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

void Send(const Json& message) {
    gOutBuffer += message.dump(-1, ' ', false, Json::error_handler_t::replace);
    gOutBuffer += '\n';
}

// The engine's next line, its newline excepted: valid until the next
// read. The end of its lines ends this program.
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

// The engine's next message.
Json Receive() { return Message(ReceiveLine()); }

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
    Json reply = Receive();
    if (reply["t"] != "value" || !reply.contains("value")) Fail("a request without its value");
    return reply["value"];
}

// ---- What the engine has said --------------------------------------------------------

struct GameRc {
    uint32_t height = 0, width = 0;
    uint8_t walls[MAX_ARENA_HEIGHT][MAX_ARENA_WIDTH] = {}; // by row and column from 0: bit 1 << DirEn
    GameConfRc conf{};
    uint32_t turn = 0;
    uint32_t points[NBR_CAMPS] = {};
} gGame;

template <class E> E Named(const Json& name, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (name == names[i]) return E(i);
    Fail("an unknown name in a message of the engine: " + name.dump());
}

PosRc Pos(const Json& pos) { return PosRc{pos.at(0).get<uint32_t>(), pos.at(1).get<uint32_t>()}; }
Json PosJson(PosRc pos) { return Json::array({pos.x, pos.y}); }

// The shared generator's draws: made here from the state a message sends,
// counted for the answer, so that a draw costs no round trip. Without a state
// (the game draws from the platform's source) each draw is asked for.
struct DrawsRc {
    bool own = false; // the last message sent the state
    uint32_t seed = 0;
    uint32_t made = 0;
} gDraws;

void TakeSeed(const Json& message) {
    gDraws.own = message.contains("seed");
    gDraws.seed = gDraws.own ? message["seed"].get<uint32_t>() : 0;
    gDraws.made = 0;
}

// An answer, with the draws made since the message it answers.
Json Answer(Json answer) {
    if (gDraws.own && gDraws.made != 0) answer["draws"] = gDraws.made;
    return answer;
}

void TakePoints(const Json& message) {
    TakeSeed(message);
    gGame.turn = message.at("turn").get<uint32_t>();
    gGame.points[WHITE] = message.at("points").at(0).get<uint32_t>();
    gGame.points[BLACK] = message.at("points").at(1).get<uint32_t>();
}

void TakeWalls(const Json& message) {
    if (!message.contains("walls")) return;
    const Json& rows = message["walls"];
    for (uint32_t x = 0; x < gGame.height && x < rows.size(); x++) {
        const std::string row = rows[x].get<std::string>();
        for (uint32_t y = 0; y < gGame.width && y < row.size(); y++) {
            const char c = row[y];
            gGame.walls[x][y] = uint8_t(c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
}

// Reads a `turn` line in the one shape the engine writes it, without blanks
// and fields in its order, for speed; any other line is left to the JSON
// reader, which reads every valid message.
class TurnReader {
  public:
    explicit TurnReader(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool Read(PropRc& prop, std::vector<ViewRc>& view) {
        uint32_t turn = 0, points[NBR_CAMPS] = {}, seed = 0;
        bool seeded = false;
        if (!Token("{\"t\":\"turn\",\"turn\":") || !Card(turn) || !Token(",\"points\":[") || !Card(points[WHITE]) ||
            !Token(",") || !Card(points[BLACK]) || !Token("]"))
            return false;
        if (Token(",\"seed\":")) {
            if (!Card(seed)) return false;
            seeded = true;
        }
        if (!Token(",\"prop\":{\"camp\":") || !Name(prop.camp, CAMP_NAMES, NBR_CAMPS) || !Token(",\"plType\":") ||
            !Name(prop.plType, OBJECT_NAMES, NBR_OBJECTS) || !Token(",\"id\":") || !Card(prop.id) ||
            !Token(",\"pos\":") || !Pos(prop.pos) || !Token(",\"nbrMoves\":") || !Card(prop.nbrMoves) ||
            !Token(",\"nbrApples\":") || !Card(prop.nbrApples) || !Token(",\"nbrWalls\":") || !Card(prop.nbrWalls) ||
            !Token(",\"wasKilled\":") || !Bool(prop.wasKilled) || !Token("},\"view\":["))
            return false;
        view.clear();
        if (!Token("]")) {
            do {
                ViewRc& seen = view.emplace_back();
                seen.next = nullptr;
                if (!Token("{\"what\":") || !Name(seen.what, OBJECT_NAMES, NBR_OBJECTS) || !Token(",\"camp\":") ||
                    !Name(seen.camp, CAMP_NAMES, NBR_CAMPS) || !Token(",\"id\":") || !Card(seen.id) ||
                    !Token(",\"pos\":") || !Pos(seen.pos) || !Token("}"))
                    return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        const bool hasWalls = Token(",\"walls\":[");
        const char* walls = at_;
        if (hasWalls) {
            do {
                if (!Token("\"")) return false;
                while (at_ < end_ && ((*at_ >= '0' && *at_ <= '9') || (*at_ >= 'a' && *at_ <= 'f'))) at_++;
                if (!Token("\"")) return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        if (!Token("}") || at_ != end_) return false;
        // The whole line is read: the game learns it.
        gDraws = DrawsRc{seeded, seed, 0};
        gGame.turn = turn;
        gGame.points[WHITE] = points[WHITE];
        gGame.points[BLACK] = points[BLACK];
        if (hasWalls) TakeWallRows(walls);
        return true;
    }

  private:
    template <size_t N> bool Token(const char (&token)[N]) {
        if (size_t(end_ - at_) < N - 1 || std::memcmp(at_, token, N - 1) != 0) return false;
        at_ += N - 1;
        return true;
    }
    bool Card(uint32_t& value) {
        const auto [next, error] = std::from_chars(at_, end_, value);
        if (error != std::errc() || next == at_ || (*at_ == '0' && next - at_ > 1)) return false;
        at_ = next;
        return true;
    }
    bool Bool(bool& value) {
        if (Token("true")) return value = true;
        value = false;
        return Token("false");
    }
    bool Pos(PosRc& pos) { return Token("[") && Card(pos.x) && Token(",") && Card(pos.y) && Token("]"); }
    template <class E> bool Name(E& value, const char* const* names, size_t count) {
        const int32_t read = ZOLTProtocol::ReadQuotedName(at_, end_, names, count);
        if (read < 0) return false;
        value = E(read);
        return true;
    }
    // The rows of "walls", checked above: "HEX...","HEX..."]
    void TakeWallRows(const char* at) {
        for (uint32_t x = 0; *at == '"'; x++) {
            at++;
            for (uint32_t y = 0; *at != '"'; y++, at++)
                if (x < gGame.height && y < gGame.width)
                    gGame.walls[x][y] = uint8_t(*at <= '9' ? *at - '0' : *at - 'a' + 10);
            at++; // the closing quote
            if (*at == ',') at++;
        }
    }

    const char* at_;
    const char* end_;
};

PropRc Prop(const Json& prop) {
    PropRc p{};
    p.camp = Named<CampEn>(prop.at("camp"), CAMP_NAMES, NBR_CAMPS);
    p.plType = Named<ObjectEn>(prop.at("plType"), OBJECT_NAMES, NBR_OBJECTS);
    p.id = prop.at("id").get<uint32_t>();
    p.pos = Pos(prop.at("pos"));
    p.nbrMoves = prop.at("nbrMoves").get<uint32_t>();
    p.nbrApples = prop.at("nbrApples").get<uint32_t>();
    p.nbrWalls = prop.at("nbrWalls").get<uint32_t>();
    p.wasKilled = prop.at("wasKilled").get<bool>();
    return p;
}

Json PropJson(PropRc p) {
    return Json{{"camp", CAMP_NAMES[p.camp % NBR_CAMPS]},
                {"plType", OBJECT_NAMES[p.plType % 8]},
                {"id", p.id},
                {"pos", PosJson(p.pos)},
                {"nbrMoves", p.nbrMoves},
                {"nbrApples", p.nbrApples},
                {"nbrWalls", p.nbrWalls},
                {"wasKilled", p.wasKilled}};
}

// ---- The routines the team calls ---------------------------------------------------------

bool IsWallHere(PosRc pos, DirEn dir) {
    if (dir >= NBR_DIRS) Fail("IsWall: direction " + std::to_string(dir) + " is no direction");
    if (!(pos.x - 1 < gGame.height && pos.y - 1 < gGame.width)) return true;
    return (gGame.walls[pos.x - 1][pos.y - 1] & (1u << dir)) != 0;
}

[[noreturn]] void RaiseMoveFailureHere(PosRc pos, DirEn dir) {
    Fail("Move: the step " + std::to_string(dir) + " from [" + std::to_string(pos.x) + ", " + std::to_string(pos.y) +
         "] leaves the arena's rows 1..10 or columns 1..20, or is no direction");
}

void Request(const char* what, Json fields = Json::object()) {
    fields["t"] = what;
    Send(fields);
}

std::string Text(const char* str, size_t capacity) { return std::string(str, strnlen(str, capacity)); }

// A long text goes in pieces, so that no line is longer than the engine
// takes (64 KB) however JSON writes its bytes (at most 6 each): the end of
// the piece from `at`, never inside a UTF-8 character.
constexpr size_t PIECE_BYTES = 8192;

size_t PieceEnd(const std::string& text, size_t at) {
    if (text.size() - at <= PIECE_BYTES) return text.size();
    size_t end = at + PIECE_BYTES;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; back++) end--;
    return end;
}

// The console writer's text, in pieces as long as it takes: written one
// after the other, they are the same text.
void WrText(const std::string& text) {
    size_t at = 0;
    do {
        const size_t end = PieceEnd(text, at);
        Request("WrStr", {{"text", text.substr(at, end - at)}});
        at = end;
    } while (at < text.size());
}

GameModeRc GameMode() {
    const Json value = Ask(Json{{"t", "GetGameMode"}});
    GameModeRc mode{};
    mode.pushEnterToContinue = value.at("pushEnterToContinue").get<bool>();
    mode.showPlByPl = value.at("showPlByPl").get<bool>();
    mode.showDetails = value.at("showDetails").get<bool>();
    mode.showArenaInTextMode = value.at("showArenaInTextMode").get<bool>();
    mode.dontShowGUI = value.at("dontShowGUI").get<bool>();
    mode.onlyShowStatistics = value.at("onlyShowStatistics").get<bool>();
    mode.GUI_RefreshInterval = value.at("GUI_RefreshInterval").get<float>();
    mode.realRandom = value.at("realRandom").get<bool>();
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
        for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
            mode.playInteractively[camp][kind] = value.at("playInteractively").at(camp).at(kind).get<bool>();
    mode.dontPushEnterToFinish = value.at("dontPushEnterToFinish").get<bool>();
    mode.fullChaos = value.at("fullChaos").get<bool>();
    return mode;
}

uint32_t Length(const char* str, size_t capacity) {
    uint32_t i = 0;
    while (i + 1 < capacity && str[i] != '\0') i++;
    return i;
}

// ORDER HOSTRC
const HostRc TABLE = {
    TEAM_INTERFACE_VERSION, // version
    sizeof(HostRc), // size
    &gGame.height, // arenaHeight
    &gGame.width, // arenaWidth
    IsWallHere, // isWall
    RaiseMoveFailureHere, // raiseMoveFailure
    [](const char* service, PosRc pos) {
        Request("WrNotInArenaError", {{"service", Text(service, 50)}, {"pos", PosJson(pos)}});
        return false;
    }, // wrNotInArenaError
    [](PosRc pos, DirEn dir) {
        if (dir >= NBR_DIRS) RaiseMoveFailureHere(pos, dir);
        Request("WrOutOfArenaError", {{"pos", PosJson(pos)}, {"dir", DIR_NAMES[dir]}});
        return false;
    }, // wrOutOfArenaError
    []() { return gGame.conf; }, // getGameConf
    GameMode, // getGameMode
    []() { return gGame.turn; }, // getTurnNbr
    [](CampEn camp) { return gGame.points[camp % NBR_CAMPS]; }, // getPoints
    [](const char* comment) {
        const std::string text(comment);
        const size_t size = text.size();
        size_t at = 0;
        for (size_t end; (end = PieceEnd(text, at)) < size; at = end)
            Request("GiveComment", {{"text", text.substr(at, end - at)}, {"more", true}});
        Request("GiveComment", {{"text", text.substr(at)}});
    }, // giveComment
    [](PosRc pos) {
        Request("PutMine", {{"pos", PosJson(pos)}});
    }, // putMine
    [](const StringAr& a, const StringAr& b) {
        for (uint32_t i = 0; i < STRING_LENGTH; i++) {
            if (a.s[i] != b.s[i]) return false;
            if (a.s[i] == '\0') return true;
        }
        return true;
    }, // sameString
    [](ObjectEn what) {
        Request("WrObjectEn", {{"what", OBJECT_NAMES[what % 8]}});
    }, // wrObjectEn
    [](ObjectEn what) {
        Request("WrPlTypeEn", {{"what", OBJECT_NAMES[what % 8]}});
    }, // wrPlTypeEn
    [](ObjectEn what) {
        Request("WrElEnChar", {{"what", OBJECT_NAMES[what % 8]}});
    }, // wrElEnChar
    [](ObjectEn what, CampEn camp) {
        Request("WrPlTypeEnChar", {{"what", OBJECT_NAMES[what % 8]}, {"camp", CAMP_NAMES[camp % NBR_CAMPS]}});
    }, // wrPlTypeEnChar
    [](DirEn dir) {
        Request("WrDirEn", {{"dir", DIR_NAMES[dir % NBR_DIRS]}});
    }, // wrDirEn
    [](CampEn camp) {
        Request("WrCampEn", {{"camp", CAMP_NAMES[camp % NBR_CAMPS]}});
    }, // wrCampEn
    [](PosRc pos) {
        Request("WrPosRc", {{"pos", PosJson(pos)}});
    }, // wrPosRc
    [](PropRc prop) {
        Request("WrPl", {{"prop", PropJson(prop)}});
    }, // wrPl
    [](PropRc prop) {
        Request("WrPropRc", {{"prop", PropJson(prop)}});
    }, // wrPropRc
    [](const StringAr& str) {
        Request("WrStr", {{"text", Text(str.s, STRING_LENGTH)}});
    }, // wrStringAr
    [](const char* str) { WrText(str); }, // wrStr
    [](const char* str, size_t capacity) { WrText(Text(str, capacity)); }, // wrStrN
    [](uint32_t value, uint32_t width) {
        Request("WrCard", {{"value", value}, {"width", width}});
    }, // wrCard
    [](int32_t value, uint32_t width) {
        Request("WrInt", {{"value", value}, {"width", width}});
    }, // wrInt
    [](char c) {
        Request("WrChar", {{"char", std::string(1, c)}});
    }, // wrChar
    []() { Request("WrLn"); }, // wrLn
    [](float value, uint32_t precision, uint32_t width) {
        Request("WrReal", {{"value", double(value)}, {"precision", precision}, {"width", width}});
    }, // wrReal
    [](uint32_t value, char* buffer, size_t capacity) {
        const std::string text = std::to_string(value);
        size_t i = 0;
        for (; i < capacity && i < text.size(); i++) buffer[i] = text[i];
        if (i < capacity) buffer[i] = '\0';
    }, // cardToStr
    []() { return '\0'; }, // rdKey: a team reads no keys
    []() { return false; }, // keyPressed
    [](uint32_t min, uint32_t max) {
        if (!gDraws.own || min > max) // the engine writes the error line of min > max; that draws nothing
            return Ask(Json{{"t", "RandomCard"}, {"min", min}, {"max", max}}).get<uint32_t>();
        gDraws.made++;
        return RandomDraw::Draw(gDraws.seed, min, max);
    }, // randomCard
    [](uint32_t c1, uint32_t c2) { return c2 < c1 ? c2 : c1; }, // minCard
    Length, // strLength
    [](char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom) {
        const uint32_t l = Length(strTo, capacityTo);
        const uint32_t room = uint32_t(capacityTo - 1 - l), from = uint32_t(capacityFrom - 1);
        const uint32_t n = from < room ? from : room;
        for (uint32_t i = 0; i <= n; i++) strTo[l + i] = strFrom[i];
    }, // strConcatenate
    [](char c, const char* str, size_t capacity) {
        const uint32_t length = Length(str, capacity);
        for (uint32_t i = 0; i < length; i++)
            if (str[i] == c) return true;
        return false;
    }, // inStr
    [](size_t size) { return ::operator new(size); }, // newViewRc
    [](void* entry) { ::operator delete(entry); }, // deleteViewRc
    [](size_t size) { return ::operator new(size); }, // newMoveRc
    [](void* link) { ::operator delete(link); }, // deleteMoveRc
};

// ---- The team ------------------------------------------------------------------------------

// ORDER the kit's team table (teams/ZOLTTeams.cpp)
struct KitTeamRc {
    const char* key;
    const TeamRc* team;
} const KIT_TEAMS[] = {
    {"weighted", &XKMoveInDir::XKMoveInDirs},
    {"simple", &XKSimplePl::XKSimples},
    {"random", &XKRandomPl::XKRandoms},
};

bool IsModulePath(const std::string& name) {
    return name.find('/') != std::string::npos || (name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0);
}

// A module that cannot be played: the reason in the words of in-process
// play (modules/ZOLTModules.cpp), which the engine gives as its own.
[[noreturn]] void Refuse(const std::string& reason) {
    const std::string line = std::string(ZOLTProtocol::HOST_REFUSAL) + reason + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(EXIT_FAULT);
}

const TeamRc* FindTeam(const std::string& name) {
    if (IsModulePath(name)) {
        void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            Refuse(std::string("cannot be loaded: ") + (why != nullptr ? why : "unknown reason"));
        }
        const auto* entry = static_cast<const TeamModuleRc*>(dlsym(module, TEAM_MODULE_ENTRY));
        if (entry == nullptr)
            Refuse(std::string("not a team module (no ") + TEAM_MODULE_ENTRY +
                   " entry: build it with zolt_add_team and one ZOLT_EXPORT_TEAM line)");
        if (entry->version != TEAM_INTERFACE_VERSION)
            Refuse("built for team interface version " + std::to_string(entry->version) +
                   ", this program has version " + std::to_string(TEAM_INTERFACE_VERSION) +
                   " (rebuild it against this ZOLT)");
        const TeamRc* team = entry->init != nullptr ? entry->init(&TABLE) : nullptr;
        if (team == nullptr) Refuse("not a team module (its entry gave no team)");
        return team;
    }
    for (const KitTeamRc& entry : KIT_TEAMS)
        if (strcasecmp(name.c_str(), entry.key) == 0 ||
            strcasecmp(name.c_str(), Text(entry.team->name.s, STRING_LENGTH).c_str()) == 0)
            return entry.team;
    Fail("unknown team '" + name + "'");
}

// The name of a direction, quoted, or its number when it is none.
std::string DirText(DirEn dir) {
    return dir < NBR_DIRS ? "\"" + std::string(DIR_NAMES[dir]) + "\"" : std::to_string(uint32_t(dir));
}

// Where a list runs in a circle, numbered as the engine's check numbers its
// links from 1: its last link, which points back, and the link it points
// back to; {0, 0} for a list with an end.
std::pair<uint32_t, uint32_t> Circle(MoveLL moves) {
    bool circle = false;
    for (MoveLL slow = moves, fast = moves; fast != nullptr && fast->next != nullptr;) {
        slow = slow->next;
        fast = fast->next->next;
        if (slow == fast) {
            circle = true;
            break;
        }
    }
    if (!circle) return {0, 0};
    std::unordered_map<const MoveRc*, uint32_t> numbers;
    uint32_t number = 0;
    for (MoveLL link = moves;; link = link->next) {
        const auto seen = numbers.find(link);
        if (seen != numbers.end()) return {number, seen->second};
        numbers.emplace(link, ++number);
    }
}

// The answer `moves` for a move list: at most `most` steps, written in the
// plain form the engine reads without its JSON reader; the list is freed
// unless it runs in a circle, which the answer tells ("circle": the engine's
// check then fails it as it fails such a list in-process).
void SendMoves(MoveLL moves, uint32_t most) {
    const std::pair<uint32_t, uint32_t> circle = Circle(moves);
    std::string& out = gOutBuffer;
    out += "{\"t\":\"moves\",\"moves\":[";
    uint32_t taken = 0;
    if (circle.first != 0) most = std::min(most, circle.first); // its links once each
    for (MoveLL link = moves; link != nullptr && taken < most; link = link->next, taken++) {
        if (taken != 0) out += ',';
        out += "{\"dir\":";
        out += DirText(link->dir);
        if (link->putWall) {
            out += ",\"wall\":";
            out += DirText(link->putWallDir);
        }
        out += '}';
    }
    out += ']';
    if (gDraws.own && gDraws.made != 0) {
        out += ",\"draws\":";
        out += std::to_string(gDraws.made);
    }
    if (circle.first != 0)
        out += ",\"circle\":[" + std::to_string(circle.first) + "," + std::to_string(circle.second) + "]";
    out += "}\n";
    while (circle.first == 0 && moves != nullptr) {
        MoveLL next = moves->next;
        delete moves;
        moves = next;
    }
}

// A player's call: its moves are the answer.
void Behave(const TeamRc& team, const PropRc& prop, ViewLL view) {
    const BehaviourProc behaviour = team.players[KindIndex(prop.plType) % NBR_PL_KINDS];
    if (behaviour == nullptr) Fail("a turn for a kind of player the team does not field");
    SendMoves(behaviour(prop, view), prop.nbrMoves);
}

[[noreturn]] void Play(const TeamRc& team) {
    Json kinds = Json::array();
    for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
        if (team.players[kind] != nullptr) kinds.push_back(OBJECT_NAMES[EATER + kind]);
    Send(Json{{"t", "hello"},
              {"zolt", PROTOCOL_VERSION},
              {"name", Text(team.name.s, STRING_LENGTH)},
              {"kinds", kinds},
              {"ownDraws", true},
              {"sharedMemory", true},
              {"bothCamps", true},
              {"noStart", team.initTeam == nullptr},
              {"noEnd", team.endTeam == nullptr}});
    OpenChannel();
    std::vector<ViewRc> read;
    for (;;) {
        const std::string_view line = ReceiveLine();
        PropRc readProp{};
        if (TurnReader(line).Read(readProp, read)) {
            ViewLL view = nullptr;
            for (size_t i = read.size(); i-- > 0;)
                view = new ViewRc{read[i].what, read[i].camp, read[i].id, read[i].pos, view};
            Behave(team, readProp, view);
            continue;
        }
        const Json message = Message(line);
        const std::string kind = message["t"].get<std::string>();
        if (kind == "game") {
            gGame = GameRc{};
            gGame.height = message.at("height").get<uint32_t>();
            gGame.width = message.at("width").get<uint32_t>();
            gGame.conf.arenaHeight = gGame.height;
            gGame.conf.arenaWidth = gGame.width;
            gGame.conf.gameNbr = message.at("gameNbr").get<uint32_t>();
            gGame.conf.plElFromInput = message.at("plElFromInput").get<bool>();
            const Json& rows = message.at("arena");
            for (uint32_t row = 0; row < ARENA_TEXT_ROWS && row < rows.size(); row++) {
                const std::string text = rows[row].get<std::string>();
                std::memcpy(gGame.conf.arena[row], text.data(), std::min<size_t>(text.size(), ARENA_TEXT_COLS));
            }
            TakePoints(message);
            TakeWalls(message);
            const CampEn camp = Named<CampEn>(message.at("camp"), CAMP_NAMES, NBR_CAMPS);
            if (team.initTeam != nullptr)
                team.initTeam(camp, ToStringAr(message.at("opponent").get<std::string>().c_str()));
            Send(Answer(Json{{"t", "ready"}}));
        } else if (kind == "turn") {
            TakePoints(message);
            TakeWalls(message);
            const PropRc prop = Prop(message.at("prop"));
            ViewLL view = nullptr, *last = &view;
            for (const Json& seen : message.at("view")) {
                ViewRc* entry = new ViewRc{};
                entry->what = Named<ObjectEn>(seen.at("what"), OBJECT_NAMES, NBR_OBJECTS);
                entry->camp = Named<CampEn>(seen.at("camp"), CAMP_NAMES, NBR_CAMPS);
                entry->id = seen.at("id").get<uint32_t>();
                entry->pos = Pos(seen.at("pos"));
                entry->next = nullptr;
                *last = entry;
                last = &entry->next;
            }
            Behave(team, prop, view);
        } else if (kind == "end") {
            TakePoints(message);
            if (team.endTeam != nullptr) team.endTeam(message.at("weWin").get<bool>());
            Send(Answer(Json{{"t", "done"}}));
        } else {
            Fail("an unknown message of the engine: " + kind);
        }
    }
}

// ---- The process ----------------------------------------------------------------------------

// The protocol's ends move out of the team's way: the team's standard output
// goes to the log, its standard input reads nothing. Every other descriptor
// this program was started with is closed.
void KeepOwnDescriptors() {
    close_range(3, ~0U, 0);
    gIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    gOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (gIn < 0 || gOut < 0) Fail("cannot keep the protocol's descriptors");
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        Fail("cannot put the team's standard input and output aside");
    close(nothing);
}

// The sandbox's pid 1 cannot die of a signal it sends itself, nor of one
// it ignores by default: as pid 1 (bubblewrap's --as-pid-1), the host ends
// so that the sandbox reports the signal as it does a death by it, with
// 128 + N. SIGKILL sent to itself is trapped by the filter and comes here as
// SIGSYS.
constexpr scmp_datum_t SIGNAL_END = 0x5A4F4C54; // the second argument of the filter's one allowed such end

void EndAsSignalled(int signal, siginfo_t* info, void*) {
    if (signal == SIGSYS && info->si_code == 1) signal = SIGKILL; // 1: SYS_SECCOMP, the filter trapped it
    syscall(SYS_exit_group, 128 + signal, SIGNAL_END);
}

void EndBySignalsAsPid1() {
    struct sigaction action {};
    action.sa_sigaction = EndAsSignalled;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    for (int signal :
         {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
          SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS})
        sigaction(signal, &action, nullptr);
}

// The system call filter. Denied calls fail (EPERM; clone3 ENOSYS, so that
// the C library starts threads with clone, whose threads the filter lets
// through). With `mayExec`, one program may still be run: an exec team's.
void InstallFilter(bool mayExec, bool asPid1) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) Fail("the system call filter cannot be made");
    const uint32_t DENY = SCMP_ACT_ERRNO(EPERM);
    int failed = 0;
    for (int call : {SCMP_SYS(fork),
                     SCMP_SYS(vfork),
                     SCMP_SYS(socket),
                     SCMP_SYS(socketpair),
                     SCMP_SYS(ptrace),
                     SCMP_SYS(process_vm_readv),
                     SCMP_SYS(process_vm_writev),
                     SCMP_SYS(unshare),
                     SCMP_SYS(setns),
                     SCMP_SYS(mount),
                     SCMP_SYS(umount2),
                     SCMP_SYS(pivot_root),
                     SCMP_SYS(chroot),
                     SCMP_SYS(bpf),
                     SCMP_SYS(perf_event_open),
                     SCMP_SYS(userfaultfd),
                     SCMP_SYS(keyctl),
                     SCMP_SYS(add_key),
                     SCMP_SYS(request_key),
                     SCMP_SYS(io_uring_setup)})
        failed |= seccomp_rule_add(filter, DENY, call, 0);
    // Another process's descriptors, memory and signals (pid 1's among
    // them), and the mount calls of the newer kind.
    for (int call :
         {SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(process_madvise),
          SCMP_SYS(process_mrelease), SCMP_SYS(kcmp), SCMP_SYS(open_tree), SCMP_SYS(move_mount), SCMP_SYS(fsopen),
          SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr)})
        failed |= seccomp_rule_add(filter, DENY, call, 0);
    if (!mayExec) {
        failed |= seccomp_rule_add(filter, DENY, SCMP_SYS(execve), 0);
        failed |= seccomp_rule_add(filter, DENY, SCMP_SYS(execveat), 0);
    }
    // The runner's fallbacks where the kernel cannot hold a limit
    // (ZOLTTeamLimits.h): files in memory, the team's own cores.
    if (const char* denied = std::getenv("ZOLT_HOST_DENY")) {
        std::string names = denied;
        for (size_t start = 0; start <= names.size();) {
            const size_t comma = std::min(names.find(',', start), names.size());
            const int call = seccomp_syscall_resolve_name(names.substr(start, comma - start).c_str());
            failed |= call == __NR_SCMP_ERROR ? -1 : seccomp_rule_add(filter, DENY, call, 0);
            start = comma + 1;
        }
    }
    // A clone without CLONE_THREAD makes a process.
    failed |= seccomp_rule_add(filter, DENY, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Bubblewrap ends with 128 + N when the team dies of signal N: an exit
    // status of 129 to 192 of the team's own would read as a signal, so the
    // process that asks for one is ended by SIGSYS, which is named so. The
    // patterns: 0xC0, and 0x80 with one of the six bits below it.
    const scmp_datum_t ends[][2] = {{0xFF, 0xC0}, {0xC1, 0x81}, {0xC2, 0x82}, {0xC4, 0x84},
                                    {0xC8, 0x88}, {0xD0, 0x90}, {0xE0, 0xA0}};
    for (int call : {SCMP_SYS(exit_group), SCMP_SYS(exit)})
        for (const auto& end : ends)
            failed |= seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 2,
                                       SCMP_A0(SCMP_CMP_MASKED_EQ, end[0], end[1]), SCMP_A1(SCMP_CMP_NE, SIGNAL_END));
    if (asPid1) // its own SIGKILL would not end it: the handler does (EndAsSignalled)
        for (int call : {SCMP_SYS(kill), SCMP_SYS(tkill)})
            failed |= seccomp_rule_add(filter, SCMP_ACT_TRAP, call, 1, SCMP_A1(SCMP_CMP_EQ, SIGKILL));
    if (asPid1) failed |= seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(tgkill), 1, SCMP_A2(SCMP_CMP_EQ, SIGKILL));
    if (failed != 0 || seccomp_load(filter) != 0) Fail("the system call filter cannot be installed");
    seccomp_release(filter);
}

// The sandbox's first process (bubblewrap's --as-pid-1), whose end ends
// every process of the sandbox, stays this program's, out of the team's
// reach, and plays in a child: it keeps no descriptor, is under the same
// filter, cannot be traced nor its memory opened (not dumpable), and the
// kernel lets no signal from inside the sandbox reach it. Its child, where
// the team runs, is an ordinary process: a signal the team raises ends it
// as in the engine's process. The first process then ends as its child
// ended, a death by signal N as exit status 128 + N.
void StayFirstProcess() {
    const pid_t child = fork();
    if (child < 0) Fail(std::string("cannot start the team's process: ") + std::strerror(errno));
    if (child == 0) return;
    close_range(0, ~0U, 0);
    prctl(PR_SET_DUMPABLE, 0);
    InstallFilter(false, false);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) _exit(EXIT_FAULT);
        if (ended != child) continue;
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        syscall(SYS_exit_group, 128 + WTERMSIG(status), SIGNAL_END); // the one end of 129 to 192 the filter lets by
    }
}

// What --check proves before a batch: the filter holds, the network, the
// root and the machine's settings are out of reach, the first process is
// this program's, the scratch folder takes a file.
int Check() {
    if (fork() >= 0 || errno != EPERM) Fail("a new process could still be started");
    if (socket(AF_INET, SOCK_STREAM, 0) >= 0 || socket(AF_UNIX, SOCK_STREAM, 0) >= 0)
        Fail("a socket could still be opened");
    const char* scratch = std::getenv("TMPDIR");
    const std::string file = std::string(scratch != nullptr ? scratch : "/tmp") + "/zolt-team-host-check";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("the scratch folder " + file + " takes no file: " + std::strerror(errno));
    close(fd);
    unlink(file.c_str());
    if (access("/", W_OK) == 0) Fail("the root folder could be written");
    const int settings = open("/proc/sys/kernel/core_pattern", O_WRONLY | O_CLOEXEC);
    if (settings >= 0) Fail("the machine's settings (/proc/sys) could be written: is the teams' user root?");
    if (getpid() == 1 || open("/proc/1/mem", O_RDWR | O_CLOEXEC) >= 0)
        Fail("the sandbox's first process is within the team's reach");
    Flush();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (getpid() == 1) StayFirstProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--exec") {
        if (args.size() < 2) Fail("--exec needs a program");
        close_range(3, ~0U, 0);
        InstallFilter(true, false); // the program's own handlers are its own
        execvp(argv[2], argv + 2);
        Fail(std::string(argv[2]) + ": cannot be run: " + std::strerror(errno));
    }
    const bool check = !args.empty() && args[0] == "--check";
    if (check) args.erase(args.begin());
    if (args.size() != 1) Fail("usage: zolt-team-host [--check] TEAM | zolt-team-host --exec PROGRAM ARG...");
    // The kit's teams, and this program's own view entries, were compiled as
    // a module's are: through the table.
    Host::gTable = &TABLE;
    KeepOwnDescriptors();
    const bool asPid1 = getpid() == 1;
    if (asPid1) EndBySignalsAsPid1();
    InstallFilter(false, asPid1);
    if (check) return Check();
    Play(*FindTeam(args[0]));
}
