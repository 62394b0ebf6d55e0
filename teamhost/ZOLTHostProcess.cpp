// The team host's guards of its process, set before any team code is
// loaded: only the protocol's descriptors and the log kept, the system call
// filter (libseccomp), the sandbox's first process kept out of the team's
// reach, and the --check that proves the sandbox holds.
#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TeamHost.h"

namespace TeamHost {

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

namespace {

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

} // namespace

// A handler of each signal that ends a process: EndAsSignalled.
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

} // namespace TeamHost
