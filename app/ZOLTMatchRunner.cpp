// ZOLTMatch: the match runner's command line, arena files, batch of child
// processes and report.
//
// A game runs in a child process: it plays with the window off, no key waits
// and GUI_RefreshInterval 0, its console output sent nowhere (or to a log
// file), and writes one result record to a pipe. A failure that the engine
// catches carries the camp it blames. The blame note of the failure module
// lives in a page shared with the runner, so that a child that ended without
// a record (an abort, exit() in team code, a call that never returned) is
// blamed on the team whose code ran; a child killed from outside, or one that
// died in the engine's own code, leaves its game without result.
#include "ZOLTMatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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

// A game's process while it runs.
struct ChildRc {
    pid_t pid;
    uint32_t game;
    int fd; // the read end of its record's pipe
    Failure::BlameRc* blame; // the blame note it shares with the runner
    int64_t deadline; // steady-clock milliseconds
    bool timedOut; // ended from here after its deadline
    std::string record; // read so far
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    default: return "a signal";
    }
}

// Where a game's console output goes: its log file, or nowhere.
int OpenGameOutput(const OptionsRc& options, uint32_t game) {
    if (options.logs.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string path = options.logs + "/game-" + std::to_string(game) + ".txt";
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// The child's side: plays the game and writes its record. Never returns.
[[noreturn]] void PlayInChild(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
                              const TeamRc& team2, uint32_t game, int recordFd,
                              Failure::BlameRc* blame) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    const int output = OpenGameOutput(options, game);
    if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        close(output);
    }
    Failure::UseBlameRecord(blame);
    uint32_t gameNbr = 0;
    bool swapped = false;
    GameOfBatch(options, game, gameNbr, swapped);
    const GameResultRc result =
        PlayOneGame(conf, team1, team2, game, gameNbr, swapped, !options.logs.empty());
    Console::Flush();
    const std::string record = Serialise(result);
    size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = write(recordFd, record.data() + written, record.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    _exit(0);
}

bool StartChild(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
                const TeamRc& team2, uint32_t game, std::vector<ChildRc>& running) {
    void* page = mmap(nullptr, sizeof(Failure::BlameRc), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    Failure::BlameRc* blame = new (page) Failure::BlameRc{Failure::NO_CAMP, Failure::IN_ENGINE, 0, {}};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        munmap(page, sizeof(Failure::BlameRc));
        return false;
    }
    Console::Flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        munmap(page, sizeof(Failure::BlameRc));
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        PlayInChild(options, conf, team1, team2, game, fds[1], blame);
    }
    close(fds[1]);
    const int64_t timeout = int64_t(options.gameTimeout) * 1000;
    running.push_back(ChildRc{pid, game, fds[0], blame, NowMs() + timeout, false, ""});
    return true;
}

// The result of a child that has ended: its record, or the verdict of its
// blame note and the way it ended.
GameResultRc JudgeChild(const OptionsRc& options, const ChildRc& child, int status) {
    GameResultRc r{};
    r.game = child.game;
    GameOfBatch(options, child.game, r.gameNbr, r.swapped);
    if (!child.timedOut && Deserialise(child.record, r)) return r;
    r = GameResultRc{};
    r.game = child.game;
    GameOfBatch(options, child.game, r.gameNbr, r.swapped);
    r.failed = true;
    const Failure::BlameRc& blame = *child.blame;
    const std::string phase = Failure::PhaseText(blame.phase);
    if (child.timedOut) {
        r.description = "the game passed its deadline of " + std::to_string(options.gameTimeout) +
                        " s, in " + phase;
    } else if (WIFSIGNALED(status)) {
        // Team code cannot end its process with a signal (the guards catch
        // them, an abort exits): this came from outside.
        r.description = std::string("the game's process was killed by ") + SignalName(WTERMSIG(status)) +
                        " (signal " + std::to_string(WTERMSIG(status)) + "), in " + phase;
    } else if (blame.camp == WHITE || blame.camp == BLACK) {
        r.failedTeam = (blame.camp == WHITE) != r.swapped ? 1 : 2;
        r.winnerCamp = OppositeCamp(CampEn(blame.camp));
        r.description = blame.fatalEnd ? OneLine(std::string(blame.description, strnlen(blame.description, sizeof blame.description)))
                                       : "the game's process ended with status " +
                                             std::to_string(WEXITSTATUS(status)) + " in " + phase;
    } else {
        r.description = "the game's process ended with status " + std::to_string(WEXITSTATUS(status)) +
                        " and no result, in " + phase;
    }
    return r;
}

// Waits for the child's end (its pipe has closed), frees what it used and
// judges its game.
GameResultRc EndChild(const OptionsRc& options, ChildRc& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(child.fd);
    const GameResultRc r = JudgeChild(options, child, status);
    munmap(child.blame, sizeof(Failure::BlameRc));
    return r;
}

// Reads what the children wrote, for at most `waitMs`; ends the ones past
// their deadline. Moves every child that has ended into `ended`.
void ServeChildren(const OptionsRc& options, std::vector<ChildRc>& running, int waitMs,
                   std::vector<GameResultRc>& ended) {
    const int64_t now = NowMs();
    for (ChildRc& child : running) {
        if (!child.timedOut && now >= child.deadline) {
            kill(child.pid, SIGKILL);
            child.timedOut = true;
        }
        if (child.deadline - now < waitMs) waitMs = int(std::max<int64_t>(0, child.deadline - now));
    }
    std::vector<pollfd> fds(running.size());
    for (size_t i = 0; i < running.size(); i++) fds[i] = pollfd{running[i].fd, POLLIN, 0};
    if (poll(fds.data(), fds.size(), waitMs) <= 0) return; // a signal, or nothing yet
    for (size_t i = running.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(running[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            running[i].record.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        ended.push_back(EndChild(options, running[i]));
        running.erase(running.begin() + long(i));
    }
}

// Ends every running child at once; their games are not counted.
void AbandonChildren(std::vector<ChildRc>& running) {
    for (ChildRc& child : running) kill(child.pid, SIGKILL);
    for (ChildRc& child : running) {
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(child.fd);
        munmap(child.blame, sizeof(Failure::BlameRc));
    }
    running.clear();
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
    uint32_t games = 0; // every game of the batch it played
    uint32_t wins = 0, losses = 0, failed = 0, noResult = 0; // failed: losses by its own failure
    uint32_t winsWhite = 0, winsBlack = 0, scored = 0;
    double points = 0, margin = 0;
    double slots[NBR_OBJECTS] = {};
};

TeamSummaryRc Summarise(int team, const std::vector<GameResultRc>& results) {
    TeamSummaryRc s;
    for (const GameResultRc& r : results) {
        s.games++;
        if (!HasResult(r)) {
            s.noResult++;
            continue;
        }
        const CampEn camp = (team == 1) != r.swapped ? WHITE : BLACK;
        if (r.winnerCamp == camp) {
            s.wins++;
            (camp == WHITE ? s.winsWhite : s.winsBlack)++;
        } else {
            s.losses++;
            if (r.failed && r.failedTeam == team) s.failed++;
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
           "  -f, --first N       gameNbr of the first seed, at least 1 (default 1);\n"
           "                      seed i (from 1) plays with gameNbr first + i - 1\n"
           "      --swap          play each seed twice, the sides swapped the second time\n"
           "  -j, --jobs N        games played at once (default: the number of cores;\n"
           "                      at most " + std::to_string(JOBS_PER_CORE) + " per core)\n"
           "      --csv FILE      write one row per game to FILE, as the games finish\n"
           "      --logs DIR      keep each game's console output in DIR/game-N.txt\n"
           "      --game-timeout S  end a game that runs longer than S seconds and count\n"
           "                      it as no result (default " + std::to_string(DEFAULT_GAME_TIMEOUT) + ")\n"
           "      --show N        play game N of the batch in the window, as it was played\n"
           "  -h, --help          show this help\n"
           "\n"
           "A batch holds at most " + std::to_string(MAX_GAMES) + " games (a swapped seed counts twice).\n"
           "A game whose team code fails is lost by that team; a game no team is to blame\n"
           "for (killed from outside, an engine fault, past its deadline) has no result.\n"
           "\n"
           "Teams: " + teams + ", a team's own name, or a team module's path\n"
           "(holding a '/' or ending in .so).\n"
           "Exit status: 0 ran, 1 could not run or write, 2 misused;\n"
           "128 + the signal's number when SIGINT, SIGTERM or SIGHUP cut the batch short.\n";
}

uint32_t NbrGames(const OptionsRc& options) { return options.games * (options.swap ? 2 : 1); }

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
        else if (arg == "--logs") ok = takeValue(options.logs);
        else if (arg == "-n" || arg == "--games") ok = takeCard(options.games);
        else if (arg == "-f" || arg == "--first") ok = takeCard(options.first);
        else if (arg == "-j" || arg == "--jobs") ok = takeCard(options.jobs);
        else if (arg == "--game-timeout") ok = takeCard(options.gameTimeout);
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
    // Every count is checked here, in 64 bits, before anything is allocated.
    const uint64_t total = uint64_t(options.games) * (options.swap ? 2 : 1);
    if (options.games == 0) {
        error = "the number of games must be at least 1";
        return false;
    }
    if (total > MAX_GAMES) {
        error = "a batch holds at most " + std::to_string(MAX_GAMES) + " games, not " +
                std::to_string(total) + (options.swap ? " (each swapped seed counts twice)" : "");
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
                " games at once (" + std::to_string(JOBS_PER_CORE) + " per core, " + std::to_string(cores) +
                " cores)";
        return false;
    }
    if (options.gameTimeout == 0) {
        error = "the game timeout must be at least 1 second";
        return false;
    }
    if (options.show > total) {
        error = "--show " + std::to_string(options.show) + ": the batch has " +
                std::to_string(total) + " games";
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
                         uint32_t game, uint32_t gameNbr, bool swapped, bool toStdout) {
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

bool RunBatch(const OptionsRc& options, const GameConfRc& conf, const TeamRc& team1,
              const TeamRc& team2, std::vector<GameResultRc>& results, std::string& error,
              FinishedProc finished, void* arg) {
    const uint32_t total = NbrGames(options);
    results.clear();
    std::vector<ChildRc> running;
    std::vector<GameResultRc> ended;
    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    uint32_t next = 1;
    while ((next <= total && !gInterrupted) || !running.empty()) {
        if (gInterrupted) {
            AbandonChildren(running);
            break;
        }
        // Game 1 runs alone: when the checked entry refuses it, it refuses every game.
        const uint32_t jobs = results.empty() || options.jobs == 0 ? 1 : options.jobs;
        while (running.size() < jobs && next <= total) {
            if (!StartChild(options, conf, team1, team2, next, running)) {
                if (running.empty()) {
                    error = std::string("cannot start a game process: ") + std::strerror(errno);
                    return false;
                }
                break; // try again once a child has ended
            }
            next++;
        }
        ServeChildren(options, running, 100, ended);
        for (const GameResultRc& r : ended) {
            if (r.invalidArena) {
                AbandonChildren(running);
                results.assign(1, r);
                error = "the arena description was refused:\n" + r.description;
                return false;
            }
            results.push_back(r);
            if (finished != nullptr) finished(r, arg);
        }
        ended.clear();
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown > std::chrono::milliseconds(200)) {
            ShowProgress(uint32_t(results.size()), total, start, false);
            lastShown = now;
        }
    }
    if (progress) ShowProgress(uint32_t(results.size()), total, start, true);
    std::sort(results.begin(), results.end(),
              [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
    return true;
}

std::string ReportTable(const OptionsRc& options, const TeamRc& team1, const TeamRc& team2,
                        const std::vector<GameResultRc>& results, int interruptedBy) {
    std::string out;
    const uint32_t last = options.first + options.games - 1;
    out += Format("%zu games on arena %s, gameNbr %u..%u, sides swapped: %s\n", results.size(),
                  options.arena.c_str(), options.first, last, options.swap ? "yes" : "no");
    if (interruptedBy != 0)
        out += Format("INTERRUPTED by %s: %zu of %u games finished; the others are not counted\n",
                      SignalName(interruptedBy), results.size(), NbrGames(options));
    out += "\n";
    // A team playing itself gets two rows; the number tells them apart.
    std::string names[2] = {TeamName(team1), TeamName(team2)};
    if (names[0] == names[1]) {
        names[0] += " (1)";
        names[1] += " (2)";
    }
    out += Format("%-24s %6s %6s %6s %6s %9s %8s %8s %9s %17s %11s %11s\n", "team", "games", "wins",
                  "losses", "failed", "no result", "as WHITE", "as BLACK", "win rate", "95% interval",
                  "mean points", "mean margin");
    TeamSummaryRc summaries[2];
    for (int t = 0; t < 2; t++) {
        const TeamSummaryRc s = summaries[t] = Summarise(t + 1, results);
        const uint32_t decided = s.wins + s.losses;
        double low, high;
        WilsonInterval(s.wins, decided, low, high);
        const double scored = s.scored ? s.scored : 1;
        out += Format("%-24s %6u %6u %6u %6u %9u %8u %8u %7.1f %% %6.1f .. %5.1f %% %11.2f %+11.2f\n",
                      names[t].c_str(), s.games, s.wins, s.losses, s.failed, s.noResult, s.winsWhite,
                      s.winsBlack, decided ? 100.0 * s.wins / decided : 0.0, 100 * low, 100 * high,
                      s.points / scored, s.margin / scored);
    }
    out += "(games = wins + losses + no result; failed: losses by the team's own failure;\n"
           " the win rate and its interval count the games with a result)\n";
    out += "\nWhere the points came from (mean per finished game):\n";
    out += Format("%-24s %7s %8s %7s %7s %10s %6s\n", "team", "apples", "bonuses", "eaters",
                  "ghosts", "explorers", "mines");
    for (int t = 0; t < 2; t++) {
        const TeamSummaryRc& s = summaries[t];
        const double n = s.scored ? s.scored : 1;
        out += Format("%-24s %7.2f %8.2f %7.2f %7.2f %10.2f %6.2f\n", names[t].c_str(),
                      s.slots[APPLE] / n, s.slots[BONUS] / n, s.slots[EATER] / n,
                      s.slots[GHOST] / n, s.slots[EXPLORER] / n, s.slots[MINE] / n);
    }
    uint32_t failed = 0, noResult = 0;
    for (const GameResultRc& r : results) {
        failed += r.failed && HasResult(r);
        noResult += !HasResult(r);
    }
    out += Format("\nFailed games: %u (lost by the failing team), without result: %u\n", failed,
                  noResult);
    for (const GameResultRc& r : results) {
        if (!r.failed) continue;
        const std::string who = r.failedTeam == 1   ? names[0]
                                : r.failedTeam == 2 ? names[1]
                                                    : std::string("no result");
        out += Format("  game %u (gameNbr %u): ", r.game, r.gameNbr) + who + ": " + r.description +
               "\n";
    }
    return out;
}

std::string CsvHeader() {
    static const char* const SLOT_NAMES[NBR_OBJECTS] = {"", "apples", "bonuses", "mines",
                                                        "eaters", "ghosts", "hunters", "explorers"};
    std::string out = "game,gameNbr,white,black,winner,white_points,black_points";
    for (const char* camp : {"white", "black"})
        for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
            if (slot != HUNTER) out += std::string(",") + camp + "_" + SLOT_NAMES[slot];
    return out + ",failed_team,failure\n";
}

std::string CsvRow(const TeamRc& team1, const TeamRc& team2, const GameResultRc& r) {
    const std::string white = TeamName(r.swapped ? team2 : team1);
    const std::string black = TeamName(r.swapped ? team1 : team2);
    const std::string winner = !HasResult(r) ? "" : r.winnerCamp == WHITE ? white : black;
    std::string out = Format("%u,%u,", r.game, r.gameNbr) + CsvField(white) + "," +
                      CsvField(black) + "," + CsvField(winner) +
                      Format(",%u,%u", r.points[WHITE], r.points[BLACK]);
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
        for (uint32_t slot = APPLE; slot < NBR_OBJECTS; slot++)
            if (slot != HUNTER) out += Format(",%u", r.pointsScored[camp][slot]);
    const std::string failedTeam = !r.failed           ? ""
                                   : r.failedTeam == 1 ? TeamName(team1)
                                   : r.failedTeam == 2 ? TeamName(team2)
                                                       : "no result";
    return out + "," + CsvField(failedTeam) + "," + CsvField(r.failed ? r.description : "") + "\n";
}

std::string CsvRows(const TeamRc& team1, const TeamRc& team2,
                    const std::vector<GameResultRc>& results) {
    std::string out = CsvHeader();
    for (const GameResultRc& r : results) out += CsvRow(team1, team2, r);
    return out;
}

namespace {

// The CSV file of a batch: a row is written and flushed as soon as its game
// is finished, so that a run cut short keeps every finished game.
struct CsvFileRc {
    FILE* file;
    const TeamRc* team1;
    const TeamRc* team2;
    bool writeFailed;
};

void WriteCsvRow(const GameResultRc& result, void* arg) {
    CsvFileRc& csv = *static_cast<CsvFileRc*>(arg);
    const std::string row = CsvRow(*csv.team1, *csv.team2, result);
    if (std::fwrite(row.data(), 1, row.size(), csv.file) != row.size() || std::fflush(csv.file) != 0)
        csv.writeFailed = true;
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
        ZOLTDisplay::Use(ZOLTGui::WindowForm());
        return PlayZOLT(conf, mode, swapped ? *team2 : *team1, swapped ? *team1 : *team2)
                   ? EXIT_RAN
                   : EXIT_MISUSE;
    }

    if (!options.logs.empty()) {
        struct stat info {};
        if (stat(options.logs.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return misuse("--logs " + options.logs + ": not a folder");
    }
    CsvFileRc csv{nullptr, team1, team2, false};
    if (!options.csv.empty()) {
        struct stat info {};
        if (stat(options.csv.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return misuse("--csv " + options.csv + ": is a directory");
        csv.file = std::fopen(options.csv.c_str(), "wb");
        if (csv.file == nullptr)
            return misuse("--csv " + options.csv + ": " + std::strerror(errno));
        const std::string header = CsvHeader();
        if (std::fwrite(header.data(), 1, header.size(), csv.file) != header.size() ||
            std::fflush(csv.file) != 0)
            csv.writeFailed = true;
    }

    CatchInterrupts();
    std::vector<GameResultRc> results;
    const bool ran = RunBatch(options, conf, *team1, *team2, results, error,
                              csv.file != nullptr ? WriteCsvRow : nullptr, &csv);
    int status = EXIT_RAN;
    if (csv.file != nullptr && (std::fclose(csv.file) != 0 || csv.writeFailed)) {
        std::fprintf(stderr, "zolt-match: cannot write %s\n", options.csv.c_str());
        status = EXIT_COULD_NOT_RUN;
    }
    if (!ran) {
        if (!results.empty() && results[0].invalidArena) return misuse(error);
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        return EXIT_COULD_NOT_RUN;
    }
    const int interruptedBy = gInterrupted;
    const std::string report = ReportTable(options, *team1, *team2, results, interruptedBy);
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zolt-match: cannot write the report: %s\n", std::strerror(errno));
        status = EXIT_COULD_NOT_RUN;
    }
    if (interruptedBy != 0) return 128 + interruptedBy;
    return status;
}

} // namespace ZOLTMatch
