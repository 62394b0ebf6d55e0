// The three built-in arenas, exactly as the game has always shipped them, and
// the reader of arena files.
//
// A file is read up to a bound (a line, the whole file), so that an endless
// one, a device say, is refused as soon as it can no longer be an arena file.
#include "ZOLTArenas.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ZOLTCommandLine.h"

namespace ZOLTArenas {

using namespace ZOLTInterface;

namespace {

// clang-format off
const char* const SMALL_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+",
    "|E     g|   |      H|",
    "+ + + + + + + + + + +",
    "|  a a    |     |   |",
    "+ + + + +-+ + + + + +",
    "|g   b a b      |b b|",
    "+ + +-+-+ +-+-+ + + +",
    "|G    |b b b b b b b|",
    "+ + + + + + + + + + +",
    "|e x|  X  |m m      |",
    "+ + + + +-+ + + + + +",
    "|  a    |  m m      |",
    "+ + + + + + + + + + +",
    "|       |    h  |  a|",
    "+ + + + + + + + + + +",
    "|g    |     |       |",
    "+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

// clang-format off
const char* const MID_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
    "|   |a                |       |",
    "+ + + +-+-+ + +-+-+ + +-+-+ + +",
    "|   |     | |  a  | |  G      |",
    "+ + + + +-+ +-+-+ + +-+-+ + +-+",
    "| |G              |     |     |",
    "+ +-+-+-+-+-+ +-+-+-+-+ + + + +",
    "|   |  a    |E      |   |e|   |",
    "+ + + +-+-+ + +-+ + + + + + +-+",
    "| |    a  |  x    | | |   |   |",
    "+ + +-+-+ + +-+-+ + + +-+-+-+ +",
    "| | |   |   |     |         | |",
    "+ + + + + +-+ +-+-+ + +-+ +-+ +",
    "| |  G| |a   a  |   |G  | |   |",
    "+ + + + + + + + + + +-+ + + + +",
    "|  a  |     |     |     |   | |",
    "+ + +-+ +-+ +-+ +-+-+-+ + + + +",
    "|       |                     |",
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

// clang-format off
const char* const BIG_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
    "|       | |                       |     |",
    "+ + + + + + + + + + + + + + + + + + + + +",
    "|         |                E       m|   |",
    "+ + + + +-+ + + + + + + + + +-+-+ + + + +",
    "| |            b        |        m m|   |",
    "+ + +-+-+ + + + +-+ + + + + + +-+-+ + + +",
    "|     |   |             |m m            |",
    "+ + + + + + + +-+ + + + +-+-+ + + + + + +",
    "|   |     |              G   e          |",
    "+ + + + +-+ + + + + + + + +-+-+-+ + + + +",
    "|  a    |            x                  |",
    "+ + + + + + + +-+-+ + + + + + + + + + + +",
    "|       |       |  a                    |",
    "+ + + + + + + + + + + + + + + + +-+-+ + +",
    "|                       |     |         |",
    "+ + + + +-+-+ + + + + + + + + + + + + + +",
    "|       |        X            |     |   |",
    "+ + + + +-+ + + + + + + + + + + + +-+ + +",
    "|g               b b b b b b b          |",
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

constexpr uint32_t MAX_ROW_LENGTH = 2 * MAX_ARENA_WIDTH + 1; // 41
constexpr uint32_t MAX_ROWS = 2 * MAX_ARENA_HEIGHT + 1; // 21
constexpr size_t MAX_LINE_LENGTH = 1000; // any line of an arena file, comments and header lines included
constexpr size_t MAX_ARENA_FILE = 64 * 1024; // bytes of an arena file, comments included

using ZOLTCommandLine::ParseCard;
using ZOLTCommandLine::Trim;

std::string Where(const std::string& path, uint32_t line, uint32_t col) {
    return path + ":" + std::to_string(line) + ":" + std::to_string(col) + ": ";
}

std::string ByteText(unsigned char byte) {
    char text[40];
    std::snprintf(text, sizeof text, "a byte 0x%02X that is not text", byte);
    return text;
}

template <size_t N>
GameConfRc MakeArena(const char* const (&rows)[N], uint32_t height, uint32_t width, uint32_t gameNbr) {
    GameConfRc conf{};
    conf.arenaHeight = height;
    conf.arenaWidth = width;
    SetArenaRows(conf, rows, N);
    conf.plElFromInput = false;
    conf.gameNbr = gameNbr;
    return conf;
}

} // namespace

void SetArenaRows(GameConfRc& conf, const char* const* rows, uint32_t nbrRows) {
    for (uint32_t r = 0; r < nbrRows && r < ARENA_TEXT_ROWS; r++) {
        std::strncpy(conf.arena[r], rows[r], ARENA_TEXT_COLS - 1);
        conf.arena[r][ARENA_TEXT_COLS - 1] = '\0';
    }
}

GameConfRc SmallArena() { return MakeArena(SMALL_ROWS, 8, 10, 34); }
GameConfRc MidArena() { return MakeArena(MID_ROWS, 9, 15, 46); }
GameConfRc BigArena() { return MakeArena(BIG_ROWS, 10, 20, 27); }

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
                error = Where(path, lineNbr, uint32_t(col + 1)) + ByteText(b);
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
        conf = SmallArena();
    else if (arena == "mid")
        conf = MidArena();
    else if (arena == "big")
        conf = BigArena();
    else
        return ReadArenaFile(arena, conf, error);
    return true;
}

} // namespace ZOLTArenas
