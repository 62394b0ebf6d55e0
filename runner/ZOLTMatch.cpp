// ZOLTMatch: the program zolt-match, from its command line to its exit
// status: the teams and arenas loaded, every output checked before the first
// game (the CSV file, the web page, the log and replay folders), the batch
// played, the report printed. The signals that stop a batch are caught here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Failure.h"
#include "ZOLTArenas.h"
#include "ZOLTMatch.h"
#include "ZOLTGame.h"
#include "ZOLTMatchInternal.h"
#include "ZOLTModules.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTTeamLimits.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

namespace {

// The CSV file of a batch: a row is written and flushed as soon as its game
// and the games before it are finished, so that the rows follow the games and
// a run cut short keeps every finished game.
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

// An output folder (--logs, --replays), made when it is missing (in a
// folder that exists).
bool MakeFolder(const std::string& what, const std::string& folder, std::string& error) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0) {
            error = what + "cannot make the folder: " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        error = what + "not a folder";
        return false;
    }
    return true;
}

// The log folder, tried with the file of this run's first game: a folder
// that cannot be written is refused before the batch.
bool PrepareLogFolder(const OptionsRc& options, std::string& error) {
    const std::string what = "--logs " + options.logs + ": ";
    if (!MakeFolder(what, options.logs, error)) return false;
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

// Why an entrant cannot start, for its failed games, which name it already:
// the loader's message without the name it begins with.
std::string CannotStart(const std::string& name, const std::string& error) {
    for (const std::string& prefix : {name + ": ", "team module " + name + ": "})
        if (error.compare(0, prefix.size(), prefix) == 0) return "cannot start: " + error.substr(prefix.size());
    const std::string isolated = name + " (isolated): ";
    if (error.compare(0, isolated.size(), isolated) == 0)
        return "cannot start (isolated): " + error.substr(isolated.size());
    return "cannot start: " + error;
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
    if (options.isolate) std::fprintf(stderr, "zolt-match: %s\n", ZOLTTeamLimits::Means().c_str());
    // A team module that cannot be played is one line, like the other refusals.
    auto noTeam = [&](const std::string& name) {
        if (!ZOLTModules::IsModulePath(name) && !ZOLTProtocolTeams::IsProtocolTeam(name)) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_MISUSE;
    };
    BatchRc batch;
    batch.league = !options.league.empty();
    const std::vector<std::string> teams =
        batch.league ? options.league : std::vector<std::string>{options.white, options.black};
    // The log folder comes first: a team's standard error at its greeting is kept there too.
    if (!options.logs.empty() && !PrepareLogFolder(options, error)) return misuse(error);
    if (!options.logs.empty()) ZOLTProtocolTeams::Settings().logs = options.logs; // the exec teams' errors too
    for (const std::string& name : teams) {
        const TeamRc* team = ZOLTGame::FindTeam(name, error);
        // The argument as given: with --isolate the team found plays under the sandbox's own command.
        const bool exec = ZOLTProtocolTeams::IsProtocolTeam(name), module = !exec && ZOLTModules::IsModulePath(name);
        if (team == nullptr && (!batch.league || (!module && !exec))) return noTeam(name);
        if (team == nullptr) {
            // A league's entrant that cannot start loses its games; the others play on.
            std::fprintf(stderr, "zolt-match: %s (it loses each of its games)\n", error.c_str());
            batch.unplayable.resize(teams.size());
            batch.unplayable[batch.teams.size()] = CannotStart(name, error);
        }
        batch.teams.push_back(team);
        batch.names.push_back(team != nullptr ? TeamName(*team) : name);
        batch.paths.push_back(exec || module ? name : "");
        batch.digests.push_back(exec     ? ZOLTProtocolTeams::ExecDigest(name)
                                : module ? ZOLTModules::ModuleDigest(name)
                                         : "");
    }
    TellTeamsApart(batch);
    batch.arenaNames = ArenaNames(options);
    for (const std::string& arena : batch.arenaNames) {
        GameConfRc conf{};
        if (!ZOLTArenas::LoadArena(arena, conf, error)) return misuse(error);
        batch.confs.push_back(conf);
    }

    if (options.show != 0) {
        const GameResultRc game = GameOfBatch(options, options.show);
        GameResultRc unplayable;
        if (UnplayableGame(batch, game, unplayable))
            return misuse("--show " + std::to_string(options.show) + ": " + unplayable.description);
        GameConfRc conf = batch.confs[game.arena];
        conf.gameNbr = game.gameNbr;
        const TeamRc& team1 = *batch.teams[game.team1];
        const TeamRc& team2 = *batch.teams[game.team2];
        Failure::gTeamGameTimeLimit = GameTeamTime(options); // as the batch plays it
        return ShowGame(conf, game.swapped ? team2 : team1, game.swapped ? team1 : team2) ? EXIT_RAN : EXIT_MISUSE;
    }

    if (!options.replays.empty()) {
        const std::string what = "--replays " + options.replays + ": ";
        if (!MakeFolder(what, options.replays, error)) return misuse(error);
        if (access(options.replays.c_str(), W_OK | X_OK) != 0) return misuse(what + "not a folder that can be written");
        if (!ResolveKeepTeam(options, batch, error)) return misuse(error);
        if (!WriteReplayViewer(options, error)) return misuse(error);
    }
    // The page is opened now, as the CSV file is: a path that cannot be written is refused before the batch.
    FILE* html = nullptr;
    if (!options.html.empty()) {
        struct stat info {};
        if (stat(options.html.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return misuse("--html " + options.html + ": is a directory");
        html = std::fopen(options.html.c_str(), "wb");
        if (html == nullptr) return misuse("--html " + options.html + ": " + std::strerror(errno));
    }
    // A run resumed adds the rows of its missing games to its file.
    TallyRc tally = NewTally(options, batch);
    std::vector<bool> played;
    if (!options.resume.empty() && !ReadRunCutShort(options, batch, tally, played, error)) {
        if (html != nullptr) std::fclose(html);
        return misuse(error);
    }
    CsvFileRc csv{nullptr, &options, &batch, false};
    if (!options.csv.empty()) {
        struct stat info {};
        if (stat(options.csv.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return misuse("--csv " + options.csv + ": is a directory");
        csv.file = std::fopen(options.csv.c_str(), options.resume.empty() ? "wb" : "ab");
        if (csv.file == nullptr) return misuse("--csv " + options.csv + ": " + std::strerror(errno));
        const std::string header = CsvHeader();
        const bool begun = std::fseek(csv.file, 0, SEEK_END) == 0 && std::ftell(csv.file) > 0;
        if (!begun &&
            (std::fwrite(header.data(), 1, header.size(), csv.file) != header.size() || std::fflush(csv.file) != 0))
            csv.writeFailed = true;
    }

    CatchInterrupts();
    const bool ran = PlayBatch(options, batch, tally, error, csv.file != nullptr ? WriteCsvRow : nullptr, &csv,
                               options.resume.empty() ? nullptr : &played);
    int status = EXIT_RAN;
    if (csv.file != nullptr && (std::fclose(csv.file) != 0 || csv.writeFailed)) {
        std::fprintf(stderr, "zolt-match: cannot write %s\n", options.csv.c_str());
        status = EXIT_COULD_NOT_RUN;
    }
    if (!ran) {
        if (html != nullptr) std::fclose(html);
        if (!tally.refused.empty()) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_COULD_NOT_RUN;
    }
    if (tally.logErrors != 0) {
        std::fprintf(stderr, "zolt-match: cannot write %s/game-%u.txt: %s", options.logs.c_str(), tally.firstLogError,
                     std::strerror(tally.firstLogErrno));
        if (tally.logErrors > 1) std::fprintf(stderr, " (nor the logs of %ld more games)", long(tally.logErrors - 1));
        std::fputc('\n', stderr);
        status = EXIT_COULD_NOT_RUN;
    }
    const int interruptedBy = gInterrupted;
    const std::string report = ReportTable(options, batch, tally, interruptedBy) +
                               (options.replays.empty() ? "" : ReplayLines(options, batch, tally));
    if (html != nullptr && !WriteAndClose(html, HtmlReport(options, batch, tally, interruptedBy))) {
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
