// Team modules: loading a team built with zolt_add_team, and the table of this
// program's routines that every module calls through (ZOLTTeamModule.h).
//
// A module is trusted only after its entry's version equals ours; until then
// nothing of it runs but its own static initialisation. Each refusal is one
// line naming the file and the reason. Modules are never unloaded: the
// team's procedures and name live in them until the program ends.
//
// Loading runs the module's own code, its static initialisation and its
// entry, and a fault there would end the program before any game. So a
// module is first loaded in a child process: one that crashes, aborts, ends
// the process or does not return there is refused with one line, like any
// module that cannot be loaded, and only one that loaded there is loaded here.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Failure.h"

#include "ZOLTEngine.h"
#include "ZOLTModulePath.h"
#include "ZOLTModules.h"
#include "ZOLTProcess.h"

namespace ZOLTModules {

using namespace ZOLTInterface;

namespace {

// ORDER HOSTRC
const HostRc HOST = {
    TEAM_INTERFACE_VERSION, // version
    sizeof(HostRc), // size
    &ZOLTEngine::gArenaHeight, // arenaHeight
    &ZOLTEngine::gArenaWidth, // arenaWidth
    &IsWall, // isWall
    &RaiseMoveFailure, // raiseMoveFailure
    &WrNotInArenaError, // wrNotInArenaError
    &WrOutOfArenaError, // wrOutOfArenaError
    &GetGameConf, // getGameConf
    &GetGameMode, // getGameMode
    &GetTurnNbr, // getTurnNbr
    &GetPoints, // getPoints
    &GiveComment, // giveComment
    &PutMine, // putMine
    &SameString, // sameString
    &WrObjectEn, // wrObjectEn
    &WrPlTypeEn, // wrPlTypeEn
    &WrElEnChar, // wrElEnChar
    &WrPlTypeEnChar, // wrPlTypeEnChar
    &WrDirEn, // wrDirEn
    &WrCampEn, // wrCampEn
    &WrPosRc, // wrPosRc
    &WrPl, // wrPl
    &WrPropRc, // wrPropRc
    static_cast<void (*)(const StringAr&)>(&ZOLTInterface::WrStr), // wrStringAr
    static_cast<void (*)(const char*)>(&Console::WrStr), // wrStr
    static_cast<void (*)(const char*, size_t)>(&Console::WrStr), // wrStrN
    &Console::WrCard, // wrCard
    &Console::WrInt, // wrInt
    &Console::WrChar, // wrChar
    &Console::WrLn, // wrLn
    &Console::WrReal, // wrReal
    static_cast<void (*)(uint32_t, char*, size_t)>(&Console::CardToStr), // cardToStr
    &Console::RdKey, // rdKey
    &Console::KeyPressed, // keyPressed
    &StandardLib::RandomCard, // randomCard
    &StandardLib::MinCard, // minCard
    static_cast<uint32_t (*)(const char*, size_t)>(&StandardLib::StrLength), // strLength
    static_cast<void (*)(char*, size_t, const char*, size_t)>(&StandardLib::StrConcatenate), // strConcatenate
    static_cast<bool (*)(char, const char*, size_t)>(&StandardLib::InStr), // inStr
    [](size_t size) { return ViewRc::operator new(size); }, // newViewRc
    [](void* entry) { ViewRc::operator delete(entry); }, // deleteViewRc
    [](size_t size) { return MoveRc::operator new(size); }, // newMoveRc
    [](void* link) { MoveRc::operator delete(link); }, // deleteMoveRc
};

// A shared object starts with the ELF magic; anything else is no module at all.
bool IsSharedObjectFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return file.gcount() == 4 && std::memcmp(magic, "\177ELF", 4) == 0;
}

// The child's side of the trial load: the module's code runs as in a
// program without handlers, its output goes nowhere; a byte on `done` says
// that loading came back. Never returns.
[[noreturn]] void LoadInChild(const std::string& where, int done, pid_t parent) {
    if (!ZOLTProcess::TieToParent(parent, SIGKILL)) _exit(0);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(signal, SIG_DFL);
    const int nowhere = open("/dev/null", O_RDWR);
    if (nowhere >= 0) {
        dup2(nowhere, STDIN_FILENO);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
    }
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto* entry =
        handle != nullptr ? static_cast<const TeamModuleRc*>(dlsym(handle, TEAM_MODULE_ENTRY)) : nullptr;
    // The same checks as the program's own: a module it refuses runs no further here either.
    if (entry != nullptr && entry->version == TEAM_INTERFACE_VERSION && entry->init != nullptr) entry->init(&HOST);
    const char byte = 1;
    const ssize_t written = write(done, &byte, 1);
    (void)written;
    _exit(0);
}

// Loads the module in a child process first; FALSE with the reason when its
// loading did not come back there. TRUE too when no child can be had.
bool LoadsInChild(const std::string& where, std::string& reason) {
    int done[2];
    if (pipe2(done, O_CLOEXEC) != 0) return true;
    Console::Flush();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(done[0]);
        close(done[1]);
        return true;
    }
    if (pid == 0) {
        close(done[0]);
        LoadInChild(where, done[1], parent);
    }
    close(done[1]);
    const float limit = Failure::gTeamCallTimeLimit;
    const int limitMs = limit > 0.0f ? int(std::min(limit, 2.0e6f) * 1000.0f) : -1;
    pollfd in{done[0], POLLIN, 0};
    int ready;
    while ((ready = poll(&in, 1, limitMs)) < 0 && errno == EINTR) {}
    char byte = 0;
    const bool loaded = ready > 0 && read(done[0], &byte, 1) == 1;
    close(done[0]);
    if (!loaded) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (loaded) return true;
    const std::string code = "its static initialisation or its entry";
    if (ready == 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", double(limit));
        reason = code + " did not return within " + seconds + " seconds";
    } else if (WIFSIGNALED(status)) {
        reason = ZOLTProcess::SignalName(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ") in " + code;
    } else {
        reason = code + " ended the process (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return false;
}

// "sha256:" and the SHA-256 of everything the stream holds, or empty when
// it cannot be read to its end.
std::string StreamDigest(std::istream& in) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return "";
    }
    char buffer[1 << 16];
    bool ok = true;
    while (ok && in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) ok = EVP_DigestUpdate(context, buffer, size_t(in.gcount())) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && in.eof() && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) return "";
    static const char HEX[] = "0123456789abcdef";
    std::string text = "sha256:";
    for (unsigned int i = 0; i < length; i++) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0xf];
    }
    return text;
}

} // namespace

bool IsModulePath(const std::string& name) { return ZOLTInterface::IsModulePath(name); }

bool IsModuleFile(const std::string& path, std::string& error) {
    const std::string file = "team module " + path + ": ";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = file + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode) || !IsSharedObjectFile(path)) {
        error = file + "not a team module (not a shared library)";
        return false;
    }
    return true;
}

const TeamRc* LoadTeamModule(const std::string& path, std::string& error) {
    const std::string file = "team module " + path + ": ";
    if (!IsModuleFile(path, error)) return nullptr;
    // dlopen looks a name without a '/' up in the library path; ours is a file.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); // loaded before: tried already
    std::string reason;
    if (handle == nullptr && !LoadsInChild(where, reason)) {
        error = file + "cannot be loaded: " + reason;
        return nullptr;
    }
    if (handle == nullptr) handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = file + "cannot be loaded: " + (why != nullptr ? why : "unknown reason");
        return nullptr;
    }
    const auto* entry = static_cast<const TeamModuleRc*>(dlsym(handle, TEAM_MODULE_ENTRY));
    if (entry == nullptr) {
        error = file + "not a team module (no " + TEAM_MODULE_ENTRY +
                " entry: build it with zolt_add_team and one ZOLT_EXPORT_TEAM line)";
        return nullptr;
    }
    if (entry->version != TEAM_INTERFACE_VERSION) {
        error = file + "built for team interface version " + std::to_string(entry->version) +
                ", this program has version " + std::to_string(TEAM_INTERFACE_VERSION) +
                " (rebuild it against this ZOLT)";
        return nullptr;
    }
    const TeamRc* team = entry->init != nullptr ? entry->init(&HOST) : nullptr;
    if (team == nullptr) {
        error = file + "not a team module (its entry gave no team)";
        return nullptr;
    }
    return team;
}

std::string ModuleDigest(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file ? StreamDigest(file) : "";
}

std::string BytesDigest(const std::string& bytes) {
    std::istringstream in(bytes);
    return StreamDigest(in);
}

} // namespace ZOLTModules
