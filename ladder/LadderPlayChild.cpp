// One game in a child process of its own. The engine plays one game at a
// time in a process and team code may end the process it plays in, so each
// game gets a fresh child: it plays, writes its result, replay and logs down
// a pipe and ends. Whatever the child does, the ladder only reads a pipe:
// a child that dies, hangs or writes nonsense is a game without a result.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LadderGames.h"
#include "ZOLTGame.h"
#include "ZOLTModules.h"
#include "ZOLTProcess.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTReplay.h"
#include "ZOLTTeams.h"

namespace ZOLTLadder {

namespace {

constexpr int REPORT_FD = 3; // the child's end of the pipe, its only descriptor past the standard ones
constexpr uint32_t LOG_GAME = 1; // the child's one game, as the log files name it
constexpr size_t MAX_REPORT = size_t(256) << 20; // a report past this is not the child's own

// ---- The report: fields of a length line and bytes each

void PutField(std::string& report, const std::string& field) {
    report += std::to_string(field.size());
    report += '\n';
    report += field;
}

bool TakeField(const std::string& report, size_t& at, std::string& field) {
    const size_t newline = report.find('\n', at);
    if (newline == std::string::npos || newline == at || newline - at > 12) return false;
    size_t size = 0;
    for (size_t i = at; i < newline; i++) {
        if (report[i] < '0' || report[i] > '9') return false;
        size = size * 10 + size_t(report[i] - '0');
    }
    if (size > report.size() - newline - 1) return false;
    field = report.substr(newline + 1, size);
    at = newline + 1 + size;
    return true;
}

bool TakeNumber(const std::string& report, size_t& at, int64_t& number) {
    std::string field;
    if (!TakeField(report, at, field) || field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    number = std::strtoll(field.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// ---- The child

[[noreturn]] void PlayAndReport(const MatchRc& match, int out) {
    ZOLTProcess::Settings().logs = match.scratch;
    ZOLTGame::GameRc game;
    game.white = match.white;
    game.black = match.black;
    std::string report, error;
    if (!ZOLTArenas::LoadArena(match.arena, game.conf, error)) {
        PutField(report, "refused");
        PutField(report, error);
        _exit(WriteAll(out, report) ? 0 : 1);
    }
    game.conf.gameNbr = uint32_t(match.seed);
    auto modulePath = [](const std::string& team) {
        return ZOLTGame::TeamKindOf(team) == ZOLTGame::MODULE ? team : std::string();
    };
    ZOLTReplay::SetModulePaths(modulePath(match.white), modulePath(match.black));
    ZOLTReplay::Record(match.replay);
    ZOLTProtocolTeams::LogGame(LOG_GAME);
    const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
    ZOLTProtocolTeams::SaveLogs();
    if (result.outcome == ZOLTGame::REFUSED) {
        PutField(report, "refused");
        PutField(report, result.error);
    } else {
        PutField(report, result.outcome == ZOLTGame::FAILED ? "failed" : "played");
        PutField(report, std::to_string(result.failure.camp));
        PutField(report, std::to_string(result.hasWinner ? int32_t(result.winner) : ZOLTStore::NO_WINNER));
        PutField(report, std::to_string(result.camps[0].points));
        PutField(report, std::to_string(result.camps[1].points));
        PutField(report, result.failure.description);
        PutField(report, match.replay && ZOLTReplay::Finished() ? ZOLTReplay::Document() : std::string());
        const std::string logs = match.scratch + "/game-" + std::to_string(LOG_GAME);
        PutField(report, ReadWhole(logs + "-white.txt"));
        PutField(report, ReadWhole(logs + "-black.txt"));
    }
    _exit(WriteAll(out, report) ? 0 : 1);
}

// ---- The parent

PlayedRc ReadReport(const std::string& report) {
    PlayedRc played;
    size_t at = 0;
    std::string what;
    if (!TakeField(report, at, what)) {
        played.why = "the game's process ended without a result";
        return played;
    }
    if (what == "refused" && TakeField(report, at, played.why)) {
        played.played = NOT_PLAYED;
        return played;
    }
    int64_t blamed = 0, winner = 0, whitePoints = 0, blackPoints = 0;
    if ((what == "played" || what == "failed") && TakeNumber(report, at, blamed) && TakeNumber(report, at, winner) &&
        TakeNumber(report, at, whitePoints) && TakeNumber(report, at, blackPoints) &&
        TakeField(report, at, played.why) && TakeField(report, at, played.replay) &&
        TakeField(report, at, played.logs[0]) && TakeField(report, at, played.logs[1]) && at == report.size() &&
        blamed >= -1 && blamed <= 1 && winner >= -1 && winner <= 1 && whitePoints >= 0 && blackPoints >= 0) {
        played.played = PLAYED_THROUGH;
        played.failed = what == "failed";
        played.blamed = int32_t(blamed);
        played.winner = int32_t(winner);
        played.points[0] = uint32_t(whitePoints);
        played.points[1] = uint32_t(blackPoints);
        return played;
    }
    PlayedRc lost;
    lost.why = "the game's process sent a result that cannot be read";
    return lost;
}

std::string HowChildEnded(int status) {
    if (WIFSIGNALED(status)) return "the game's process was killed by " + ZOLTProcess::SignalName(WTERMSIG(status));
    if (WIFEXITED(status)) return "the game's process ended with status " + std::to_string(WEXITSTATUS(status));
    return "the game's process ended";
}

} // namespace

PlayedRc PlayInChild(const MatchRc& match, const std::atomic<bool>& stopping) {
    PlayedRc played;
    std::error_code ignored;
    std::filesystem::remove_all(match.scratch, ignored);
    if (!std::filesystem::create_directories(match.scratch, ignored) && !std::filesystem::is_directory(match.scratch)) {
        played.why = "no scratch folder " + match.scratch;
        return played;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        played.why = std::string("no pipe for the game: ") + std::strerror(errno);
        return played;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        played.why = std::string("no process for the game: ") + std::strerror(errno);
        return played;
    }
    if (child == 0) {
        // The ladder blocks its ending signals for one thread to wait on;
        // the game's time limits need theirs.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (!ZOLTProcess::TieToParent(parent, SIGKILL)) _exit(1);
        // Nothing of the ladder's stays open here: not the database or its
        // lock (a lingering game would hold the lock past the ladder's end),
        // not the server's sockets, not another game's pipe.
        if (pipeFds[1] != REPORT_FD && dup2(pipeFds[1], REPORT_FD) != REPORT_FD) _exit(1);
        close_range(REPORT_FD + 1, ~0u, 0);
        // Closed on exec: no team program may write the report.
        if (fcntl(REPORT_FD, F_SETFD, FD_CLOEXEC) != 0) _exit(1);
        PlayAndReport(match, REPORT_FD);
    }
    close(pipeFds[1]);

    std::string report;
    bool complete = false, late = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(match.deadlineSeconds);
    char buffer[1 << 16];
    while (!stopping && report.size() <= MAX_REPORT) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        // A short wait, so that a stopping ladder is seen soon.
        const int ready = poll(&readable, 1, int(std::min<int64_t>(left.count(), 200)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        report.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    if (!complete) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    std::filesystem::remove_all(match.scratch, ignored);
    if (stopping && !complete) {
        played.played = CHILD_STOPPED;
        played.why = "the ladder stopped";
        return played;
    }
    if (late) {
        played.why = "the game did not end within " + std::to_string(match.deadlineSeconds) + " seconds";
        return played;
    }
    if (!complete) {
        played.why = "the game's result could not be read";
        return played;
    }
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        played.why = HowChildEnded(status);
        return played;
    }
    return ReadReport(report);
}

std::string TeamArgument(ZOLTStore::KindEn kind, const std::vector<std::string>& words, const std::string& folder) {
    if (kind == ZOLTStore::MODULE) {
        if (words.size() == 1 && ZOLTTeams::FindTeam(words[0]) != nullptr && !ZOLTModules::IsModulePath(words[0]))
            return words[0];
        return folder + "/" + (words.empty() ? std::string() : words.back());
    }
    // Quoted for the splitter, every character kept: '...' with each ' as '\''.
    std::string argument = "exec:";
    for (size_t i = 0; i < words.size(); i++) {
        std::string word = words[i];
        if (i > 0 && !word.empty() && word[0] != '/') word = folder + "/" + word;
        if (i > 0) argument += ' ';
        argument += '\'';
        for (char c : word) argument += c == '\'' ? std::string("'\\''") : std::string(1, c);
        argument += '\'';
    }
    return argument;
}

bool IsBuiltInVersion(const ZOLTStore::VersionRc& version) {
    return version.kind == ZOLTStore::MODULE && !ZOLTModules::IsModulePath(version.command) &&
           ZOLTTeams::FindTeam(version.command) != nullptr;
}

} // namespace ZOLTLadder
