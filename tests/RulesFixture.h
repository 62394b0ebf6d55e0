// A small fixture for the tests of the game rules: an arena built from its
// text rows, players put where a test wants them, captured console output and
// keys from the queue only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZOLTArenas.h"
#include "ZOLTEngine.h"

namespace RulesFixture {

using namespace ZOLTEngine;

// The text rows of an arena of h rows and w columns with its frame and no
// inner wall.
inline std::vector<std::string> OpenRows(uint32_t h, uint32_t w) {
    std::vector<std::string> rows;
    for (uint32_t r = 0; r <= 2 * h; r++) {
        std::string row;
        for (uint32_t c = 0; c <= 2 * w; c++) {
            const bool edgeRow = r == 0 || r == 2 * h;
            if (r % 2 == 0)
                row += c % 2 == 0 ? '+' : (edgeRow ? '-' : ' ');
            else
                row += (c == 0 || c == 2 * w) ? '|' : ' ';
        }
        rows.push_back(row);
    }
    return rows;
}

// The text character of side dir of cell (x, y).
inline char& SideChar(std::vector<std::string>& rows, uint32_t x, uint32_t y, DirEn dir) {
    switch (dir) {
    case UP: return rows[2 * x - 2][2 * y - 1];
    case RIGHT: return rows[2 * x - 1][2 * y];
    case DOWN: return rows[2 * x][2 * y - 1];
    default: return rows[2 * x - 1][2 * y - 2];
    }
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

// A behaviour procedure that frees its view and stands still.
inline MoveLL StandStill(PropRc, ViewLL view) {
    while (view != nullptr) {
        ViewLL next = view->next;
        delete view;
        view = next;
    }
    return nullptr;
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

class RulesTest : public ::testing::Test {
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
        gPlNow = nullptr;
        Console::ClearKeys();
        Console::SetOutput(Console::TO_STDOUT);
        ResetEngine();
        StandardLib::ResetStandardLib();
    }
    // Sets the arena up from its text rows; the switches stay those of the test.
    void Build(const std::vector<std::string>& rows) {
        const GameModeRc mode = gMode;
        gConf = ConfOf(rows, false, 0);
        gMode = mode;
        InitialiseGameVariables();
        CreateArena();
    }
    PlRc* AddPl(CampEn camp, ObjectEn kind, uint32_t x, uint32_t y, BehaviourProc proc = StandStill) {
        return CreatePl(proc, camp, kind, x, y);
    }
    std::string Out() { return Console::TakeCaptured(); }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    }
};

} // namespace RulesFixture
