// Games in a child process. The engine plays one game at a time in a
// process and team code may end the process it plays in, so the games are
// played in a child: it takes a game down its socket, plays it, sends back
// its result, replay and logs, and waits for the next one, keeping the team
// programs it has started. Whatever the child does, the ladder only reads a
// socket: a child that dies, hangs or writes nonsense is a game without a
// result, and the next game gets a fresh child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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

constexpr int CHANNEL_FD = 3; // the child's end of the socket pair, its only descriptor past the standard ones
constexpr size_t MAX_REPORT = size_t(256) << 20; // a report past this is not the child's own
constexpr size_t MAX_COMMAND = size_t(1) << 20;

// ---- Messages: fields of a length line and bytes each; a message is one
// field holding its fields

void PutField(std::string& report, const std::string& field) {
    report += std::to_string(field.size());
    report += '\n';
    report += field;
}

// The field's size from its length line at `at`: FALSE when the line is not
// a length; `complete` FALSE while the line has not all come yet.
bool TakeLength(const std::string& text, size_t at, size_t& size, size_t& newline, bool& complete) {
    newline = text.find('\n', at);
    complete = newline != std::string::npos;
    const size_t end = complete ? newline : text.size();
    if (end - at > 12 || (complete && newline == at)) return false;
    size = 0;
    for (size_t i = at; i < end; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        size = size * 10 + size_t(text[i] - '0');
    }
    return true;
}

bool TakeField(const std::string& report, size_t& at, std::string& field) {
    size_t size = 0, newline = 0;
    bool complete = false;
    if (!TakeLength(report, at, size, newline, complete) || !complete) return false;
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
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The child's blocking read of one message: FALSE at the end of the socket
// or a message that is not one.
bool ReadMessage(int fd, std::string& message) {
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line += c;
        if (c == '\n') break;
        if (line.size() > 13) return false;
    }
    size_t size = 0, newline = 0;
    bool complete = false;
    if (!TakeLength(line, 0, size, newline, complete) || size > MAX_COMMAND) return false;
    message.assign(size, '\0');
    for (size_t done = 0; done < size;) {
        const ssize_t n = read(fd, &message[done], size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// ---- The child

std::string PlayOne(const MatchRc& match, uint32_t number, const std::string& scratch) {
    ZOLTGame::GameRc game;
    game.white = match.white;
    game.black = match.black;
    std::string report, error;
    if (!ZOLTArenas::LoadArena(match.arena, game.conf, error)) {
        PutField(report, "refused");
        PutField(report, error);
        return report;
    }
    game.conf.gameNbr = uint32_t(match.seed);
    auto modulePath = [](const std::string& team) {
        return ZOLTGame::TeamKindOf(team) == ZOLTGame::MODULE ? team : std::string();
    };
    ZOLTReplay::SetModulePaths(modulePath(match.white), modulePath(match.black));
    ZOLTReplay::Record(match.replay);
    ZOLTProtocolTeams::LogGame(number);
    const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
    ZOLTProtocolTeams::SaveLogs();
    ZOLTProtocolTeams::LogGame(0);
    const std::string logs = scratch + "/game-" + std::to_string(number);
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
        PutField(report, ReadWhole(logs + "-white.txt"));
        PutField(report, ReadWhole(logs + "-black.txt"));
    }
    std::error_code ignored;
    std::filesystem::remove(logs + "-white.txt", ignored);
    std::filesystem::remove(logs + "-black.txt", ignored);
    return report;
}

[[noreturn]] void PlayGames(int channel, const std::string& scratch) {
    ZOLTProcess::Settings().logs = scratch;
    for (uint32_t number = 1;; number++) {
        std::string command, white, black, arena;
        size_t at = 0;
        int64_t seed = 0, replay = 0;
        if (!ReadMessage(channel, command) || !TakeField(command, at, white) || !TakeField(command, at, black) ||
            !TakeField(command, at, arena) || !TakeNumber(command, at, seed) || !TakeNumber(command, at, replay)) {
            // The ladder closed its end: this child's teams end with it.
            ZOLTProtocolTeams::EndAll();
            _exit(0);
        }
        MatchRc match;
        match.white = white;
        match.black = black;
        match.arena = arena;
        match.seed = seed;
        match.replay = replay != 0;
        std::string message;
        PutField(message, PlayOne(match, number, scratch));
        if (!WriteAll(channel, message)) _exit(1);
    }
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

bool StartPlayer(PlayerRc& player, std::string& error) {
    std::error_code ignored;
    std::filesystem::remove_all(player.scratch, ignored);
    if (!std::filesystem::create_directories(player.scratch, ignored) &&
        !std::filesystem::is_directory(player.scratch)) {
        error = "no scratch folder " + player.scratch;
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("no socket for the games: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        error = std::string("no process for the games: ") + std::strerror(errno);
        return false;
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
        // not the server's sockets, not another slot's socket.
        if (ends[1] != CHANNEL_FD && dup2(ends[1], CHANNEL_FD) != CHANNEL_FD) _exit(1);
        close_range(CHANNEL_FD + 1, ~0u, 0);
        // Closed on exec: no team program may read the games or write the reports.
        if (fcntl(CHANNEL_FD, F_SETFD, FD_CLOEXEC) != 0) _exit(1);
        ZOLTProtocolTeams::KeepTeamsOnPlannedCore(player.place);
        PlayGames(CHANNEL_FD, player.scratch);
    }
    close(ends[1]);
    player.pid = child;
    player.channel = ends[0];
    player.teams.clear();
    player.games = 0;
    return true;
}

// The child's report of its game, read until it is whole, the deadline or
// `stopping`. FALSE without it: `late` when the deadline passed, `ended`
// when the child closed its end.
bool ReadPlayed(PlayerRc& player, const std::atomic<bool>& stopping, std::string& report, bool& late, bool& ended) {
    std::string message;
    const auto deadline = player.deadline;
    char buffer[1 << 16];
    late = ended = false;
    while (!stopping) {
        size_t size = 0, newline = 0;
        bool complete = false;
        if (!TakeLength(message, 0, size, newline, complete) || size > MAX_REPORT) return false;
        if (complete && message.size() - newline - 1 >= size) {
            if (message.size() - newline - 1 > size) return false; // more than it was asked for
            report = message.substr(newline + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            return false;
        }
        pollfd readable{player.channel, POLLIN, 0};
        // A short wait, so that a stopping ladder is seen soon.
        const int ready = poll(&readable, 1, int(std::min<int64_t>(left.count(), 200)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = read(player.channel, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            return false;
        }
        message.append(buffer, size_t(n));
    }
    return false;
}

// Why the child is gone, once it has been waited for.
std::string EndLost(PlayerRc& player) {
    close(player.channel);
    player.channel = -1;
    kill(player.pid, SIGKILL); // no effect on a process that has ended by itself
    int status = 0;
    while (waitpid(player.pid, &status, 0) < 0 && errno == EINTR) {}
    player.pid = 0;
    std::error_code ignored;
    std::filesystem::remove_all(player.scratch, ignored);
    return HowChildEnded(status);
}

} // namespace

bool Give(PlayerRc& player, const MatchRc& match, std::string& why) {
    std::set<std::string> teams = player.teams;
    teams.insert(match.white);
    teams.insert(match.black);
    if (player.pid != 0 && teams.size() > std::max<size_t>(2, player.teamsKept)) EndPlayer(player);
    if (player.pid == 0 && !StartPlayer(player, why)) return false;
    player.teams.insert(match.white);
    player.teams.insert(match.black);
    player.games++;
    player.deadlineSeconds = match.deadlineSeconds;
    player.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(match.deadlineSeconds);

    std::string command;
    PutField(command, match.white);
    PutField(command, match.black);
    PutField(command, match.arena);
    PutField(command, std::to_string(match.seed));
    PutField(command, match.replay ? "1" : "0");
    std::string message;
    PutField(message, command);
    if (WriteAll(player.channel, message)) return true;
    why = EndLost(player);
    return false;
}

PlayedRc Take(PlayerRc& player, const std::atomic<bool>& stopping) {
    PlayedRc played;
    std::string report;
    bool late = false, ended = true;
    if (player.pid == 0) {
        played.why = "no game was given";
        return played;
    }
    if (!ReadPlayed(player, stopping, report, late, ended)) {
        const std::string how = EndLost(player);
        if (stopping) {
            played.played = CHILD_STOPPED;
            played.why = "the ladder stopped";
        } else if (late) {
            played.why = "the game did not end within " + std::to_string(player.deadlineSeconds) + " seconds";
        } else {
            played.why = ended ? how : "the game's result could not be read";
        }
        return played;
    }
    played = ReadReport(report);
    // Only a clean game leaves the child as it was: after a failure, a
    // refusal or a report it could not make, the next game gets a new one.
    if (played.played != PLAYED_THROUGH || played.failed) EndPlayer(player);
    return played;
}

PlayedRc Play(PlayerRc& player, const MatchRc& match, const std::atomic<bool>& stopping) {
    PlayedRc played;
    if (stopping) {
        played.played = CHILD_STOPPED;
        played.why = "the ladder stopped";
        return played;
    }
    if (!Give(player, match, played.why)) return played;
    return Take(player, stopping);
}

void EndPlayer(PlayerRc& player) {
    if (player.pid != 0) EndLost(player);
    player.teams.clear();
    player.games = 0;
}

PlayedRc PlayInChild(const MatchRc& match, const std::atomic<bool>& stopping, uint32_t place) {
    PlayerRc player;
    player.scratch = match.scratch;
    player.place = place;
    const PlayedRc played = Play(player, match, stopping);
    EndPlayer(player);
    return played;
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
