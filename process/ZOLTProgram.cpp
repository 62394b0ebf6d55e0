// Starting programs: the one look-up of a program's path, the one fork and
// exec of a team's program (under its keeper, or the sandbox's trial), the
// set-up of its process, and the small shares of the children of our own.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ZOLTProcessInternal.h"

namespace ZOLTProcess {

namespace {

// Where a program named without a '/' is looked for when PATH is missing or
// empty: the sandbox's PATH too (ZOLTSandbox.cpp).
constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

// The checks run from existence to kind to permission, so error names the first that fails; on
// success it is left as it was. access asks for this process's real user, not for the user a team
// will run as.
bool IsRunnable(const std::string& path, std::string& error) {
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
}

// The CPU limit: SIGXCPU at its end, which names it, and SIGKILL a second
// later for a program that catches that.
void LimitCpu(rlim_t seconds) {
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
    // Keeps one second between the two limits without raising an inherited hard one: with a hard
    // limit of 100 and 3600 asked, seconds becomes 99, so soft is 99 and hard 100.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= seconds)
        seconds = limit.rlim_max > 0 ? limit.rlim_max - 1 : 0;
    limit.rlim_cur = seconds;
    limit.rlim_max = seconds + 1;
    setrlimit(RLIMIT_CPU, &limit);
}

// Ends with _exit, so that exit handlers and buffered output copied from the parent by the fork do
// not run a second time.
[[noreturn]] void Refuse(int report, int step, int error) {
    const StartErrorRc told{step, error};
    const ssize_t written = write(report, &told, sizeof told);
    (void)written;
    _exit(127);
}

// The child's side of StartProgram: system calls only.
[[noreturn]] void RunChild(const ProgramRc& p) {
    if (p.ownGroup) setpgid(0, 0);
    const int standard[3] = {p.in, p.out, p.err};
    for (int fd = 0; fd < 3; fd++) {
        if (standard[fd] >= 0) {
            // dup2 leaves close-on-exec off on the copy, so descriptors 0 to 2 stay open through
            // the exec.
            dup2(standard[fd], fd);
            continue;
        }
        const int nothing = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open takes the lowest free number: if fd was closed, the file may land on fd itself and
        // must then stay open.
        if (nothing >= 0 && nothing != fd) {
            dup2(nothing, fd);
            close(nothing);
        }
    }
    // Descriptor 3 reports a program that cannot run; it closes with a successful exec.
    const int report = 3;
    // dup3 fails when both numbers are equal, hence the test.
    if (p.report >= 0 && p.report != report) dup3(p.report, report, O_CLOEXEC);
    // Must follow the copies above, since it closes their sources too.
    close_range(p.report >= 0 ? report + 1 : report, ~0U, 0);
    if (p.group != nullptr && !ZOLTTeamLimits::Join(*p.group)) Refuse(report, SETTING_UP, errno);
    if (p.limits != nullptr) {
        const SettingsRc& limits = *p.limits;
        if (limits.cpuSeconds != 0) LimitCpu(limits.cpuSeconds);
        // Widened before the shift: 4096 MB is 2^32 bytes, which 32 bits would turn into 0.
        if (limits.memoryMB != 0) Limit(RLIMIT_AS, rlim_t(limits.memoryMB) << 20);
        if (limits.openFiles != 0) Limit(RLIMIT_NOFILE, limits.openFiles);
        if (limits.fileMB != 0) Limit(RLIMIT_FSIZE, rlim_t(limits.fileMB) << 20);
    }
    // An exec keeps ignored signals and the blocked mask, and the keeper blocks several before it
    // forks. Actions are reset before unblocking, so that a signal held back meets the default and
    // not an inherited handler.
    DefaultSignals();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int error = SetUpTeamProcess(p.given, p.uid, p.gid);
    if (error != 0) Refuse(report, SETTING_UP, error);
    execv(p.path, p.argv);
    Refuse(report, EXEC, errno);
}

pid_t gOwnPid = 0; // this process's id, set again in the child of every fork

} // namespace

// The result only points into words and given: both must outlive it unchanged. It allocates, so it
// belongs before the fork.
ArgumentsRc ArgumentsOf(const std::vector<std::string>& words, const std::vector<std::string>& given) {
    ArgumentsRc arguments;
    for (const std::string& word : words) arguments.argv.push_back(const_cast<char*>(word.c_str()));
    arguments.argv.push_back(nullptr);
    for (const std::string& path : given) arguments.given.push_back(path.c_str());
    arguments.given.push_back(nullptr);
    return arguments;
}

void DefaultSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; signal++)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
}

// Lowers the hard limit along with the soft one, so that an unprivileged program cannot raise it
// again. A lower inherited hard limit wins: 4096 asked under 1024 gives 1024.
void Limit(int resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
    limit.rlim_cur = value;
    limit.rlim_max = value;
    setrlimit(resource, &limit);
}

bool FindProgram(const std::string& word, std::string& program, std::string& error) {
    if (word.find('/') != std::string::npos) {
        program = word;
        return IsRunnable(word, error);
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr && *path != '\0' ? path : DEFAULT_PATH;
    size_t begin = 0;
    // The <= lets a trailing ':' count as an empty entry, the current folder: for "/bin:" begin
    // reaches 5, the size, and gives "." before the loop ends.
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == begin ? "." : folders.substr(begin, end - begin);
        const std::string candidate = folder + "/" + word;
        // A match that cannot be run does not end the search; its reason is replaced below if no
        // later folder has the program.
        if (access(candidate.c_str(), F_OK) == 0 && IsRunnable(candidate, error)) {
            program = candidate;
            return true;
        }
        begin = end + 1;
    }
    error = "no program '" + word + "' in PATH";
    return false;
}

int SetUpTeamProcess(const char* const* given, int64_t uid, int64_t gid) {
    // Frees the numbers the given files must take, and spares 3, the report.
    close_range(GIVEN_FD, ~0U, 0);
    for (int i = 0; given != nullptr && given[i] != nullptr; i++) {
        const int fd = open(given[i], O_RDONLY);
        if (fd < 0) return errno;
        // With 0 to 3 open, the files land on 4, 5 and so on by themselves; if 3 is free, the file
        // opened there is moved to its number and 3 is closed again.
        if (fd != GIVEN_FD + i && (dup2(fd, GIVEN_FD + i) < 0 || close(fd) != 0)) return errno;
    }
    if (uid < 0) return 0;
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(gid_t(gid)) != 0 || setuid(uid_t(uid)) != 0) return errno;
    if (getuid() != uid_t(uid) || geteuid() != uid_t(uid) || getgid() != gid_t(gid) || getegid() != gid_t(gid))
        return EPERM;
    if (uid != 0 && setuid(0) == 0) return EPERM; // root kept a way back
    return 0;
}

// The child never returns from here. The caller has to wait for the pid it gets.
pid_t StartProgram(const ProgramRc& program) {
    const pid_t child = fork();
    if (child == 0) RunChild(program);
    return child;
}

int RunProgram(const std::vector<std::string>& words, const std::vector<std::string>& given, int64_t uid, int64_t gid,
               std::string& output) {
    int out[2], report[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    const ArgumentsRc arguments = ArgumentsOf(words, given);
    ProgramRc program{arguments.argv[0], arguments.argv.data()};
    program.given = arguments.given.data();
    program.out = program.err = out[1];
    program.report = report[1];
    program.uid = uid;
    program.gid = gid;
    const pid_t child = StartProgram(program);
    // Without closing our own writing ends, the reads below would never see the end of the pipes.
    close(out[1]);
    close(report[1]);
    if (child < 0) {
        close(out[0]);
        close(report[0]);
        return -1;
    }
    char buffer[4096];
    // Read to the end before waitpid: a child blocked on a full pipe would never end.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, size_t(n));
    }
    close(out[0]);
    StartErrorRc refused{};
    // A successful exec closes the report unwritten, so the read gives 0 bytes; a failed exec adds
    // no text and shows as exit status 127.
    if (read(report[0], &refused, sizeof refused) == ssize_t(sizeof refused) && refused.step == SETTING_UP)
        output += std::string("cannot take the teams' user: ") + std::strerror(refused.error) + "\n";
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

bool TieToParent(pid_t parent, int signal) {
    // Asked for before getppid: a parent that ends after this line sends the signal, one that
    // ended earlier shows as another parent id.
    prctl(PR_SET_PDEATHSIG, signal);
    return getppid() == parent;
}

std::string SignalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal); // "BUS" for SIGBUS
    return abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "a signal";
}

pid_t OwnPid() {
    if (gOwnPid == 0) {
        gOwnPid = getpid();
        // Registered once, at the first call; children inherit the handler along with the stored
        // id that it refreshes.
        pthread_atfork(nullptr, nullptr, [] { gOwnPid = getpid(); });
    }
    return gOwnPid;
}

} // namespace ZOLTProcess
