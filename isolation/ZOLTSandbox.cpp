// Isolated play: the sandbox's words around a team, its trial, and the
// isolated team played as a protocol team of those words (ZOLTSandbox.h).
#include "ZOLTSandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "ZOLTModules.h"
#include "ZOLTProtocol.h"
#include "ZOLTProcess.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTTeamLimits.h"
#include "ZOLTTeams.h"

namespace ZOLTSandbox {

namespace {

bool gEnabled = false;
std::string gBwrap; // the programs found by Enable
std::string gHost;
std::string gCwd;
int64_t gUid = -1; // the teams' user and group when this program runs as root; -1: its own
int64_t gGid = -1;

constexpr const char* HOST_NAME = "zolt-team-host";
constexpr const char* TEAM_USER = "nobody";

// The machine's folders that a team's program may need: the system's
// libraries, interpreters and their settings, shown read only where they
// exist. Nothing else of the machine is in the sandbox.
constexpr const char* SYSTEM_FOLDERS[] = {"/usr",   "/bin",    "/sbin", "/lib", "/lib32",
                                          "/lib64", "/libx32", "/etc",  "/opt"};

// The sandbox's PATH: the runner's own may name folders the sandbox does not show.
constexpr const char* TEAM_PATH = "/usr/local/bin:/usr/bin:/bin";

// Variables of this program's environment that a team's program is given
// as they are: the sanitizers' settings, which a sanitized host needs.
// ZOLT_TEAM_ENV names more.
constexpr const char* PASSED_ON[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// A sandbox's command as it is built: its words, and the files given to it
// opened (GIVEN_FD on), those that the teams' user could not open itself.
struct CommandRc {
    std::vector<std::string> words;
    std::vector<std::string> given;
    std::vector<std::string> shown; // the paths shown so far
};

std::string HostPath() {
    const char* chosen = std::getenv("ZOLT_TEAM_HOST");
    if (chosen != nullptr && chosen[0] != '\0') return chosen;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return HOST_NAME;
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + HOST_NAME;
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

// The user the teams run as when this program runs as root: ZOLT_TEAM_USER,
// a user's name or number, or nobody; never root. A program run by another
// user runs its teams as that user, who is not root either.
bool FindTeamUser(std::string& error) {
    gUid = gGid = -1;
    if (geteuid() != 0) return true;
    const char* chosen = std::getenv("ZOLT_TEAM_USER");
    const std::string user = chosen != nullptr && chosen[0] != '\0' ? chosen : TEAM_USER;
    const std::string what = "--isolate: the teams' user " + user + " (ZOLT_TEAM_USER)";
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    uint32_t number = 0;
    const char* end = user.c_str() + user.size();
    const bool numeric = std::from_chars(user.c_str(), end, number).ptr == end;
    if (numeric) {
        getpwuid_r(uid_t(number), &entry, buffer, sizeof buffer, &found);
        gUid = number;
        gGid = found != nullptr ? int64_t(found->pw_gid) : int64_t(number); // a number of no user: its own group
    } else if (getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        gUid = found->pw_uid;
        gGid = found->pw_gid;
    } else {
        error = what + ": no such user";
        return false;
    }
    if (gUid == 0 || gGid == 0) {
        error = what + " is root's: a team would then be the machine's root";
        gUid = gGid = -1;
        return false;
    }
    return true;
}

// How far the teams' user gets to `path` (a folder: to list it) by the
// permissions of the path's own file and of each folder on its way, as the
// kernel checks them for a user without supplementary groups.
enum ReachEn { REACHED, STOPPED_ON_THE_WAY, DENIED };

ReachEn TeamUserReach(const std::string& path, bool folder) {
    if (gUid < 0) return REACHED;
    auto allows = [](const struct stat& info, mode_t user, mode_t group, mode_t other) {
        const mode_t wanted = info.st_uid == uid_t(gUid) ? user : info.st_gid == gid_t(gGid) ? group : other;
        return (info.st_mode & wanted) == wanted;
    };
    struct stat own {};
    if (stat(path.c_str(), &own) != 0) return DENIED;
    if (folder ? !allows(own, S_IRUSR | S_IXUSR, S_IRGRP | S_IXGRP, S_IROTH | S_IXOTH)
               : !allows(own, S_IRUSR, S_IRGRP, S_IROTH))
        return DENIED;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        struct stat info {};
        if (stat(path.substr(0, slash).c_str(), &info) != 0 || !allows(info, S_IXUSR, S_IXGRP, S_IXOTH))
            return STOPPED_ON_THE_WAY;
    }
    return REACHED;
}

bool IsWithin(const std::string& path, const std::string& folder) {
    return path == folder || (path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || (path.size() > folder.size() && path[folder.size()] == '/')));
}

bool IsSystemPath(const std::string& path) {
    for (const char* folder : SYSTEM_FOLDERS)
        if (IsWithin(path, folder)) return true;
    return false;
}

// Shows `path` (real, absolute) read only at its own place, once, when
// its own permissions let the teams' user read it: bound where that user
// may open it; a file behind a folder that stops the user on the way (a
// team under /root) copied in from a descriptor this program opens for it.
// FALSE when it is not shown.
bool Show(CommandRc& command, const std::string& path, bool folder) {
    if (IsSystemPath(path)) return true;
    for (const std::string& shown : command.shown)
        if (IsWithin(path, shown)) return true;
    const ReachEn reach = TeamUserReach(path, folder);
    if (reach == REACHED) {
        command.words.insert(command.words.end(), {"--ro-bind", path, path});
    } else if (reach == STOPPED_ON_THE_WAY && !folder) {
        struct stat info {};
        const bool runs = stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
        const int fd = ZOLTProcess::GIVEN_FD + int(command.given.size());
        command.words.insert(command.words.end(),
                             {"--perms", runs ? "0555" : "0444", "--ro-bind-data", std::to_string(fd), path});
        command.given.push_back(path);
    } else {
        return false;
    }
    command.shown.push_back(path);
    return true;
}

constexpr size_t MAX_COPIED_FILES = 32; // of a team's folder behind one that stops its user: descriptors of its start

// A team's folder that its user may list but not reach: its files (not its
// folders) copied in, each that the user may read, so that a script still
// finds its siblings. FALSE when the folder cannot be listed or holds too
// many files for a copy.
bool ShowFiles(CommandRc& command, const std::string& folder) {
    if (TeamUserReach(folder, true) != STOPPED_ON_THE_WAY) return false;
    DIR* list = opendir(folder.c_str());
    if (list == nullptr) return false;
    std::vector<std::string> files;
    while (const dirent* entry = readdir(list)) {
        struct stat info {};
        const std::string path = folder + "/" + entry->d_name;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(path);
    }
    closedir(list);
    if (files.size() > MAX_COPIED_FILES) return false;
    std::sort(files.begin(), files.end()); // the same command for the same folder
    for (const std::string& file : files) Show(command, file, false);
    return true;
}

// A folder that is not one team's own: the root and the folders just below
// it (/tmp, /home, ...), the working folder and those that hold it, the
// folder of the teams' logs and those that hold it. Only the files named of
// a team there are shown.
bool IsSharedFolder(const std::string& folder) {
    if (folder.rfind('/') == 0) return true;
    if (IsWithin(gCwd, folder)) return true;
    const std::string logs = RealPath(ZOLTProcess::Settings().logs);
    return !logs.empty() && IsWithin(logs, folder);
}

// The names of ZOLT_TEAM_ENV (separated by commas, colons or blanks).
std::vector<std::string> ChosenVariables() {
    std::vector<std::string> names;
    const char* chosen = std::getenv("ZOLT_TEAM_ENV");
    std::string name;
    for (const char* c = chosen != nullptr ? chosen : "";; c++) {
        if (*c == '\0' || *c == ',' || *c == ':' || *c == ' ') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*c == '\0') return names;
        } else {
            name += *c;
        }
    }
}

// The sandbox's words before the team's own folder and command, and the host.
CommandRc Sandbox() {
    CommandRc command;
    command.words = SandboxWords();
    Show(command, gHost, false);
    return command;
}

// The sandbox's last words before the host's: once all is shown, its root
// (a folder in memory of bubblewrap's) read only; where the team starts.
void Start(CommandRc& command, const std::string& folder) {
    command.words.insert(command.words.end(), {"--remount-ro", "/", "--chdir", folder, gHost});
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no reason given" : line;
}

// The sandbox's command that plays `argument` (a kit team's key or name, a
// module's path, "exec:COMMAND"): its own files shown, their paths made
// absolute. A command's words are the team's, never the sandbox's: a
// command that is itself a sandbox's runs inside this one.
// Why the team host could not play a module, in the words of in-process
// play: the reason it gave, or how its process ended before its greeting,
// when only the module's loading had run.
std::string ModuleRefusal(const std::string& greeting) {
    const size_t said = greeting.rfind(ZOLTProtocol::HOST_REFUSAL);
    if (said != std::string::npos) return greeting.substr(said + std::strlen(ZOLTProtocol::HOST_REFUSAL));
    const std::string code = "cannot be loaded: its static initialisation or its entry";
    const std::string killed = "was killed by ", exited = "ended with exit status ", late = "no answer within ";
    if (greeting.compare(0, killed.size(), killed) == 0) {
        const size_t number = greeting.find("(signal ");
        const int signal = number != std::string::npos ? std::atoi(greeting.c_str() + number + 8) : 0;
        const std::string name = greeting.substr(killed.size(), greeting.find(' ', killed.size()) - killed.size());
        return "cannot be loaded: " + name + " (" + strsignal(signal) + ") in its static initialisation or its entry";
    }
    if (greeting.compare(0, exited.size(), exited) == 0)
        return code + " ended the process (exit status " + std::to_string(std::atoi(greeting.c_str() + exited.size())) +
               ")";
    if (greeting.compare(0, late.size(), late) == 0)
        return code + " did not return within " +
               greeting.substr(late.size(), greeting.find(' ', late.size()) - late.size()) + " seconds";
    return "its greeting: " + greeting;
}

bool Isolated(const std::string& argument, CommandRc& command, std::string& error) {
    command = Sandbox();
    std::string folder = "/tmp"; // where it starts: its own folder, or its scratch folder
    std::vector<std::string> team;
    if (ZOLTProtocolTeams::IsProtocolTeam(argument)) {
        if (!ZOLTProtocolTeams::SplitWords(argument.substr(std::strlen(ZOLTProtocol::EXEC_PREFIX)), team, error)) {
            error = argument + ": " + error;
            return false;
        }
        // Each word that names a file (the program given by its path, a
        // script, a data file) shows that file's folder, so that a script
        // finds its siblings; a folder that is not the team's own shows the
        // file alone. A program named without a '/' is found in the
        // sandbox's PATH.
        for (size_t i = 0; i < team.size(); i++) {
            struct stat info {};
            if ((i == 0 && team[i].find('/') == std::string::npos) || stat(team[i].c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode))
                continue;
            const std::string real = RealPath(team[i]);
            if (real.empty() || IsSystemPath(real)) continue;
            team[i] = real;
            const std::string home = real.substr(0, std::max<size_t>(1, real.rfind('/')));
            const bool own = !IsSharedFolder(home) && (Show(command, home, true) || ShowFiles(command, home));
            if (own && folder == "/tmp") folder = home;
            if (!own) Show(command, real, false);
        }
        Start(command, folder);
        command.words.push_back("--exec");
    } else if (ZOLTModules::IsModulePath(argument)) {
        // What the loader checks before it runs any of the module's code is checked here, in its words.
        if (!ZOLTModules::IsModuleFile(argument, error)) return false;
        // The module's file alone: another team's module beside it stays unseen.
        const std::string real = RealPath(argument);
        if (real.empty()) {
            error = "team module " + argument + ": " + std::strerror(errno);
            return false;
        }
        Show(command, real, false);
        Start(command, folder);
        team = {real};
    } else {
        if (ZOLTTeams::FindTeam(argument) == nullptr) {
            error = "unknown team '" + argument + "'";
            return false;
        }
        Start(command, folder);
        team = {argument};
    }
    command.words.insert(command.words.end(), team.begin(), team.end());
    return true;
}

} // namespace

std::vector<std::string> SandboxWords() {
    std::vector<std::string> words = {gBwrap.empty() ? "bwrap" : gBwrap};
    for (const char* folder : SYSTEM_FOLDERS) {
        struct stat info {};
        char target[PATH_MAX];
        const ssize_t n = readlink(folder, target, sizeof target - 1);
        if (n > 0) // /bin as a link to usr/bin stays a link
            words.insert(words.end(), {"--symlink", std::string(target, size_t(n)), folder});
        else if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode))
            words.insert(words.end(), {"--ro-bind", folder, folder});
    }
    const std::vector<std::string> rest = {
        "--dev",
        "/dev", // a /dev of its own: null, zero, random, urandom, tty
        "--proc",
        "/proc", // its own processes only
        "--remount-ro",
        "/proc", // its settings of the kernel (/proc/sys) too: some of them are its own namespaces'
        "--tmpfs",
        "/tmp", // the one writable place, in memory
        "--unshare-all", // network, processes, users, IPC, host name, cgroups
        "--as-pid-1", // the host is the first process: no process of bubblewrap's inside
        "--new-session", // no terminal to push input into
        "--die-with-parent",
        "--cap-drop",
        "ALL",
        "--clearenv", // the runner's environment is not the team's
        "--setenv",
        "PATH",
        TEAM_PATH,
        "--setenv",
        "HOME",
        "/tmp",
        "--setenv",
        "TMPDIR",
        "/tmp",
        "--setenv",
        "LANG",
        "C.UTF-8"};
    words.insert(words.end(), rest.begin(), rest.end());
    std::vector<std::string> passed(std::begin(PASSED_ON), std::end(PASSED_ON));
    for (const std::string& name : ChosenVariables())
        if (std::find(passed.begin(), passed.end(), name) == passed.end()) passed.push_back(name);
    for (const std::string& name : passed) {
        const char* value = std::getenv(name.c_str());
        if (value != nullptr) words.insert(words.end(), {"--setenv", name, value});
    }
    ZOLTTeamLimits::AddSandboxWords(words); // after --clearenv: its settings for the host stay
    return words;
}

bool Enable(std::string& error) {
    if (gEnabled) return true;
    const char* chosen = std::getenv("ZOLT_BWRAP");
    const std::string bwrap = chosen != nullptr && chosen[0] != '\0' ? chosen : "bwrap";
    std::string ignored;
    if (!ZOLTProcess::FindProgram(bwrap, gBwrap, ignored)) {
        gBwrap.clear();
        error = "--isolate: the sandbox cannot be set up: " + bwrap + " (bubblewrap): no such program";
        return false;
    }
    gHost = RealPath(HostPath());
    std::string host;
    if (gHost.empty() || !ZOLTProcess::FindProgram(gHost, host, ignored)) {
        error = "--isolate: the team host " + HostPath() + ": no such program";
        return false;
    }
    if (!FindTeamUser(error)) return false;
    if (!ZOLTTeamLimits::Enable(error)) return false;
    char cwd[PATH_MAX];
    gCwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    CommandRc command = Sandbox();
    Start(command, "/tmp");
    command.words.insert(command.words.end(), {"--check", "none"});
    std::string output;
    const int status = ZOLTProcess::RunProgram(command.words, command.given, gUid, gGid, output);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "--isolate: the sandbox cannot be set up: " + FirstLine(output);
        return false;
    }
    ZOLTProcess::Settings().teamUid = gUid;
    ZOLTProcess::Settings().teamGid = gGid;
    gEnabled = true;
    ZOLTProcess::Settings().sandbox = gBwrap; // its 128 + N: the team died of signal N
    return true;
}

bool Enabled() { return gEnabled; }

const ZOLTInterface::TeamRc* FindIsolatedTeam(const std::string& argument, std::string& error) {
    CommandRc command;
    if (!Isolated(argument, command, error)) return nullptr;
    // The team is named as it was asked for, not by the sandbox's words.
    const std::string isolated = argument + " (isolated)";
    const ZOLTInterface::TeamRc* team =
        ZOLTProtocolTeams::FindProtocolTeam(isolated, command.words, command.given, error);
    const std::string greeting = isolated + ": its greeting: ";
    if (team == nullptr && ZOLTModules::IsModulePath(argument) && !ZOLTProtocolTeams::IsProtocolTeam(argument) &&
        error.compare(0, greeting.size(), greeting) == 0) {
        // The loader's words name the file as the team was given.
        std::string reason = ModuleRefusal(error.substr(greeting.size()));
        const std::string real = RealPath(argument);
        for (size_t at = 0; !real.empty() && real != argument && (at = reason.find(real, at)) != std::string::npos;
             at += argument.size())
            reason.replace(at, real.size(), argument);
        error = "team module " + argument + ": " + reason;
    } else if (team == nullptr && error.compare(0, isolated.size(), isolated) == 0) {
        // A call the sandbox refuses, most often a launcher's fork of the real program.
        if (ZOLTProtocolTeams::IsProtocolTeam(argument) &&
            (error.find("not permitted") != std::string::npos || error.find("fork") != std::string::npos))
            error += " (the sandbox refuses a new process: a launcher that starts the real program, as a"
                     " version manager's shim does, cannot run there; name the interpreter's real path,"
                     " docs/Isolation.md)";
    }
    return team;
}

} // namespace ZOLTSandbox
