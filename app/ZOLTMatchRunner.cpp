// ZOLTMatch: the match runner's command line, arena files, batch of child
// processes and report.
//
// A game runs in a child process: it plays with the window off, no key waits
// and GUI_RefreshInterval 0, its console output kept in memory, and writes
// one result record to a pipe. A failure of team code (a report of the
// behaviour call, a memory fault, the behaviour call's time limit) is caught
// in the child and recorded as a loss for the team the report names.
#include "ZOLTMatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Console.h"
#include "Failure.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTTeams.h"

namespace ZOLTMatch {

namespace {

constexpr uint32_t MAX_ROW_LENGTH = 2 * MAX_ARENA_WIDTH + 1; // 41
constexpr uint32_t MAX_ROWS = 2 * MAX_ARENA_HEIGHT + 1; // 21
constexpr size_t MAX_DESCRIPTION = 2000; // keeps a child's record well inside a pipe's buffer

std::string TeamName(const TeamRc& team) {
    return std::string(team.name.s, strnlen(team.name.s, sizeof team.name.s));
}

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

std::string Where(const std::string& path, uint32_t line, uint32_t col) {
    return path + ":" + std::to_string(line) + ":" + std::to_string(col) + ": ";
}

// The team a failure report names: the camp line of the behaviour and
// move-list reports, or the team name of the init and end reports.
int BlamedTeam(const std::string& output, const TeamRc& team1, const TeamRc& team2, bool swapped) {
    const std::string campLine = " player of team        : ";
    const size_t camp = output.rfind(campLine);
    if (camp != std::string::npos) {
        const bool white = output.compare(camp + campLine.size(), 5, "White") == 0;
        return white == !swapped ? 1 : 2;
    }
    for (const char* procedure : {"in the init team procedure of ", "in the end team procedure of "}) {
        const size_t at = output.rfind(procedure);
        if (at == std::string::npos) continue;
        const size_t begin = at + std::strlen(procedure);
        const size_t end = output.find("!\n", begin);
        const std::string name = output.substr(begin, end - begin);
        if (name == TeamName(team1)) return 1;
        if (name == TeamName(team2)) return 2;
    }
    return 0;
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
    out << '\n' << r.description;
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
    const size_t newline = record.find('\n');
    r.description = newline == std::string::npos ? "" : record.substr(newline + 1);
    return true;
}

struct ChildRc {
    uint32_t game;
    int fd;
};

bool StartChild(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
                const TeamRc& team2, uint32_t game, std::map<pid_t, ChildRc>& running) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    Console::Flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        uint32_t gameNbr = 0;
        bool swapped = false;
        GameOfBatch(options, game, gameNbr, swapped);
        const GameResultRc result = PlayOneGame(conf, team1, team2, game, gameNbr, swapped);
        const std::string record = Serialise(result);
        size_t written = 0;
        while (written < record.size()) {
            const ssize_t n = write(fds[1], record.data() + written, record.size() - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    running[pid] = ChildRc{game, fds[0]};
    return true;
}

std::string ReadAll(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, size_t(n));
    }
    close(fd);
    return data;
}

// Waits for one child to end and records its game.
void CollectChild(std::map<pid_t, ChildRc>& running, std::vector<GameResultRc>& results,
                  const OptionsRc& options) {
    int status = 0;
    pid_t pid;
    do {
        pid = waitpid(-1, &status, 0);
    } while (pid < 0 && errno == EINTR);
    auto it = running.find(pid);
    if (it == running.end()) return;
    const ChildRc child = it->second;
    running.erase(it);
    GameResultRc& r = results[child.game - 1];
    r = GameResultRc{};
    r.game = child.game;
    GameOfBatch(options, child.game, r.gameNbr, r.swapped);
    const std::string record = ReadAll(child.fd);
    if (!Deserialise(record, r)) {
        r.failed = true;
        r.failedTeam = 0;
        if (WIFSIGNALED(status))
            r.description = "the game's process died of signal " + std::to_string(WTERMSIG(status));
        else
            r.description = "the game's process ended with status " +
                            std::to_string(WEXITSTATUS(status)) + " and no result";
    }
}

void ShowProgress(uint32_t done, uint32_t total, std::chrono::steady_clock::time_point start,
                  bool final) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    const double left = rate > 0 ? (total - done) / rate : 0.0;
    std::fprintf(stderr, "\r%u/%u games, %.0f games/s, %.0f s left   ", done, total, rate, left);
    if (final) std::fprintf(stderr, "\r%*s\r", 60, "");
    std::fflush(stderr);
}

struct TeamSummaryRc {
    uint32_t games = 0, wins = 0, winsWhite = 0, winsBlack = 0, scored = 0;
    double points = 0, margin = 0;
    double slots[NBR_OBJECTS] = {};
};

TeamSummaryRc Summarise(int team, const std::vector<GameResultRc>& results) {
    TeamSummaryRc s;
    for (const GameResultRc& r : results) {
        s.games++;
        const CampEn camp = (team == 1) != r.swapped ? WHITE : BLACK;
        if (r.winnerCamp == camp) {
            s.wins++;
            (camp == WHITE ? s.winsWhite : s.winsBlack)++;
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
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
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
    for (size_t i = 0; i < ZOLTTeams::gNbrTeams; i++)
        teams += std::string(i ? ", " : "") + ZOLTTeams::gTeams[i].key;
    return "Usage: zolt-match [options]\n"
           "Plays many games without a window and reports which team is better.\n"
           "\n"
           "  -a, --arena ARENA   small, mid, big or an arena file (default small)\n"
           "  -w, --white TEAM    team 1, WHITE in the unswapped games (default weighted)\n"
           "  -b, --black TEAM    team 2, BLACK in the unswapped games (default simple)\n"
           "  -n, --games N       number of seeds to play (default 100)\n"
           "  -f, --first N       gameNbr of the first game, at least 1 (default 1);\n"
           "                      game i of the batch plays with gameNbr first + i\n"
           "      --swap          play each seed twice, the sides swapped the second time\n"
           "  -j, --jobs N        games played at once (default: the number of cores)\n"
           "      --csv FILE      write one row per game to FILE\n"
           "      --show N        play game N of the batch in the window, as it was played\n"
           "  -h, --help          show this help\n"
           "\n"
           "Teams: " + teams + ", a team's own name, or a team module's path\n"
           "(holding a '/' or ending in .so).\n"
           "Exit status: 0 ran, 1 could not run, 2 misused.\n";
}

bool ParseCommandLine(int argc, const char* const* argv, OptionsRc& options, std::string& error) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i], value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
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
        if (arg == "-h" || arg == "--help") options.help = true;
        else if (arg == "--swap") options.swap = true;
        else if (arg == "-a" || arg == "--arena") ok = takeValue(options.arena);
        else if (arg == "-w" || arg == "--white") ok = takeValue(options.white);
        else if (arg == "-b" || arg == "--black") ok = takeValue(options.black);
        else if (arg == "--csv") ok = takeValue(options.csv);
        else if (arg == "-n" || arg == "--games") ok = takeCard(options.games);
        else if (arg == "-f" || arg == "--first") ok = takeCard(options.first);
        else if (arg == "-j" || arg == "--jobs") ok = takeCard(options.jobs);
        else if (arg == "--show") ok = takeCard(options.show);
        else {
            error = arg.rfind("-", 0) == 0 ? "unknown option '" + arg + "'"
                                           : "unexpected argument '" + arg + "'";
            return false;
        }
        if (!ok) return false;
        if (hasValue && (arg == "--help" || arg == "--swap")) {
            error = "option '" + arg + "' takes no value";
            return false;
        }
    }
    if (options.help) return true;
    if (options.games == 0) {
        error = "the number of games must be at least 1";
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
    if (options.jobs == 0) {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        options.jobs = cores > 0 ? uint32_t(cores) : 1;
    }
    const uint64_t total = uint64_t(options.games) * (options.swap ? 2 : 1);
    if (options.show > total) {
        error = "--show " + std::to_string(options.show) + ": the batch has " +
                std::to_string(total) + " games";
        return false;
    }
    return true;
}

bool ReadArenaFile(const std::string& path, GameConfRc& conf, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open the arena file: " + std::strerror(errno);
        return false;
    }
    conf = GameConfRc{};
    uint32_t rows = 0, lineNbr = 0, rowsEndedAt = 0;
    std::string line;
    while (std::getline(file, line)) {
        lineNbr++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (size_t col = 0; col < line.size(); col++) {
            const unsigned char c = static_cast<unsigned char>(line[col]);
            if (c < 32 || c > 126) {
                error = Where(path, lineNbr, uint32_t(col + 1)) +
                        Format("a byte 0x%02X that is not text", c);
                return false;
            }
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
                if (value == "yes" || value == "true" || value == "1") conf.plElFromInput = true;
                else if (value == "no" || value == "false" || value == "0") conf.plElFromInput = false;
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
            error = Where(path, lineNbr, 1) + "an arena has at most " + std::to_string(MAX_ROWS) +
                    " text rows";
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
    if (arena == "small") conf = ZOLTArenas::SmallArena();
    else if (arena == "mid") conf = ZOLTArenas::MidArena();
    else if (arena == "big") conf = ZOLTArenas::BigArena();
    else return ReadArenaFile(arena, conf, error);
    return true;
}

void GameOfBatch(const OptionsRc& options, uint32_t game, uint32_t& gameNbr, bool& swapped) {
    const uint32_t seedIndex = options.swap ? (game - 1) / 2 : game - 1;
    swapped = options.swap && (game - 1) % 2 == 1;
    gameNbr = options.first + seedIndex;
}

GameResultRc PlayOneGame(const GameConfRc& conf, const TeamRc& team1, const TeamRc& team2,
                         uint32_t game, uint32_t gameNbr, bool swapped) {
    GameResultRc r{};
    r.game = game;
    r.gameNbr = gameNbr;
    r.swapped = swapped;
    Console::SetOutput(Console::TO_CAPTURE);
    Console::TakeCaptured();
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
        PlayZOLT(gameConf, mode, white, black);
    } catch (...) {
        const Failure::Error failure = Failure::Current();
        r.failed = true;
        r.description = OneLine(failure.what());
        r.failedTeam = BlamedTeam(Console::TakeCaptured(), team1, team2, swapped);
        if (r.failedTeam != 0) {
            const bool failedWhite = (r.failedTeam == 1) != swapped;
            r.winnerCamp = failedWhite ? BLACK : WHITE;
        } else {
            r.winnerCamp = BLACK;
        }
        return r;
    }
    const std::string output = Console::TakeCaptured();
    if (output.find("Error in input: PlayZOLT stopped") != std::string::npos) {
        r.invalidArena = true;
        r.failed = true;
        r.description = output.substr(0, MAX_DESCRIPTION);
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

bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
              const TeamRc& team2, std::vector<GameResultRc>& results, std::string& error) {
    const uint32_t total = options.games * (options.swap ? 2 : 1);
    results.assign(total, GameResultRc{});
    std::map<pid_t, ChildRc> running;
    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    uint32_t next = 1, done = 0;
    // Game 1 alone first: when the arena description is refused, every game would be.
    if (!StartChild(options, conf, team1, team2, next++, running)) {
        error = std::string("cannot start a game process: ") + std::strerror(errno);
        return false;
    }
    CollectChild(running, results, options);
    done++;
    if (results[0].invalidArena) {
        error = "the arena description was refused:\n" + results[0].description;
        return false;
    }
    while (done < total) {
        while (running.size() < options.jobs && next <= total) {
            if (!StartChild(options, conf, team1, team2, next, running)) {
                if (running.empty()) {
                    error = std::string("cannot start a game process: ") + std::strerror(errno);
                    return false;
                }
                break; // try again once a child has ended
            }
            next++;
        }
        CollectChild(running, results, options);
        done++;
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            ShowProgress(done, total, start, false);
            lastShown = now;
        }
    }
    if (progress) ShowProgress(done, total, start, true);
    return true;
}

std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results) {
    std::string out;
    const uint32_t last = options.first + options.games - 1;
    out += Format("%zu games on arena %s, gameNbr %u..%u, sides swapped: %s\n\n", results.size(),
                  options.arena.c_str(), options.first, last, options.swap ? "yes" : "no");
    out += Format("%-24s %6s %6s %8s %8s %9s %17s %11s %11s\n", "team", "games", "wins",
                  "as WHITE", "as BLACK", "win rate", "95% interval", "mean points", "mean margin");
    const TeamRc* teams[] = {&team1, &team2};
    TeamSummaryRc summaries[2];
    for (int t = 0; t < 2; t++) {
        const TeamSummaryRc s = summaries[t] = Summarise(t + 1, results);
        double low, high;
        WilsonInterval(s.wins, s.games, low, high);
        const double scored = s.scored ? s.scored : 1;
        out += Format("%-24s %6u %6u %8u %8u %7.1f %% %6.1f .. %5.1f %% %11.2f %+11.2f\n",
                      TeamName(*teams[t]).c_str(), s.games, s.wins, s.winsWhite, s.winsBlack,
                      100.0 * s.wins / s.games, 100 * low, 100 * high, s.points / scored,
                      s.margin / scored);
    }
    out += "\nWhere the points came from (mean per finished game):\n";
    out += Format("%-24s %7s %8s %7s %7s %8s %10s %6s\n", "team", "apples", "bonuses", "eaters",
                  "ghosts", "hunters", "explorers", "mines");
    for (int t = 0; t < 2; t++) {
        const TeamSummaryRc& s = summaries[t];
        const double n = s.scored ? s.scored : 1;
        out += Format("%-24s %7.2f %8.2f %7.2f %7.2f %8.2f %10.2f %6.2f\n",
                      TeamName(*teams[t]).c_str(), s.slots[APPLE] / n, s.slots[BONUS] / n,
                      s.slots[EATER] / n, s.slots[GHOST] / n, s.slots[HUNTER] / n,
                      s.slots[EXPLORER] / n, s.slots[MINE] / n);
    }
    uint32_t failed = 0;
    for (const GameResultRc& r : results) failed += r.failed;
    out += Format("\nFailed games: %u\n", failed);
    for (const GameResultRc& r : results) {
        if (!r.failed) continue;
        const std::string team = r.failedTeam == 1   ? TeamName(team1)
                                 : r.failedTeam == 2 ? TeamName(team2)
                                                     : std::string("no team (the engine)");
        out += Format("  game %u (gameNbr %u): ", r.game, r.gameNbr) + team + ": " +
               r.description + "\n";
    }
    return out;
}

std::string CsvRows(const TeamRc& team1, const TeamRc& team2,
                    const std::vector<GameResultRc>& results) {
    static const char* const SLOT_NAMES[NBR_OBJECTS] = {"", "apples", "bonuses", "mines",
                                                        "eaters", "ghosts", "hunters", "explorers"};
    std::string out = "game,gameNbr,white,black,winner,white_points,black_points";
    for (const char* camp : {"white", "black"})
        for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
            out += std::string(",") + camp + "_" + SLOT_NAMES[slot];
    out += ",failed_team,failure\n";
    for (const GameResultRc& r : results) {
        const std::string white = TeamName(r.swapped ? team2 : team1);
        const std::string black = TeamName(r.swapped ? team1 : team2);
        out += Format("%u,%u,", r.game, r.gameNbr) + CsvField(white) + "," + CsvField(black) +
               "," + CsvField(r.winnerCamp == WHITE ? white : black) +
               Format(",%u,%u", r.points[WHITE], r.points[BLACK]);
        for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
            for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
                out += Format(",%u", r.pointsScored[camp][slot]);
        const std::string failedTeam = !r.failed           ? ""
                                       : r.failedTeam == 1 ? TeamName(team1)
                                       : r.failedTeam == 2 ? TeamName(team2)
                                                           : "engine";
        out += "," + CsvField(failedTeam) + "," + CsvField(r.failed ? r.description : "") + "\n";
    }
    return out;
}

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
        return EXIT_RAN;
    }
    // A team module that cannot be played is one line, like the other refusals.
    auto noTeam = [&](const std::string& name) {
        if (!ZOLTTeams::IsModulePath(name)) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_MISUSE;
    };
    const TeamRc* team1 = ZOLTTeams::FindTeam(options.white, error);
    if (team1 == nullptr) return noTeam(options.white);
    const TeamRc* team2 = ZOLTTeams::FindTeam(options.black, error);
    if (team2 == nullptr) return noTeam(options.black);
    GameConfRc conf{};
    if (!LoadArena(options.arena, conf, error)) return misuse(error);

    if (options.show != 0) {
        uint32_t gameNbr = 0;
        bool swapped = false;
        GameOfBatch(options, options.show, gameNbr, swapped);
        conf.gameNbr = gameNbr;
        GameModeRc mode{};
        mode.GUI_RefreshInterval = 0.2f;
        PlayZOLT(conf, mode, swapped ? *team2 : *team1, swapped ? *team1 : *team2);
        return EXIT_RAN;
    }

    std::vector<GameResultRc> results;
    if (!RunBatch(options, conf, *team1, *team2, results, error)) {
        if (!results.empty() && results[0].invalidArena) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_COULD_NOT_RUN;
    }
    if (!options.csv.empty()) {
        std::ofstream csv(options.csv, std::ios::binary);
        csv << CsvRows(*team1, *team2, results);
        if (!csv) {
            std::fprintf(stderr, "zolt-match: cannot write %s\n", options.csv.c_str());
            return EXIT_COULD_NOT_RUN;
        }
    }
    std::fputs(ReportTable(options, *team1, *team2, results).c_str(), stdout);
    return EXIT_RAN;
}

} // namespace ZOLTMatch
