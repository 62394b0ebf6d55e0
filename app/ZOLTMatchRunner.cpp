// ZOLTMatch: the match runner's command line, arena files, batch of worker
// processes, leagues, the sequential test, shards and reports.
//
// A game runs in a worker process: it plays with the window off, no key waits
// and GUI_RefreshInterval 0, its console output sent nowhere (or to a log
// file), and writes one result record to a pipe. A worker plays game after
// game; the runner resets its blame note before each one, and ends a worker
// whose game failed or died, so that the next game starts in a fresh one. A failure that the engine
// catches carries the camp it blames. The blame note of the failure module
// lives in a page shared with the runner, so that a child that ended without
// a record (an abort, exit() in team code, a call that never returned) is
// blamed on the team whose code ran; a child killed from outside, or one that
// died in the engine's own code, leaves its game without result.
#include "ZOLTMatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <sstream>

#include "Console.h"
#include "Failure.h"
#include "ZOLTArenas.h"
#include "ZOLTDisplay.h"
#include "ZOLTEngine.h"
#include "ZOLTGui.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTTeams.h"

namespace ZOLTMatch {

namespace {

constexpr uint32_t MAX_ROW_LENGTH = 2 * MAX_ARENA_WIDTH + 1; // 41
constexpr uint32_t MAX_ROWS = 2 * MAX_ARENA_HEIGHT + 1; // 21
constexpr size_t MAX_DESCRIPTION = 2000; // keeps a child's record well inside a pipe's buffer
constexpr size_t MAX_LINE_LENGTH = 1000; // any line of an arena file, comments and header lines included
constexpr size_t MAX_ARENA_FILE = 64 * 1024; // bytes of an arena file, comments included

using ZOLTEngine::TeamName;

// A whole decimal number that fits in 32 bits, nothing else.
bool ParseCard(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) parts.push_back(part);
    return parts;
}

std::string Where(const std::string& path, uint32_t line, uint32_t col) {
    return path + ":" + std::to_string(line) + ":" + std::to_string(col) + ": ";
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.size() > MAX_DESCRIPTION) text.resize(MAX_DESCRIPTION);
    return text;
}

// The record a child writes: one line of numbers, then the description.
std::string Serialise(const GameResultRc& r) {
    std::ostringstream out;
    out << r.invalidArena << ' ' << r.failed << ' ' << r.failedTeam << ' ' << int(r.winnerCamp);
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        out << ' ' << r.points[camp];
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++) out << ' ' << r.pointsScored[camp][slot];
    }
    out << ' ' << r.logError << '\n' << r.description;
    return out.str();
}

bool Deserialise(const std::string& record, GameResultRc& r) {
    std::istringstream in(record);
    int invalid = 0, failed = 0, winner = 0;
    if (!(in >> invalid >> failed >> r.failedTeam >> winner)) return false;
    r.invalidArena = invalid != 0;
    r.failed = failed != 0;
    r.winnerCamp = winner == 0 ? WHITE : BLACK;
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        if (!(in >> r.points[camp])) return false;
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++)
            if (!(in >> r.pointsScored[camp][slot])) return false;
    }
    if (!(in >> r.logError)) return false;
    const size_t newline = record.find('\n');
    r.description = newline == std::string::npos ? "" : record.substr(newline + 1);
    return true;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGKILL:
        return "SIGKILL";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a signal";
    }
}

// A worker process: it reads game numbers from its command pipe, plays each
// game and writes its record, ended by a NUL byte, to its record pipe.
struct WorkerRc {
    pid_t pid = 0; // 0: no process; one is started before its next game
    int commandFd = -1; // the write end of its command pipe
    int recordFd = -1; // the read end of its record pipe
    Failure::BlameRc* blame = nullptr; // the blame note it shares with the runner, its own
    std::vector<uint32_t> games; // given to it, in order; the first one is being played
    int64_t deadline = 0; // the first game's, in steady-clock milliseconds
    bool timedOut = false; // ended from here after its deadline
    std::string record; // read so far
};

// Games given to a worker at once: the next one waits in its pipe, so that it
// starts as soon as the last one ends.
constexpr size_t GAMES_AHEAD = 2;

constexpr char RECORD_END = '\0';

// Where a game's console output goes: its log file, or nowhere.
int OpenGameOutput(const OptionsRc& options, uint32_t game) {
    if (options.logs.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string path = options.logs + "/game-" + std::to_string(game) + ".txt";
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool WriteAll(int fd, const char* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

// The worker's side: plays the games it is given until its command pipe
// closes. Never returns.
[[noreturn]] void ServeAsWorker(const OptionsRc& options, const BatchRc& batch, int commandFd, int recordFd,
                                Failure::BlameRc* blame) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    Failure::UseBlameRecord(blame);
    Failure::InstallHandlers(); // once for all its games, as a main program does
    const int nowhere = options.logs.empty() ? OpenGameOutput(options, 0) : -1;
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
    }
    for (;;) {
        uint32_t game = 0;
        size_t got = 0;
        while (got < sizeof game) {
            const ssize_t n = read(commandFd, reinterpret_cast<char*>(&game) + got, sizeof game - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(0);
            got += size_t(n);
        }
        *blame = Failure::BlameRc{Failure::NO_CAMP, Failure::IN_ENGINE, 0, {}};
        int logError = 0;
        if (!options.logs.empty()) {
            // A log that cannot be opened leaves the game's output nowhere, never in the last game's file.
            int output = OpenGameOutput(options, game);
            if (output < 0) {
                logError = errno;
                output = open("/dev/null", O_WRONLY | O_CLOEXEC);
            }
            if (output >= 0) {
                dup2(output, STDOUT_FILENO);
                close(output);
            }
        }
        Console::TakeWriteError();
        const GameResultRc of = GameOfBatch(options, game);
        if (!options.replays.empty()) PrepareReplay(options, of);
        GameResultRc result = PlayOneGame(batch.confs[of.arena], *batch.teams[of.team1], *batch.teams[of.team2], game,
                                          of.gameNbr, of.swapped, !options.logs.empty());
        Console::Flush();
        if (logError == 0 && !options.logs.empty()) logError = Console::TakeWriteError();
        result.logError = logError;
        if (!options.replays.empty()) KeepReplay(options, of, result);
        const std::string record = Serialise(result) + RECORD_END;
        if (!WriteAll(recordFd, record.data(), record.size())) _exit(0);
    }
}

bool StartWorker(const OptionsRc& options, const BatchRc& batch, WorkerRc& worker) {
    void* page = mmap(nullptr, sizeof(Failure::BlameRc), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    Failure::BlameRc* blame = new (page) Failure::BlameRc{Failure::NO_CAMP, Failure::IN_ENGINE, 0, {}};
    int commands[2], records[2];
    if (pipe2(commands, O_CLOEXEC) != 0) {
        munmap(page, sizeof(Failure::BlameRc));
        return false;
    }
    if (pipe2(records, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        munmap(page, sizeof(Failure::BlameRc));
        return false;
    }
    Console::Flush();
    std::fflush(nullptr);
    const pid_t runner = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {commands[0], commands[1], records[0], records[1]}) close(fd);
        munmap(page, sizeof(Failure::BlameRc));
        return false;
    }
    if (pid == 0) {
        // A worker outlives no runner: it would wait for games for ever, as
        // the workers started after it hold its command pipe open too.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != runner) _exit(0);
        close(commands[1]);
        close(records[0]);
        ServeAsWorker(options, batch, commands[0], records[1], blame);
    }
    close(commands[0]);
    close(records[1]);
    worker = WorkerRc{};
    worker.pid = pid;
    worker.commandFd = commands[1];
    worker.recordFd = records[0];
    worker.blame = blame;
    return true;
}

// Ends the worker's process at once and frees what it used. With `retired`,
// the process is waited for later: the next game need not wait for its end.
void EndWorker(WorkerRc& worker, std::vector<pid_t>* retired = nullptr) {
    if (worker.pid == 0) return;
    close(worker.commandFd);
    kill(worker.pid, SIGKILL);
    if (retired != nullptr)
        retired->push_back(worker.pid);
    else
        while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {}
    close(worker.recordFd);
    munmap(worker.blame, sizeof(Failure::BlameRc));
    worker = WorkerRc{};
}

// Gives the worker a game, played after those it has; the worker resets its
// blame note before each game.
bool GiveGame(const OptionsRc& options, WorkerRc& worker, uint32_t game) {
    worker.games.push_back(game);
    if (worker.games.size() == 1) {
        *worker.blame = Failure::BlameRc{Failure::NO_CAMP, Failure::IN_ENGINE, 0, {}};
        worker.deadline = NowMs() + int64_t(options.gameTimeout) * 1000;
    }
    return WriteAll(worker.commandFd, reinterpret_cast<const char*>(&game), sizeof game);
}

// The result of a game whose worker ended without a whole record: the
// verdict of its blame note and the way it ended.
GameResultRc JudgeEnd(const OptionsRc& options, const WorkerRc& worker, int status) {
    GameResultRc r = GameOfBatch(options, worker.games.front());
    r.failed = true;
    const Failure::BlameRc& blame = *worker.blame;
    const std::string phase = Failure::PhaseText(blame.phase);
    if (worker.timedOut) {
        r.description = "the game passed its deadline of " + std::to_string(options.gameTimeout) + " s, in " + phase;
    } else if (WIFSIGNALED(status)) {
        // Team code cannot end its process with a signal (the guards catch
        // them, an abort exits): this came from outside.
        r.description = std::string("the game's process was killed by ") + SignalName(WTERMSIG(status)) + " (signal " +
                        std::to_string(WTERMSIG(status)) + "), in " + phase;
    } else if (blame.camp == WHITE || blame.camp == BLACK) {
        r.failedTeam = (blame.camp == WHITE) != r.swapped ? 1 : 2;
        r.winnerCamp = OppositeCamp(CampEn(blame.camp));
        r.description =
            blame.fatalEnd
                ? OneLine(std::string(blame.description, strnlen(blame.description, sizeof blame.description)))
                : "the game's process ended with status " + std::to_string(WEXITSTATUS(status)) + " in " + phase;
    } else {
        r.description = "the game's process ended with status " + std::to_string(WEXITSTATUS(status)) +
                        " and no result, in " + phase;
    }
    return r;
}

// Ends a worker whose game has no whole record and judges the game; the
// games it had not started go to `again`.
GameResultRc EndWithoutRecord(const OptionsRc& options, WorkerRc& worker, std::vector<uint32_t>& again) {
    again.insert(again.end(), worker.games.begin() + 1, worker.games.end());
    kill(worker.pid, SIGKILL); // no effect on a process that has ended by itself
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
    const GameResultRc r = JudgeEnd(options, worker, status);
    close(worker.commandFd);
    close(worker.recordFd);
    munmap(worker.blame, sizeof(Failure::BlameRc));
    worker = WorkerRc{};
    return r;
}

// Waits up to waitMs for records; ends the workers past their deadline. The
// finished games go to `ended`. A worker whose game failed, or that died, or
// any worker with freshProcess, is ended: a new one plays its next game, and
// the games it had not started go to `again`.
void ServeWorkers(const OptionsRc& options, std::vector<WorkerRc>& workers, int waitMs,
                  std::vector<GameResultRc>& ended, std::vector<uint32_t>& again, std::vector<pid_t>& retired) {
    const int64_t now = NowMs();
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < workers.size(); i++) {
        WorkerRc& worker = workers[i];
        if (worker.games.empty()) continue;
        if (!worker.timedOut && now >= worker.deadline) {
            kill(worker.pid, SIGKILL);
            worker.timedOut = true;
        }
        if (worker.deadline - now < waitMs) waitMs = int(std::max<int64_t>(0, worker.deadline - now));
        fds.push_back(pollfd{worker.recordFd, POLLIN, 0});
        which.push_back(i);
    }
    if (fds.empty() || poll(fds.data(), fds.size(), waitMs) <= 0) return; // a signal, or nothing yet
    for (size_t k = 0; k < fds.size(); k++) {
        if (fds[k].revents == 0) continue;
        WorkerRc& worker = workers[which[k]];
        char buffer[4096];
        const ssize_t n = read(worker.recordFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0) {
            ended.push_back(EndWithoutRecord(options, worker, again)); // the pipe closed: the worker died
            continue;
        }
        worker.record.append(buffer, size_t(n));
        for (size_t end; worker.pid != 0 && (end = worker.record.find(RECORD_END)) != std::string::npos;) {
            GameResultRc r = GameOfBatch(options, worker.games.front());
            if (worker.timedOut || !Deserialise(worker.record.substr(0, end), r)) {
                ended.push_back(EndWithoutRecord(options, worker, again));
                break;
            }
            ended.push_back(r);
            worker.record.erase(0, end + 1);
            worker.games.erase(worker.games.begin());
            worker.deadline = now + int64_t(options.gameTimeout) * 1000; // the next game has just begun
            if (r.failed || options.freshProcess) {
                again.insert(again.end(), worker.games.begin(), worker.games.end());
                EndWorker(worker, &retired);
            }
        }
    }
}

// Waits for the retired workers that have ended (all of them with `all`).
void Reap(std::vector<pid_t>& retired, bool all) {
    for (size_t i = retired.size(); i-- > 0;) {
        pid_t ended;
        while ((ended = waitpid(retired[i], nullptr, all ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
        if (ended != 0) retired.erase(retired.begin() + long(i));
    }
}

// Ends every worker at once; the games they play are not counted.
void EndWorkers(std::vector<WorkerRc>& workers, std::vector<pid_t>& retired) {
    for (WorkerRc& worker : workers)
        if (worker.pid != 0) kill(worker.pid, SIGKILL);
    for (WorkerRc& worker : workers) EndWorker(worker);
    Reap(retired, true);
}

void ShowProgress(uint32_t done, uint32_t total, std::chrono::steady_clock::time_point start, bool final) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    const double left = rate > 0 ? (total - done) / rate : 0.0;
    std::fprintf(stderr, "\r%u/%u games, %.0f games/s, %.0f s left   ", done, total, rate, left);
    if (final) std::fprintf(stderr, "\r%*s\r", 60, "");
    std::fflush(stderr);
}

struct TeamSummaryRc {
    uint32_t games = 0; // every game of the batch it played
    uint32_t wins = 0, losses = 0, failed = 0, noResult = 0; // failed: losses by its own failure
    uint32_t winsWhite = 0, winsBlack = 0, scored = 0;
    double points = 0, margin = 0;
    double slots[NBR_OBJECTS] = {};
};

// The games of the batch's team `team` (an index in its teams).
TeamSummaryRc Summarise(uint32_t team, const std::vector<GameResultRc>& results) {
    TeamSummaryRc s;
    for (const GameResultRc& r : results) {
        if (r.team1 != team && r.team2 != team) continue;
        const int side = r.team1 == team ? 1 : 2;
        s.games++;
        if (!HasResult(r)) {
            s.noResult++;
            continue;
        }
        const CampEn camp = (side == 1) != r.swapped ? WHITE : BLACK;
        if (r.winnerCamp == camp) {
            s.wins++;
            (camp == WHITE ? s.winsWhite : s.winsBlack)++;
        } else {
            s.losses++;
            if (r.failed && r.failedTeam == side) s.failed++;
        }
        if (r.failed) continue; // a cut-off game's points say nothing
        s.scored++;
        s.points += r.points[camp];
        s.margin += double(r.points[camp]) - double(r.points[OppositeCamp(camp)]);
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++) s.slots[slot] += r.pointsScored[camp][slot];
    }
    return s;
}

// Wilson score interval of a proportion, 95 %.
void WilsonInterval(uint32_t wins, uint32_t games, double& low, double& high) {
    if (games == 0) {
        low = high = 0;
        return;
    }
    const double z = 1.959964, n = games, p = wins / n;
    const double denominator = 1 + z * z / n;
    const double centre = (p + z * z / (2 * n)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denominator;
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args); // a team's name may hold a long path
    va_end(args);
    std::string out(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&out[0], out.size() + 1, format, again);
    va_end(again);
    return out;
}

// The width of the reports' team column: 24, or the longest name's.
int NameWidth(const std::vector<std::string>& names) {
    size_t width = 24;
    for (const std::string& name : names) width = std::max(width, name.size());
    return int(width);
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string Usage() {
    std::string teams;
    for (size_t i = 0; i < ZOLTTeams::gNbrTeams; i++) teams += std::string(i ? ", " : "") + ZOLTTeams::gTeams[i].key;
    return "Usage: zolt-match [options]\n"
           "Plays many games without a window and reports which team is better.\n"
           "\n"
           "  -a, --arena ARENA   small, mid, big or an arena file (default small)\n"
           "  -w, --white TEAM    team 1, WHITE in the unswapped games (default weighted)\n"
           "  -b, --black TEAM    team 2, BLACK in the unswapped games (default simple)\n"
           "  -n, --games N       number of seeds to play (default 100)\n"
           "  -f, --first N       gameNbr of the first seed, at least 1 (default 1);\n"
           "                      seed i (from 1) plays with gameNbr first + i - 1\n"
           "      --swap          play each seed twice, the sides swapped the second time\n"
           "  -j, --jobs N        games played at once (default, and 0: the number of\n"
           "                      cores; at most " +
           std::to_string(JOBS_PER_CORE) +
           " per core)\n"
           "      --csv FILE      write one row per game to FILE, as the games finish\n"
           "      --logs DIR      keep each game's console output in DIR/game-N.txt (the\n"
           "                      folder is made when missing)\n"
           "      --game-timeout S  end a game that runs longer than S seconds and count\n"
           "                      it as no result (default " +
           std::to_string(DEFAULT_GAME_TIMEOUT) +
           ")\n"
           "      --show N        play game N of the batch in the window, as it was played\n"
           "      --fresh-process play each game in a process of its own (for a team that\n"
           "                      carries state from one game to the next); by default a\n"
           "                      worker process per job plays game after game\n"
           "\n"
           "Leagues:\n"
           "      --league T1,T2,..  every pair of these teams (at least 2), both ways round,\n"
           "                      on every arena (--arena may be repeated), every seed\n"
           "      --league-file FILE  the league's teams, one a line ('#' starts a comment)\n"
           "\n"
           "Sequential test (team 1 against team 2, seeds in order, both sides):\n"
           "      --sprt          stop as soon as the test accepts H0 or H1; -n is the budget\n"
           "      --sprt-elo0 E   H0: team 1 is E Elo better (default 0)\n"
           "      --sprt-elo1 E   H1: team 1 is E Elo better (default 20)\n"
           "      --sprt-alpha A  chance of accepting H1 when H0 holds (default 0.05)\n"
           "      --sprt-beta B   chance of accepting H0 when H1 holds (default 0.05)\n"
           "\n"
           "Clusters and reports:\n"
           "      --shard K/N     play the K-th of N disjoint slices of the batch\n"
           "                      (the games K, K + N, K + 2N, ..)\n"
           "      --merge FILE.csv..  report on the CSV files of a batch's shards, as the\n"
           "                      whole run would have; plays nothing\n"
           "      --html FILE     write the report as a self-contained web page\n"
           "      --replays DIR   write the kept games' replays in DIR/game-N.json\n"
           "                      (docs/ReplayFormat.md); the report names them\n"
           "      --keep WHICH    the games kept: failed, lost (team 1 lost), lost-by:TEAM,\n"
           "                      all, or N (the first N); default every failed game\n"
           "                      and the first " +
           std::to_string(DEFAULT_KEEP_FIRST) +
           "\n"
           "  -h, --help          show this help\n"
           "A value may follow its option at once: -j2, -n100, --games=100.\n"
           "\n"
           "A batch holds at most " +
           std::to_string(MAX_GAMES) +
           " games (a swapped seed counts twice).\n"
           "A game whose team code fails is lost by that team; a game no team is to blame\n"
           "for (killed from outside, an engine fault, past its deadline) has no result.\n"
           "\n"
           "Teams: " +
           teams +
           ", a team's own name, or a team module's path\n"
           "(holding a '/' or ending in .so).\n"
           "Exit status: 0 ran, 1 could not run or write, 2 misused;\n"
           "128 + the signal's number when SIGINT, SIGTERM or SIGHUP cut the batch short.\n";
}

uint32_t NbrGames(const OptionsRc& options) {
    return options.games * (options.swap || !options.league.empty() ? 2 : 1) * NbrPairs(options) *
           uint32_t(ArenaNames(options).size());
}

bool ParseCommandLine(int argc, const char* const* argv, OptionsRc& options, std::string& error) {
    bool leagueAsked = false; // --league or --league-file given: no default pair then
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i], value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        } else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
                   std::string("awbnfj").find(arg[1]) != std::string::npos) {
            // A short option's value may follow it at once: -j2, -n100.
            value = arg.substr(2);
            arg = arg.substr(0, 2);
            hasValue = true;
        }
        auto takeValue = [&](std::string& out) {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    error = "option '" + arg + "' needs a value";
                    return false;
                }
                value = argv[++i];
            }
            out = value;
            return true;
        };
        auto takeReal = [&](double& out) {
            std::string text;
            if (!takeValue(text)) return false;
            char* end = nullptr;
            out = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(out)) {
                error = "option '" + arg + "' needs a number, not '" + text + "'";
                return false;
            }
            return true;
        };
        auto takeCard = [&](uint32_t& out) {
            std::string text;
            if (!takeValue(text)) return false;
            if (!ParseCard(text, out)) {
                error = "option '" + arg + "' needs a whole number, not '" + text + "'";
                return false;
            }
            return true;
        };
        bool ok = true;
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--swap")
            options.swap = true;
        else if (arg == "--fresh-process")
            options.freshProcess = true;
        else if (arg == "--sprt")
            options.sprt = true;
        else if (arg == "-a" || arg == "--arena") {
            ok = takeValue(options.arena);
            if (ok) options.arenas.push_back(options.arena);
            if (ok) options.arena = options.arenas[0];
        } else if (arg == "--league") {
            std::string list;
            ok = takeValue(list);
            leagueAsked = true;
            for (const std::string& team : Split(list, ','))
                if (!Trim(team).empty()) options.league.push_back(Trim(team));
        } else if (arg == "--league-file") {
            std::string path;
            ok = takeValue(path);
            if (!ok) return false;
            leagueAsked = true;
            struct stat info {};
            if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                error = "--league-file " + path + ": is a directory, not a file of teams";
                return false;
            }
            std::ifstream file(path);
            if (!file) {
                error = "--league-file " + path + ": " + std::strerror(errno);
                return false;
            }
            size_t teams = 0;
            for (std::string line; std::getline(file, line);) {
                line = Trim(line.substr(0, line.find('#')));
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) options.league.push_back(line);
                teams += !line.empty();
            }
            if (file.bad()) {
                error = "--league-file " + path + ": cannot be read";
                return false;
            }
            if (teams == 0) {
                error = "--league-file " + path + ": no team in it (one team a line, '#' starts a comment)";
                return false;
            }
        } else if (arg == "--sprt-elo0")
            ok = takeReal(options.elo0);
        else if (arg == "--sprt-elo1")
            ok = takeReal(options.elo1);
        else if (arg == "--sprt-alpha")
            ok = takeReal(options.alpha);
        else if (arg == "--sprt-beta")
            ok = takeReal(options.beta);
        else if (arg == "--shard") {
            std::string text;
            ok = takeValue(text);
            const size_t slash = text.find('/');
            if (ok && (slash == std::string::npos || !ParseCard(text.substr(0, slash), options.shard) ||
                       !ParseCard(text.substr(slash + 1), options.shards) || options.shard == 0 ||
                       options.shard > options.shards)) {
                error = "--shard needs K/N with 1 <= K <= N, not '" + text + "'";
                return false;
            }
        } else if (arg == "--merge") {
            while (i + 1 < argc && argv[i + 1][0] != '-') options.merge.push_back(argv[++i]);
            if (options.merge.empty()) {
                error = "option '--merge' needs the CSV files of the shards";
                return false;
            }
        } else if (arg == "--html")
            ok = takeValue(options.html);
        else if (arg == "--replays")
            ok = takeValue(options.replays);
        else if (arg == "--keep") {
            std::string text;
            ok = takeValue(text) && ParseKeep(text, options, error);
            if (!ok) return false;
        } else if (arg == "-w" || arg == "--white")
            ok = takeValue(options.white);
        else if (arg == "-b" || arg == "--black")
            ok = takeValue(options.black);
        else if (arg == "--csv")
            ok = takeValue(options.csv);
        else if (arg == "--logs")
            ok = takeValue(options.logs);
        else if (arg == "-n" || arg == "--games")
            ok = takeCard(options.games);
        else if (arg == "-f" || arg == "--first")
            ok = takeCard(options.first);
        else if (arg == "-j" || arg == "--jobs")
            ok = takeCard(options.jobs);
        else if (arg == "--game-timeout")
            ok = takeCard(options.gameTimeout);
        else if (arg == "--show")
            ok = takeCard(options.show);
        else {
            error = arg.rfind("-", 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
            return false;
        }
        if (!ok) return false;
        if (hasValue &&
            (arg == "--help" || arg == "--swap" || arg == "--fresh-process" || arg == "--sprt" || arg == "--merge")) {
            error = "option '" + arg + "' takes no value";
            return false;
        }
    }
    if (options.help || !options.merge.empty()) return true;
    if (options.replays.empty() && options.keep != KEEP_FAILED_AND_FIRST) {
        error = "--keep chooses among the replays: it needs --replays DIR";
        return false;
    }
    if (options.league.size() == 1 || (leagueAsked && options.league.empty())) {
        error = "a league needs at least 2 teams";
        return false;
    }
    if (options.sprt && !options.league.empty()) {
        error = "--sprt compares two teams, not a league";
        return false;
    }
    if (options.sprt && options.shards != 0) {
        error = "--sprt decides on the games in order: it cannot be split into shards";
        return false;
    }
    if (options.sprt && !(options.elo1 > options.elo0)) {
        error = "--sprt needs --sprt-elo1 above --sprt-elo0";
        return false;
    }
    if (options.sprt && !(options.alpha > 0 && options.alpha < 0.5 && options.beta > 0 && options.beta < 0.5)) {
        error = "--sprt needs error rates above 0 and below 0.5";
        return false;
    }
    if (options.sprt || !options.league.empty()) options.swap = true; // both ways round
    // Every count is checked here, in 64 bits, before anything is allocated.
    const uint64_t teams = options.league.size();
    const uint64_t pairs = teams == 0 ? 1 : teams * (teams - 1) / 2;
    const uint64_t total =
        uint64_t(options.games) * (options.swap ? 2 : 1) * pairs * std::max<uint64_t>(1, options.arenas.size());
    if (options.games == 0) {
        error = "the number of games must be at least 1";
        return false;
    }
    if (total > MAX_GAMES) {
        error = "a batch holds at most " + std::to_string(MAX_GAMES) + " games, not " + std::to_string(total) +
                (options.swap ? " (each swapped seed counts twice)" : "") +
                (pairs > 1 ? ", " + std::to_string(pairs) + " pairs" : "") +
                (options.arenas.size() > 1 ? ", " + std::to_string(options.arenas.size()) + " arenas" : "");
        return false;
    }
    if (options.first == 0) {
        error = "the first gameNbr must be at least 1 (0 would not reseed the generator)";
        return false;
    }
    if (uint64_t(options.first) + options.games - 1 > 0xFFFFFFFFull) {
        error = "the last gameNbr would pass 4294967295";
        return false;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t cores = online > 0 ? uint32_t(online) : 1;
    if (options.jobs == 0) options.jobs = cores;
    if (options.jobs > JOBS_PER_CORE * cores) {
        error = "-j " + std::to_string(options.jobs) + ": at most " + std::to_string(JOBS_PER_CORE * cores) +
                " games at once (" + std::to_string(JOBS_PER_CORE) + " per core, " + std::to_string(cores) + " cores)";
        return false;
    }
    if (options.gameTimeout == 0) {
        error = "the game timeout must be at least 1 second";
        return false;
    }
    if (options.show > total) {
        error = "--show " + std::to_string(options.show) + ": the batch has " + std::to_string(total) + " games";
        return false;
    }
    return true;
}

bool ReadArenaFile(const std::string& path, GameConfRc& conf, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + ": is a directory, not an arena file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open the arena file: " + std::strerror(errno);
        return false;
    }
    conf = GameConfRc{};
    uint32_t rows = 0, lineNbr = 0, rowsEndedAt = 0;
    size_t bytes = 0; // read so far
    std::string line;
    // Lines are read up to a bound, so that an endless file (a device, say)
    // is refused as soon as it can no longer be an arena file.
    for (;;) {
        line.clear();
        int c = EOF;
        while (line.size() <= MAX_LINE_LENGTH && bytes <= MAX_ARENA_FILE && (c = file.get()) != EOF && c != '\n') {
            line += char(c);
            bytes++;
            if (c == 0) break; // no text: the check below tells where
        }
        bytes += c == '\n';
        if (c == EOF && line.empty()) break;
        lineNbr++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (size_t col = 0; col < line.size(); col++) {
            const unsigned char b = static_cast<unsigned char>(line[col]);
            if (b < 32 || b > 126) {
                error = Where(path, lineNbr, uint32_t(col + 1)) + Format("a byte 0x%02X that is not text", b);
                return false;
            }
        }
        if (bytes > MAX_ARENA_FILE) {
            error =
                Where(path, lineNbr, 1) + "an arena file holds at most " + std::to_string(MAX_ARENA_FILE) + " bytes";
            return false;
        }
        if (line.size() > MAX_LINE_LENGTH) {
            error = Where(path, lineNbr, MAX_LINE_LENGTH + 1) + "a line holds at most " +
                    std::to_string(MAX_LINE_LENGTH) + " characters";
            return false;
        }
        const bool isRow = !line.empty() && (line[0] == '+' || line[0] == '|');
        if (!isRow) {
            const std::string trimmed = Trim(line);
            if (trimmed.empty()) {
                if (rows > 0 && rowsEndedAt == 0) rowsEndedAt = lineNbr;
                continue;
            }
            if (trimmed[0] == '#') continue;
            if (rows > 0) {
                error = Where(path, lineNbr, 1) + "only arena rows may follow the first arena row";
                return false;
            }
            const size_t equals = line.find('=');
            const std::string key = Trim(line.substr(0, equals));
            const std::string value = equals == std::string::npos ? "" : Trim(line.substr(equals + 1));
            if (equals == std::string::npos || (key != "gameNbr" && key != "plElFromInput")) {
                error = Where(path, lineNbr, 1) +
                        "expected 'gameNbr = N', 'plElFromInput = yes|no', a comment or an arena row";
                return false;
            }
            const uint32_t valueCol = uint32_t(line.find(value, equals) + 1);
            if (key == "gameNbr" && !ParseCard(value, conf.gameNbr)) {
                error = Where(path, lineNbr, valueCol) + "gameNbr needs a whole number";
                return false;
            }
            if (key == "plElFromInput") {
                if (value == "yes" || value == "true" || value == "1")
                    conf.plElFromInput = true;
                else if (value == "no" || value == "false" || value == "0")
                    conf.plElFromInput = false;
                else {
                    error = Where(path, lineNbr, valueCol) + "plElFromInput needs yes or no";
                    return false;
                }
            }
            continue;
        }
        if (rowsEndedAt != 0) {
            error = Where(path, rowsEndedAt, 1) + "an empty line inside the arena rows";
            return false;
        }
        if (line.size() > MAX_ROW_LENGTH) {
            error = Where(path, lineNbr, MAX_ROW_LENGTH + 1) + "an arena row holds at most " +
                    std::to_string(MAX_ROW_LENGTH) + " characters";
            return false;
        }
        if (rows == MAX_ROWS) {
            error = Where(path, lineNbr, 1) + "an arena has at most " + std::to_string(MAX_ROWS) + " text rows";
            return false;
        }
        std::memcpy(conf.arena[rows], line.data(), line.size());
        if (rows == 0) conf.arenaWidth = uint32_t(line.size() - 1) / 2;
        rows++;
    }
    if (rows < 3 || rows % 2 == 0 || conf.arenaWidth == 0) {
        error = Where(path, lineNbr, 1) +
                "an arena needs an odd number of text rows, at least 3, at least 3 characters wide";
        return false;
    }
    conf.arenaHeight = (rows - 1) / 2;
    return true;
}

bool LoadArena(const std::string& arena, GameConfRc& conf, std::string& error) {
    if (arena == "small")
        conf = ZOLTArenas::SmallArena();
    else if (arena == "mid")
        conf = ZOLTArenas::MidArena();
    else if (arena == "big")
        conf = ZOLTArenas::BigArena();
    else
        return ReadArenaFile(arena, conf, error);
    return true;
}

std::vector<std::string> ArenaNames(const OptionsRc& options) {
    return options.arenas.empty() ? std::vector<std::string>{options.arena} : options.arenas;
}

uint32_t NbrPairs(const OptionsRc& options) {
    const uint64_t n = options.league.size();
    return options.league.empty() ? 1 : uint32_t(std::min<uint64_t>(n * (n - 1) / 2, MAX_GAMES + 1));
}

namespace {

uint32_t NbrSides(const OptionsRc& options) { return options.swap || !options.league.empty() ? 2 : 1; }

// Teams of the same name are told apart by their modules' paths, and where
// that is not enough (a team playing itself) by their place in the batch.
void TellTeamsApart(BatchRc& batch) {
    auto clashes = [](const std::vector<std::string>& names, size_t i) {
        return std::count(names.begin(), names.end(), names[i]) > 1;
    };
    const std::vector<std::string> names = batch.names;
    for (size_t i = 0; i < names.size(); i++)
        if (clashes(names, i) && i < batch.paths.size() && !batch.paths[i].empty())
            batch.names[i] += " (" + batch.paths[i] + ")";
    const std::vector<std::string> withPaths = batch.names;
    for (size_t i = 0; i < withPaths.size(); i++)
        if (clashes(withPaths, i)) batch.names[i] += " (" + std::to_string(i + 1) + ")";
}

// The pair's teams, pairs numbered from 0: (0,1), (0,2), .., (1,2), ..
void PairOf(const OptionsRc& options, uint32_t pair, uint32_t& team1, uint32_t& team2) {
    team1 = 0;
    team2 = 1;
    if (options.league.empty()) return;
    const uint32_t n = uint32_t(options.league.size());
    while (pair >= n - 1 - team1) {
        pair -= n - 1 - team1;
        team1++;
    }
    team2 = team1 + 1 + pair;
}

} // namespace

GameResultRc GameOfBatch(const OptionsRc& options, uint32_t game) {
    GameResultRc r{};
    r.game = game;
    uint32_t index = game - 1;
    const uint32_t sides = NbrSides(options), pairs = NbrPairs(options);
    r.swapped = sides == 2 && index % 2 == 1;
    index /= sides;
    PairOf(options, index % pairs, r.team1, r.team2);
    index /= pairs;
    r.gameNbr = options.first + index % options.games;
    r.arena = index / options.games;
    return r;
}

void GameOfBatch(const OptionsRc& options, uint32_t game, uint32_t& gameNbr, bool& swapped) {
    const GameResultRc r = GameOfBatch(options, game);
    gameNbr = r.gameNbr;
    swapped = r.swapped;
}

bool InShard(const OptionsRc& options, uint32_t game) {
    return options.shards == 0 || (game - 1) % options.shards == options.shard - 1;
}

GameResultRc PlayOneGame(const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2, uint32_t game,
                         uint32_t gameNbr, bool swapped, bool toStdout) {
    GameResultRc r{};
    r.game = game;
    r.gameNbr = gameNbr;
    r.swapped = swapped;
    Console::SetOutput(toStdout ? Console::TO_STDOUT : Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    GameConfRc gameConf = conf;
    gameConf.gameNbr = gameNbr;
    GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    mode.GUI_RefreshInterval = 0.0f;
    const TeamRc& white = swapped ? team2 : team1;
    const TeamRc& black = swapped ? team1 : team2;
    try {
        if (!PlayZOLT(gameConf, mode, white, black)) {
            // Refused: the checked entry says why when asked again, captured.
            Console::SetOutput(Console::TO_CAPTURE);
            Console::TakeCaptured();
            PlayZOLT(gameConf, mode, white, black);
            r.invalidArena = true;
            r.failed = true;
            r.description = Console::TakeCaptured().substr(0, MAX_DESCRIPTION);
            Console::SetOutput(Console::TO_NOWHERE);
            return r;
        }
    } catch (...) {
        const Failure::Error failure = Failure::Current();
        if (toStdout) {
            // The log ends as the program's own end of a failure: the description after the header line.
            Console::SetOutput(Console::TO_STDOUT);
            if (!failure.headerPrinted) Failure::WrHeaderLine();
            Console::WrStr(failure.what());
            Console::WrLn();
        }
        r.failed = true;
        r.description = OneLine(failure.what());
        if (failure.blamedCamp == WHITE || failure.blamedCamp == BLACK) {
            r.failedTeam = (failure.blamedCamp == WHITE) != swapped ? 1 : 2;
            r.winnerCamp = OppositeCamp(CampEn(failure.blamedCamp));
        }
        return r;
    }
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        r.points[camp] = ZOLTEngine::gPoints[camp];
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++)
            r.pointsScored[camp][slot] = ZOLTEngine::gStatistics.pointsScored[camp][slot];
    }
    r.winnerCamp = ZOLTEngine::gStatistics.winnerCamp;
    return r;
}

volatile sig_atomic_t gInterrupted = 0;

namespace {

double EloScore(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

} // namespace

SprtRc SprtOf(const OptionsRc& options, const std::vector<GameResultRc>& results) {
    SprtRc t;
    t.lower = std::log(options.beta / (1 - options.alpha));
    t.upper = std::log((1 - options.beta) / options.alpha);
    const double p0 = EloScore(options.elo0), p1 = EloScore(options.elo1);
    const double win = std::log(p1 / p0), loss = std::log((1 - p1) / (1 - p0));
    for (const GameResultRc& r : results) {
        if (t.decision != 0) break;
        t.games++;
        if (!HasResult(r)) continue;
        const CampEn camp = r.swapped ? BLACK : WHITE;
        if (r.winnerCamp == camp)
            t.wins++;
        else
            t.losses++;
        t.llr = t.wins * win + t.losses * loss;
        t.decision = t.llr >= t.upper ? 1 : t.llr <= t.lower ? -1 : 0;
    }
    return t;
}

BatchRc PairBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2) {
    BatchRc batch;
    batch.teams = {&team1, &team2};
    batch.names = {TeamName(team1), TeamName(team2)};
    TellTeamsApart(batch); // a team playing itself gets two rows, "(1)" and "(2)"
    batch.arenaNames = {options.arena};
    batch.confs = {conf};
    return batch;
}

bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2,
              std::vector<GameResultRc>& results, std::string& error, FinishedProc finished, void* arg) {
    return RunBatch(options, PairBatch(options, conf, team1, team2), results, error, finished, arg);
}

bool RunBatch(const OptionsRc& options, const BatchRc& batch, std::vector<GameResultRc>& results, std::string& error,
              FinishedProc finished, void* arg) {
    const uint32_t total = NbrGames(options);
    uint32_t toPlay = 0;
    for (uint32_t game = 1; game <= total; game++) toPlay += InShard(options, game);
    results.clear();
    std::vector<WorkerRc> workers(std::max<uint32_t>(1, options.jobs));
    std::vector<GameResultRc> ended;
    // The sequential test decides on the games in order: later games that
    // finished first wait here, so that its decision does not depend on -j.
    std::vector<GameResultRc> waiting;
    uint32_t inOrder = 0; // games 1..inOrder are in `results`
    bool decided = false;
    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    uint32_t next = 1;
    std::vector<uint32_t> again; // given to a worker that ended before it started them
    std::vector<pid_t> retired; // ended workers not yet waited for
    WorkerRc spare; // with freshProcess, a worker started ahead of its game
    signal(SIGPIPE, SIG_IGN); // a worker that died is seen on its record pipe
    auto busy = [&] {
        return std::any_of(workers.begin(), workers.end(), [](const WorkerRc& w) { return !w.games.empty(); });
    };
    auto fail = [&](const std::string& message) {
        EndWorker(spare);
        EndWorkers(workers, retired);
        error = message;
        return false;
    };
    for (;;) {
        while (next <= total && !InShard(options, next)) next++;
        if (gInterrupted || decided) break;
        if (next > total && again.empty() && !busy()) break;
        // Game 1 runs alone: when the checked entry refuses it, it refuses every game.
        const bool first = results.empty() && waiting.empty();
        const size_t jobs = first ? 1 : workers.size();
        const size_t ahead = first || options.freshProcess ? 1 : GAMES_AHEAD;
        for (size_t i = 0; i < jobs && (next <= total || !again.empty()); i++) {
            WorkerRc& worker = workers[i];
            if (worker.games.size() >= ahead) continue;
            if (worker.pid == 0 && spare.pid != 0) std::swap(worker, spare);
            if (worker.pid == 0 && !StartWorker(options, batch, worker)) {
                if (!busy()) return fail(std::string("cannot start a game process: ") + std::strerror(errno));
                break; // try again once a game has ended
            }
            while (worker.pid != 0 && worker.games.size() < ahead && (next <= total || !again.empty())) {
                uint32_t game = next;
                if (!again.empty()) {
                    const auto lowest = std::min_element(again.begin(), again.end());
                    game = *lowest;
                    again.erase(lowest);
                } else {
                    next++;
                    while (next <= total && !InShard(options, next)) next++;
                }
                if (!GiveGame(options, worker, game)) ended.push_back(EndWithoutRecord(options, worker, again));
            }
        }
        // One process per game: the next one starts while this one plays.
        if (options.freshProcess && !first && spare.pid == 0 && (next <= total || !again.empty()))
            StartWorker(options, batch, spare);
        ServeWorkers(options, workers, 100, ended, again, retired);
        Reap(retired, false);
        for (const GameResultRc& r : ended) {
            if (r.invalidArena) {
                EndWorker(spare);
                EndWorkers(workers, retired);
                results.assign(1, r);
                error = "the arena description was refused:\n" + r.description;
                return false;
            }
            if (!options.sprt) {
                results.push_back(r);
                if (finished != nullptr) finished(r, arg);
                continue;
            }
            waiting.push_back(r);
        }
        ended.clear();
        if (options.sprt) {
            std::sort(waiting.begin(), waiting.end(),
                      [](const GameResultRc& a, const GameResultRc& b) { return a.game > b.game; });
            while (!decided && !waiting.empty() && waiting.back().game == inOrder + 1) {
                results.push_back(waiting.back());
                waiting.pop_back();
                inOrder++;
                if (finished != nullptr) finished(results.back(), arg);
                decided = SprtOf(options, results).decision != 0;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            ShowProgress(uint32_t(results.size()), toPlay, start, false);
            lastShown = now;
        }
    }
    EndWorker(spare);
    EndWorkers(workers, retired);
    if (progress) ShowProgress(uint32_t(results.size()), toPlay, start, true);
    std::sort(results.begin(), results.end(),
              [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
    return true;
}

namespace {

// Two teams without a league: every game is team 1 (index 0) against team 2.
std::vector<GameResultRc> InPair(std::vector<GameResultRc> results) {
    for (GameResultRc& r : results) {
        r.team1 = 0;
        r.team2 = 1;
    }
    return results;
}

uint32_t NbrGamesToPlay(const OptionsRc& options) {
    const uint32_t total = NbrGames(options);
    if (options.shards == 0) return total;
    return total / options.shards + (options.shard <= total % options.shards ? 1 : 0);
}

std::string Joined(const std::vector<std::string>& texts, const char* between) {
    std::string out;
    for (size_t i = 0; i < texts.size(); i++) out += (i ? between : "") + texts[i];
    return out;
}

std::string BatchLine(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results,
                      int interruptedBy) {
    const uint32_t last = options.first + options.games - 1;
    const std::string arenas = (batch.arenaNames.size() == 1 ? "arena " : "arenas ") + Joined(batch.arenaNames, ", ");
    std::string out;
    if (batch.league)
        out += Format("%zu games in a league of %zu teams on ", results.size(), batch.teams.size()) + arenas +
               Format(", gameNbr %u..%u, each pair both ways round\n", options.first, last);
    else
        out += Format("%zu games on ", results.size()) + arenas +
               Format(", gameNbr %u..%u, sides swapped: %s\n", options.first, last, options.swap ? "yes" : "no");
    if (options.shards != 0)
        out += Format("Shard %u/%u: %u of the batch's %u games\n", options.shard, options.shards,
                      NbrGamesToPlay(options), NbrGames(options));
    if (interruptedBy != 0)
        out += Format("INTERRUPTED by %s: %zu of %u games finished; the others are not counted\n",
                      SignalName(interruptedBy), results.size(), NbrGamesToPlay(options));
    return out;
}

std::string PointsBySource(const std::vector<std::string>& names, const std::vector<TeamSummaryRc>& summaries) {
    std::string out = "\nWhere the points came from (mean per finished game):\n";
    const int width = NameWidth(names);
    out += Format("%-*s %7s %8s %7s %7s %10s %6s\n", width, "team", "apples", "bonuses", "eaters", "ghosts",
                  "explorers", "mines");
    for (size_t t = 0; t < names.size(); t++) {
        const TeamSummaryRc& s = summaries[t];
        const double n = s.scored ? s.scored : 1;
        out += Format("%-*s %7.2f %8.2f %7.2f %7.2f %10.2f %6.2f\n", width, names[t].c_str(), s.slots[APPLE] / n,
                      s.slots[BONUS] / n, s.slots[EATER] / n, s.slots[GHOST] / n, s.slots[EXPLORER] / n,
                      s.slots[MINE] / n);
    }
    return out;
}

std::string FailureLines(const BatchRc& batch, const std::vector<GameResultRc>& results) {
    uint32_t failed = 0, noResult = 0;
    for (const GameResultRc& r : results) {
        failed += r.failed && HasResult(r);
        noResult += !HasResult(r);
    }
    std::string out = Format("\nFailed games: %u (lost by the failing team), without result: %u\n", failed, noResult);
    for (const GameResultRc& r : results) {
        if (!r.failed) continue;
        const std::string who = r.failedTeam == 1   ? batch.names[r.team1]
                                : r.failedTeam == 2 ? batch.names[r.team2]
                                                    : std::string("no result");
        std::string game = Format("  game %u (gameNbr %u", r.game, r.gameNbr);
        if (batch.arenaNames.size() > 1) game += ", arena " + batch.arenaNames[r.arena];
        if (batch.league) game += ", " + batch.names[r.team1] + " against " + batch.names[r.team2];
        out += game + "): " + who + ": " + r.description + "\n";
    }
    return out;
}

std::string SprtLines(const OptionsRc& options, const std::vector<GameResultRc>& results) {
    const SprtRc t = SprtOf(options, results);
    std::string out = Format("\nSequential test: H0 team 1 is %+.1f Elo, H1 %+.1f Elo; alpha %.3f, beta %.3f\n",
                             options.elo0, options.elo1, options.alpha, options.beta);
    out += Format("log-likelihood ratio %.3f, bounds %.3f .. %.3f, after %u games (%u wins, %u losses)\n", t.llr,
                  t.lower, t.upper, t.games, t.wins, t.losses);
    out += t.decision > 0   ? "H1 accepted: team 1 is better\n"
           : t.decision < 0 ? "H0 accepted: team 1 is not better\n"
                            : Format("no decision: the budget of %u games ran out\n", NbrGames(options));
    return out;
}

// The inverse of a square matrix, by elimination with partial pivoting.
std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
    const size_t n = a.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++) inv[i][i] = 1;
    for (size_t col = 0; col < n; col++) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; row++)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double d = a[col][col] != 0 ? a[col][col] : 1e-12;
        for (size_t k = 0; k < n; k++) {
            a[col][k] /= d;
            inv[col][k] /= d;
        }
        for (size_t row = 0; row < n; row++) {
            if (row == col || a[row][col] == 0) continue;
            const double f = a[row][col];
            for (size_t k = 0; k < n; k++) {
                a[row][k] -= f * a[col][k];
                inv[row][k] -= f * inv[col][k];
            }
        }
    }
    return inv;
}

} // namespace

void FitRatings(size_t nbrTeams, const std::vector<GameResultRc>& results, std::vector<double>& rating,
                std::vector<double>& halfWidth) {
    const size_t n = nbrTeams;
    std::vector<std::vector<double>> wins(n, std::vector<double>(n, 0));
    for (const GameResultRc& r : results) {
        if (!HasResult(r)) continue;
        const bool firstWon = (r.winnerCamp == WHITE) != r.swapped;
        wins[firstWon ? r.team1 : r.team2][firstWon ? r.team2 : r.team1] += 1;
    }
    // Half a win each way for every pair that met: a team that won all its
    // games still gets a finite rating.
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (wins[i][j] + wins[j][i] > 0) {
                wins[i][j] += 0.5;
                wins[j][i] += 0.5;
            }
    std::vector<double> gamma(n, 1.0);
    for (int iteration = 0; iteration < 10000; iteration++) {
        double change = 0;
        for (size_t i = 0; i < n; i++) {
            double won = 0, sum = 0;
            for (size_t j = 0; j < n; j++) {
                if (j == i) continue;
                const double games = wins[i][j] + wins[j][i];
                won += wins[i][j];
                if (games > 0) sum += games / (gamma[i] + gamma[j]);
            }
            const double next = sum > 0 && won > 0 ? won / sum : gamma[i];
            change = std::max(change, std::fabs(std::log(next / gamma[i])));
            gamma[i] = next;
        }
        double logMean = 0;
        for (double g : gamma) logMean += std::log(g) / double(n);
        for (double& g : gamma) g /= std::exp(logMean);
        if (change < 1e-10) break;
    }
    // The observed information of the log-strengths; with the ratings' mean
    // held at 0 their covariance is its inverse on that plane.
    std::vector<std::vector<double>> info(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            if (j == i) continue;
            const double games = wins[i][j] + wins[j][i];
            const double p = gamma[i] / (gamma[i] + gamma[j]);
            info[i][j] -= games * p * (1 - p);
            info[i][i] += games * p * (1 - p);
        }
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) info[i][j] += 1.0 / double(n);
    const std::vector<std::vector<double>> cov = Inverse(info);
    const double scale = 400 / std::log(10.0);
    rating.assign(n, 0);
    halfWidth.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
        rating[i] = scale * std::log(gamma[i]);
        const double variance = cov[i][i] - 1.0 / double(n);
        halfWidth[i] = 1.959964 * scale * std::sqrt(std::max(0.0, variance));
    }
}

namespace {

// The games with a result between team `row` and team `col` of a league, and
// how many of them `row` won.
void CountMeetings(const std::vector<GameResultRc>& results, uint32_t row, uint32_t col, uint32_t& won,
                   uint32_t& games) {
    for (const GameResultRc& r : results) {
        if (!HasResult(r)) continue;
        if (!((r.team1 == row && r.team2 == col) || (r.team1 == col && r.team2 == row))) continue;
        games++;
        const bool firstWon = (r.winnerCamp == WHITE) != r.swapped;
        won += (firstWon ? r.team1 : r.team2) == row;
    }
}

std::string LeagueReport(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results,
                         int interruptedBy) {
    const size_t n = batch.teams.size();
    std::string out = BatchLine(options, batch, results, interruptedBy) + "\n";
    std::vector<double> rating, halfWidth;
    FitRatings(n, results, rating, halfWidth);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return rating[a] > rating[b]; });
    std::vector<TeamSummaryRc> summaries(n);
    for (uint32_t t = 0; t < n; t++) summaries[t] = Summarise(t, results);
    out += "Ranking by a Bradley-Terry rating fitted to every game with a result (Elo scale, mean 0):\n";
    const int width = NameWidth(batch.names);
    out += Format("%4s %-*s %7s %17s %6s %6s %6s %6s %9s %11s\n", "rank", width, "team", "rating", "95% interval",
                  "games", "wins", "losses", "failed", "no result", "mean points");
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t t = order[k];
        const TeamSummaryRc& s = summaries[t];
        out += Format("%4u %-*s %+7.0f %+7.0f .. %+6.0f %6u %6u %6u %6u %9u %11.2f\n", k + 1, width,
                      batch.names[t].c_str(), rating[t], rating[t] - halfWidth[t], rating[t] + halfWidth[t], s.games,
                      s.wins, s.losses, s.failed, s.noResult, s.points / (s.scored ? s.scored : 1));
    }
    out += "(the interval: 1.96 standard errors of the fit; games = wins + losses + no result)\n";
    out += "\nWin rates, row team against column team (games with a result):\n";
    out += Format("%-*s", width + 3, "team");
    for (uint32_t k = 0; k < n; k++) out += Format(" %13u", k + 1);
    out += "\n";
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t row = order[k];
        out += Format("%2u %-*s", k + 1, width, batch.names[row].c_str());
        for (uint32_t c = 0; c < n; c++) {
            const uint32_t col = order[c];
            uint32_t won = 0, games = 0;
            CountMeetings(results, row, col, won, games);
            if (row == col)
                out += Format(" %13s", "-");
            else if (games == 0)
                out += Format(" %13s", "(0)");
            else
                out += Format(" %5.1f%% %6s", 100.0 * won / games, ("(" + std::to_string(games) + ")").c_str());
        }
        out += "\n";
    }
    std::vector<std::string> names;
    std::vector<TeamSummaryRc> ordered;
    for (uint32_t t : order) {
        names.push_back(batch.names[t]);
        ordered.push_back(summaries[t]);
    }
    out += PointsBySource(names, ordered);
    out += FailureLines(batch, results);
    return out;
}

} // namespace

std::string ReportTable(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& given,
                        int interruptedBy) {
    if (batch.league) return LeagueReport(options, batch, given, interruptedBy);
    const std::vector<GameResultRc> results = InPair(given);
    std::string out = BatchLine(options, batch, results, interruptedBy) + "\n";
    const std::vector<std::string>& names = batch.names;
    const int width = NameWidth(names);
    out +=
        Format("%-*s %6s %6s %6s %6s %9s %8s %8s %9s %17s %11s %11s\n", width, "team", "games", "wins", "losses",
               "failed", "no result", "as WHITE", "as BLACK", "win rate", "95% interval", "mean points", "mean margin");
    std::vector<TeamSummaryRc> summaries(2);
    for (uint32_t t = 0; t < 2; t++) {
        const TeamSummaryRc s = summaries[t] = Summarise(t, results);
        const uint32_t decided = s.wins + s.losses;
        double low, high;
        WilsonInterval(s.wins, decided, low, high);
        const double scored = s.scored ? s.scored : 1;
        out += Format("%-*s %6u %6u %6u %6u %9u %8u %8u %7.1f %% %6.1f .. %5.1f %% %11.2f %+11.2f\n", width,
                      names[t].c_str(), s.games, s.wins, s.losses, s.failed, s.noResult, s.winsWhite, s.winsBlack,
                      decided ? 100.0 * s.wins / decided : 0.0, 100 * low, 100 * high, s.points / scored,
                      s.margin / scored);
    }
    out += "(games = wins + losses + no result; failed: losses by the team's own failure;\n"
           " the win rate and its interval count the games with a result)\n";
    out += PointsBySource(names, summaries);
    out += FailureLines(batch, results);
    if (options.sprt) out += SprtLines(options, results);
    return out;
}

std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results, int interruptedBy) {
    return ReportTable(options, PairBatch(options, GameConfRc{}, team1, team2), results, interruptedBy);
}

std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#39;";
        else
            out += c;
    }
    return out;
}

namespace {

// The step between an axis's ticks over `span`: 1, 2 or 5 times a power of
// ten, giving at most 8 steps.
double AxisStep(double span) {
    for (double power = 1;; power *= 10)
        for (double times : {1.0, 2.0, 5.0})
            if (span / (times * power) <= 8) return times * power;
}

std::string EloText(double elo) { return std::fabs(elo) < 0.5 ? std::string("0") : Format("%+.0f", elo); }

// The style of the page: everything it needs is inside, nothing is fetched.
const char* const PAGE_STYLE =
    "body{font-family:sans-serif;margin:2em;color:#222;max-width:75em}\n"
    "table{border-collapse:collapse;margin:1em 0}\n"
    "td,th{border:1px solid #bbb;padding:4px 8px;text-align:right;white-space:nowrap}\n"
    "th{background:#eee}th.name,td.name{text-align:left;white-space:normal}\n"
    "td.path,td.digest{text-align:left;white-space:normal;font-family:monospace;overflow-wrap:anywhere}\n"
    ".bar{position:relative;height:14px;width:400px;background:#f4f4f4}\n"
    ".interval{position:absolute;top:5px;height:4px;background:#68a}\n"
    ".point{position:absolute;top:1px;width:3px;margin-left:-1px;height:12px;background:#124}\n"
    ".zero{position:absolute;top:-4px;bottom:-4px;border-left:1px dashed #c33}\n"
    "tr.axis td{border:none;padding-top:0;vertical-align:top}\n"
    ".axis{position:relative;height:22px;width:400px;border-top:1px solid #444;font-size:11px}\n"
    ".axis span{position:absolute;top:0;padding-top:6px;transform:translateX(-50%)}\n"
    ".axis span::before{content:\"\";position:absolute;left:50%;top:0;height:5px;border-left:1px solid #444}\n"
    ".axis span.zero-tick{font-weight:bold;color:#c33}\n"
    ".stack{display:flex;align-items:center;height:16px}\n"
    ".stack div{height:16px;line-height:16px;font-size:11px;color:#fff;text-align:center;overflow:hidden}\n"
    ".stack .total{margin-left:6px;font-size:12px}\n"
    "table#failure-lines{width:100%;table-layout:fixed}\n"
    "#failure-lines col.game{width:4.5em}#failure-lines col.nbr{width:6.5em}#failure-lines col.arena{width:8em}\n"
    "#failure-lines col.teams{width:24%}#failure-lines col.who{width:14%}\n"
    "#failure-lines th,#failure-lines td{text-align:left;vertical-align:top;white-space:normal;"
    "overflow-wrap:anywhere}\n"
    "#failure-lines td.failure{font-family:monospace;white-space:pre-wrap;overflow-wrap:anywhere}\n";

// The failed games, one a row, their failures wrapped to the page's width.
std::string FailureTable(const BatchRc& batch, const std::vector<GameResultRc>& results) {
    uint32_t failed = 0, noResult = 0;
    for (const GameResultRc& r : results) {
        failed += r.failed && HasResult(r);
        noResult += !HasResult(r);
    }
    std::string out = Format("<p id=\"failure-count\">Failed games: %u (lost by the failing team), without result: "
                             "%u</p>\n",
                             failed, noResult);
    if (failed + noResult == 0) return out;
    const bool arenas = batch.arenaNames.size() > 1;
    // Fixed widths: the failure takes the rest of the page's width and wraps in it.
    out += "<table id=\"failure-lines\"><colgroup><col class=\"game\"><col class=\"nbr\">";
    if (arenas) out += "<col class=\"arena\">";
    if (batch.league) out += "<col class=\"teams\">";
    out += "<col class=\"who\"><col></colgroup>\n<tr><th>game</th><th>gameNbr</th>";
    if (arenas) out += "<th>arena</th>";
    if (batch.league) out += "<th>teams</th>";
    out += "<th>failing team</th><th>failure</th></tr>\n";
    for (const GameResultRc& r : results) {
        if (!r.failed) continue;
        const std::string who = r.failedTeam == 1   ? batch.names[r.team1]
                                : r.failedTeam == 2 ? batch.names[r.team2]
                                                    : std::string("no result");
        out += Format("<tr><td>%u</td><td>%u</td>", r.game, r.gameNbr);
        if (arenas) out += "<td class=\"name\">" + HtmlText(batch.arenaNames[r.arena]) + "</td>";
        if (batch.league)
            out += "<td class=\"name\">" + HtmlText(batch.names[r.team1]) + " against " +
                   HtmlText(batch.names[r.team2]) + "</td>";
        out += "<td class=\"name\">" + HtmlText(who) + "</td><td class=\"failure\">" + HtmlText(r.description) +
               "</td></tr>\n";
    }
    return out + "</table>\n";
}

} // namespace

std::string HtmlReport(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& given,
                       int interruptedBy) {
    const std::vector<GameResultRc> results = batch.league ? given : InPair(given);
    const size_t n = batch.teams.size();
    std::vector<double> rating, halfWidth;
    FitRatings(n, results, rating, halfWidth);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return rating[a] > rating[b]; });
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                      "<title>zolt-match report</title>\n<style>\n";
    out += PAGE_STYLE;
    out += "</style></head><body>\n";
    out += "<h1>zolt-match report</h1>\n<p id=\"batch\">" +
           HtmlText(BatchLine(options, batch, results, interruptedBy)) + "</p>\n";

    if (batch.paths.size() == n && batch.digests.size() == n) {
        out += "<h2>Teams</h2>\n<table id=\"teams\"><tr><th class=\"name\">team</th><th class=\"name\">module</th>"
               "<th class=\"name\">SHA-256 of the module file</th></tr>\n";
        for (uint32_t t : order) {
            const bool module = !batch.paths[t].empty();
            out += "<tr><td class=\"name\">" + HtmlText(batch.names[t]) + "</td><td class=\"path\">" +
                   (module ? HtmlText(batch.paths[t]) : std::string("compiled in")) + "</td><td class=\"digest\">" +
                   HtmlText(batch.digests[t]) + "</td></tr>\n";
        }
        out += "</table>\n";
    }

    out += "<h2>Crosstable</h2>\n<p>Win rate of the row team against the column team, games with a "
           "result in brackets; the columns by rank.</p>\n<table id=\"crosstable\"><tr><th>rank</th>"
           "<th class=\"name\">team</th>";
    for (uint32_t k = 0; k < n; k++)
        out += Format("<th title=\"%s\">%u</th>", HtmlText(batch.names[order[k]]).c_str(), k + 1);
    out += "</tr>\n";
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t row = order[k];
        out += Format("<tr><td>%u</td><td class=\"name\">", k + 1) + HtmlText(batch.names[row]) + "</td>";
        for (uint32_t col : order) {
            uint32_t won = 0, games = 0;
            CountMeetings(results, row, col, won, games);
            if (row == col || games == 0) {
                out += "<td>&ndash;</td>";
                continue;
            }
            // Red for losing, green for winning, white at even.
            const double rate = double(won) / games;
            const int red = rate < 0.5 ? 255 : int(255 - 2 * (rate - 0.5) * 155);
            const int green = rate > 0.5 ? 255 : int(255 - 2 * (0.5 - rate) * 155);
            const int blue = int(255 - std::fabs(rate - 0.5) * 2 * 155);
            out +=
                Format("<td style=\"background:rgb(%d,%d,%d)\">%.1f %% (%u)</td>", red, green, blue, 100 * rate, games);
        }
        out += "</tr>\n";
    }
    out += "</table>\n";

    // The bars share one axis, from a tick at or below the lowest end to one
    // at or above the highest, 0 always inside and marked on every bar.
    out += "<h2>Ratings</h2>\n<p>Bradley&ndash;Terry rating on the Elo scale, mean 0, with its 95 % "
           "interval.</p>\n<table id=\"ratings\"><tr><th>rank</th><th class=\"name\">team</th><th>rating</th>"
           "<th>95 % interval</th><th>rating and interval (Elo)</th></tr>\n";
    double low = 0, high = 0;
    for (uint32_t t = 0; t < n; t++) {
        low = std::min(low, rating[t] - halfWidth[t]);
        high = std::max(high, rating[t] + halfWidth[t]);
    }
    if (!(high - low >= 1 && high - low < 1e6)) { // no game with a result: an interval of no meaning
        low = -100;
        high = 100;
    }
    const double step = AxisStep(high - low);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    const double span = high - low;
    const double zero = 100 * -low / span;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t t = order[k];
        const double from = 100 * (rating[t] - halfWidth[t] - low) / span;
        const double width = 100 * 2 * halfWidth[t] / span;
        const double at = 100 * (rating[t] - low) / span;
        const std::string interval = EloText(rating[t] - halfWidth[t]) + " .. " + EloText(rating[t] + halfWidth[t]);
        out += Format("<tr><td>%u</td><td class=\"name\">", k + 1) + HtmlText(batch.names[t]) + "</td><td>" +
               EloText(rating[t]) + "</td><td>" + interval + "</td><td><div class=\"bar\" title=\"" +
               HtmlText(batch.names[t]) + ": " + EloText(rating[t]) + ", 95 % interval " + interval + "\">" +
               Format("<div class=\"zero\" style=\"left:%.1f%%\"></div>"
                      "<div class=\"interval\" style=\"left:%.1f%%;width:%.1f%%\"></div>"
                      "<div class=\"point\" style=\"left:%.1f%%\"></div></div></td></tr>\n",
                      zero, from, width, at);
    }
    out += "<tr class=\"axis\"><td colspan=\"4\"></td><td><div class=\"axis\">";
    for (double tick = low; tick <= high + step / 2; tick += step)
        out += Format("<span%s style=\"left:%.1f%%\">", std::fabs(tick) < step / 2 ? " class=\"zero-tick\"" : "",
                      100 * (tick - low) / span) +
               EloText(tick) + "</span>";
    out += "</div></td></tr>\n</table>\n";

    static const struct {
        uint32_t slot;
        const char* name;
        const char* colour;
    } SOURCES[] = {{APPLE, "apples", "#c33"}, {BONUS, "bonuses", "#e93"},      {EATER, "eaters", "#39c"},
                   {GHOST, "ghosts", "#93c"}, {EXPLORER, "explorers", "#3a6"}, {MINE, "mines", "#666"}};
    out += "<h2>Points by source</h2>\n<p>Mean points per finished game, the total at the bar's end.";
    for (const auto& source : SOURCES)
        out += std::string(" <span style=\"color:") + source.colour + "\">&#9632; " + source.name + "</span>";
    out += "</p>\n<table id=\"points\"><tr><th class=\"name\">team</th><th>mean points</th><th></th></tr>\n";
    std::vector<TeamSummaryRc> summaries(n);
    double most = 1;
    for (uint32_t t = 0; t < n; t++) {
        summaries[t] = Summarise(t, results);
        most = std::max(most, summaries[t].points / (summaries[t].scored ? summaries[t].scored : 1));
    }
    for (uint32_t t : order) {
        const TeamSummaryRc& s = summaries[t];
        const double games = s.scored ? s.scored : 1;
        out += "<tr><td class=\"name\">" + HtmlText(batch.names[t]) +
               Format("</td><td>%.2f</td><td><div class=\"stack\">", s.points / games);
        for (const auto& source : SOURCES) {
            const double mean = s.slots[source.slot] / games, width = 400 * mean / most;
            if (mean <= 0) continue;
            // The value shows in the bar where it fits, and always in its tooltip.
            out += Format("<div title=\"%s %.2f\" style=\"width:%.0fpx;background:%s\">%s</div>", source.name, mean,
                          width, source.colour, width >= 36 ? Format("%.2f", mean).c_str() : "");
        }
        out += Format("<span class=\"total\">%.2f</span></div></td></tr>\n", s.points / games);
    }
    out += "</table>\n";

    out += "<h2>Failures</h2>\n<table id=\"failures\"><tr><th class=\"name\">team</th><th>failed</th><th>no "
           "result</th></tr>\n";
    for (uint32_t t : order)
        out += "<tr><td class=\"name\">" + HtmlText(batch.names[t]) +
               Format("</td><td>%u</td><td>%u</td></tr>\n", summaries[t].failed, summaries[t].noResult);
    out += "</table>\n" + FailureTable(batch, results);
    if (options.sprt) out += "<pre id=\"sprt\">" + HtmlText(SprtLines(options, results)) + "</pre>\n";
    if (!options.replays.empty()) out += HtmlReplayLinks(options, batch, given);
    return out + "</body></html>\n";
}

namespace {

// A name in the batch's identity: the separators escaped.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == ';' || c == '/' || c == '=' || c == ',' || c == '"' || c < ' ')
            out += Format("%%%02X", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The text of Escaped(); FALSE for a '%' without two hexadecimal digits.
bool Unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += char(high * 16 + low);
        i += 2;
    }
    return true;
}

// What makes a batch: its teams, arenas and seeds, written in every CSV row
// so that the rows of shards can be checked to belong together.
std::string BatchIdentity(const OptionsRc& options, const BatchRc& batch) {
    std::vector<std::string> names, arenas;
    for (const std::string& name : batch.names) names.push_back(Escaped(name));
    for (const std::string& arena : batch.arenaNames) arenas.push_back(Escaped(arena));
    return std::string(batch.league ? "league" : "match") + ";teams=" + Joined(names, "/") +
           ";arenas=" + Joined(arenas, "/") +
           Format(";first=%u;seeds=%u;swap=%d;sprt=", options.first, options.games, int(options.swap)) +
           (options.sprt ? Format("%g/%g/%g/%g", options.elo0, options.elo1, options.alpha, options.beta)
                         : std::string("no"));
}

// The columns after the batch: each side's module path and digest, empty for
// a compiled-in team. Files written before them end at the batch.
constexpr const char* TEAM_COLUMNS = ",white_module,white_digest,black_module,black_digest";

std::string TeamPath(const BatchRc& batch, uint32_t team) {
    return team < batch.paths.size() ? batch.paths[team] : std::string();
}

std::string TeamDigest(const BatchRc& batch, uint32_t team) {
    return team < batch.digests.size() ? batch.digests[team] : std::string();
}

// A team's build in a message: its module and digest, or "compiled in".
std::string ModuleText(const std::string& path, const std::string& digest) {
    if (path.empty()) return "compiled in";
    return path + " " + (digest.empty() ? std::string("(its digest unknown)") : digest);
}

} // namespace

std::string CsvHeader() {
    static const char* const SLOT_NAMES[NBR_OBJECTS] = {"",       "apples", "bonuses", "mines",
                                                        "eaters", "ghosts", "hunters", "explorers"};
    std::string out = "game,gameNbr,white,black,winner,white_points,black_points";
    for (const char* camp : {"white", "black"})
        for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
            if (slot != HUNTER) out += std::string(",") + camp + "_" + SLOT_NAMES[slot];
    return out + ",failed_team,failure,arena,result,batch" + TEAM_COLUMNS + "\n";
}

std::string CsvRow(const OptionsRc& options, const BatchRc& batch, const GameResultRc& r) {
    const uint32_t index1 = batch.league ? r.team1 : 0, index2 = batch.league ? r.team2 : 1;
    const uint32_t whiteIndex = r.swapped ? index2 : index1, blackIndex = r.swapped ? index1 : index2;
    const std::string& team1 = batch.names[index1];
    const std::string& team2 = batch.names[index2];
    const std::string white = r.swapped ? team2 : team1;
    const std::string black = r.swapped ? team1 : team2;
    const std::string winner = !HasResult(r) ? "" : r.winnerCamp == WHITE ? white : black;
    std::string out = Format("%u,%u,", r.game, r.gameNbr) + CsvField(white) + "," + CsvField(black) + "," +
                      CsvField(winner) + Format(",%u,%u", r.points[WHITE], r.points[BLACK]);
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
        for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
            if (slot != HUNTER) out += Format(",%u", r.pointsScored[camp][slot]);
    const std::string failedTeam = !r.failed ? "" : r.failedTeam == 1 ? team1 : r.failedTeam == 2 ? team2 : "no result";
    const char* result = !HasResult(r) ? "none" : r.winnerCamp == WHITE ? "white" : "black";
    return out + "," + CsvField(failedTeam) + "," + CsvField(r.failed ? r.description : "") + "," +
           CsvField(batch.arenaNames[r.arena]) + "," + result + "," + BatchIdentity(options, batch) + "," +
           CsvField(TeamPath(batch, whiteIndex)) + "," + CsvField(TeamDigest(batch, whiteIndex)) + "," +
           CsvField(TeamPath(batch, blackIndex)) + "," + CsvField(TeamDigest(batch, blackIndex)) + "\n";
}

std::string CsvRow(const TeamRc& team1, const TeamRc& team2, const GameResultRc& r) {
    return CsvRow(OptionsRc{}, PairBatch(OptionsRc{}, GameConfRc{}, team1, team2), r);
}

std::string CsvRows(const TeamRc& team1, const TeamRc& team2, const std::vector<GameResultRc>& results) {
    std::string out = CsvHeader();
    for (const GameResultRc& r : results) out += CsvRow(team1, team2, r);
    return out;
}

namespace {

// One CSV record's fields; quoted fields may hold commas, quotes and line ends.
bool ReadCsvRecord(std::istream& in, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false, any = false;
    for (int c; (c = in.get()) != EOF;) {
        any = true;
        if (quoted) {
            if (c == '"') {
                if (in.peek() == '"')
                    field += char(in.get());
                else
                    quoted = false;
            } else
                field += char(c);
        } else if (c == '"')
            quoted = true;
        else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\n') {
            fields.push_back(field);
            return true;
        } else
            field += char(c);
    }
    if (any) fields.push_back(field);
    return any;
}

// The options and batch of a batch's identity; teams by name only.
bool BatchOfIdentity(const std::string& identity, OptionsRc& options, BatchRc& batch) {
    const std::vector<std::string> parts = Split(identity, ';');
    if (parts.size() != 7 || (parts[0] != "league" && parts[0] != "match")) return false;
    auto value = [&](size_t i, const char* key) {
        const std::string prefix = std::string(key) + "=";
        return parts[i].rfind(prefix, 0) == 0 ? parts[i].substr(prefix.size()) : std::string("\x01");
    };
    batch = BatchRc{};
    options = OptionsRc{};
    batch.league = parts[0] == "league";
    std::string text;
    for (const std::string& name : Split(value(1, "teams"), '/')) {
        if (!Unescaped(name, text)) return false;
        batch.names.push_back(text);
    }
    for (const std::string& arena : Split(value(2, "arenas"), '/')) {
        if (!Unescaped(arena, text)) return false;
        batch.arenaNames.push_back(text);
    }
    if (!ParseCard(value(3, "first"), options.first) || !ParseCard(value(4, "seeds"), options.games)) return false;
    options.swap = value(5, "swap") == "1";
    if (value(6, "sprt") != "no") {
        options.sprt = true;
        if (std::sscanf(value(6, "sprt").c_str(), "%lg/%lg/%lg/%lg", &options.elo0, &options.elo1, &options.alpha,
                        &options.beta) != 4)
            return false;
    }
    if (batch.names.size() < 2 || batch.arenaNames.empty() || options.games == 0) return false;
    if (batch.league) options.league = batch.names;
    options.arenas = batch.arenaNames;
    options.arena = batch.arenaNames[0];
    batch.teams.assign(batch.names.size(), nullptr);
    return true;
}

} // namespace

bool MergeCsvFiles(const std::vector<std::string>& paths, std::string& report, std::string& html, std::string& error) {
    std::string identity;
    OptionsRc options;
    BatchRc batch;
    std::vector<GameResultRc> results;
    std::vector<bool> seen;
    const std::string header = CsvHeader();
    // Files written before the team columns are read too, but not mixed with
    // newer ones: their teams' builds are unknown.
    const std::string oldHeader = header.substr(0, header.find(TEAM_COLUMNS)) + "\n";
    const size_t batchField = size_t(std::count(oldHeader.begin(), oldHeader.end(), ','));
    std::string firstPath;
    bool withTeams = false;
    std::vector<std::string> teamSeenAt; // where each team's path and digest were first read
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        std::string first;
        if (!std::getline(in, first) || (first + "\n" != header && first + "\n" != oldHeader)) {
            error = path + ": not a CSV file of zolt-match (its first line is not the header)";
            return false;
        }
        if (firstPath.empty()) {
            firstPath = path;
            withTeams = first + "\n" == header;
        } else if (withTeams != (first + "\n" == header)) {
            error = path + ": written by another version of zolt-match than " + firstPath +
                    " (one has the columns of the teams' modules, the other not)";
            return false;
        }
        const size_t nbrFields = batchField + 1 + (withTeams ? 4 : 0);
        std::vector<std::string> f;
        for (uint32_t line = 2; ReadCsvRecord(in, f); line++) {
            const std::string where = path + ":" + std::to_string(line) + ": ";
            if (f.size() != nbrFields) {
                error = where + Format("%zu fields, not %zu", f.size(), nbrFields);
                return false;
            }
            const std::string& rowIdentity = f[batchField];
            if (identity.empty()) {
                identity = rowIdentity;
                if (!BatchOfIdentity(identity, options, batch)) {
                    error = where + "a batch this program cannot read: " + identity;
                    return false;
                }
                seen.assign(NbrGames(options) + 1, false);
                if (withTeams) {
                    batch.paths.assign(batch.names.size(), "");
                    batch.digests.assign(batch.names.size(), "");
                    teamSeenAt.assign(batch.names.size(), "");
                }
            } else if (rowIdentity != identity) {
                error = where + "a game of another batch (other teams, arenas or seeds):\n  " + rowIdentity +
                        "\nnot\n  " + identity;
                return false;
            }
            uint32_t game = 0;
            if (!ParseCard(f[0], game) || game == 0 || game >= seen.size()) {
                error = where + "no game of the batch: " + f[0];
                return false;
            }
            if (seen[game]) {
                error = where + Format("game %u a second time", game);
                return false;
            }
            seen[game] = true;
            GameResultRc r = GameOfBatch(options, game);
            size_t k = 5;
            bool ok = ParseCard(f[1], r.gameNbr) && r.gameNbr == GameOfBatch(options, game).gameNbr;
            ok = ok && ParseCard(f[k++], r.points[WHITE]) && ParseCard(f[k++], r.points[BLACK]);
            for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
                for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
                    if (slot != HUNTER) ok = ok && ParseCard(f[k++], r.pointsScored[camp][slot]);
            const std::string& failedTeam = f[k++];
            r.description = f[k++];
            const std::string& result = f[k + 1];
            ok = ok && (result == "white" || result == "black" || result == "none");
            if (!ok) {
                error = where + "a row this program cannot read";
                return false;
            }
            r.failed = !failedTeam.empty();
            r.winnerCamp = result == "black" ? BLACK : WHITE;
            if (r.failed && result != "none") {
                // The failing team lost: the other camp won.
                const CampEn loser = OppositeCamp(r.winnerCamp);
                r.failedTeam = (loser == WHITE) != r.swapped ? 1 : 2;
            }
            if (!r.failed) r.description.clear();
            // A team is the same in every row only with the same module path and digest.
            for (size_t side = 0; withTeams && side < 2; side++) { // WHITE's columns, then BLACK's
                const uint32_t team = (side == 0) != r.swapped ? r.team1 : r.team2;
                const std::string& teamPath = f[batchField + 1 + 2 * side];
                const std::string& digest = f[batchField + 2 + 2 * side];
                if (teamSeenAt[team].empty()) {
                    teamSeenAt[team] = where.substr(0, where.size() - 2);
                    batch.paths[team] = teamPath;
                    batch.digests[team] = digest;
                } else if (teamPath != batch.paths[team] || digest != batch.digests[team]) {
                    error = where + "another build of " + batch.names[team] + " than in " + teamSeenAt[team] + ":\n  " +
                            ModuleText(teamPath, digest) + "\nnot\n  " +
                            ModuleText(batch.paths[team], batch.digests[team]);
                    return false;
                }
            }
            results.push_back(r);
        }
    }
    if (identity.empty()) {
        error = "no game in the files";
        return false;
    }
    // The sequential test stops where it decides: its games are the first ones.
    const auto last = options.sprt ? std::find(seen.rbegin(), seen.rend() - 1, true).base() : seen.end();
    const uint32_t missing = uint32_t(std::count(seen.begin() + 1, last, false));
    if (missing != 0) {
        error = Format("%u of the batch's %u games are in none of the files (a shard missing or cut short?)", missing,
                       NbrGames(options));
        return false;
    }
    std::sort(results.begin(), results.end(),
              [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
    if (options.sprt) {
        // The test stopped where it decided: the games after it were never counted.
        const SprtRc t = SprtOf(options, results);
        if (t.decision != 0) results.resize(t.games);
    }
    report = ReportTable(options, batch, results);
    html = HtmlReport(options, batch, results);
    return true;
}

namespace {

// The CSV file of a batch: a row is written and flushed as soon as its game
// is finished, so that a run cut short keeps every finished game.
struct CsvFileRc {
    FILE* file;
    const OptionsRc* options;
    const BatchRc* batch;
    bool writeFailed;
};

void WriteCsvRow(const GameResultRc& result, void* arg) {
    CsvFileRc& csv = *static_cast<CsvFileRc*>(arg);
    const std::string row = CsvRow(*csv.options, *csv.batch, result);
    if (std::fwrite(row.data(), 1, row.size(), csv.file) != row.size() || std::fflush(csv.file) != 0)
        csv.writeFailed = true;
}

bool WriteAndClose(FILE* file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    return file != nullptr && WriteAndClose(file, text);
}

// The log folder, made when it is missing (in a folder that exists), and
// tried with the file of this run's first game: a folder that cannot be
// written is refused before the batch.
bool PrepareLogFolder(const OptionsRc& options, std::string& error) {
    const std::string what = "--logs " + options.logs + ": ";
    struct stat info {};
    if (stat(options.logs.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(options.logs.c_str(), 0777) != 0) {
            error = what + "cannot make the folder: " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        error = what + "not a folder";
        return false;
    }
    uint32_t first = 1;
    while (!InShard(options, first)) first++;
    const int fd = OpenGameOutput(options, first);
    if (fd < 0) {
        error = what + "cannot write in it: " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

void OnInterrupt(int signal) { gInterrupted = signal; }

// The runner's own answer to SIGINT, SIGTERM and SIGHUP: stop, report, exit.
void CatchInterrupts() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnInterrupt;
    action.sa_flags = 0; // no restart: a wait in progress returns at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

} // namespace

int Main(int argc, const char* const* argv) {
    OptionsRc options;
    std::string error;
    auto misuse = [&](const std::string& message) {
        std::fprintf(stderr, "zolt-match: %s\nTry 'zolt-match --help'.\n", message.c_str());
        return EXIT_MISUSE;
    };
    if (!ParseCommandLine(argc, argv, options, error)) return misuse(error);
    if (options.help) {
        std::fputs(Usage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_RAN : EXIT_COULD_NOT_RUN;
    }
    if (!options.merge.empty()) {
        std::string report, html;
        if (!MergeCsvFiles(options.merge, report, html, error)) {
            std::fprintf(stderr, "zolt-match: --merge: %s\n", error.c_str());
            return EXIT_MISUSE;
        }
        if (!options.html.empty() && !WriteTextFile(options.html, html)) {
            std::fprintf(stderr, "zolt-match: cannot write %s\n", options.html.c_str());
            return EXIT_COULD_NOT_RUN;
        }
        if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0)
            return EXIT_COULD_NOT_RUN;
        return EXIT_RAN;
    }
    // A team module that cannot be played is one line, like the other refusals.
    auto noTeam = [&](const std::string& name) {
        if (!ZOLTTeams::IsModulePath(name) && !ZOLTProtocolTeams::IsProtocolTeam(name)) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_MISUSE;
    };
    BatchRc batch;
    batch.league = !options.league.empty();
    const std::vector<std::string> teams =
        batch.league ? options.league : std::vector<std::string>{options.white, options.black};
    for (const std::string& name : teams) {
        const TeamRc* team = ZOLTTeams::FindTeam(name, error);
        if (team == nullptr) return noTeam(name);
        batch.teams.push_back(team);
        batch.names.push_back(TeamName(*team));
        const bool module = ZOLTTeams::IsModulePath(name);
        batch.paths.push_back(module ? name : "");
        batch.digests.push_back(module ? ZOLTTeams::ModuleDigest(name) : "");
    }
    TellTeamsApart(batch);
    batch.arenaNames = ArenaNames(options);
    for (const std::string& arena : batch.arenaNames) {
        GameConfRc conf{};
        if (!LoadArena(arena, conf, error)) return misuse(error);
        batch.confs.push_back(conf);
    }

    if (options.show != 0) {
        const GameResultRc game = GameOfBatch(options, options.show);
        GameConfRc conf = batch.confs[game.arena];
        conf.gameNbr = game.gameNbr;
        GameModeRc mode{};
        mode.GUI_RefreshInterval = 0.2f;
        const TeamRc& team1 = *batch.teams[game.team1];
        const TeamRc& team2 = *batch.teams[game.team2];
        ZOLTDisplay::Use(ZOLTGui::WindowForm());
        return PlayZOLT(conf, mode, game.swapped ? team2 : team1, game.swapped ? team1 : team2) ? EXIT_RAN
                                                                                                : EXIT_MISUSE;
    }

    if (!options.replays.empty()) {
        struct stat info {};
        if (stat(options.replays.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            access(options.replays.c_str(), W_OK | X_OK) != 0)
            return misuse("--replays " + options.replays + ": not a folder that can be written");
        if (!ResolveKeepTeam(options, batch, error)) return misuse(error);
    }
    if (!options.logs.empty() && !PrepareLogFolder(options, error)) return misuse(error);
    if (!options.logs.empty()) ZOLTProtocolTeams::Settings().logs = options.logs; // the exec teams' errors too
    // The page is opened now, as the CSV file is: a path that cannot be written is refused before the batch.
    FILE* html = nullptr;
    if (!options.html.empty()) {
        struct stat info {};
        if (stat(options.html.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return misuse("--html " + options.html + ": is a directory");
        html = std::fopen(options.html.c_str(), "wb");
        if (html == nullptr) return misuse("--html " + options.html + ": " + std::strerror(errno));
    }
    CsvFileRc csv{nullptr, &options, &batch, false};
    if (!options.csv.empty()) {
        struct stat info {};
        if (stat(options.csv.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return misuse("--csv " + options.csv + ": is a directory");
        csv.file = std::fopen(options.csv.c_str(), "wb");
        if (csv.file == nullptr) return misuse("--csv " + options.csv + ": " + std::strerror(errno));
        const std::string header = CsvHeader();
        if (std::fwrite(header.data(), 1, header.size(), csv.file) != header.size() || std::fflush(csv.file) != 0)
            csv.writeFailed = true;
    }

    CatchInterrupts();
    std::vector<GameResultRc> results;
    const bool ran = RunBatch(options, batch, results, error, csv.file != nullptr ? WriteCsvRow : nullptr, &csv);
    int status = EXIT_RAN;
    if (csv.file != nullptr && (std::fclose(csv.file) != 0 || csv.writeFailed)) {
        std::fprintf(stderr, "zolt-match: cannot write %s\n", options.csv.c_str());
        status = EXIT_COULD_NOT_RUN;
    }
    if (!ran) {
        if (html != nullptr) std::fclose(html);
        if (!results.empty() && results[0].invalidArena) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_COULD_NOT_RUN;
    }
    const auto unlogged =
        std::find_if(results.begin(), results.end(), [](const GameResultRc& r) { return r.logError != 0; });
    if (unlogged != results.end()) {
        const auto count =
            std::count_if(results.begin(), results.end(), [](const GameResultRc& r) { return r.logError != 0; });
        std::fprintf(stderr, "zolt-match: cannot write %s/game-%u.txt: %s", options.logs.c_str(), unlogged->game,
                     std::strerror(unlogged->logError));
        if (count > 1) std::fprintf(stderr, " (nor the logs of %ld more games)", long(count - 1));
        std::fputc('\n', stderr);
        status = EXIT_COULD_NOT_RUN;
    }
    const int interruptedBy = gInterrupted;
    const std::string report = ReportTable(options, batch, results, interruptedBy) +
                               (options.replays.empty() ? "" : ReplayLines(options, batch, results));
    if (html != nullptr && !WriteAndClose(html, HtmlReport(options, batch, results, interruptedBy))) {
        std::fprintf(stderr, "zolt-match: cannot write %s\n", options.html.c_str());
        status = EXIT_COULD_NOT_RUN;
    }
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zolt-match: cannot write the report: %s\n", std::strerror(errno));
        status = EXIT_COULD_NOT_RUN;
    }
    if (interruptedBy != 0) return 128 + interruptedBy;
    return status;
}

} // namespace ZOLTMatch
