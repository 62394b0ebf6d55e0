// What the tests of the engine, its services and the teams share: arenas
// built from their text rows, teams that stand still, the console output
// captured and keys from the queue only, the comparison of whole games with
// their golden transcripts, and, for the teams' tests, an arena set straight
// into the engine's state with views written by hand.
//
// Views and move lists are freed here as team code and the engine free them:
// entry by entry, each `next` read before its entry goes.
#pragma once

#include <gtest/gtest.h>

#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Console.h"
#include "Failure.h"
#include "StandardLib.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"

namespace EngineFixture {

using namespace ZOLTEngine;
using namespace ZOLTInterface;

// ---- Console texts ------------------------------------------------------------------

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whole text matches the extended regular expression pattern.
inline bool MatchesWhole(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    const bool matches = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return matches;
}

inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The complete lines of text, without their '\n'; a last line without one is left out.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The line that ends a failure report; the console's output and what it has
// captured so far are left as they were.
inline std::string HeaderLine() {
    const Console::OutputEn output = Console::GetOutput();
    Console::SetOutput(Console::TO_CAPTURE);
    const std::string before = Console::TakeCaptured();
    Failure::WrHeaderLine();
    const std::string header = Console::TakeCaptured();
    Console::WrStr(before.c_str(), before.size());
    Console::SetOutput(output);
    return header;
}

// ---- Arenas from their text rows --------------------------------------------------------

namespace Detail {
inline std::vector<std::string> ArenaRows(uint32_t h, uint32_t w, bool innerWalls) {
    std::vector<std::string> rows;
    for (uint32_t r = 0; r <= 2 * h; r++) {
        std::string row;
        for (uint32_t c = 0; c <= 2 * w; c++) {
            const bool edgeRow = r == 0 || r == 2 * h;
            if (r % 2 == 0)
                row += c % 2 == 0 ? '+' : (edgeRow || innerWalls ? '-' : ' ');
            else if (c % 2 == 0)
                row += (c == 0 || c == 2 * w || innerWalls) ? '|' : ' ';
            else
                row += ' ';
        }
        rows.push_back(row);
    }
    return rows;
}
} // namespace Detail

// The text rows of an arena of h rows and w columns with its frame and no
// inner wall.
inline std::vector<std::string> OpenRows(uint32_t h, uint32_t w) { return Detail::ArenaRows(h, w, false); }

// The same with every inner side walled too.
inline std::vector<std::string> WalledRows(uint32_t h, uint32_t w) { return Detail::ArenaRows(h, w, true); }

// The arena of the golden transcripts random_*: a small walled arena of 4 x 5 cells.
// clang-format off
inline const std::vector<std::string> WALLED_4X5_ROWS = {
    "+-+-+-+-+-+",
    "|   |     |",
    "+ + + +-+ +",
    "|   |     |",
    "+ +-+ + + +",
    "|       | |",
    "+ + + +-+ +",
    "|         |",
    "+-+-+-+-+-+",
};
// clang-format on

// The same walls with players, elements and a mine placed from the text.
// clang-format off
inline const std::vector<std::string> PLACED_4X5_ROWS = {
    "+-+-+-+-+-+",
    "|E  |G   H|",
    "+ + + +-+ +",
    "|  a|X m  |",
    "+ +-+ + + +",
    "|  b x  |h|",
    "+ + + +-+ +",
    "|e   g    |",
    "+-+-+-+-+-+",
};
// clang-format on

// The text character of side dir of cell (x, y).
inline char& SideChar(std::vector<std::string>& rows, uint32_t x, uint32_t y, DirEn dir) {
    switch (dir) {
    case UP:
        return rows[2 * x - 2][2 * y - 1];
    case RIGHT:
        return rows[2 * x - 1][2 * y];
    case DOWN:
        return rows[2 * x][2 * y - 1];
    default:
        return rows[2 * x - 1][2 * y - 2];
    }
}

// Walls the sides dirs of cell (x, y) in the arena text.
inline void WallCell(std::vector<std::string>& rows, uint32_t x, uint32_t y, std::initializer_list<DirEn> dirs) {
    for (DirEn dir : dirs) SideChar(rows, x, y, dir) = dir == UP || dir == DOWN ? '-' : '|';
}

inline GameConfRc ConfOf(const std::vector<std::string>& rows, bool plElFromInput, uint32_t gameNbr) {
    std::vector<const char*> text;
    for (const std::string& row : rows) text.push_back(row.c_str());
    GameConfRc conf{};
    ZOLTArenas::SetArenaRows(conf, text.data(), uint32_t(text.size()));
    conf.arenaHeight = uint32_t(rows.size() - 1) / 2;
    conf.arenaWidth = uint32_t(rows[0].size() - 1) / 2;
    conf.plElFromInput = plElFromInput;
    conf.gameNbr = gameNbr;
    return conf;
}

// The switches of a game without a window and without waits.
inline GameModeRc QuietMode() {
    GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    mode.GUI_RefreshInterval = 0;
    return mode;
}

// ---- Views, move lists and teams that do nothing --------------------------------------

inline void FreeView(ViewLL view) {
    while (view != nullptr) {
        ViewLL next = view->next;
        delete view;
        view = next;
    }
}

inline void FreeMoves(MoveLL moves) {
    while (moves != nullptr) {
        MoveLL next = moves->next;
        delete moves;
        moves = next;
    }
}

// Copies a move list and frees it, as the engine would.
inline std::vector<MoveRc> TakeMoves(MoveLL moves) {
    std::vector<MoveRc> steps;
    while (moves != nullptr) {
        MoveLL next = moves->next;
        steps.push_back(*moves);
        delete moves;
        moves = next;
    }
    return steps;
}

// A move list of the given directions, no walls.
inline MoveLL Moves(std::initializer_list<DirEn> dirs) {
    MoveLL first = nullptr;
    MoveLL* last = &first;
    for (DirEn dir : dirs) {
        *last = new MoveRc{dir, false, UP, nullptr};
        last = &(*last)->next;
    }
    return first;
}

// A behaviour procedure that frees its view and stands still.
inline MoveLL StandStill(PropRc, ViewLL view) {
    FreeView(view);
    return nullptr;
}

// The same, one procedure per kind, so that a test can tell whose a player got.
template <int KIND> MoveLL Idle(PropRc prop, ViewLL view) { return StandStill(prop, view); }

inline void NoInit(CampEn, StringAr) {}
inline void NoEnd(bool) {}

inline TeamRc Team(const char* name, BehaviourProc eater, BehaviourProc ghost, BehaviourProc hunter,
                   BehaviourProc explorer) {
    return TeamRc{ToStringAr(name), {eater, ghost, hunter, explorer}, NoInit, NoEnd};
}

// "test team", with an Idle procedure for each kind it has.
inline TeamRc IdleTeam(bool eater, bool ghost, bool hunter, bool explorer) {
    return Team("test team", eater ? Idle<EATER> : nullptr, ghost ? Idle<GHOST> : nullptr,
                hunter ? Idle<HUNTER> : nullptr, explorer ? Idle<EXPLORER> : nullptr);
}

// ---- Golden transcripts -----------------------------------------------------------------

inline std::string GoldenPath(const char* name) {
    return std::string(ZOLT_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names the first line that differs rather than dumping both transcripts.
inline void ExpectSameTranscript(const std::string& golden, const std::string& transcript) {
    if (transcript == golden) return;
    size_t at = 0;
    while (at < transcript.size() && at < golden.size() && transcript[at] == golden[at]) at++;
    const size_t lineStart = golden.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = at == 0 || lineStart == std::string::npos ? 0 : lineStart + 1;
    const size_t line = size_t(std::count(golden.begin(), golden.begin() + long(from), '\n')) + 1;
    ADD_FAILURE() << "transcript differs from line " << line
                  << "\n  golden: " << golden.substr(from, golden.find('\n', from) - from)
                  << "\n  now:    " << transcript.substr(from, transcript.find('\n', from) - from);
}

// Compares transcript with tests/golden/<name>.txt, or writes that file when
// ZOLT_UPDATE_GOLDEN=1. Call it in ASSERT_NO_FATAL_FAILURE: a missing file ends the test.
inline void ExpectGolden(const char* name, const std::string& transcript) {
    const char* update = std::getenv("ZOLT_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(GoldenPath(name), std::ios::binary) << transcript;
        return;
    }
    const std::string golden = ReadFile(GoldenPath(name));
    ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath(name) << "; set ZOLT_UPDATE_GOLDEN=1 to write it";
    ExpectSameTranscript(golden, transcript);
}

// ---- The fixture ------------------------------------------------------------------------

// A fresh engine and random source, quiet switches, the console captured and
// keys from the queue only; all put back afterwards.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngine();
        StandardLib::ResetStandardLib();
        Console::SetOutput(Console::TO_CAPTURE);
        Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
        Console::ClearKeys();
        Console::TakeCaptured();
        gMode = QuietMode();
    }
    // Back to a fresh engine inside a test that tries several cases.
    void Restart() {
        ResetEngine();
        StandardLib::ResetStandardLib();
        gMode = QuietMode();
        Console::ClearKeys();
        Console::TakeCaptured();
    }
    void TearDown() override {
        Console::ClearKeys();
        Console::SetOutput(Console::TO_STDOUT);
        ResetEngine();
        StandardLib::ResetStandardLib();
    }
    // Copies the description into gConf, as the game loop does, then resets
    // the counters and builds the arena; the switches stay those of the test.
    void Build(const std::vector<std::string>& rows, bool plElFromInput = false, uint32_t gameNbr = 0) {
        gConf = ConfOf(rows, plElFromInput, gameNbr);
        InitialiseGameVariables();
        CreateArena();
    }
    // Build, then the elements' schedules and the teams' players.
    void SetUpGame(const std::vector<std::string>& rows, const TeamsAr& teams, bool plElFromInput = false,
                   uint32_t gameNbr = 0) {
        Build(rows, plElFromInput, gameNbr);
        InitialiseEls(teams);
        CreatePls(teams);
    }
    PlRc* AddPl(CampEn camp, ObjectEn kind, uint32_t x, uint32_t y, BehaviourProc proc = StandStill) {
        return CreatePl(proc, camp, kind, x, y);
    }
    static std::string Out() { return Console::TakeCaptured(); }
};

} // namespace EngineFixture

// ---- The teams' tests ---------------------------------------------------------------------
//
// A team is called as the engine would call it, on an arena set straight into
// the engine's state: its frame and the walls a test puts, nothing else.
namespace TeamFixture {

using namespace ZOLTInterface;
using EngineFixture::Count;
using EngineFixture::Lines;
using EngineFixture::TakeMoves;

// An open arena of height x width cells with its walled frame.
inline void OpenArena(uint32_t height, uint32_t width) {
    ZOLTEngine::SetArenaSize(height, width);
    ZOLTEngine::gConf.arenaHeight = height;
    ZOLTEngine::gConf.arenaWidth = width;
    for (uint32_t x = 1; x <= height; x++) {
        ZOLTEngine::gArena[x][1].walls[LEFT] = true;
        ZOLTEngine::gArena[x][width].walls[RIGHT] = true;
    }
    for (uint32_t y = 1; y <= width; y++) {
        ZOLTEngine::gArena[1][y].walls[UP] = true;
        ZOLTEngine::gArena[height][y].walls[DOWN] = true;
    }
    ZOLTEngine::NoteArenaWalls();
}

// A fresh engine with an open arena; comments go to the console.
inline void FreshArena(uint32_t height, uint32_t width) {
    ZOLTEngine::ResetEngine();
    OpenArena(height, width);
    ZOLTEngine::gMode.dontShowGUI = true;
}

// A wall on one side of pos, set in both cells it separates.
inline void PutWall(PosRc pos, DirEn dir) {
    ZOLTEngine::CellAt(pos).walls[dir] = true;
    PosRc other = pos;
    if (MoveIfInArena(other, dir)) ZOLTEngine::CellAt(other).walls[OppositeDir(dir)] = true;
    ZOLTEngine::NoteArenaWalls();
}

// Walls on every side of pos but `open`.
inline void DeadEnd(PosRc pos, DirEn open) {
    for (uint32_t d = UP; d <= LEFT; d++)
        if (DirEn(d) != open) PutWall(pos, DirEn(d));
}

// The kind's steps per turn, from the engine's own table.
inline uint32_t MovesOf(ObjectEn kind) { return ZOLTEngine::NBR_MOVES[KindIndex(kind)]; }

// Player 1 of its kind with the kind's moves.
inline PropRc Prop(CampEn camp, ObjectEn kind, PosRc pos) {
    PropRc prop{};
    prop.camp = camp;
    prop.plType = kind;
    prop.id = 1;
    prop.pos = pos;
    prop.nbrMoves = MovesOf(kind);
    return prop;
}

inline ViewRc Seen(ObjectEn what, PosRc pos, CampEn camp = BLACK) { return ViewRc{what, camp, 1, pos, nullptr}; }

// A view with the entries in their order, allocated as the engine does.
inline ViewLL MakeView(const std::vector<ViewRc>& entries) {
    ViewLL first = nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        first = new ViewRc{it->what, it->camp, it->id, it->pos, first};
    return first;
}

// The engine fixture with a 10 x 20 open arena and a player record for the
// turn a test plays.
class TeamTest : public EngineFixture::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FreshArena(10, 20);
    }
    // One behaviour call as the engine makes it, with prop as the player whose turn it is.
    MoveLL Call(BehaviourProc proc, PropRc prop, const std::vector<ViewRc>& view) {
        pl.prop = prop;
        ZOLTEngine::gPlNow = &pl;
        return proc(prop, MakeView(view));
    }
    ZOLTEngine::PlRc pl{};
};

} // namespace TeamFixture
