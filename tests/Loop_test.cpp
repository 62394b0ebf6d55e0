// Whole games: the shape of the transcript under every switch, the turn
// order in list and random order, a ghost dying in its own move, the waits,
// and the reports of failures in team and engine code.
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "ChildProcess.h"
#include "EngineFixture.h"
#include "XKRandomPl.h"

using namespace EngineFixture;

namespace {

// ---- A team that records every behaviour call, then walks at random ----

struct CallRc {
    uint32_t turn;
    CampEn camp;
    ObjectEn kind;
    uint32_t id;
};
std::vector<CallRc> gCalls;

MoveLL Recording(PropRc prop, ViewLL view) {
    gCalls.push_back({gTurnCtr, prop.camp, prop.plType, prop.id});
    return XKRandomPl::XKMoveRandom(prop, view);
}

void FailingInit(CampEn, StringAr) { Failure::Raise("index out of bounds: a team's own array"); }

MoveLL GoRight(PropRc, ViewLL view) {
    FreeView(view);
    return Moves({RIGHT});
}

// Links whose direction, or wall direction, is no direction: the check
// prints its ERROR line and lets the list through; carrying it out fails.
DirEn OpenDir(PropRc prop) {
    DirEn dir = UP;
    while (IsWall(prop.pos, dir)) INCDirEn(dir);
    return dir;
}
MoveLL BadDirection(PropRc prop, ViewLL view) {
    FreeView(view);
    return new MoveRc{OpenDir(prop), false, UP, new MoveRc{DirEn(7), false, UP, nullptr}};
}
MoveLL BadWallDirection(PropRc prop, ViewLL view) {
    FreeView(view);
    gPlNow->prop.nbrWalls = 1; // walls come from mines; this eater gets one at once
    return new MoveRc{OpenDir(prop), true, DirEn(7), nullptr};
}

// Takes the frame's wall away above a player of the top row, then steps
// out of the arena: no team service can do that, so the engine's own step
// fails outside team code. A failure ends the program without freeing
// anything, so the test frees the link.
MoveLL gFrameBreakersLink = nullptr;
MoveLL BreakTheFrame(PropRc prop, ViewLL view) {
    FreeView(view);
    CellAt(prop.pos).walls[UP] = false;
    NoteArenaWalls(); // the teams' view too, where the step's check reads the walls
    gFrameBreakersLink = Moves({UP});
    return gFrameBreakersLink;
}

MoveLL RaisingBehaviour(PropRc, ViewLL view) {
    FreeView(view);
    Failure::Raise("empty pointer followed");
}

// The transcript of turn n, from its header to the next one (or the end).
std::string TurnText(const std::string& out, uint32_t n) {
    const std::string header = "TURN " + std::to_string(n) + "\n";
    const size_t start = out.find(header);
    if (start == std::string::npos) return "";
    const size_t end = out.find("TURN " + std::to_string(n + 1) + "\n", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class LoopTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        gCalls.clear();
    }
    std::string Play(GameConfRc conf, GameModeRc mode, TeamRc white, TeamRc black) {
        ZOLTInterface::PlayZOLT(conf, mode, white, black);
        return Out();
    }
    // The failure that a quiet game on the small arena ends with; without one
    // the test fails.
    static std::optional<Failure::Error> FailureOf(const TeamRc& white, const TeamRc& black) {
        try {
            ZOLTInterface::PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), white, black);
        } catch (const Failure::Error& failure) {
            return failure;
        }
        ADD_FAILURE() << "no failure";
        return std::nullopt;
    }
};

// Every built-in arena, random team against random team, in both turn orders,
// with details and the text arena on and off.
TEST_F(LoopTest, WholeGamesUnderEverySwitch) {
    const GameConfRc arenas[] = {ZOLTArenas::SmallArena(), ZOLTArenas::MidArena(), ZOLTArenas::BigArena()};
    for (const GameConfRc& arena : arenas) {
        for (int switches = 0; switches < 8; switches++) {
            GameModeRc mode = QuietMode();
            mode.fullChaos = switches & 1;
            mode.showDetails = switches & 2;
            mode.showArenaInTextMode = switches & 4;
            SCOPED_TRACE(std::to_string(arena.arenaWidth) + " wide, switches " + std::to_string(switches));
            Restart();
            const std::string out = Play(arena, mode, XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
            const std::vector<std::string> lines = Lines(out);
            ASSERT_GT(lines.size(), 3u);
            EXPECT_EQ(lines[0], "WARNING!! The same team (The XK Randoms) will play against itself!");
            EXPECT_EQ(lines[3], "Start PlayZOLT");
            uint32_t turn = 0, scoreLines = 0;
            for (const std::string& line : lines) {
                if (line.rfind("TURN ", 0) == 0) {
                    EXPECT_EQ(line, "TURN " + std::to_string(++turn));
                }
                if (line.rfind("The XK Randoms (WHITE) ", 0) == 0) scoreLines++;
            }
            EXPECT_EQ(turn, 30u);
            EXPECT_EQ(scoreLines, 30u);
            EXPECT_EQ(Count(out, "Finished Initialisation\n"), 1u);
            EXPECT_EQ(Count(out, "  WHITE Points: "), mode.showArenaInTextMode ? 31u : 0u);
            EXPECT_EQ(Count(out, " moves: ") > 0, mode.showDetails);
            EXPECT_EQ(Count(out, "\n \n") > 0, !mode.fullChaos); // the comment lines cleared
            EXPECT_FALSE(Has(out, "A player was forgotten."));
            EXPECT_TRUE(Has(out, "These points are scored by:\n"));
            EXPECT_EQ(lines.back().rfind("Mines:    ", 0), 0u);
            EXPECT_EQ(gPls, nullptr);
            EXPECT_EQ(gPlNow, nullptr);
            EXPECT_EQ(gTurnCtr, 30u);
        }
    }
}

// Output to a pipe goes out at the end of every turn, not only when the
// program ends: a game cut off in turn 3 (no flush of its own) has shown the
// two turns before it whole, and nothing of the third.
TEST_F(LoopTest, PipedOutputGoesOutAtEveryTurnsEnd) {
    const ChildProcess::ResultRc result = ChildProcess::Run([] {
        Console::ResetConsole(); // standard output: the pipe to this test
        TeamRc white = XKRandomPl::XKRandoms;
        white.players[KindIndex(EATER)] = [](PropRc prop, ViewLL view) -> MoveLL {
            if (GetTurnNbr() == 3) _exit(0);
            return XKRandomPl::XKMoveRandom(prop, view);
        };
        ZOLTInterface::PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), white, XKRandomPl::XKRandoms);
        Console::Exit(1);
    });
    ASSERT_TRUE(ChildProcess::ExitedWith(result, 0));
    EXPECT_TRUE(Has(result.output, "Start PlayZOLT\n"));
    EXPECT_TRUE(Has(result.output, "TURN 2\n"));
    EXPECT_EQ(Count(result.output, "The XK Randoms (WHITE) "), 2u); // the score lines ending turns 1 and 2
    EXPECT_FALSE(Has(result.output, "TURN 3\n"));
}

TEST_F(LoopTest, SameGameTwiceIsTheSameTranscript) {
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    const std::string first = Play(ZOLTArenas::MidArena(), mode, XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
    const std::string second = Play(ZOLTArenas::MidArena(), mode, XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
    EXPECT_EQ(first, second);
}

// In list order a turn serves WHITE before BLACK, eater, ghosts by id,
// hunter, explorer; a ghost born at the start of a turn moves in that turn.
TEST_F(LoopTest, ListOrderAndNewGhostsMoveInTheirBirthTurn) {
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    const TeamRc white = Team("Recorders A", Recording, Recording, Recording, Recording);
    const TeamRc black = Team("Recorders B", Recording, Recording, Recording, Recording);
    const std::string out = Play(ZOLTArenas::BigArena(), mode, white, black);

    std::map<std::pair<CampEn, uint32_t>, uint32_t> firstTurnOfGhost;
    for (size_t i = 0; i < gCalls.size(); i++) {
        const CallRc& c = gCalls[i];
        if (c.kind == GHOST) firstTurnOfGhost.emplace(std::make_pair(c.camp, c.id), c.turn);
        if (i == 0 || gCalls[i - 1].turn != c.turn) continue;
        const CallRc& p = gCalls[i - 1];
        EXPECT_LE(std::make_tuple(p.camp, p.kind, p.id), std::make_tuple(c.camp, c.kind, c.id)) << "turn " << c.turn;
        EXPECT_NE(std::make_tuple(p.camp, p.kind, p.id), std::make_tuple(c.camp, c.kind, c.id));
    }
    uint32_t births = 0;
    for (CampEn camp : {WHITE, BLACK}) {
        const std::string birth = std::string("Birth of ") + (camp == WHITE ? "White " : "Black ") + "ghost";
        for (uint32_t turn = 1; turn <= 30; turn++) {
            uint32_t newGhosts = 0;
            for (const auto& ghost : firstTurnOfGhost)
                if (ghost.first.first == camp && ghost.first.second > 1 && ghost.second == turn) newGhosts++;
            EXPECT_EQ(newGhosts, Count(TurnText(out, turn), birth)) << "turn " << turn;
            births += newGhosts;
        }
    }
    EXPECT_GT(births, 0u);
}

TEST_F(LoopTest, RandomOrderServesEveryPlayerOncePerTurn) {
    GameModeRc mode = QuietMode();
    mode.fullChaos = true;
    const TeamRc white = Team("Recorders A", Recording, Recording, Recording, Recording);
    const TeamRc black = Team("Recorders B", Recording, Recording, Recording, Recording);
    const std::string out = Play(ZOLTArenas::SmallArena(), mode, white, black);
    std::map<uint32_t, std::set<std::tuple<CampEn, ObjectEn, uint32_t>>> served;
    std::map<uint32_t, uint32_t> nonGhosts; // never removed, so served every turn
    bool outOfListOrder = false;
    for (size_t i = 0; i < gCalls.size(); i++) {
        const CallRc& c = gCalls[i];
        EXPECT_TRUE(served[c.turn].insert(std::make_tuple(c.camp, c.kind, c.id)).second) << "turn " << c.turn;
        if (c.kind != GHOST) nonGhosts[c.turn]++;
        if (i > 0 && gCalls[i - 1].turn == c.turn && gCalls[i - 1].camp > c.camp) outOfListOrder = true;
    }
    EXPECT_EQ(served.size(), 30u);
    for (const auto& turn : nonGhosts) EXPECT_EQ(turn.second, 6u) << turn.first;
    EXPECT_TRUE(outOfListOrder);
    EXPECT_FALSE(Has(out, "A player was forgotten."));
    EXPECT_FALSE(Has(out, "\n \n"));
}

// A WHITE ghost runs into a BLACK hunter in turn 1 and is freed during its own
// move; the game goes on with the BLACK players, after one more clearing of
// the WHITE comment line.
TEST_F(LoopTest, GhostDyingInItsOwnMoveLetsTheTurnGoOn) {
    // clang-format off
    const std::vector<std::string> rows = {
        "+-+-+-+-+",
        "|E      |",
        "+ + + + +",
        "|  G h  |",
        "+ + + + +",
        "|      e|",
        "+-+-+-+-+",
    };
    // clang-format on
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    const TeamRc white = Team("The A", StandStill, GoRight, nullptr, nullptr);
    const TeamRc black = Team("The B", StandStill, nullptr, StandStill, nullptr);
    const std::string out = Play(ConfOf(rows, true, 5), mode, white, black);
    const std::string turn1 = TurnText(out, 1);
    EXPECT_TRUE(Has(turn1, " \nWhite Eater moves: 1, 1 \n"
                           "2, 3 White Ghost 1 is killed by Black Hunter \n"
                           " \nBlack Eater moves: 3, 4 \n"
                           "Black Hunter moves: 2, 3 \n"
                           "The A (WHITE) 0 points against The B (BLACK) 2 !!\n"))
        << turn1;
    EXPECT_TRUE(Has(TurnText(out, 2), "Birth of White ghost, next turn: 5\n")) << TurnText(out, 2);
    EXPECT_EQ(Count(out, "TURN "), 30u) << out;
}

// Teams without players, so that no move reads the keys meant for the waits.
TEST_F(LoopTest, WaitsAfterEachTurnAndAtTheEnd) {
    GameModeRc mode = QuietMode();
    mode.pushEnterToContinue = true;
    mode.dontPushEnterToFinish = false;
    Console::PushKeys("id"); // "i" with no current player does nothing
    const TeamRc nobody = Team("Nobody", nullptr, nullptr, nullptr, nullptr);
    const std::string out =
        Play(ZOLTArenas::SmallArena(), mode, nobody, Team("Nobody else", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Count(out, "Any key to continue or (q)uit\n"), 30u);
    EXPECT_EQ(TurnText(out, 2), "TURN 2\n \nAny key to continue or (q)uit\nSet showDetails\n"
                                "Nobody (WHITE) 0 points against Nobody else (BLACK) 0 !!\n");
    EXPECT_FALSE(Has(out, "interactive")) << out;
    EXPECT_EQ(Count(out, "\n(p)ause, (q)uit or e,L,d,s,+,-,i\n"), 28u); // an empty queue answers Enter
    EXPECT_TRUE(gMode.showDetails);
    const std::vector<std::string> lines = Lines(out);
    EXPECT_EQ(lines.back(), "Any key to finish game");
}

TEST_F(LoopTest, PlayerByPlayerWaitsBeforeEveryMove) {
    GameModeRc mode = QuietMode();
    mode.showPlByPl = true;
    mode.showDetails = true;
    mode.pushEnterToContinue = true; // not used while showing player by player
    const TeamRc white = Team("The A", StandStill, nullptr, nullptr, nullptr);
    const TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
    const std::string out = Play(ZOLTArenas::SmallArena(), mode, white, black);
    EXPECT_EQ(Count(out, "Any key to continue or (q)uit\n"), 60u);
    EXPECT_TRUE(Has(TurnText(out, 1), "<<<<< White Eater  at 1, ")) << TurnText(out, 1);
    EXPECT_EQ(Count(out, "<<<<< Black Eater  at 8, "), 30u);
}

// A team without its start or end procedure is refused before the game, with
// one line per missing procedure, like the faults of the arena description.
TEST_F(LoopTest, MissingStartOrEndProceduresAreRefusedBeforeTheGame) {
    struct CaseRc {
        bool whiteInit, whiteEnd, blackInit, blackEnd;
        const char* lines;
    } const cases[] = {
        {true, true, false, true, "Error in team The B (BLACK): without init team proc given!\n"},
        {true, true, true, false, "Error in team The B (BLACK): without end team proc given!\n"},
        {false, false, true, true,
         "Error in team The A (WHITE): without init team proc given!\n"
         "Error in team The A (WHITE): without end team proc given!\n"},
    };
    for (const CaseRc& c : cases) {
        Restart();
        TeamRc white = Team("The A", StandStill, nullptr, nullptr, nullptr);
        TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
        if (!c.whiteInit) white.initTeam = nullptr;
        if (!c.whiteEnd) white.endTeam = nullptr;
        if (!c.blackInit) black.initTeam = nullptr;
        if (!c.blackEnd) black.endTeam = nullptr;
        EXPECT_FALSE(ZOLTInterface::PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), white, black));
        EXPECT_EQ(Out(), std::string(c.lines) + "Error in input: PlayZOLT stopped\n");
    }
}

// Called past the checked entry, the engine still refuses to follow an
// empty start procedure: the team's report, before the first turn.
TEST_F(LoopTest, MissingInitProcedureIsReportedBeforeTheFirstTurn) {
    TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
    black.initTeam = nullptr;
    const TeamsAr teams = {Team("The A", StandStill, nullptr, nullptr, nullptr), black};
    try {
        ZOLTEngine::PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), teams);
        FAIL() << "no failure";
    } catch (const Failure::Error& failure) {
        EXPECT_TRUE(failure.headerPrinted);
        EXPECT_EQ(failure.blamedCamp, BLACK);
        EXPECT_TRUE(Has(failure.what(), "initTeam of The B")) << failure.what();
    }
    const std::string out = Out();
    const std::string header = HeaderLine();
    EXPECT_TRUE(Has(out, "Start PlayZOLT\nThe ZOLTEngine has detected an error in the init team procedure of The B!\n" +
                             std::string(80, '-') + "\n" + header))
        << out;
    EXPECT_FALSE(Has(out, "Finished Initialisation"));
    EXPECT_EQ(gPlNow, nullptr);
}

TEST_F(LoopTest, FailingInitAndMissingEndProcedures) {
    TeamRc white = Team("The A", StandStill, nullptr, nullptr, nullptr);
    white.initTeam = FailingInit;
    const auto failure = FailureOf(white, Team("The B", StandStill, nullptr, nullptr, nullptr));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->blamedCamp, WHITE);
    EXPECT_TRUE(Has(Out(), "error in the init team procedure of The A!\n"));

    Restart();
    TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
    black.endTeam = nullptr;
    const TeamsAr teams = {Team("The A", StandStill, nullptr, nullptr, nullptr), black};
    EXPECT_THROW(ZOLTEngine::PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), teams), Failure::Error);
    const std::string out = Out();
    EXPECT_TRUE(Has(out, "Mines:    0\nThe ZOLTEngine has detected an error in the end team procedure of The B!\n"))
        << out;
}

// A move that raises outside team code is the engine's fault: the report
// names the turn and the player, and it is printed once.
TEST_F(LoopTest, EngineErrorReportForAFailureDuringAMove) {
    const TeamRc white = Team("The A", BreakTheFrame, nullptr, nullptr, nullptr);
    const TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
    const auto failure = FailureOf(white, black);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->headerPrinted);
    EXPECT_EQ(failure->blamedCamp, Failure::NO_CAMP);
    delete gFrameBreakersLink;
    const std::string out = Out();
    const std::string header = HeaderLine();
    const std::string report =
        std::string("The ZOLTEngine has detected an error! ZOLT version 2.00\n") + std::string(37, '-') + "\n" +
        " The error was NOT in your code, but in the ZOLT engine!! Signal this error to\n" + gEngineMaintainerContact +
        ". Save your the files and send them to me, so I can\n"
        "replay the game with the error and fix the bug! Also copy this message.\n"
        "\n"
        " The error occured in turn 1 during the move of White Eater \n"
        " Dump of the all the properties of player:\n"
        "White Eater #moves = 6 #apples = 0 \n"
        "\n" +
        header;
    EXPECT_TRUE(Has(out, report)) << out;
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(gPlNow, nullptr);
}

// A link out of range is carried out: the failure is the team's, with the
// move-list report of the player instead of the engine-error report.
TEST_F(LoopTest, OutOfRangeDirectionsGetTheMoveListReport) {
    struct CaseRc {
        BehaviourProc behaviour;
        const char* errorLine;
        const char* description;
        uint32_t link;
    } const cases[] = {
        {BadDirection, "ERROR for White Eater  in its output moveLL: field dir of link 2 is > MAX(DirEn)!\n",
         "direction 7 of link 2 of the move list is no direction", 2},
        {BadWallDirection, "ERROR for White Eater  in its output moveLL: field putWallDir of link 1 is > MAX(DirEn)!\n",
         "wall direction 7 of link 1 of the move list is no direction", 1},
    };
    for (const CaseRc& c : cases) {
        Restart();
        const TeamRc white = Team("The A", c.behaviour, nullptr, nullptr, nullptr);
        const TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
        const auto failure = FailureOf(white, black);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->headerPrinted);
        EXPECT_EQ(failure->blamedCamp, WHITE);
        EXPECT_STREQ(failure->what(), c.description);
        const std::string out = Out();
        EXPECT_TRUE(Has(out, c.errorLine)) << out;
        EXPECT_TRUE(Has(out, "The ZOLTEngine has detected an error in a move Linked List!\n")) << out;
        EXPECT_TRUE(Has(out, " The error occured in link " + std::to_string(c.link) + ". Check the LL you created!\n"))
            << out;
        EXPECT_FALSE(Has(out, "NOT in your code")) << out;
        EXPECT_EQ(out.substr(out.size() - HeaderLine().size()), HeaderLine());
    }
}

TEST_F(LoopTest, FailureInABehaviourGetsNoEngineReport) {
    const TeamRc white = Team("The A", RaisingBehaviour, nullptr, nullptr, nullptr);
    const TeamRc black = Team("The B", StandStill, nullptr, nullptr, nullptr);
    EXPECT_THROW(Play(ZOLTArenas::SmallArena(), QuietMode(), white, black), Failure::Error);
    const std::string out = Out();
    EXPECT_FALSE(Has(out, "The ZOLTEngine has detected an error! ")) << out;
    EXPECT_EQ(gPlNow, nullptr);
}

} // namespace
