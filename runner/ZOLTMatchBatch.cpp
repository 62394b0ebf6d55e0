// ZOLTMatch: the batch: which game is which (arena, seed, pair, sides), this
// run's shard, and the loop that hands the games to the workers and collects
// their results.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"
#include "ZOLTProtocolTeams.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

std::vector<std::string> ArenaNames(const OptionsRc& options) {
    return options.arenas.empty() ? std::vector<std::string>{options.arena} : options.arenas;
}

uint32_t NbrPairs(const OptionsRc& options) {
    const uint64_t n = options.league.size();
    return options.league.empty() ? 1 : uint32_t(std::min<uint64_t>(n * (n - 1) / 2, MAX_GAMES + 1));
}

namespace {

uint32_t NbrSides(const OptionsRc& options) { return options.swap || !options.league.empty() ? 2 : 1; }

} // namespace

uint32_t NbrGames(const OptionsRc& options) {
    return options.games * NbrSides(options) * NbrPairs(options) * uint32_t(ArenaNames(options).size());
}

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

namespace {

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

volatile sig_atomic_t gInterrupted = 0;

namespace {

void ShowProgress(uint32_t done, uint32_t total, std::chrono::steady_clock::time_point start, bool final) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    const double left = rate > 0 ? (total - done) / rate : 0.0;
    std::fprintf(stderr, "\r%u/%u games, %.0f games/s, %.0f s left   ", done, total, rate, left);
    if (final) std::fprintf(stderr, "\r%*s\r", 60, "");
    std::fflush(stderr);
}

} // namespace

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

bool PlayBatch(const OptionsRc& options, const BatchRc& batch, TallyRc& tally, std::string& error,
               FinishedProc finished, void* arg, const std::vector<bool>* played) {
    const uint32_t total = NbrGames(options);
    auto toBePlayed = [&](uint32_t game) { return InShard(options, game) && (played == nullptr || !(*played)[game]); };
    uint32_t toPlay = 0;
    for (uint32_t game = 1; game <= total; game++) toPlay += toBePlayed(game);
    std::vector<WorkerRc> workers(std::max<uint32_t>(1, options.jobs));
    // Cores are held only for team programs: teams in the workers' own
    // processes would keep them from another run's programs for nothing.
    const bool programs = options.isolate || batch.paths.empty() ||
                          std::any_of(batch.paths.begin(), batch.paths.end(), ZOLTProtocolTeams::IsProtocolTeam);
    ZOLTProtocolTeams::PlanWatching(programs ? uint32_t(workers.size()) : 0);
    std::vector<GameResultRc> ended;
    // Games that ended before one of the games before them wait here: they
    // are counted and written in game order, so that the sequential test's
    // decision does not depend on -j and the CSV file's rows follow the games.
    std::map<uint32_t, GameResultRc> waiting;
    uint32_t due = 1; // the next game to count
    auto nextDue = [&] {
        while (due <= total && !toBePlayed(due)) due++;
    };
    nextDue();
    uint32_t endedHere = 0; // games ended in this run, for the progress line
    bool decided = options.sprt && tally.sprt.decision != 0;
    auto countGame = [&](const GameResultRc& r) {
        Count(options, batch, r, tally);
        if (finished != nullptr) finished(r, arg);
        decided = options.sprt && tally.sprt.decision != 0;
    };
    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    uint32_t next = 1;
    uint32_t given = 0; // games taken from `next`
    // The checked entry refuses a game for its arena and its teams alone,
    // before it plays. A refusal stops the hand-out, and the batch is refused
    // once the games before the refused one have ended: with its lowest
    // refused game, in whatever order the games came back (game 1 when the
    // first arena and pair are refused), though every job started at once.
    GameResultRc refused{}; // the lowest game refused so far; game 0: none
    auto beforeRefused = [&](uint32_t game) { return game < refused.game; };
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
        while (next <= total && !toBePlayed(next)) next++;
        if (gInterrupted || decided) break;
        if (next > total && again.empty() && !busy()) break;
        // A game waiting in a worker's pipe waits for the game before it
        // even when another job is idle: a worker holds more than one only
        // while the games left would give every worker as many.
        const size_t left = toPlay - given + again.size();
        const size_t ahead = options.freshProcess || left < workers.size() * GAMES_AHEAD ? 1 : GAMES_AHEAD;
        // A game that takes long holds back the games after it: past
        // MAX_WAITING of them, no new game starts until it ends.
        const bool room = waiting.size() < MAX_WAITING;
        auto more = [&] {
            if (refused.game != 0) return std::any_of(again.begin(), again.end(), beforeRefused);
            return (room && next <= total) || !again.empty();
        };
        // Round by round, a game to each worker that has fewer: the first
        // round gives every job a game before any worker gets a second one.
        bool cannotStart = false;
        for (size_t depth = 1; depth <= ahead && !cannotStart; depth++) {
            for (size_t i = 0; i < workers.size() && more(); i++) {
                WorkerRc& worker = workers[i];
                if (worker.games.size() >= depth) continue;
                if (worker.pid == 0 && spare.pid != 0) std::swap(worker, spare);
                if (worker.pid == 0 && !StartWorker(options, batch, worker, uint32_t(i))) {
                    if (!busy()) return fail(std::string("cannot start a game process: ") + std::strerror(errno));
                    cannotStart = true; // try again once a game has ended
                    break;
                }
                uint32_t game = next;
                if (!again.empty()) {
                    const auto lowest = std::min_element(again.begin(), again.end());
                    game = *lowest;
                    again.erase(lowest);
                } else {
                    next++;
                    given++;
                    while (next <= total && !toBePlayed(next)) next++;
                }
                if (!GiveGame(options, worker, game)) ended.push_back(EndWithoutRecord(options, worker, again));
            }
        }
        // One process per game: the next one starts while this one plays.
        if (options.freshProcess && spare.pid == 0 && more()) StartWorker(options, batch, spare, NO_PLACE);
        ServeWorkers(options, workers, 100, ended, again, retired);
        Reap(retired, false);
        for (const GameResultRc& r : ended) {
            if (r.invalidArena) {
                if (refused.game == 0 || r.game < refused.game) refused = r;
                continue;
            }
            endedHere++;
            waiting.emplace(r.game, r);
        }
        ended.clear();
        auto settled = [&] {
            return std::none_of(again.begin(), again.end(), beforeRefused) &&
                   std::none_of(workers.begin(), workers.end(), [&](const WorkerRc& w) {
                       return std::any_of(w.games.begin(), w.games.end(), beforeRefused);
                   });
        };
        if (refused.game != 0 && settled()) {
            tally.refused.assign(1, refused);
            return fail("the arena description was refused:\n" + refused.description);
        }
        while (!decided && !waiting.empty() && waiting.begin()->first == due) {
            countGame(waiting.begin()->second);
            waiting.erase(waiting.begin());
            due++;
            nextDue();
        }
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            ShowProgress(endedHere, toPlay, start, false);
            lastShown = now;
        }
    }
    EndWorker(spare);
    EndWorkers(workers, retired);
    // Interrupted: the games that ended after a gap count too. The
    // sequential test counts only the games in order, up to its decision.
    if (!options.sprt)
        for (const auto& game : waiting) countGame(game.second);
    if (progress) ShowProgress(endedHere, toPlay, start, true);
    FinishTally(tally);
    return true;
}

namespace {

// The vector form's collector: every game counted, as it is counted.
struct CollectRc {
    std::vector<GameResultRc>* results;
    FinishedProc finished;
    void* arg;
};

void Collect(const GameResultRc& result, void* arg) {
    CollectRc& collect = *static_cast<CollectRc*>(arg);
    collect.results->push_back(result);
    if (collect.finished != nullptr) collect.finished(result, collect.arg);
}

} // namespace

bool RunBatch(const OptionsRc& options, const BatchRc& batch, std::vector<GameResultRc>& results, std::string& error,
              FinishedProc finished, void* arg, const std::vector<GameResultRc>* done) {
    TallyRc tally = NewTally(options, batch);
    std::vector<bool> played;
    results.clear();
    if (done != nullptr) {
        played.assign(NbrGames(options) + 1, false);
        results = *done;
        std::sort(results.begin(), results.end(),
                  [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
        for (const GameResultRc& r : results) {
            played[r.game] = true;
            Count(options, batch, r, tally);
        }
    }
    CollectRc collect{&results, finished, arg};
    if (!PlayBatch(options, batch, tally, error, Collect, &collect, done != nullptr ? &played : nullptr)) {
        results = tally.refused;
        return false;
    }
    std::sort(results.begin(), results.end(),
              [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
    return true;
}

} // namespace ZOLTMatch
