// A team's program under its keeper: its start (the pipes and sockets, the
// control groups, the keeper's fork), its end, and how it ended in words.
//
// The program's standard input and output are sockets (writing to a team
// that closed its input must be an error here, not SIGPIPE); its standard
// error goes, through the keeper, to a file in memory of ours (its log).
// This process ends a team by telling its keeper and waiting for it: once
// the keeper is reaped, no process of the team remains, and all that it
// wrote on its standard error is in the log.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "Failure.h"
#include "ZOLTProcessInternal.h"

namespace ZOLTProcess {

using ZOLTProtocol::Deadline;

namespace {

constexpr float NO_LIMIT_WAIT = 10.0f; // seconds to wait for the start when calls have no limit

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

} // namespace

bool StartTeamProcess(const std::string& program, const std::vector<std::string>& words,
                      const std::vector<std::string>& given, TeamProcessRc& process, int& inFd, int& outFd,
                      std::string& error) {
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
    const ArgumentsRc arguments = ArgumentsOf(words, given);
    ErrorCopyRc* const copied = new (copy) ErrorCopyRc{};
    const SettingsRc limits = Settings();
    LaunchRc launch{};
    launch.program.path = program.c_str();
    launch.program.argv = arguments.argv.data();
    launch.program.given = arguments.given.data();
    launch.program.in = in[1];
    launch.program.out = out[1];
    launch.program.err = errors[1];
    launch.program.report = execError[1];
    launch.program.ownGroup = true;
    launch.program.group = &group;
    launch.program.limits = &limits;
    launch.program.uid = limits.teamUid;
    launch.program.gid = limits.teamGid;
    launch.errors[0] = errors[0];
    launch.errors[1] = errors[1];
    launch.log = log;
    launch.copy = copied;
    launch.note = note.data();
    launch.noteSize = note.size();
    launch.ends = ends[1];
    launch.parent = getpid();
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
    process = TeamProcessRc{};
    process.keeper = keeper;
    process.owner = OwnPid();
    inFd = in[0];
    outFd = out[0];
    process.ends = ends[0];
    process.log = log;
    process.errors = errors[0];
    process.copy = copied;
    process.cgroups = group;
    process.sandboxed = !Settings().sandbox.empty() && program == Settings().sandbox;
    // The exec's outcome: its error, or the pipe's end when the program runs.
    StartErrorRc refused{};
    const Deadline start(std::max(Failure::gTeamCallTimeLimit, NO_LIMIT_WAIT));
    const bool failed = ReadExactly(execError[0], &refused, sizeof refused, start);
    close(execError[0]);
    if (failed) {
        error = program + ": cannot be started: " + std::strerror(refused.error);
        return false;
    }
    if (!ReadExactly(process.ends, &process.group, sizeof process.group, start)) {
        error = program + ": its keeper process did not start";
        return false;
    }
    return true;
}

void StopTeamProcess(TeamProcessRc& process) {
    if (process.keeper == 0 || process.owner != OwnPid() || process.stopped) return;
    kill(process.keeper, SIGTERM);
    while (waitpid(process.keeper, nullptr, 0) < 0 && errno == EINTR) {}
    ZOLTTeamLimits::Remove(process.cgroups); // its keeper's work, unless the keeper was killed
    process.stopped = true;
}

void CloseTeamProcess(TeamProcessRc& process) {
    CloseFd(process.ends);
    CloseFd(process.log);
    CloseFd(process.errors);
    if (process.copy != nullptr) munmap(process.copy, sizeof(ErrorCopyRc));
    process = TeamProcessRc{};
}

std::string HowItEnded(TeamProcessRc& process, const Deadline& deadline) {
    int status = 0;
    if (!ReadExactly(process.ends, &status, sizeof status, deadline))
        return "closed its standard output without an answer";
    // The sandbox's filter lets no team end with a status of 129 to 192 of its own.
    const bool signalled =
        WIFSIGNALED(status) || (process.sandboxed && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) < 128 + NSIG);
    if (!signalled) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status) - 128;
    std::string text = "was killed by " + SignalName(signal) + " (signal " + std::to_string(signal) + ")";
    if (signal == SIGXCPU) text += ": its CPU time limit is " + std::to_string(Settings().cpuSeconds) + " s";
    if (signal == SIGXFSZ) text += ": a file it writes may take " + std::to_string(Settings().fileMB) + " MB";
    if (signal == SIGSYS && process.sandboxed)
        text +=
            ": the sandbox ends a team that asks for an exit status from 129 to 192, which would read as a signal's";
    return text;
}

} // namespace ZOLTProcess
