// ZOLTMatch: the worker processes that play the games of a batch.
//
// A game runs in a worker process: it plays with the window off, no key waits
// and GUI_RefreshInterval 0, its console output sent nowhere (or to a log
// file), and writes one result record to a pipe. A worker plays game after
// game; the runner resets its blame note before each one, and ends a worker
// whose game failed or died, so that the next game starts in a fresh one. A
// failure that the engine catches carries the camp it blames. The blame note
// of the failure module lives in a page shared with the runner, so that a
// child that ended without a record while team code ran (an abort, exit()
// or _exit(), a signal, a call that never returned) is blamed on the team
// whose code ran, and on its player. A signal sent from outside while team
// code runs cannot be told from one the team sent itself, and is blamed the
// same way; a child ended by the runner's deadline, or one that died in the
// engine's own code, leaves its game without result.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Console.h"
#include "Failure.h"
#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"
#include "ZOLTProcess.h"
#include "ZOLTProtocolTeams.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

namespace {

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

constexpr char RECORD_END = '\0'; // ends a record on its pipe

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
    Failure::gTeamGameTimeLimit = GameTeamTime(options);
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
        *blame = Failure::BlameRc(Failure::NO_BLAME);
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
        GameResultRc result;
        if (UnplayableGame(batch, of, result)) {
            // Not played: its log says why, as a failed game's ends with its failure.
            const std::string line = "not played: " + result.description + "\n";
            if (!options.logs.empty() && logError == 0 && !WriteAll(STDOUT_FILENO, line.data(), line.size()))
                logError = errno;
            result.logError = logError;
        } else {
            if (!options.replays.empty()) PrepareReplay(options, of);
            result = PlayOneGame(batch.confs[of.arena], *batch.teams[of.team1], *batch.teams[of.team2], game,
                                 of.gameNbr, of.swapped, !options.logs.empty());
            Console::Flush();
            if (logError == 0 && !options.logs.empty()) logError = Console::TakeWriteError();
            result.logError = logError;
            if (!options.replays.empty()) KeepReplay(options, of, result);
        }
        const std::string record = Serialise(result) + RECORD_END;
        if (!WriteAll(recordFd, record.data(), record.size())) _exit(0);
    }
}

} // namespace

namespace {
char gSignalName[16]; // the name of a signal that is not in the table below
} // namespace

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
    default: {
        const char* abbreviation = sigabbrev_np(signal); // "BUS" for SIGBUS
        if (abbreviation == nullptr || std::strlen(abbreviation) > sizeof gSignalName - 4) return "a signal";
        std::strcpy(gSignalName, "SIG");
        std::strcat(gSignalName, abbreviation);
        return gSignalName;
    }
    }
}

int OpenGameOutput(const OptionsRc& options, uint32_t game) {
    if (options.logs.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string path = options.logs + "/game-" + std::to_string(game) + ".txt";
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool StartWorker(const OptionsRc& options, const BatchRc& batch, WorkerRc& worker, uint32_t place) {
    void* page = mmap(nullptr, sizeof(Failure::BlameRc), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    Failure::BlameRc* blame = new (page) Failure::BlameRc(Failure::NO_BLAME);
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
        if (!ZOLTProcess::TieToParent(runner, SIGKILL)) _exit(0);
        close(commands[1]);
        close(records[0]);
        ZOLTProtocolTeams::KeepTeamsOnPlannedCore(place);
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

void EndWorker(WorkerRc& worker, std::vector<pid_t>* retired) {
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

bool GiveGame(const OptionsRc& options, WorkerRc& worker, uint32_t game) {
    worker.games.push_back(game);
    if (worker.games.size() == 1) {
        *worker.blame = Failure::BlameRc(Failure::NO_BLAME);
        worker.deadline = NowMs() + int64_t(options.gameTimeout) * 1000;
    }
    return WriteAll(worker.commandFd, reinterpret_cast<const char*>(&game), sizeof game);
}

namespace {

// The result of a game whose worker ended without a whole record: the
// verdict of its blame note and the way it ended. A worker that ended while
// team code ran, however it ended (a signal of its own, _exit, an abort),
// lost the game for that team; only the runner's own deadline and an end
// in the engine's code leave the game without result.
GameResultRc JudgeEnd(const OptionsRc& options, const WorkerRc& worker, int status) {
    GameResultRc r = GameOfBatch(options, worker.games.front());
    r.failed = true;
    const Failure::BlameRc& blame = *worker.blame;
    const bool teamRan = blame.camp == WHITE || blame.camp == BLACK;
    const std::string ran = Failure::WhatRuns(blame);
    std::string how = WIFSIGNALED(status) ? std::string("was killed by ") + SignalName(WTERMSIG(status)) + " (signal " +
                                                std::to_string(WTERMSIG(status)) + ")"
                                          : "ended with status " + std::to_string(WEXITSTATUS(status));
    if (worker.timedOut) {
        r.description = "the game passed its deadline of " + std::to_string(options.gameTimeout) + " s, in " + ran;
        return r;
    }
    if (!teamRan) {
        r.description = "the game's process " + how + (WIFSIGNALED(status) ? "" : " and no result") + ", in " + ran;
        return r;
    }
    r.failedTeam = (blame.camp == WHITE) != r.swapped ? 1 : 2;
    r.winnerCamp = OppositeCamp(CampEn(blame.camp));
    if (blame.fatalEnd && !WIFSIGNALED(status))
        r.description = OneLine(std::string(blame.description, strnlen(blame.description, sizeof blame.description)));
    else
        r.description = "the game's process " + how + " in " + ran + ": team code ended it";
    return r;
}

} // namespace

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

void Reap(std::vector<pid_t>& retired, bool all) {
    for (size_t i = retired.size(); i-- > 0;) {
        pid_t ended;
        while ((ended = waitpid(retired[i], nullptr, all ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
        if (ended != 0) retired.erase(retired.begin() + long(i));
    }
}

void EndWorkers(std::vector<WorkerRc>& workers, std::vector<pid_t>& retired) {
    for (WorkerRc& worker : workers)
        if (worker.pid != 0) kill(worker.pid, SIGKILL);
    for (WorkerRc& worker : workers) EndWorker(worker);
    Reap(retired, true);
}

} // namespace ZOLTMatch
