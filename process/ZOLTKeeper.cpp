// The keeper: the process between this program and a team's program. It
// forks the program into a process group of its own and waits, the reaper
// of everything the program starts, so that whatever leaves the group still
// comes back to it. It ends the group (and every process reparented to it)
// when the program ends by itself, when it is told (SIGTERM), or when the
// program that started it dies (its parent-death signal), and reports the
// program's end on a pipe. It also copies the program's standard error, a
// pipe, into the log up to the game's limit, and reads and drops the rest: a
// flood costs the team nothing but what it writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "ZOLTProcessInternal.h"

namespace ZOLTProcess {

namespace {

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

} // namespace

[[noreturn]] void RunKeeper(const LaunchRc& launch) {
    if (!TieToParent(launch.parent, SIGTERM)) _exit(0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    DefaultSignals();
    sigset_t awaited;
    sigemptyset(&awaited);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&awaited, signal);
    sigprocmask(SIG_BLOCK, &awaited, nullptr);
    Limit(RLIMIT_CORE, 0);
    const pid_t program = StartProgram(launch.program);
    for (int fd : {launch.program.in, launch.program.out, launch.program.err, launch.program.report}) close(fd);
    if (program < 0) _exit(1);
    setpgid(program, program);
    const ssize_t told = write(launch.ends, &program, sizeof program); // the group's id, first
    (void)told;
    CopierRc copier{};
    copier.pipe = launch.errors[0];
    copier.log = launch.log;
    copier.limit = launch.program.limits != nullptr ? off_t(launch.program.limits->errorMB) << 20 : 0;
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
    if (launch.program.group != nullptr) ZOLTTeamLimits::Remove(*launch.program.group);
    _exit(0);
}

} // namespace ZOLTProcess
