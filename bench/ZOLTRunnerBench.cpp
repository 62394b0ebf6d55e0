// The match runner beside the engine: the 1,000 games of
// `zolt-match --arena big -n 1000` (the built-in pairing), played in this
// process (BM_BuiltinBigArenaSeeds) and as the runner's batch in `jobs`
// worker processes (BM_RunnerBigArena/jobs). Both count wall-clock time.
//
//     zolt_runner_bench [--benchmark_repetitions=5]
//
// The runner's memory: the program zolt-match run from here on a cheap
// small-arena batch of `games` games (BM_RunnerPeakMemory/games), its peak
// resident memory and its workers' as the kernel counts them; and the merge
// of 10 million generated rows in 4 shard files (BM_MergeTenMillionRows),
// the files made once in $TMPDIR (or /tmp) and kept for the next run.
//
//     zolt_runner_bench --benchmark_filter='Memory|Merge'
//
// A program of its own, apart from zolt_bench: linking the runner changes
// how the link-time optimiser inlines the engine, and zolt_bench measures the
// engine alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchMode.h"
#include "Console.h"
#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"

namespace {

using namespace ZOLTInterface;

constexpr uint32_t RUNNER_BATCH = 1000;

// The games of `zolt-match --arena big -n 1000` in this one process, the
// whole batch in each iteration.
void BM_BuiltinBigArenaSeeds(benchmark::State& state) {
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    const GameModeRc mode = BenchMode();
    GameConfRc conf = ZOLTArenas::BigArena();
    Failure::InstallHandlers();
    for (auto _ : state) {
        for (uint32_t gameNbr = 1; gameNbr <= RUNNER_BATCH; gameNbr++) {
            conf.gameNbr = gameNbr;
            ZOLTInterface::PlayZOLT(conf, mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
            benchmark::DoNotOptimize(ZOLTEngine::gPoints);
        }
    }
    Failure::RestoreHandlers();
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * RUNNER_BATCH, benchmark::Counter::kIsRate);
    Console::SetOutput(Console::TO_STDOUT);
}

// The same games through the match runner's batch, `jobs` workers.
void BM_RunnerBigArena(benchmark::State& state) {
    ZOLTMatch::OptionsRc options;
    options.arena = "big";
    options.games = RUNNER_BATCH;
    options.jobs = uint32_t(state.range(0));
    const GameConfRc conf = ZOLTArenas::BigArena();
    std::vector<ZOLTMatch::GameResultRc> results;
    std::string error;
    for (auto _ : state) {
        if (!ZOLTMatch::RunBatch(options, conf, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, results, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * RUNNER_BATCH, benchmark::Counter::kIsRate);
}

// Runs zolt-match with `args`, its output to /dev/null; FALSE unless it
// exits with status 0. `usage`: what wait4 counts for it, its workers included.
bool RunMatch(const std::vector<std::string>& args, struct rusage& usage) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(ZOLT_MATCH_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ZOLT_MATCH_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    return wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ru_maxrss is in kilobytes.
double Megabytes(long kilobytes) { return double(kilobytes) * 1024 / 1e6; }

// A small-arena batch of `games` games, The XK Simples against The XK
// Randoms at -j 2, its rows written: the peak memory of the runner (or of a
// worker, whichever is larger) in MB.
void BM_RunnerPeakMemory(benchmark::State& state) {
    const std::string games = std::to_string(state.range(0));
    struct rusage usage {};
    for (auto _ : state) {
        if (!RunMatch(
                {"--arena", "small", "-w", "simple", "-b", "random", "-n", games, "-j", "2", "--csv", "/dev/null"},
                usage))
            state.SkipWithError("zolt-match failed");
    }
    state.counters["peak MB"] = Megabytes(usage.ru_maxrss);
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate);
}

constexpr uint32_t MERGE_TEAMS = 10, MERGE_SEEDS = 37037, MERGE_SHARDS = 4; // 9,999,990 games on 3 arenas

std::string MergeFile(uint32_t shard) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/zolt-merge-bench-" +
           std::to_string(shard) + ".csv";
}

// The batch of the generated rows: a league of 10 teams on 3 arenas.
void MergeBatch(ZOLTMatch::OptionsRc& options, ZOLTMatch::BatchRc& batch) {
    for (uint32_t t = 1; t <= MERGE_TEAMS; t++) options.league.push_back("team " + std::to_string(t));
    options.arenas = {"small", "mid", "big"};
    options.games = MERGE_SEEDS;
    options.swap = true;
    batch.league = true;
    batch.names = options.league;
    batch.arenaNames = options.arenas;
    batch.teams.assign(MERGE_TEAMS, nullptr);
}

// Writes the shards' files unless they are there: rows of made-up games,
// one game in a thousand failed.
bool MakeMergeFiles() {
    struct stat info {};
    if (stat(MergeFile(MERGE_SHARDS).c_str(), &info) == 0) return true;
    ZOLTMatch::OptionsRc options;
    ZOLTMatch::BatchRc batch;
    MergeBatch(options, batch);
    std::vector<FILE*> files;
    for (uint32_t shard = 1; shard <= MERGE_SHARDS; shard++) {
        files.push_back(std::fopen((MergeFile(shard) + ".part").c_str(), "wb"));
        if (files.back() == nullptr) return false;
        std::fputs(ZOLTMatch::CsvHeader().c_str(), files.back());
    }
    const uint32_t total = ZOLTMatch::NbrGames(options);
    for (uint32_t game = 1; game <= total; game++) {
        ZOLTMatch::GameResultRc r = ZOLTMatch::GameOfBatch(options, game);
        const uint32_t mix = game * 2654435761u;
        r.points[WHITE] = 20 + mix % 40;
        r.points[BLACK] = 20 + (mix >> 8) % 40;
        r.pointsScored[WHITE][APPLE] = r.points[WHITE];
        r.pointsScored[BLACK][APPLE] = r.points[BLACK];
        r.winnerCamp = r.points[WHITE] >= r.points[BLACK] ? WHITE : BLACK;
        if (game % 1000 == 0) {
            r.failed = true;
            r.failedTeam = 1;
            r.winnerCamp = r.swapped ? WHITE : BLACK;
            r.description = "a made-up failure";
        }
        const std::string row = ZOLTMatch::CsvRow(options, batch, r);
        std::fwrite(row.data(), 1, row.size(), files[(game - 1) % MERGE_SHARDS]);
    }
    bool written = true;
    for (uint32_t shard = 1; shard <= MERGE_SHARDS; shard++) {
        written = std::fclose(files[shard - 1]) == 0 && written;
        written = written && std::rename((MergeFile(shard) + ".part").c_str(), MergeFile(shard).c_str()) == 0;
    }
    return written;
}

// `zolt-match --merge` of the 4 files: its time, and its peak memory in MB.
void BM_MergeTenMillionRows(benchmark::State& state) {
    if (!MakeMergeFiles()) {
        state.SkipWithError("cannot write the shards' files");
        return;
    }
    std::vector<std::string> args{"--merge"};
    for (uint32_t shard = 1; shard <= MERGE_SHARDS; shard++) args.push_back(MergeFile(shard));
    struct rusage usage {};
    for (auto _ : state)
        if (!RunMatch(args, usage)) state.SkipWithError("the merge failed");
    state.counters["peak MB"] = Megabytes(usage.ru_maxrss);
    state.counters["rows"] = double(MERGE_TEAMS * (MERGE_TEAMS - 1) * 3 * MERGE_SEEDS);
}

} // namespace

BENCHMARK(BM_RunnerPeakMemory)
    ->ArgName("games")
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_MergeTenMillionRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The runner first: its workers are forked from a process that has played no game.
BENCHMARK(BM_RunnerBigArena)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuiltinBigArenaSeeds)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
