// Protocol teams: a team's program started under a keeper process and played
// over one JSON object a line (docs/Protocol.md).
//
// The processes: this process forks a keeper, which forks the team's program
// into a process group of its own and waits. The keeper makes itself the
// reaper of everything the program starts, so that whatever leaves the group
// still comes back to it. It ends the group (and every process reparented to
// it) when the program ends by itself, when it is told (SIGTERM), or when this
// process dies (its parent-death signal); it reports the program's end on a
// pipe. It also copies the program's standard error, a pipe, into the log up
// to the game's limit, and reads and drops the rest: a flood costs the team
// nothing but what it writes. This process ends a team by telling its keeper
// and waiting for it: once the keeper is reaped, no process of the team
// remains, and all that it wrote on its standard error is in the log.
//
// The talk: the team's standard input and output are sockets (writing to a
// team that closed its input must be an error here, not SIGPIPE); its
// standard error goes, through the keeper, to a file in memory of ours (its
// log), so that a failure can quote the last lines the team wrote there, and
// what it holds is saved to the log folder, when there is one, game by game. Every call sends one line and
// reads the team's lines until its answer; requests among them are carried
// out at once, in the order they come. The call's time limit is the one of
// every team procedure (Failure::CallTimeLimit: the call's own, or what is
// left of the camp's time for the game), kept here while the guard's clock
// is held, so that a silent team is ended by this code and not by a jump out
// of it.
//
// Anything wrong ends the team's process and raises a failure inside the
// engine's call of the team procedure: the report names the team and the
// player, the failure is blamed on its camp as any team's failure is.
#include "ZOLTProtocolTeams.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>

#include "Console.h"
#include "Failure.h"
#include "JsonWriter.h"
#include "StandardLib.h"
#include "ZOLTEngine.h"
#include "ZOLTModules.h"
#include "ZOLTProtocol.h"
#include "ZOLTSharedChannel.h"
#include "ZOLTTeamLimits.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;
using Json = nlohmann::json;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::DIR_NAMES;
using ZOLTProtocol::EXEC_PREFIX;
using ZOLTProtocol::MAX_LINE;
using ZOLTProtocol::MAX_REQUESTS;
using ZOLTProtocol::OBJECT_NAMES;
using ZOLTProtocol::PROTOCOL_VERSION;
using ZOLTSharedChannel::ChannelRc;
using ZOLTSharedChannel::RingRc;

namespace {

constexpr size_t MAX_SHOWN_LINE = 160; // bytes of a faulty line quoted in a failure
constexpr uint32_t MAX_WIDTH = 100; // widths and precisions of the console writers
constexpr float NO_LIMIT_WAIT = 10.0f; // seconds to wait for an end's report when calls have no limit
constexpr const char* BROKEN_COUNT = "its count of bytes in the shared memory is impossible";

// ---- Errors and deadlines ------------------------------------------------------

// Something the team did wrong; `line` is the line it sent, when one is at fault.
struct ProtocolError {
    std::string what;
    std::string line;
};

[[noreturn]] void Wrong(const std::string& what) { throw ProtocolError{what, ""}; }

class Deadline {
  public:
    explicit Deadline(float seconds)
        : limited_(seconds > 0.0f), seconds_(limited_ ? std::min(seconds, 2.0e6f) : 0.0f),
          end_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(std::min(seconds, 2.0e6f)))) {}
    // Milliseconds left for poll: -1 without a limit, 0 once passed.
    int LeftMs() const {
        if (!limited_) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(0, left.count() + 1));
    }
    bool Limited() const { return limited_; }
    float Seconds() const { return seconds_; }
    // TRUE the first time only: the first wait of a call starts with the
    // whole limit still to go.
    bool FirstWait() {
        const bool first = !waited_;
        waited_ = true;
        return first;
    }

  private:
    bool limited_;
    float seconds_; // 0: no limit
    bool waited_ = false;
    std::chrono::steady_clock::time_point end_;
};

std::string Seconds(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(seconds));
    return text;
}

// ---- Settings -------------------------------------------------------------------

// The cores this process may run on, as the system numbers them.
std::vector<int32_t> OwnCores() {
    std::vector<int32_t> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int32_t core = 0; core < CPU_SETSIZE; core++)
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    return cores;
}

std::vector<int32_t> gTeamCores; // the last plan's (PlanWatching)

CorePlanRc Plan(uint32_t gamesAtOnce) {
    CorePlanRc plan = PlanCores(OwnCores(), gamesAtOnce);
    ReadSetting("ZOLT_TEAM_WATCH_US", plan.watchMicroseconds);
    return plan;
}

SettingsRc FromEnvironment() {
    SettingsRc settings;
    ReadSetting("ZOLT_TEAM_CPU_SECONDS", settings.cpuSeconds);
    ReadSetting("ZOLT_TEAM_MEMORY_MB", settings.memoryMB);
    ReadSetting("ZOLT_TEAM_OPEN_FILES", settings.openFiles);
    ReadSetting("ZOLT_TEAM_ERROR_MB", settings.errorMB);
    ReadSetting("ZOLT_TEAM_FILE_MB", settings.fileMB);
    settings.watchMicroseconds = Plan(1).watchMicroseconds;
    const char* logs = std::getenv("ZOLT_TEAM_LOGS");
    if (logs != nullptr) settings.logs = logs;
    return settings;
}

// ---- Processes -------------------------------------------------------------------

pid_t gOwnPid = 0; // this process's id, set again in the child of every fork

// This process's id without a system call: a connection is checked against
// it on every call, and the id only changes in a fork's child.
pid_t OwnPid() {
    if (gOwnPid == 0) {
        gOwnPid = getpid();
        pthread_atfork(nullptr, nullptr, [] { gOwnPid = getpid(); });
    }
    return gOwnPid;
}

// What the keeper tells this process of its copying of the program's
// standard error, in memory the two share.
struct ErrorCopyRc {
    std::atomic<uint32_t> busy; // a chunk read from the pipe is not yet in the log
};

// One team program of one camp (or the one started to read a team's greeting).
struct ConnectionRc {
    pid_t keeper = 0; // 0: no process
    pid_t group = 0; // the program's pid, its group's id
    pid_t owner = 0; // the process that started it; a forked child leaves it alone
    int in = -1; // we write the program's standard input
    int out = -1; // we read its standard output
    int ends = -1; // the keeper's report: the program's pid, then its wait status at its end
    int log = -1; // the program's standard error, a file in memory (MakeLog)
    int errors = -1; // the pipe the keeper copies into the log, only looked at (CatchUp)
    ErrorCopyRc* copy = nullptr; // what the keeper tells of its copying
    bool stopped = false; // its processes are ended and waited for (StopProcesses)
    uint32_t slotNumber = 0; // the team's place among the exec teams, from 1
    int32_t camp = -1; // the camp it plays; -1: not yet (started to read a greeting)
    uint32_t campGame = 0; // the game (LogGame) whose start set `camp`
    std::string buffer; // read, not yet taken
    std::string line; // the line of the call under way
    std::string message; // the message sent last
    bool inCall = false; // a call not answered to its end: the talk is out of step
    bool greeted = true; // FALSE: started ahead of its first call (StartAhead), which reads its greeting
    bool sandboxed = false; // its program is the sandbox's (SettingsRc::sandbox)
    float receiveTimeout = -1.0f; // the output socket's receive timeout in seconds; -1: not set
    bool wallsSent = false;
    uint32_t walls[MAX_ARENA_HEIGHT][MAX_ARENA_WIDTH]; // as last sent: each cell's sides (SidesOf)
    // With shared memory (ZOLTSharedChannel.h) the lines go through its rings
    // and the sockets carry only doorbells and the program's end.
    ChannelRc* shared = nullptr;
    uint32_t put = 0; // bytes put into shared->toTeam
    uint32_t taken = 0; // bytes taken from shared->toEngine
    ZOLTTeamLimits::GroupRc cgroups; // isolated: its control groups, removed at its end
};

// What the keeper needs, made before the fork: after it only system calls run.
struct LaunchRc {
    const char* program;
    char* const* argv;
    const char* const* given; // opened for it from GIVEN_FD on, null-ended
    int in, out; // the program's standard input and output
    int errors[2]; // its standard error, a pipe the keeper reads
    int log; // where the keeper copies it
    ErrorCopyRc* copy;
    const char* note; // the line that ends a full log (ErrorNote)
    size_t noteSize;
    int ends; // write end of the end report
    int execError; // write end: errno when the program cannot be started
    pid_t parent;
    SettingsRc limits;
    const ZOLTTeamLimits::GroupRc* group = nullptr; // joined before the program runs
};

void Limit(int resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
    limit.rlim_cur = value;
    limit.rlim_max = value;
    setrlimit(resource, &limit);
}

// The CPU limit: SIGXCPU at its end, which names it, and SIGKILL a second
// later for a program that catches that.
void LimitCpu(rlim_t seconds) {
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= seconds)
        seconds = limit.rlim_max > 0 ? limit.rlim_max - 1 : 0;
    limit.rlim_cur = seconds;
    limit.rlim_max = seconds + 1;
    setrlimit(RLIMIT_CPU, &limit);
}

// Kills the program's group, then every process still a child of the keeper
// (those that left the group come back to it as orphans), until none is left.
void EndEverything(pid_t group) {
    for (;;) {
        kill(-group, SIGKILL);
        const int list = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
        if (list >= 0) {
            char text[4096];
            const ssize_t n = read(list, text, sizeof text - 1);
            close(list);
            pid_t pid = 0;
            for (ssize_t i = 0; i < n; i++) {
                if (text[i] >= '0' && text[i] <= '9') {
                    pid = pid * 10 + (text[i] - '0');
                } else if (pid != 0) {
                    kill(pid, SIGKILL);
                    pid = 0;
                }
            }
            if (pid != 0) kill(pid, SIGKILL);
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended < 0 && errno == ECHILD) return;
        if (ended <= 0) {
            const timespec pause{0, 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

off_t LogSize(int log);

// The keeper's copy of the program's standard error into its log: up to
// the limit of a game (the log is emptied after each game, so its size is
// what the game has taken), then the note, and the rest is read and dropped:
// the program never waits on a full pipe, and never fails for what it
// writes there.
struct CopierRc {
    int pipe; // -1 once every writer has closed it
    int log;
    off_t limit; // 0: none
    ErrorCopyRc* copy;
    const char* note;
    size_t noteSize;
    char last; // the last byte put into the log
    bool dropping; // the game's log is full: the rest goes nowhere
};

// Puts one chunk into the log, as far as the game's limit lets it.
void PutErrors(CopierRc& copier, const char* data, size_t size) {
    const off_t used = LogSize(copier.log);
    if (copier.limit == 0 || used + off_t(size) <= copier.limit) {
        copier.dropping = false; // a new game's log
        if (write(copier.log, data, size) == ssize_t(size)) copier.last = data[size - 1];
        return;
    }
    if (used >= copier.limit && copier.dropping) return;
    const size_t room = used < copier.limit ? size_t(copier.limit - used) : 0;
    if (room > 0 && write(copier.log, data, room) == ssize_t(room)) copier.last = data[room - 1];
    if (used + off_t(room) > 0 && copier.last != '\n' && write(copier.log, "\n", 1) < 0) {} // the note's own line
    if (write(copier.log, copier.note, copier.noteSize) < 0) {}
    copier.last = '\n';
    copier.dropping = true;
}

// Moves what the pipe holds into the log, at most `most` bytes (0: until it
// is empty for now). A read chunk is marked busy until it is in the log, so
// that CatchUp can tell a pipe that is empty because all is copied.
void CopyErrors(CopierRc& copier, size_t most) {
    static char chunk[65536]; // the keeper's own: it runs in a process of its own
    for (size_t moved = 0; copier.pipe >= 0 && (most == 0 || moved < most);) {
        copier.copy->busy.store(1, std::memory_order_seq_cst);
        const ssize_t n = read(copier.pipe, chunk, sizeof chunk);
        if (n > 0) PutErrors(copier, chunk, size_t(n));
        copier.copy->busy.store(0, std::memory_order_seq_cst);
        if (n > 0) {
            moved += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            close(copier.pipe);
            copier.pipe = -1;
        }
        return;
    }
}

[[noreturn]] void RunKeeper(const LaunchRc& launch) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != launch.parent) _exit(0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; signal++)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
    sigset_t awaited, none;
    sigemptyset(&none);
    sigemptyset(&awaited);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&awaited, signal);
    sigprocmask(SIG_BLOCK, &awaited, nullptr);
    Limit(RLIMIT_CORE, 0);

    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        dup2(launch.in, STDIN_FILENO);
        dup2(launch.out, STDOUT_FILENO);
        dup2(launch.errors[1], STDERR_FILENO);
        // Descriptor 3 reports an exec that fails; it closes with a successful one.
        const int execError = 3;
        if (launch.execError != execError) dup3(launch.execError, execError, O_CLOEXEC);
        close_range(execError + 1, ~0U, 0);
        if (launch.group != nullptr && !ZOLTTeamLimits::Join(*launch.group)) {
            const int error = errno;
            const ssize_t written = write(execError, &error, sizeof error);
            (void)written;
            _exit(127);
        }
        if (launch.limits.cpuSeconds != 0) LimitCpu(launch.limits.cpuSeconds);
        if (launch.limits.memoryMB != 0) Limit(RLIMIT_AS, rlim_t(launch.limits.memoryMB) << 20);
        if (launch.limits.openFiles != 0) Limit(RLIMIT_NOFILE, launch.limits.openFiles);
        if (launch.limits.fileMB != 0) Limit(RLIMIT_FSIZE, rlim_t(launch.limits.fileMB) << 20);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = SetUpTeamProcess(launch.given, launch.limits.teamUid, launch.limits.teamGid);
        if (error == 0) execv(launch.program, launch.argv);
        if (error == 0) error = errno;
        const ssize_t written = write(execError, &error, sizeof error);
        (void)written;
        _exit(127);
    }
    for (int fd : {launch.in, launch.out, launch.errors[1], launch.execError}) close(fd);
    if (program < 0) _exit(1);
    setpgid(program, program);
    const ssize_t told = write(launch.ends, &program, sizeof program); // the group's id, first
    (void)told;
    CopierRc copier{};
    copier.pipe = launch.errors[0];
    copier.log = launch.log;
    copier.limit = off_t(launch.limits.errorMB) << 20;
    copier.copy = launch.copy;
    copier.note = launch.note;
    copier.noteSize = launch.noteSize;
    copier.last = '\n';
    fcntl(copier.pipe, F_SETFL, O_NONBLOCK);
    // What a program that has ended left in the pipe is at most the pipe's
    // size; a process of its that goes on writing is not waited for.
    const int pipeSize = fcntl(copier.pipe, F_GETPIPE_SZ);
    const size_t leftOver = pipeSize > 0 ? size_t(pipeSize) : 65536;
    // The signals are read from a descriptor, to wait for them and the pipe
    // at once; without one the keeper looks at both every few milliseconds.
    const int signals = signalfd(-1, &awaited, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd ready[2] = {{signals, POLLIN, 0}, {copier.pipe, POLLIN, 0}};
        if (poll(ready, 2, signals >= 0 ? -1 : 5) > 0 && ready[1].revents != 0) CopyErrors(copier, 1 << 20);
        siginfo_t info{};
        const timespec now{0, 0};
        const int signal = sigtimedwait(&awaited, &info, &now);
        if (signal < 0) continue;
        if (signal != SIGCHLD) break;
        int status = 0;
        pid_t ended;
        bool programEnded = false;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended != program) continue;
            programEnded = true;
            break;
        }
        if (programEnded) {
            // Its last lines are in the log before its end is told: a
            // failure quotes them.
            CopyErrors(copier, leftOver);
            const ssize_t written = write(launch.ends, &status, sizeof status);
            (void)written;
            break;
        }
    }
    EndEverything(program);
    CopyErrors(copier, leftOver); // every writer is gone: what they left, then the pipe's end
    if (launch.group != nullptr) ZOLTTeamLimits::Remove(*launch.group);
    _exit(0);
}

// ---- The team's standard error ---------------------------------------------------

uint32_t gLogGame = 0; // the game whose log files the teams' standard error is saved to; 0: none (LogGame)

// A file in memory for a program's standard error, written by the keeper at
// its end whatever the offset (O_APPEND), so that emptying it after each game
// leaves no hole; /dev/null when none can be made.
int MakeLog() {
    const int log = memfd_create("zolt-team-stderr", MFD_CLOEXEC);
    if (log >= 0 && fcntl(log, F_SETFL, O_APPEND) == 0) return log;
    if (log >= 0) close(log);
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// The line the keeper ends a game's full log with.
std::string ErrorNote() {
    return "[the rest of its standard error in this game is dropped: it may write " +
           std::to_string(Settings().errorMB) + " MB in a game]\n";
}

off_t LogSize(int log) {
    struct stat info {};
    return log >= 0 && fstat(log, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
}

// The file of the log folder that keeps what the program wrote: its game's
// file for its camp (game-N-white.txt), or, outside the games of a batch or
// before it plays a camp, the team's own (exec-K.txt).
std::string LogPath(const ConnectionRc& c) {
    const std::string& logs = Settings().logs;
    if (gLogGame != 0 && (c.camp == WHITE || c.camp == BLACK))
        return logs + "/game-" + std::to_string(gLogGame) + (c.camp == WHITE ? "-white.txt" : "-black.txt");
    return logs + "/exec-" + std::to_string(c.slotNumber) + ".txt";
}

constexpr int64_t CATCH_UP_NS = 100 * 1000 * 1000; // the most a log waits for the keeper's copy

// Waits until the keeper has copied into the log (or dropped) what the
// program wrote on its standard error so far: the pipe empty and no chunk on
// its way, so that nothing of a game's is left for the next one. A program
// that writes without a pause is waited for a moment only.
void CatchUp(const ConnectionRc& c) {
    if (c.errors < 0 || c.copy == nullptr) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(CATCH_UP_NS);
    for (;;) {
        int waiting = 0;
        if (ioctl(c.errors, FIONREAD, &waiting) != 0) return;
        if (waiting == 0 && c.copy->busy.load(std::memory_order_seq_cst) == 0) return;
        if (std::chrono::steady_clock::now() > end) return;
        const timespec pause{0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Moves what the program's log holds to the log folder, when there is one,
// and empties it.
void SaveLog(ConnectionRc& c) {
    CatchUp(c);
    const off_t size = LogSize(c.log);
    if (size == 0) return;
    if (!Settings().logs.empty()) {
        const int file = open(LogPath(c).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        char chunk[65536];
        for (off_t at = 0; file >= 0 && at < size;) {
            const ssize_t n = pread(c.log, chunk, size_t(std::min<off_t>(sizeof chunk, size - at)), at);
            if (n <= 0 || write(file, chunk, size_t(n)) != n) break;
            at += n;
        }
        if (file >= 0) close(file);
    }
    if (ftruncate(c.log, 0) != 0) {} // a log that cannot be emptied takes no more once full
}

constexpr size_t TAIL_BYTES = 4096; // of a log, read to find its last lines
constexpr uint32_t TAIL_LINES = 6; // quoted in a failure
constexpr size_t MAX_TAIL = 600; // bytes of them, the end kept

// The last lines of the program's standard error since its game began, on
// one line ("A | B | C"), for a failure's description; empty when it wrote
// nothing.
std::string LogTail(const ConnectionRc& c) {
    const off_t size = LogSize(c.log);
    if (size == 0) return "";
    const off_t from = size > off_t(TAIL_BYTES) ? size - off_t(TAIL_BYTES) : 0;
    std::string text(size_t(size - from), '\0');
    const ssize_t n = pread(c.log, &text[0], text.size(), from);
    text.resize(n > 0 ? size_t(n) : 0);
    const size_t cut = text.find('\n');
    if (from != 0 && cut != std::string::npos && cut + 1 < text.size())
        text.erase(0, cut + 1); // a line cut in two is left out, unless it is the only one
    else if (from != 0)
        text.insert(0, "...");
    std::vector<std::string> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        for (char& ch : line)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
        begin = end + 1;
    }
    if (lines.size() > TAIL_LINES) lines.erase(lines.begin(), lines.end() - TAIL_LINES);
    std::string tail;
    for (const std::string& line : lines) tail += (tail.empty() ? "" : " | ") + line;
    if (tail.size() > MAX_TAIL) tail = "..." + tail.substr(tail.size() - MAX_TAIL);
    return tail;
}

// What a failure adds of the program's standard error; a full log says so
// in its last line, the keeper's note.
std::string WithTail(const ConnectionRc& c) {
    const std::string tail = LogTail(c);
    return tail.empty() ? "" : "; its standard error ends: " + tail;
}

// Reads exactly `size` bytes before the deadline; FALSE at an end or past it.
bool ReadExactly(int fd, void* data, size_t size, const Deadline& deadline) {
    size_t got = 0;
    while (got < size) {
        pollfd ready{fd, POLLIN, 0};
        const int n = poll(&ready, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const ssize_t r = read(fd, static_cast<char*>(data) + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

ChannelRc* gWatched = nullptr; // the shared memory of the team last sent a line, not told to doze

void Unmap(ConnectionRc& c) {
    if (c.shared == gWatched) gWatched = nullptr;
    if (c.shared != nullptr) munmap(c.shared, sizeof(ChannelRc));
    c.shared = nullptr;
}

// Ends the team's processes and waits until none is left; the keeper has
// then copied into the log all that they wrote on their standard error.
void StopProcesses(ConnectionRc& c) {
    if (c.keeper == 0 || c.owner != OwnPid() || c.stopped) return;
    CloseFd(c.in);
    CloseFd(c.out);
    kill(c.keeper, SIGTERM);
    while (waitpid(c.keeper, nullptr, 0) < 0 && errno == EINTR) {}
    ZOLTTeamLimits::Remove(c.cgroups); // its keeper's work, unless the keeper was killed
    c.stopped = true;
}

void CloseConnection(ConnectionRc& c) {
    CloseFd(c.in);
    CloseFd(c.out);
    CloseFd(c.ends);
    CloseFd(c.log);
    CloseFd(c.errors);
    if (c.copy != nullptr) munmap(c.copy, sizeof(ErrorCopyRc));
    Unmap(c);
    c = ConnectionRc{};
}

// Ends the team's processes and waits until none is left; what its log
// holds is saved.
void EndConnection(ConnectionRc& c) {
    if (c.keeper != 0 && c.owner == OwnPid()) {
        StopProcesses(c);
        SaveLog(c);
    }
    CloseConnection(c);
}

// A connection inherited by a forked process belongs to its parent: this
// process closes its copies of the descriptors and leaves the processes be.
void Adopt(ConnectionRc& c) {
    if (c.keeper == 0 || c.owner == OwnPid()) return;
    CloseConnection(c);
}

bool StartProcess(const std::string& program, const std::vector<std::string>& words,
                  const std::vector<std::string>& given, uint32_t slotNumber, ConnectionRc& c, std::string& error) {
    int in[2], out[2], ends[2], execError[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        error = std::string("cannot make its input: ") + std::strerror(errno);
        return false;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
        error = std::string("cannot make its output: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pipe2(ends, O_CLOEXEC) != 0 || pipe2(execError, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return false;
    }
    // The keeper's standard error pipe and the memory where it tells of its copying.
    int errors[2];
    void* copy = MAP_FAILED;
    const bool piped = pipe2(errors, O_CLOEXEC) == 0;
    if (piped) copy = mmap(nullptr, sizeof(ErrorCopyRc), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) {
        error = std::string("cannot make its standard error: ") + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1], ends[0], ends[1], execError[0], execError[1]}) close(fd);
        if (piped) {
            close(errors[0]);
            close(errors[1]);
        }
        return false;
    }
    shutdown(in[0], SHUT_RD);
    shutdown(out[0], SHUT_WR);
    ZOLTTeamLimits::GroupRc group;
    if (!ZOLTTeamLimits::MakeGroup(Settings().teamCore, group, error)) {
        for (int fd :
             {in[0], in[1], out[0], out[1], ends[0], ends[1], execError[0], execError[1], errors[0], errors[1]})
            close(fd);
        munmap(copy, sizeof(ErrorCopyRc));
        return false;
    }
    const int log = MakeLog();
    const std::string note = ErrorNote();
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<const char*> givenPaths;
    for (const std::string& path : given) givenPaths.push_back(path.c_str());
    givenPaths.push_back(nullptr);
    ErrorCopyRc* const copied = new (copy) ErrorCopyRc{};
    const LaunchRc launch{program.c_str(),
                          argv.data(),
                          givenPaths.data(),
                          in[1],
                          out[1],
                          {errors[0], errors[1]},
                          log,
                          copied,
                          note.data(),
                          note.size(),
                          ends[1],
                          execError[1],
                          getpid(),
                          Settings(),
                          &group};
    const pid_t keeper = fork();
    if (keeper == 0) {
        for (int fd : {in[0], out[0], ends[0], execError[0]}) close(fd);
        RunKeeper(launch);
    }
    for (int fd : {in[1], out[1], ends[1], execError[1], errors[1]}) close(fd);
    if (keeper < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        for (int fd : {in[0], out[0], ends[0], execError[0], log, errors[0]}) close(fd);
        munmap(copy, sizeof(ErrorCopyRc));
        ZOLTTeamLimits::Remove(group);
        return false;
    }
    c = ConnectionRc{};
    c.keeper = keeper;
    c.owner = OwnPid();
    c.in = in[0];
    c.out = out[0];
    c.ends = ends[0];
    c.log = log;
    c.errors = errors[0];
    c.copy = copied;
    c.slotNumber = slotNumber;
    c.cgroups = group;
    c.sandboxed = !Settings().sandbox.empty() && program == Settings().sandbox;
    // The exec's outcome: its error, or the pipe's end when the program runs.
    int code = 0;
    const Deadline start(std::max(Failure::gTeamCallTimeLimit, NO_LIMIT_WAIT));
    const bool failed = ReadExactly(execError[0], &code, sizeof code, start);
    close(execError[0]);
    if (failed) {
        error = program + ": cannot be started: " + std::strerror(code);
        EndConnection(c);
        return false;
    }
    if (!ReadExactly(c.ends, &c.group, sizeof c.group, start)) {
        error = program + ": its keeper process did not start";
        EndConnection(c);
        return false;
    }
    return true;
}

// ---- Reading and writing lines ------------------------------------------------------

enum ReadEn { GOT_LINE, CLOSED, TIMED_OUT, TOO_LONG, BROKEN };

// Sets the output socket's receive timeout, when it is not set so already.
void SetReceiveTimeout(ConnectionRc& c, float seconds) {
    if (c.receiveTimeout == seconds) return;
    timeval timeout{};
    timeout.tv_sec = time_t(seconds);
    timeout.tv_usec = suseconds_t((seconds - float(timeout.tv_sec)) * 1e6f);
    if (setsockopt(c.out, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) c.receiveTimeout = seconds;
}

ReadEn ReadShared(ConnectionRc& c, Deadline& deadline, std::string& line);

// Takes the buffer's first line; `searched` bytes of it are known to hold no
// newline. FALSE when more must be read first; else `outcome` is GOT_LINE
// or TOO_LONG.
bool TakeLine(ConnectionRc& c, size_t& searched, std::string& line, ReadEn& outcome) {
    const size_t newline = c.buffer.find('\n', searched);
    if (newline != std::string::npos) {
        outcome = newline > MAX_LINE ? TOO_LONG : GOT_LINE;
        if (outcome == GOT_LINE) {
            line.assign(c.buffer, 0, newline);
            c.buffer.erase(0, newline + 1);
        }
        return true;
    }
    searched = c.buffer.size();
    outcome = TOO_LONG;
    return searched > MAX_LINE;
}

// The first wait of a call reads at once, the socket's receive timeout set to
// the call's whole limit: one system call where most answers need a single
// read. Later waits, and a wait cut short by a signal, poll for what is left.
ReadEn ReadLine(ConnectionRc& c, Deadline& deadline, std::string& line) {
    if (c.shared != nullptr) return ReadShared(c, deadline, line);
    size_t searched = 0;
    for (;;) {
        ReadEn outcome;
        if (TakeLine(c, searched, line, outcome)) return outcome;
        char chunk[16384];
        if (deadline.FirstWait()) {
            SetReceiveTimeout(c, deadline.Seconds());
            if (c.receiveTimeout == deadline.Seconds()) {
                const ssize_t r = read(c.out, chunk, sizeof chunk);
                if (r > 0) {
                    c.buffer.append(chunk, size_t(r));
                    continue;
                }
                if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return CLOSED;
                if (errno != EINTR) return TIMED_OUT;
            }
        }
        pollfd ready{c.out, POLLIN, 0};
        const int n = poll(&ready, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return TIMED_OUT;
        if (n < 0) return CLOSED;
        const ssize_t r = read(c.out, chunk, sizeof chunk);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return CLOSED;
        c.buffer.append(chunk, size_t(r));
    }
}

enum SendEn { SENT, INPUT_CLOSED, SEND_TIMED_OUT, SEND_BROKEN };

SendEn SendShared(ConnectionRc& c, const std::string& text, const Deadline& deadline);

SendEn SendLine(ConnectionRc& c, const std::string& text, const Deadline& deadline) {
    if (c.shared != nullptr) return SendShared(c, text, deadline);
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(c.in, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{c.in, POLLOUT, 0};
            const int r = poll(&ready, 1, deadline.LeftMs());
            if (r == 0) return SEND_TIMED_OUT;
            continue;
        }
        return INPUT_CLOSED;
    }
    return SENT;
}

// ---- Lines through shared memory ------------------------------------------------

// Rings the program's doorbell: a byte on its input. FALSE when its input is
// closed; a full socket already holds a doorbell it has not read.
bool RingTeam(ConnectionRc& c) {
    const char bell = '\n';
    for (;;) {
        const ssize_t n = send(c.in, &bell, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

enum WaitEn { RUNG, WAIT_CLOSED, WAIT_TIMED_OUT };

// Sleeps on this side's doorbell, the program's output, until it rings, the
// program's output ends or the deadline passes. Whatever the program wrote
// there is only a doorbell and is dropped.
WaitEn WaitForDoorbell(ConnectionRc& c, const Deadline& deadline) {
    for (;;) {
        pollfd ready{c.out, POLLIN, 0};
        const int n = poll(&ready, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return WAIT_TIMED_OUT;
        if (n < 0) return WAIT_CLOSED;
        char bells[256];
        const ssize_t r = recv(c.out, bells, sizeof bells, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return r > 0 ? RUNG : WAIT_CLOSED;
    }
}

// Waits until `ready`: watches first, then sleeps, its flag set in the ring
// for the program to ring it.
template <class F>
WaitEn WaitShared(ConnectionRc& c, std::atomic<uint32_t>& asleep, F ready, const Deadline& deadline) {
    if (ZOLTSharedChannel::Watch(ready, Settings().watchMicroseconds)) return RUNG;
    for (;;) {
        asleep.store(1, std::memory_order_seq_cst);
        if (ready()) break;
        const WaitEn woken = WaitForDoorbell(c, deadline);
        if (woken != RUNG) return woken;
        if (ready()) break;
    }
    asleep.store(0, std::memory_order_relaxed);
    return RUNG;
}

ReadEn ReadShared(ConnectionRc& c, Deadline& deadline, std::string& line) {
    RingRc& ring = c.shared->toEngine;
    size_t searched = 0;
    for (;;) {
        ReadEn outcome;
        if (TakeLine(c, searched, line, outcome)) return outcome;
        char chunk[16384];
        const long n = ZOLTSharedChannel::Take(ring, c.taken, chunk, sizeof chunk);
        if (n < 0) return BROKEN;
        if (n > 0) {
            c.buffer.append(chunk, size_t(n));
            if (ZOLTSharedChannel::MustRing(ring.writerAsleep)) RingTeam(c);
            continue;
        }
        const WaitEn woken = WaitShared(
            c, ring.readerAsleep, [&] { return ZOLTSharedChannel::HasBytes(ring, c.taken); }, deadline);
        if (woken == WAIT_TIMED_OUT) return TIMED_OUT;
        if (woken == WAIT_CLOSED) return CLOSED;
    }
}

SendEn SendShared(ConnectionRc& c, const std::string& text, const Deadline& deadline) {
    if (gWatched != c.shared) {
        if (gWatched != nullptr) gWatched->doze.store(1, std::memory_order_relaxed);
        c.shared->doze.store(0, std::memory_order_relaxed);
        gWatched = c.shared;
    }
    RingRc& ring = c.shared->toTeam;
    size_t sent = 0;
    while (sent < text.size()) {
        const long n = ZOLTSharedChannel::Put(ring, c.put, text.data() + sent, text.size() - sent);
        if (n < 0) return SEND_BROKEN;
        if (n > 0) {
            sent += size_t(n);
            if (ZOLTSharedChannel::MustRing(ring.readerAsleep) && !RingTeam(c)) return INPUT_CLOSED;
            continue;
        }
        const WaitEn woken = WaitShared(
            c, ring.writerAsleep, [&] { return ZOLTSharedChannel::HasRoom(ring, c.put); }, deadline);
        if (woken == WAIT_TIMED_OUT) return SEND_TIMED_OUT;
        if (woken == WAIT_CLOSED) return INPUT_CLOSED;
    }
    return SENT;
}

// Makes the shared memory of a program that asked for it in its greeting and
// passes it on the program's input with the line {"t":"shared","watch":US},
// which also names the teams' core and the linger there when this process
// keeps its teams on one (SettingsRc::teamCore). From then on the
// connection's lines go through it.
void ShareMemory(ConnectionRc& c) {
    const int fd = memfd_create("zolt-team-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) Wrong(std::string("its shared memory cannot be made: ") + std::strerror(errno));
    void* memory = MAP_FAILED;
    if (ftruncate(fd, off_t(sizeof(ChannelRc))) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        memory = mmap(nullptr, sizeof(ChannelRc), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        const int error = errno;
        close(fd);
        Wrong(std::string("its shared memory cannot be made: ") + std::strerror(error));
    }
    std::string text = "{\"t\":\"shared\",\"watch\":" + std::to_string(Settings().watchMicroseconds);
    if (Settings().teamCore >= 0)
        text +=
            ",\"core\":" + std::to_string(Settings().teamCore) + ",\"linger\":" + std::to_string(LINGER_MICROSECONDS);
    text += "}\n";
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
    while ((sent = sendmsg(c.in, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    close(fd);
    if (sent != ssize_t(text.size())) {
        munmap(memory, sizeof(ChannelRc));
        Wrong("closed its standard input");
    }
    c.shared = static_cast<ChannelRc*>(memory);
    c.buffer.clear(); // whatever else it wrote after its greeting on the socket is dropped
}

// How the program ended, once its output has closed: the keeper's report if
// it comes before the deadline.
std::string HowItEnded(ConnectionRc& c, const Deadline& deadline) {
    int status = 0;
    if (!ReadExactly(c.ends, &status, sizeof status, deadline)) return "closed its standard output without an answer";
    // The sandbox's filter lets no team end with a status of 129 to 192 of its own.
    const bool signalled =
        WIFSIGNALED(status) || (c.sandboxed && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) < 128 + NSIG);
    if (!signalled) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status) - 128;
    const char* abbreviation = sigabbrev_np(signal);
    std::string text = "was killed by " + (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "a signal") +
                       " (signal " + std::to_string(signal) + ")";
    if (signal == SIGXCPU) text += ": its CPU time limit is " + std::to_string(Settings().cpuSeconds) + " s";
    if (signal == SIGXFSZ) text += ": a file it writes may take " + std::to_string(Settings().fileMB) + " MB";
    if (signal == SIGSYS && c.sandboxed)
        text +=
            ": the sandbox ends a team that asks for an exit status from 129 to 192, which would read as a signal's";
    return text;
}

// ---- Writing messages ----------------------------------------------------------------

using JsonWriter::CARD_ROOM;
using LineWriter = JsonWriter::Writer;
constexpr size_t NAME_ROOM = 12; // a quoted name of the tables above

void PutPos(LineWriter& out, PosRc pos) {
    out.Put('[');
    out.Card(pos.x);
    out.Put(',');
    out.Card(pos.y);
    out.Put(']');
}

void PutPoints(LineWriter& out) {
    out.Room(40 + 3 * CARD_ROOM);
    out.Field(",\"turn\":", ZOLTEngine::gTurnCtr);
    out.Put(",\"points\":[");
    out.Card(ZOLTEngine::gPoints[WHITE]);
    out.Put(',');
    out.Card(ZOLTEngine::gPoints[BLACK]);
    out.Put(']');
}

// A cell's four sides as one word, to be compared, not read.
uint32_t SidesOf(const ZOLTEngine::CellRc& cell) {
    static_assert(sizeof cell.walls == sizeof(uint32_t), "a cell's sides fit a word");
    uint32_t sides;
    std::memcpy(&sides, cell.walls, sizeof sides);
    return sides;
}

// TRUE when the arena's walls differ from what the team was last sent, which
// is then brought up to date. Called on every call, so it only compares.
bool WallsChanged(ConnectionRc& c) {
    const uint32_t height = ZOLTEngine::gArenaHeight, width = ZOLTEngine::gArenaWidth;
    uint32_t differ = c.wallsSent ? 0 : 1;
    for (uint32_t x = 1; x <= height; x++) {
        const ZOLTEngine::CellRc* row = ZOLTEngine::gArena[x];
        const uint32_t* known = c.walls[x - 1];
        for (uint32_t y = 1; y <= width; y++) differ |= SidesOf(row[y]) ^ known[y - 1];
    }
    if (differ == 0) return false;
    for (uint32_t x = 1; x <= height; x++)
        for (uint32_t y = 1; y <= width; y++) c.walls[x - 1][y - 1] = SidesOf(ZOLTEngine::gArena[x][y]);
    c.wallsSent = true;
    return true;
}

// ,"walls":[...] when they differ from what the team knows: a hexadecimal
// digit a cell, a bit a side (1 << DirEn).
void PutWallsIfChanged(LineWriter& out, ConnectionRc& c) {
    if (!WallsChanged(c)) return;
    static const char HEX[] = "0123456789abcdef";
    const uint32_t height = ZOLTEngine::gArenaHeight, width = ZOLTEngine::gArenaWidth;
    out.Room(12 + height * (width + 3));
    out.Put(",\"walls\":[");
    for (uint32_t x = 1; x <= height; x++) {
        if (x != 1) out.Put(',');
        out.Put('"');
        for (uint32_t y = 1; y <= width; y++) {
            const bool* sides = ZOLTEngine::gArena[x][y].walls;
            uint32_t digit = 0;
            for (uint32_t dir = 0; dir < NBR_DIRS; dir++) digit |= uint32_t(sides[dir]) << dir;
            out.Put(HEX[digit]);
        }
        out.Put('"');
    }
    out.Put(']');
}

void PutProp(LineWriter& out, const PropRc& prop) {
    out.Room(110 + 2 * NAME_ROOM + 6 * CARD_ROOM);
    out.Put("{\"camp\":");
    out.Name(CAMP_NAMES[prop.camp == BLACK ? BLACK : WHITE]);
    out.Put(",\"plType\":");
    out.Name(prop.plType < NBR_OBJECTS ? OBJECT_NAMES[prop.plType] : "NO_EL");
    out.Field(",\"id\":", prop.id);
    out.Put(",\"pos\":");
    PutPos(out, prop.pos);
    out.Field(",\"nbrMoves\":", prop.nbrMoves);
    out.Field(",\"nbrApples\":", prop.nbrApples);
    out.Field(",\"nbrWalls\":", prop.nbrWalls);
    out.Field(",\"wasKilled\":", prop.wasKilled);
    out.Put('}');
}

Json ModeJson(const GameModeRc& mode) {
    Json interactive = Json::array();
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        Json kinds = Json::array();
        for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++) kinds.push_back(mode.playInteractively[camp][kind]);
        interactive.push_back(kinds);
    }
    return Json{{"pushEnterToContinue", mode.pushEnterToContinue},
                {"showPlByPl", mode.showPlByPl},
                {"showDetails", mode.showDetails},
                {"showArenaInTextMode", mode.showArenaInTextMode},
                {"dontShowGUI", mode.dontShowGUI},
                {"onlyShowStatistics", mode.onlyShowStatistics},
                {"GUI_RefreshInterval", double(mode.GUI_RefreshInterval)},
                {"realRandom", mode.realRandom},
                {"playInteractively", interactive},
                {"dontPushEnterToFinish", mode.dontPushEnterToFinish},
                {"fullChaos", mode.fullChaos}};
}

// ---- Reading messages ---------------------------------------------------------------

std::string Shown(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// Refuses any field but "t", the given ones and `also`.
void OnlyFields(const Json& message, std::initializer_list<const char*> fields, const char* also = nullptr) {
    for (auto item = message.begin(); item != message.end(); ++item) {
        if (item.key() == "t") continue;
        bool known = also != nullptr && item.key() == also;
        for (const char* field : fields) known = known || item.key() == field;
        if (!known) Wrong("unknown field '" + item.key() + "'");
    }
}

const Json& Field(const Json& message, const std::string& field) {
    const auto item = message.find(field);
    if (item == message.end()) Wrong("field '" + field + "' is missing");
    return *item;
}

uint32_t CardOf(const Json& value, const std::string& where, uint32_t most = 0xFFFFFFFFu) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > most)
        Wrong(where + ": a whole number from 0 to " + std::to_string(most) + " is expected, not " + Shown(value));
    return uint32_t(value.get<uint64_t>());
}

int32_t IntOf(const Json& value, const std::string& where) {
    if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX)
        Wrong(where + ": a whole number from -2147483648 to 2147483647 is expected, not " + Shown(value));
    return int32_t(value.get<int64_t>());
}

bool BoolOf(const Json& value, const std::string& where) {
    if (!value.is_boolean()) Wrong(where + ": true or false is expected, not " + Shown(value));
    return value.get<bool>();
}

const std::string& TextOf(const Json& value, const std::string& where) {
    if (!value.is_string()) Wrong(where + ": a string is expected, not " + Shown(value));
    return value.get_ref<const std::string&>();
}

template <size_t N>
uint32_t NameOf(const Json& value, const std::string& where, const char* const (&names)[N], uint32_t first,
                const char* what) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (uint32_t i = first; i < N; i++)
            if (text == names[i]) return i;
    }
    std::string choices;
    for (uint32_t i = first; i < N; i++)
        choices += std::string(i == first ? "" : i + 1 == N ? " or " : ", ") + names[i];
    Wrong(where + ": " + Shown(value) + " is no " + what + " (" + choices + ")");
}

DirEn DirOf(const Json& value, const std::string& where) {
    return DirEn(NameOf(value, where, DIR_NAMES, 0, "direction"));
}
CampEn CampOf(const Json& value, const std::string& where) {
    return CampEn(NameOf(value, where, CAMP_NAMES, 0, "camp"));
}
ObjectEn ObjectOf(const Json& value, const std::string& where) {
    return ObjectEn(NameOf(value, where, OBJECT_NAMES, 0, "object"));
}

PosRc PosOf(const Json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 2) Wrong(where + ": [x, y] is expected, not " + Shown(value));
    return PosRc{CardOf(value[0], where + "[0]"), CardOf(value[1], where + "[1]")};
}

PropRc PropOf(const Json& value, const std::string& where) {
    if (!value.is_object()) Wrong(where + ": an object is expected, not " + Shown(value));
    try {
        OnlyFields(value, {"camp", "plType", "id", "pos", "nbrMoves", "nbrApples", "nbrWalls", "wasKilled"});
        PropRc prop{};
        prop.camp = CampOf(Field(value, "camp"), "camp");
        prop.plType = ObjectEn(NameOf(Field(value, "plType"), "plType", OBJECT_NAMES, EATER, "kind of player"));
        prop.id = CardOf(Field(value, "id"), "id");
        prop.pos = PosOf(Field(value, "pos"), "pos");
        prop.nbrMoves = CardOf(Field(value, "nbrMoves"), "nbrMoves");
        prop.nbrApples = CardOf(Field(value, "nbrApples"), "nbrApples");
        prop.nbrWalls = CardOf(Field(value, "nbrWalls"), "nbrWalls");
        prop.wasKilled = BoolOf(Field(value, "wasKilled"), "wasKilled");
        return prop;
    } catch (const ProtocolError& error) {
        Wrong(where + "." + error.what);
    }
}

// ---- Requests: the services a team calls during a call --------------------------------

// ORDER REQUESTS
enum RequestEn : uint32_t {
    RANDOM_CARD,
    GET_TURN_NBR,
    GET_POINTS,
    GET_GAME_MODE,
    PUT_MINE,
    GIVE_COMMENT,
    WR_STR,
    WR_CHAR,
    WR_CARD,
    WR_INT,
    WR_REAL,
    WR_LN,
    WR_OBJECT_EN,
    WR_PL_TYPE_EN,
    WR_EL_EN_CHAR,
    WR_PL_TYPE_EN_CHAR,
    WR_DIR_EN,
    WR_CAMP_EN,
    WR_POS_RC,
    WR_PL,
    WR_PROP_RC,
    WR_NOT_IN_ARENA_ERROR,
    WR_OUT_OF_ARENA_ERROR,
    NBR_REQUESTS
};

struct RequestRc {
    const char* name; // the message's "t"
    std::initializer_list<const char*> fields;
};

// clang-format off
// ORDER REQUESTS
const RequestRc REQUESTS[NBR_REQUESTS] = {
    // name                   fields
    {"RandomCard",            {"min", "max"}},
    {"GetTurnNbr",            {}},
    {"GetPoints",             {"camp"}},
    {"GetGameMode",           {}},
    {"PutMine",               {"pos"}},
    {"GiveComment",           {"text", "more"}},
    {"WrStr",                 {"text"}},
    {"WrChar",                {"char"}},
    {"WrCard",                {"value", "width"}},
    {"WrInt",                 {"value", "width"}},
    {"WrReal",                {"value", "precision", "width"}},
    {"WrLn",                  {}},
    {"WrObjectEn",            {"what"}},
    {"WrPlTypeEn",            {"what"}},
    {"WrElEnChar",            {"what"}},
    {"WrPlTypeEnChar",        {"what", "camp"}},
    {"WrDirEn",               {"dir"}},
    {"WrCampEn",              {"camp"}},
    {"WrPosRc",               {"pos"}},
    {"WrPl",                  {"prop"}},
    {"WrPropRc",              {"prop"}},
    {"WrNotInArenaError",     {"service", "pos"}},
    {"WrOutOfArenaError",     {"pos", "dir"}},
};
// clang-format on

int32_t FindRequest(const std::string& name) {
    for (uint32_t r = 0; r < NBR_REQUESTS; r++)
        if (name == REQUESTS[r].name) return int32_t(r);
    return -1;
}

std::string ValueLine(const Json& value) { return "{\"t\":\"value\",\"value\":" + value.dump() + "}\n"; }

constexpr size_t MAX_COMMENT = 64u << 20; // bytes of a comment given in parts

// Carries out a request; the reply to send, empty for none. `comment` holds
// the parts of a comment given so far in the call (GiveComment with "more").
std::string Serve(RequestEn request, const Json& m, std::string& comment) {
    OnlyFields(m, REQUESTS[request].fields);
    switch (request) {
    case RANDOM_CARD: {
        const uint32_t min = CardOf(Field(m, "min"), "min");
        const uint32_t max = CardOf(Field(m, "max"), "max");
        return ValueLine(StandardLib::RandomCard(min, max));
    }
    case GET_TURN_NBR:
        return ValueLine(GetTurnNbr());
    case GET_POINTS:
        return ValueLine(GetPoints(CampOf(Field(m, "camp"), "camp")));
    case GET_GAME_MODE:
        return ValueLine(ModeJson(GetGameMode()));
    case PUT_MINE:
        PutMine(PosOf(Field(m, "pos"), "pos"));
        return "";
    case GIVE_COMMENT: {
        comment += TextOf(Field(m, "text"), "text");
        if (comment.size() > MAX_COMMENT)
            Wrong("a comment longer than " + std::to_string(MAX_COMMENT >> 20) + " MB, in its parts");
        if (m.contains("more") && BoolOf(m["more"], "more")) return "";
        GiveComment(comment.c_str());
        comment.clear();
        return "";
    }
    case WR_STR:
        Console::WrStr(TextOf(Field(m, "text"), "text").c_str());
        return "";
    case WR_CHAR: {
        const std::string& text = TextOf(Field(m, "char"), "char");
        if (text.size() != 1) Wrong("char: one byte is expected, not " + Shown(Field(m, "char")));
        Console::WrChar(text[0]);
        return "";
    }
    case WR_CARD:
        Console::WrCard(CardOf(Field(m, "value"), "value"), CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    case WR_INT:
        Console::WrInt(IntOf(Field(m, "value"), "value"), CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    case WR_REAL: {
        const Json& value = Field(m, "value");
        if (!value.is_number() || !std::isfinite(value.get<double>()) || std::fabs(value.get<double>()) > 1e30)
            Wrong("value: a number of at most 1e30 is expected, not " + Shown(value));
        Console::WrReal(value.get<float>(), CardOf(Field(m, "precision"), "precision", MAX_WIDTH),
                        CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    }
    case WR_LN:
        Console::WrLn();
        return "";
    case WR_OBJECT_EN:
        WrObjectEn(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_PL_TYPE_EN:
        WrPlTypeEn(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_EL_EN_CHAR:
        WrElEnChar(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_PL_TYPE_EN_CHAR:
        WrPlTypeEnChar(ObjectOf(Field(m, "what"), "what"), CampOf(Field(m, "camp"), "camp"));
        return "";
    case WR_DIR_EN:
        WrDirEn(DirOf(Field(m, "dir"), "dir"));
        return "";
    case WR_CAMP_EN:
        WrCampEn(CampOf(Field(m, "camp"), "camp"));
        return "";
    case WR_POS_RC:
        WrPosRc(PosOf(Field(m, "pos"), "pos"));
        return "";
    case WR_PL:
        WrPl(PropOf(Field(m, "prop"), "prop"));
        return "";
    case WR_PROP_RC:
        WrPropRc(PropOf(Field(m, "prop"), "prop"));
        return "";
    case WR_NOT_IN_ARENA_ERROR: {
        const std::string& service = TextOf(Field(m, "service"), "service");
        if (service.size() > STRING_LENGTH) Wrong("service: at most 50 bytes are expected");
        WrNotInArenaError(service.c_str(), PosOf(Field(m, "pos"), "pos"));
        return "";
    }
    case WR_OUT_OF_ARENA_ERROR:
        WrOutOfArenaError(PosOf(Field(m, "pos"), "pos"), DirOf(Field(m, "dir"), "dir"));
        return "";
    case NBR_REQUESTS:
        break;
    }
    return "";
}

// ---- Teams ----------------------------------------------------------------------------

// What a team's greeting says, besides its name and kinds.
struct GreetingRc {
    bool ownDraws = false;
    bool bothCamps = false;
    bool noStart = false, noEnd = false; // a module without its start or end procedure, played by the team host
    bool operator==(const GreetingRc& other) const {
        return ownDraws == other.ownDraws && bothCamps == other.bothCamps && noStart == other.noStart &&
               noEnd == other.noEnd;
    }
};

struct SlotRc {
    std::string argument; // "exec:COMMAND"
    uint32_t number = 0; // its place among the exec teams named, from 1, those that could not start included
    std::string program; // the file run
    std::vector<std::string> words; // its arguments, the first as given
    std::vector<std::string> given; // files opened for it (GIVEN_FD)
    std::string name; // as its greeting gave it
    bool kinds[NBR_PL_KINDS] = {};
    // As its first process greeted: every later one must greet so. With
    // ownDraws it draws from the shared generator itself, from the state
    // sent; with bothCamps one process of it plays both camps, as one module
    // plays both in the engine's process, its variables shared by its camps
    // as a module's are: only camps[WHITE] is used (CampConnection).
    GreetingRc greeting;
    TeamRc team{};
    ConnectionRc spare; // started to read the greeting; the first camp to play takes it
    ConnectionRc camps[NBR_CAMPS];
};

// The connection that plays the slot's camp.
ConnectionRc& CampConnection(SlotRc& slot, CampEn camp) {
    return slot.camps[slot.greeting.bothCamps || camp != BLACK ? WHITE : BLACK];
}

SlotRc gSlots[MAX_PROTOCOL_TEAMS]; // the teams named so far, in order
uint32_t gNbrSlots = 0;
uint32_t gNbrNamed = 0; // exec teams named, those that could not start included
bool gEndAtExit = false; // EndAll is registered with atexit

// Whose call it is, for a failure's description.
struct CallRc {
    SlotRc* slot;
    ConnectionRc* c;
    CampEn camp;
    const char* moment; // "start of the game", "end of the game"; none: a player's call
    ObjectEn plType; // the player's
    uint32_t id;
};

std::string KindName(ObjectEn kind) {
    std::string name = kind < NBR_OBJECTS ? OBJECT_NAMES[kind] : "NO_EL";
    std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return char(std::tolower(ch)); });
    return name;
}

// "WHITE, start of the game", "WHITE eater 1, turn 5"
std::string Who(const CallRc& call) {
    const std::string camp = CAMP_NAMES[call.camp == BLACK ? BLACK : WHITE];
    if (call.moment != nullptr) return camp + ", " + call.moment;
    return camp + " " + KindName(call.plType) + " " + std::to_string(call.id) + ", turn " +
           std::to_string(ZOLTEngine::gTurnCtr);
}

// A call past its limit: past its camp's time for the game, when that is
// gone, else past `ownLimit`, its own.
std::string PastLimit(const std::string& ownLimit) {
    const std::string used = Failure::GameTimeUsedUp(Failure::gBlame->camp);
    return used.empty() ? ownLimit : used;
}

[[noreturn]] void Fault(const CallRc& call, const std::string& what, const std::string& line) {
    std::string text = "exec team \"" + call.slot->name + "\" (" + Who(call) + "): " + what;
    if (!line.empty()) {
        std::string shown = line.substr(0, MAX_SHOWN_LINE);
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
        text += "; its line: " + shown + (line.size() > MAX_SHOWN_LINE ? "..." : "");
    }
    StopProcesses(*call.c);
    text += WithTail(*call.c);
    EndConnection(*call.c);
    Failure::Raise(text);
}

// Reads the team's next line.
void NextLine(ConnectionRc& c, Deadline& deadline, std::string& line) {
    Failure::HoldTimeLimit(true); // this call keeps the limit itself, on the same clock
    const ReadEn read = ReadLine(c, deadline, line);
    Failure::HoldTimeLimit(false);
    switch (read) {
    case GOT_LINE: {
        // A line that came as the camp's time ran out is late all the same.
        const std::string used = Failure::GameTimeUsedUp(Failure::gBlame->camp);
        if (used.empty()) return;
        line.clear(); // nothing wrong with the line itself
        Wrong(used);
    }
    case TIMED_OUT:
        Wrong(PastLimit("no answer within " + Seconds(Failure::gTeamCallTimeLimit) + " seconds"));
    case TOO_LONG:
        Wrong("a line longer than " + std::to_string(MAX_LINE) + " bytes");
    case BROKEN:
        Wrong(BROKEN_COUNT);
    case CLOSED: {
        // Its end is awaited within the call's limit, kept here as the answer's was.
        Failure::HoldTimeLimit(true);
        const std::string how = HowItEnded(c, deadline.Limited() ? deadline : Deadline(NO_LIMIT_WAIT));
        Failure::HoldTimeLimit(false);
        Wrong(how);
    }
    }
}

// A line as a message: a JSON object with a string "t", its kind.
Json MessageOf(const std::string& line, std::string& kind) {
    Json message;
    try {
        message = Json::parse(line);
    } catch (const Json::exception& error) {
        const auto* parseError = dynamic_cast<const Json::parse_error*>(&error);
        throw ProtocolError{"not JSON" + (parseError != nullptr ? " (at byte " + std::to_string(parseError->byte) + ")"
                                                                : std::string()),
                            line};
    }
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string())
        throw ProtocolError{"not a message: an object with a string \"t\" is expected", line};
    kind = message["t"].get<std::string>();
    return message;
}

// The next message of the team.
Json NextMessage(ConnectionRc& c, Deadline& deadline, std::string& line, std::string& kind) {
    NextLine(c, deadline, line);
    return MessageOf(line, kind);
}

// ---- The moves answer in its plain form ------------------------------------------------

constexpr uint32_t MAX_PLAIN_STEPS = 16;

// The steps of a `moves` answer read without the JSON reader.
struct PlainMovesRc {
    uint32_t most; // the player's steps at most
    bool mayDraw; // the team draws itself: the answer may say how often
    uint32_t nbrSteps;
    uint32_t draws;
    MoveRc steps[MAX_PLAIN_STEPS];
};

// Reads the one shape nearly every answer has: {"t":"moves","moves":[STEP,...]},
// a STEP {"dir":D} or {"dir":D,"wall":D}, blanks allowed between tokens, at
// most `most` steps, and for a team that draws itself ,"draws":N last. Any
// other line, valid or not, is left to the JSON reader, so that what is
// accepted and how a fault reads stay its own.
class PlainReader {
  public:
    explicit PlainReader(const std::string& line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool Moves(PlainMovesRc& moves) {
        moves.nbrSteps = 0;
        moves.draws = 0;
        if (!Token("{") || !Token("\"t\"") || !Token(":") || !Token("\"moves\"") || !Token(",") ||
            !Token("\"moves\"") || !Token(":") || !Token("["))
            return false;
        if (!Token("]")) {
            do {
                if (moves.nbrSteps == moves.most || moves.nbrSteps == MAX_PLAIN_STEPS) return false;
                MoveRc& step = moves.steps[moves.nbrSteps++];
                step = MoveRc{UP, false, UP, nullptr};
                if (!Token("{") || !Token("\"dir\"") || !Token(":") || !Dir(step.dir)) return false;
                if (Token(",")) {
                    if (!Token("\"wall\"") || !Token(":") || !Dir(step.putWallDir)) return false;
                    step.putWall = true;
                }
                if (!Token("}")) return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        if (moves.mayDraw && Token(",") && (!Token("\"draws\"") || !Token(":") || !Count(moves.draws))) return false;
        if (!Token("}")) return false;
        Blanks();
        return at_ == end_;
    }

  private:
    void Blanks() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r' || *at_ == '\n')) at_++;
    }
    template <size_t N> bool Token(const char (&token)[N]) {
        Blanks();
        if (size_t(end_ - at_) < N - 1 || std::memcmp(at_, token, N - 1) != 0) return false;
        at_ += N - 1;
        return true;
    }
    // A count as JSON writes it, 0 to MAX_REQUESTS.
    bool Count(uint32_t& count) {
        Blanks();
        const char* digits = at_;
        uint32_t value = 0;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9' && at_ - digits < 7)
            value = value * 10 + uint32_t(*at_++ - '0');
        const size_t size = size_t(at_ - digits);
        if (size == 0 || (size > 1 && *digits == '0') || value > MAX_REQUESTS) return false;
        if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E' || (*at_ >= '0' && *at_ <= '9'))) return false;
        count = value;
        return true;
    }
    bool Dir(DirEn& dir) {
        Blanks();
        const int32_t read = ZOLTProtocol::ReadQuotedName(at_, end_, DIR_NAMES, NBR_DIRS);
        if (read < 0) return false;
        dir = DirEn(read);
        return true;
    }

    const char* at_;
    const char* end_;
};

// ---- Calls --------------------------------------------------------------------------------

// Sends `text`, carries out the team's requests and returns its answer, a
// message of kind `answer`. With `plain`, an answer in the plain form of
// `moves` is read into it instead, and the message returned is null. A
// fault ends the team and raises its failure.
Json Converse(const CallRc& call, const std::string& text, const char* answer, PlainMovesRc* plain = nullptr) {
    ConnectionRc& c = *call.c;
    Deadline deadline(Failure::CallTimeLimit(Failure::gBlame->camp));
    std::string comment; // the parts of a comment given in parts so far
    std::string& line = c.line;
    line.clear();
    try {
        c.inCall = true;
        Failure::HoldTimeLimit(true);
        const SendEn sent = SendLine(c, text, deadline);
        Failure::HoldTimeLimit(false);
        if (sent == SEND_TIMED_OUT)
            Wrong(PastLimit("did not read its input within " + Seconds(Failure::gTeamCallTimeLimit) + " seconds"));
        if (sent == INPUT_CLOSED) Wrong("closed its standard input");
        if (sent == SEND_BROKEN) Wrong(BROKEN_COUNT);
        for (uint32_t requests = 0;; requests++) {
            line.clear();
            NextLine(c, deadline, line);
            const bool plainMoves = plain != nullptr && PlainReader(line).Moves(*plain);
            std::string kind;
            Json message = plainMoves ? Json() : MessageOf(line, kind);
            if (plainMoves || kind == answer) {
                if (!comment.empty()) Wrong("its answer came before the last part of its comment (\"more\")");
                c.inCall = false;
                return message;
            }
            const int32_t request = FindRequest(kind);
            if (request < 0) Wrong("\"" + kind + "\" is no service request and not the answer \"" + answer + "\"");
            if (requests == MAX_REQUESTS) Wrong("more than " + std::to_string(MAX_REQUESTS) + " requests in one call");
            const std::string reply = Serve(RequestEn(request), message, comment);
            if (!reply.empty()) {
                Failure::HoldTimeLimit(true);
                const SendEn replied = SendLine(c, reply, deadline);
                Failure::HoldTimeLimit(false);
                if (replied == SEND_BROKEN) Wrong(BROKEN_COUNT);
                if (replied != SENT)
                    Wrong(replied == INPUT_CLOSED ? "closed its standard input" : PastLimit("did not read its input"));
            }
        }
    } catch (const ProtocolError& error) {
        Failure::HoldTimeLimit(false);
        const std::string faulty = error.line.empty() ? line : error.line;
        Fault(call, error.what, faulty);
    }
}

// The team's greeting, read from a process just started.
void ReadGreeting(ConnectionRc& c, std::string& name, bool (&kinds)[NBR_PL_KINDS], GreetingRc& greeting) {
    Deadline deadline(Failure::gTeamCallTimeLimit);
    std::string line, kind;
    try {
        const Json message = NextMessage(c, deadline, line, kind);
        if (kind != "hello") Wrong("the greeting \"hello\" is expected first, not \"" + kind + "\"");
        OnlyFields(message, {"zolt", "name", "kinds", "ownDraws", "sharedMemory", "bothCamps", "noStart", "noEnd"});
        const uint32_t version = CardOf(Field(message, "zolt"), "zolt");
        if (version != PROTOCOL_VERSION)
            Wrong("it speaks protocol version " + std::to_string(version) + ", this program speaks version " +
                  std::to_string(PROTOCOL_VERSION));
        name = TextOf(Field(message, "name"), "name");
        if (name.empty() || name.size() > STRING_LENGTH) Wrong("name: 1 to 50 bytes are expected");
        if (name.find('\0') != std::string::npos) Wrong("name: a NUL byte in the name");
        greeting.ownDraws = message.contains("ownDraws") && BoolOf(message["ownDraws"], "ownDraws");
        greeting.bothCamps = message.contains("bothCamps") && BoolOf(message["bothCamps"], "bothCamps");
        greeting.noStart = message.contains("noStart") && BoolOf(message["noStart"], "noStart");
        greeting.noEnd = message.contains("noEnd") && BoolOf(message["noEnd"], "noEnd");
        const Json& list = Field(message, "kinds");
        if (!list.is_array()) Wrong("kinds: a list of kinds of player is expected, not " + Shown(list));
        std::fill(std::begin(kinds), std::end(kinds), false);
        for (size_t i = 0; i < list.size(); i++) {
            const uint32_t index = KindIndex(
                ObjectEn(NameOf(list[i], "kinds[" + std::to_string(i) + "]", OBJECT_NAMES, EATER, "kind of player")));
            if (kinds[index]) Wrong("kinds: " + Shown(list[i]) + " is named twice");
            kinds[index] = true;
        }
        if (message.contains("sharedMemory") && BoolOf(message["sharedMemory"], "sharedMemory")) ShareMemory(c);
    } catch (const ProtocolError& error) {
        throw ProtocolError{error.what, error.line.empty() ? line : error.line};
    }
}

// Reads the greeting of a process started after the slot's first, which
// must greet as that one did.
void Greet(SlotRc& slot, ConnectionRc& c, const CallRc& call) {
    c.greeted = true;
    std::string name;
    bool kinds[NBR_PL_KINDS];
    GreetingRc greeting;
    try {
        ReadGreeting(c, name, kinds, greeting);
    } catch (const ProtocolError& error) {
        Fault(call, "its greeting: " + error.what, error.line);
    }
    if (name != slot.name || !std::equal(std::begin(kinds), std::end(kinds), std::begin(slot.kinds)) ||
        !(greeting == slot.greeting))
        Fault(call, "started again, it greets as another team: \"" + name + "\"", "");
}

// The connection of the camp, started (or taken over from the greeting)
// when it has none or when its last talk was cut off.
ConnectionRc& Connect(SlotRc& slot, CampEn camp, const CallRc& call) {
    ConnectionRc& c = CampConnection(slot, camp);
    Adopt(c);
    Adopt(slot.spare);
    if (c.keeper != 0 && !c.inCall) {
        if (!c.greeted) Greet(slot, c, call);
        return c;
    }
    if (c.keeper != 0) EndConnection(c); // out of step since a failure elsewhere cut a call short
    if (slot.spare.keeper != 0) {
        c = std::move(slot.spare);
        slot.spare = ConnectionRc{};
        c.camp = camp;
        return c;
    }
    std::string reason;
    if (!StartProcess(slot.program, slot.words, slot.given, slot.number, c, reason)) Fault(call, reason, "");
    c.camp = camp;
    Greet(slot, c, call);
    return c;
}

// TRUE when the team draws itself in this call: it asked to, and the game
// draws from the reproducible generator (the platform's source has no state
// to send).
bool DrawsItself(const SlotRc& slot) { return slot.greeting.ownDraws && StandardLib::gPseudoRandom; }

// ,"seed":S: the shared generator's state, for a team that draws itself.
void PutSeed(LineWriter& out, const SlotRc& slot) {
    if (!DrawsItself(slot)) return;
    out.Room(8 + CARD_ROOM);
    out.Field(",\"seed\":", StandardLib::GetSeed());
}

// The draws an answer reports the team made itself, made here too, so that
// the shared generator goes on as if the team had asked for each.
void TakeDraws(const Json& answer) {
    const auto draws = answer.find("draws");
    if (draws == answer.end()) return;
    for (uint32_t n = CardOf(*draws, "draws", MAX_REQUESTS); n > 0; n--) StandardLib::PseudoRandomCardGenerator();
}

// The fields an answer may have besides "t": `fields`, and "draws" when the
// team draws itself.
void OnlyAnswerFields(const SlotRc& slot, const Json& answer, std::initializer_list<const char*> fields) {
    OnlyFields(answer, fields, DrawsItself(slot) ? "draws" : nullptr);
}

void InitTeam(SlotRc& slot, CampEn camp, StringAr opponant) {
    CallRc call{&slot, &CampConnection(slot, camp), camp, "start of the game", NO_EL, 0};
    ConnectionRc& c = Connect(slot, camp, call);
    call.c = &c;
    if (c.campGame != gLogGame) { // a process that plays both camps of a game logs under the first
        c.camp = camp;
        c.campGame = gLogGame;
    }
    const GameConfRc& conf = ZOLTEngine::gConf;
    LineWriter out(c.message);
    out.Room(40 + 2 * NAME_ROOM);
    out.Put("{\"t\":\"game\",\"camp\":");
    out.Name(CAMP_NAMES[camp]);
    out.Put(",\"opponent\":");
    JsonWriter::PutLineText(out, opponant.s, strnlen(opponant.s, STRING_LENGTH));
    out.Room(80 + 3 * CARD_ROOM);
    out.Field(",\"height\":", conf.arenaHeight);
    out.Field(",\"width\":", conf.arenaWidth);
    out.Field(",\"gameNbr\":", conf.gameNbr);
    out.Field(",\"plElFromInput\":", conf.plElFromInput);
    out.Put(",\"arena\":[");
    for (uint32_t row = 0; row <= 2 * conf.arenaHeight && row < ARENA_TEXT_ROWS; row++) {
        if (row != 0) {
            out.Room(1);
            out.Put(',');
        }
        const char* cells = conf.arena[row];
        JsonWriter::PutLineText(out, cells, strnlen(cells, ARENA_TEXT_COLS));
    }
    out.Room(1);
    out.Put(']');
    PutPoints(out);
    PutSeed(out, slot);
    c.wallsSent = false;
    PutWallsIfChanged(out, c);
    out.Room(2);
    out.Put("}\n");
    const Json answer = Converse(call, out.Done(), "ready");
    try {
        OnlyAnswerFields(slot, answer, {});
        TakeDraws(answer);
    } catch (const ProtocolError& error) {
        Fault(call, "its answer \"ready\": " + error.what, answer.dump());
    }
}

void EndTeam(SlotRc& slot, bool weWin) {
    const int32_t blamed = Failure::gBlame->camp; // the engine notes whose end procedure this is
    const CampEn camp = blamed == BLACK ? BLACK : WHITE;
    ConnectionRc& c = CampConnection(slot, camp);
    const CallRc call{&slot, &c, camp, "end of the game", NO_EL, 0};
    Adopt(c);
    if (c.keeper == 0 || c.inCall) Fault(call, "its process is not running", "");
    LineWriter out(c.message);
    out.Room(30);
    if (weWin)
        out.Put("{\"t\":\"end\",\"weWin\":true");
    else
        out.Put("{\"t\":\"end\",\"weWin\":false");
    PutPoints(out);
    PutSeed(out, slot);
    out.Room(2);
    out.Put("}\n");
    const Json answer = Converse(call, out.Done(), "done");
    try {
        OnlyAnswerFields(slot, answer, {});
        TakeDraws(answer);
    } catch (const ProtocolError& error) {
        Fault(call, "its answer \"done\": " + error.what, answer.dump());
    }
}

constexpr uint32_t MAX_CIRCLE = 1u << 20; // links of a move list that runs in a circle

// The list of the steps (`nbrSteps` links from `first`, `last` its last
// link's next) made the team's list that runs in a circle: link `back`
// points back to link `to`. The links past the steps stand in for the
// team's, which no one reads: the engine's check fails the list at the
// link that points back, naming the two as it does in-process.
void CloseCircle(MoveLL& first, MoveLL* last, uint32_t nbrSteps, uint32_t back, uint32_t to) {
    for (uint32_t number = nbrSteps + 1; number <= back; number++) {
        *last = new MoveRc{UP, false, UP, nullptr};
        last = &(*last)->next;
    }
    MoveLL target = first;
    for (uint32_t number = 1; number < to; number++) target = target->next;
    *last = target;
}

// The answer's steps as a move list; a fault names the player.
MoveLL MovesOf(const CallRc& call, const PropRc& prop, const Json& answer) {
    MoveLL first = nullptr;
    MoveLL* last = &first;
    try {
        OnlyAnswerFields(*call.slot, answer, {"moves", "circle"});
        const Json& steps = Field(answer, "moves");
        if (!steps.is_array()) Wrong("moves: a list of steps is expected, not " + Shown(steps));
        if (steps.size() > prop.nbrMoves)
            Wrong("moves: " + std::to_string(steps.size()) + " steps, but " + KindName(prop.plType) +
                  "s take at most " + std::to_string(prop.nbrMoves));
        for (size_t i = 0; i < steps.size(); i++) {
            const std::string where = "moves[" + std::to_string(i) + "]";
            const Json& step = steps[i];
            if (!step.is_object()) Wrong(where + ": a step {\"dir\": ...} is expected, not " + Shown(step));
            try {
                OnlyFields(step, {"dir", "wall"});
                const DirEn dir = DirOf(Field(step, "dir"), "dir");
                const bool putWall = step.contains("wall");
                const DirEn wallDir = putWall ? DirOf(step["wall"], "wall") : UP;
                *last = new MoveRc{dir, putWall, wallDir, nullptr};
                last = &(*last)->next;
            } catch (const ProtocolError& error) {
                Wrong(where + "." + error.what);
            }
        }
        uint32_t back = 0, to = 0; // the circle's: its last link, which points back to link `to`
        const auto circle = answer.find("circle");
        if (circle != answer.end()) {
            if (!circle->is_array() || circle->size() != 2)
                Wrong("circle: [last link, link it points back to] is expected, not " + Shown(*circle));
            back = CardOf((*circle)[0], "circle[0]", MAX_CIRCLE);
            to = CardOf((*circle)[1], "circle[1]", back);
            if (to == 0 || steps.size() != std::min<size_t>(back, prop.nbrMoves))
                Wrong("circle: " + Shown(*circle) + " is no circle of a list whose first steps are these " +
                      std::to_string(steps.size()));
        }
        TakeDraws(answer);
        if (back != 0) CloseCircle(first, last, uint32_t(steps.size()), back, to);
    } catch (const ProtocolError& error) {
        for (MoveLL link = first; link != nullptr;) {
            const MoveLL next = link->next; // the link is freed here
            delete link;
            link = next;
        }
        Fault(call, error.what, answer.dump());
    }
    return first;
}

MoveLL Behave(SlotRc& slot, PropRc prop, ViewLL view) {
    ConnectionRc& c = CampConnection(slot, prop.camp);
    const CallRc call{&slot, &c, prop.camp, nullptr, prop.plType, prop.id};
    Adopt(c);
    if (c.keeper == 0 || c.inCall) {
        while (view != nullptr) {
            const ViewLL next = view->next; // the entry is freed here
            delete view;
            view = next;
        }
        Fault(call, "its process is not running", "");
    }
    LineWriter out(c.message);
    out.Room(12);
    out.Put("{\"t\":\"turn\"");
    PutPoints(out);
    PutSeed(out, slot);
    out.Room(8);
    out.Put(",\"prop\":");
    PutProp(out, prop);
    out.Room(9);
    out.Put(",\"view\":[");
    for (ViewLL entry = view; entry != nullptr;) {
        const ViewLL next = entry->next; // the entry is freed here
        out.Room(40 + 2 * NAME_ROOM + 3 * CARD_ROOM);
        if (entry != view) out.Put(',');
        out.Put("{\"what\":");
        out.Name(entry->what < NBR_OBJECTS ? OBJECT_NAMES[entry->what] : "NO_EL");
        out.Put(",\"camp\":");
        out.Name(CAMP_NAMES[entry->camp == BLACK ? BLACK : WHITE]);
        out.Field(",\"id\":", entry->id);
        out.Put(",\"pos\":");
        PutPos(out, entry->pos);
        out.Put('}');
        delete entry;
        entry = next;
    }
    out.Room(1);
    out.Put(']');
    PutWallsIfChanged(out, c);
    out.Room(2);
    out.Put("}\n");
    PlainMovesRc plain;
    plain.most = prop.nbrMoves;
    plain.mayDraw = DrawsItself(slot);
    const Json answer = Converse(call, out.Done(), "moves", &plain);
    if (!answer.is_null()) return MovesOf(call, prop, answer);
    MoveLL first = nullptr;
    for (uint32_t i = plain.nbrSteps; i-- > 0;) {
        const MoveRc& step = plain.steps[i];
        first = new MoveRc{step.dir, step.putWall, step.putWallDir, first};
    }
    for (uint32_t n = plain.draws; n > 0; n--) StandardLib::PseudoRandomCardGenerator();
#ifndef NDEBUG
    // What the plain reader reads, the JSON reader reads too (its draws
    // were made above).
    Json parsed = Json::parse(c.line);
    assert(plain.draws == parsed.value("draws", 0u));
    parsed.erase("draws");
    MoveLL read = MovesOf(call, prop, parsed);
    for (MoveLL link = first; link != nullptr; link = link->next) {
        assert(read != nullptr && read->dir == link->dir && read->putWall == link->putWall &&
               (!link->putWall || read->putWallDir == link->putWallDir));
        const MoveLL next = read->next; // the link is freed here
        delete read;
        read = next;
    }
    assert(read == nullptr);
#endif
    return first;
}

// ---- The procedures a TeamRc holds: one set per slot ----------------------------------

template <size_t N> MoveLL SlotBehave(PropRc prop, ViewLL view) { return Behave(gSlots[N], prop, view); }
template <size_t N> void SlotInit(CampEn camp, StringAr opponant) { InitTeam(gSlots[N], camp, opponant); }
template <size_t N> void SlotEnd(bool weWin) { EndTeam(gSlots[N], weWin); }

struct SlotProcsRc {
    BehaviourProc behave;
    InitTeamProc init;
    EndTeamProc end;
};

template <size_t... N> constexpr auto MakeSlotProcs(std::index_sequence<N...>) {
    return std::array<SlotProcsRc, sizeof...(N)>{SlotProcsRc{SlotBehave<N>, SlotInit<N>, SlotEnd<N>}...};
}
constexpr auto SLOT_PROCS = MakeSlotProcs(std::make_index_sequence<MAX_PROTOCOL_TEAMS>{});

// ---- Finding the program ------------------------------------------------------------------

bool FindProgram(const std::string& word, std::string& program, std::string& error) {
    auto check = [&error](const std::string& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            error = path + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = path + ": not a file";
            return false;
        }
        if (access(path.c_str(), X_OK) != 0) {
            error = path + ": not executable";
            return false;
        }
        return true;
    };
    if (word.find('/') != std::string::npos) {
        program = word;
        return check(word);
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == begin ? "." : folders.substr(begin, end - begin);
        const std::string candidate = folder + "/" + word;
        std::string ignored;
        if (access(candidate.c_str(), F_OK) == 0 && check(candidate)) {
            program = candidate;
            return true;
        }
        begin = end + 1;
    }
    error = "no program '" + word + "' in PATH";
    return false;
}

} // namespace

CorePlanRc PlanCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce) {
    CorePlanRc plan;
    if (gamesAtOnce == 0 || cores.size() < 2 * size_t(gamesAtOnce)) return plan;
    plan.watchMicroseconds = WATCH_MICROSECONDS;
    plan.teamCores.assign(cores.end() - gamesAtOnce, cores.end());
    return plan;
}

void StartAhead(const TeamRc& team, CampEn camp) {
    for (uint32_t i = 0; i < gNbrSlots; i++) {
        SlotRc& slot = gSlots[i];
        if (&slot.team != &team) continue;
        ConnectionRc& c = CampConnection(slot, camp);
        Adopt(c);
        Adopt(slot.spare);
        if (c.keeper != 0 || slot.spare.keeper != 0) return; // it runs, or the camp takes the spare
        std::string ignored; // the first call starts it again and says why it cannot be
        if (StartProcess(slot.program, slot.words, slot.given, slot.number, c, ignored)) {
            c.greeted = false;
            c.camp = camp;
        }
        return;
    }
}

void PlanWatching(uint32_t gamesAtOnce) {
    CorePlanRc plan = Plan(gamesAtOnce);
    Settings().watchMicroseconds = plan.watchMicroseconds;
    Settings().teamCore = -1;
    gTeamCores = std::move(plan.teamCores);
}

void LogGame(uint32_t game) { gLogGame = game; }

void SaveLogs() {
    for (uint32_t i = 0; i < gNbrSlots; i++)
        for (ConnectionRc* c : {&gSlots[i].spare, &gSlots[i].camps[WHITE], &gSlots[i].camps[BLACK]})
            if (c->keeper != 0 && c->owner == OwnPid()) SaveLog(*c);
}

void KeepTeamsOnPlannedCore(uint32_t place) {
    Settings().teamCore = place < gTeamCores.size() ? gTeamCores[place] : -1;
}

void ReadSetting(const char* name, uint32_t& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return;
    uint32_t read = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, read);
    if (error == std::errc() && at == end) value = read;
}

SettingsRc& Settings() {
    static SettingsRc settings = FromEnvironment();
    return settings;
}

bool IsProtocolTeam(const std::string& argument) { return argument.rfind(EXEC_PREFIX, 0) == 0; }

bool SplitWords(const std::string& command, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); i++) {
        const char ch = command[i];
        if (ch == ' ' || ch == '\t' || ch == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (ch == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) {
                error = "an unclosed ' quote";
                return false;
            }
            word.append(command, i + 1, close - i - 1);
            i = close;
        } else if (ch == '"') {
            size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; j++) {
                if (command[j] == '\\' && j + 1 < command.size() &&
                    std::strchr("\"\\$`\n", command[j + 1]) != nullptr) {
                    if (command[j + 1] != '\n') word += command[j + 1];
                    j++;
                } else {
                    word += command[j];
                }
            }
            if (j >= command.size()) {
                error = "an unclosed \" quote";
                return false;
            }
            i = j;
        } else if (ch == '\\') {
            if (i + 1 >= command.size()) {
                error = "a backslash at the end";
                return false;
            }
            if (command[i + 1] != '\n') word += command[i + 1];
            i++;
        } else {
            word += ch;
        }
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "no command";
        return false;
    }
    return true;
}

std::string ExecDigest(const std::string& argument) {
    std::vector<std::string> words;
    std::string ignored;
    if (!IsProtocolTeam(argument) || !SplitWords(argument.substr(std::strlen(EXEC_PREFIX)), words, ignored)) return "";
    auto isFile = [](const std::string& word) {
        struct stat info {};
        return stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    // The program counts when it is the team (a script or a program of its
    // own), not when it runs a file the command names (an interpreter, which
    // another machine has in another build), nor when PATH finds it.
    bool namesFile = false;
    for (size_t i = 1; i < words.size(); i++) namesFile = namesFile || isFile(words[i]);
    std::string files;
    for (size_t i = 0; i < words.size(); i++) {
        if (i == 0 && (namesFile || words[0].find('/') == std::string::npos)) continue;
        if (!isFile(words[i])) continue;
        const std::string digest = ZOLTModules::ModuleDigest(words[i]);
        if (digest.empty()) return ""; // unknown, never the digest of the other files alone
        files += words[i] + "\t" + digest.substr(std::strlen("sha256:")) + "\n";
    }
    return files.empty() ? "" : ZOLTModules::BytesDigest(files);
}

int SetUpTeamProcess(const char* const* given, int64_t uid, int64_t gid) {
    close_range(GIVEN_FD, ~0U, 0);
    for (int i = 0; given != nullptr && given[i] != nullptr; i++) {
        const int fd = open(given[i], O_RDONLY);
        if (fd < 0) return errno;
        if (fd != GIVEN_FD + i && (dup2(fd, GIVEN_FD + i) < 0 || close(fd) != 0)) return errno;
    }
    if (uid < 0) return 0;
    if (setgroups(0, nullptr) != 0 || setgid(gid_t(gid)) != 0 || setuid(uid_t(uid)) != 0) return errno;
    if (getuid() != uid_t(uid) || geteuid() != uid_t(uid) || getgid() != gid_t(gid) || getegid() != gid_t(gid))
        return EPERM;
    if (uid != 0 && setuid(0) == 0) return EPERM; // root kept a way back
    return 0;
}

const TeamRc* FindProtocolTeam(const std::string& argument, std::string& error) {
    return FindProtocolTeam(argument, {}, error);
}

const TeamRc* FindProtocolTeam(const std::string& argument, const std::vector<std::string>& given, std::string& error) {
    for (uint32_t i = 0; i < gNbrSlots; i++)
        if (gSlots[i].argument == argument) return &gSlots[i].team;
    const std::string what = argument + ": ";
    if (gNbrSlots == MAX_PROTOCOL_TEAMS) {
        error = what + "more than " + std::to_string(MAX_PROTOCOL_TEAMS) + " exec teams in one program";
        return nullptr;
    }
    SlotRc& slot = gSlots[gNbrSlots];
    slot = SlotRc{};
    if (!SplitWords(argument.substr(std::strlen(EXEC_PREFIX)), slot.words, error) ||
        !FindProgram(slot.words[0], slot.program, error)) {
        error = what + error;
        return nullptr;
    }
    slot.given = given;
    if (!gEndAtExit) {
        Settings(); // made before EndAll is registered, so that it is gone only after EndAll has saved the logs
        std::atexit(EndAll);
        gEndAtExit = true;
    }
    slot.number = ++gNbrNamed;
    if (!StartProcess(slot.program, slot.words, slot.given, slot.number, slot.spare, error)) {
        error = what + error;
        return nullptr;
    }
    GreetingRc greeting;
    try {
        ReadGreeting(slot.spare, slot.name, slot.kinds, greeting);
    } catch (const ProtocolError& problem) {
        error = what + "its greeting: " + problem.what;
        if (!problem.line.empty()) error += "; its line: " + problem.line.substr(0, MAX_SHOWN_LINE);
        StopProcesses(slot.spare);
        error += WithTail(slot.spare);
        EndConnection(slot.spare);
        return nullptr;
    }
    slot.greeting = greeting;
    slot.argument = argument;
    slot.team.name = ToStringAr(slot.name.c_str());
    const SlotProcsRc& procs = SLOT_PROCS[gNbrSlots];
    for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
        slot.team.players[kind] = slot.kinds[kind] ? procs.behave : nullptr;
    // A team without one is refused before its game, as in-process.
    slot.team.initTeam = greeting.noStart ? nullptr : procs.init;
    slot.team.endTeam = greeting.noEnd ? nullptr : procs.end;
    gNbrSlots++;
    return &slot.team;
}

void EndAll() {
    for (uint32_t i = 0; i < gNbrSlots; i++) {
        SlotRc& slot = gSlots[i];
        for (ConnectionRc* c : {&slot.spare, &slot.camps[WHITE], &slot.camps[BLACK]}) {
            Adopt(*c);
            EndConnection(*c);
        }
    }
}

std::vector<pid_t> LiveGroups() {
    std::vector<pid_t> groups;
    for (uint32_t i = 0; i < gNbrSlots; i++)
        for (const ConnectionRc* c : {&gSlots[i].spare, &gSlots[i].camps[WHITE], &gSlots[i].camps[BLACK]})
            if (c->keeper != 0 && c->owner == OwnPid()) groups.push_back(c->group);
    return groups;
}

} // namespace ZOLTProtocolTeams
