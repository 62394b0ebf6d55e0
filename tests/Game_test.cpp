// The game API (ZOLTGame.h): teams found by every kind of name, the result
// record against the engine's own account of the same game, quiet unless
// asked and the program's state given back, failures with their team and
// player, refusals with their reason; and the README's program that uses it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "HostileTeams.h"
#include "ProgramRun.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTGame.h"

using namespace EngineFixture;

namespace {

using GameTest = EngineTest;

// Each row plays one whole game by team names. The last field is read according to the expected
// outcome: the exact name of the WHITE team after a game that was played, or a part of the error
// text after a refusal.
TEST_F(GameTest, TeamsAreFoundByNameModulePathOrCommand) {
    const std::string walker = ProgramRun::Module("zolt_test_walker");
    // This team is a Python script, so its row starts it as a command, with "exec:" and the
    // interpreter before the path.
    const std::string port = std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/xk_randoms.py";
    struct Case {
        std::string white, black;
        ZOLTGame::TeamKindEn whiteKind;
        ZOLTGame::OutcomeEn outcome;
        std::string whiteTeamOrError; // the WHITE team's name, or a part of the refusal
    } cases[] = {
        {"weighted", "simple", ZOLTGame::BUILT_IN, ZOLTGame::PLAYED, "XKMoveInDirs"},
        {"the xk randoms", "RANDOM", ZOLTGame::BUILT_IN, ZOLTGame::PLAYED, "The XK Randoms"},
        {walker, "simple", ZOLTGame::MODULE, ZOLTGame::PLAYED, "The XK Walkers"},
        {"nobody", "simple", ZOLTGame::BUILT_IN, ZOLTGame::REFUSED, "unknown team 'nobody'"},
        {"/nowhere/team.so", "simple", ZOLTGame::MODULE, ZOLTGame::REFUSED, "team module /nowhere/team.so"},
        {"exec:python3 " + port, "simple", ZOLTGame::COMMAND, ZOLTGame::PLAYED, "The XK Randoms"},
        {"exec:./my-team --fast", "simple", ZOLTGame::COMMAND, ZOLTGame::REFUSED, "exec:./my-team --fast: "},
        {"weighted", "exec:x", ZOLTGame::BUILT_IN, ZOLTGame::REFUSED, "exec:x: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.white + " against " + c.black);
        // The kind follows from the form of the name, not from whether such a team exists:
        // "nobody" still counts as BUILT_IN and "/nowhere/team.so" as MODULE, though both games
        // are refused. In the last row WHITE is fine and the refusal comes from BLACK's "exec:x".
        EXPECT_EQ(ZOLTGame::TeamKindOf(c.white), c.whiteKind);
        ZOLTGame::GameRc game;
        game.white = c.white;
        game.black = c.black;
        const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
        ASSERT_EQ(result.outcome, c.outcome) << result.error;
        if (c.outcome == ZOLTGame::PLAYED)
            EXPECT_EQ(result.camps[WHITE].team, c.whiteTeamOrError);
        else
            EXPECT_TRUE(Has(result.error, c.whiteTeamOrError)) << result.error;
        Restart();
    }
}

// The record holds what the engine counted in the same game, played by the
// checked entry; quiet unless asked, and the console and the generator are
// as they were when it returns.
TEST_F(GameTest, ResultIsTheEnginesOwnAccountOfTheGame) {
    // Each round plays the same game three times: quiet, shown, and through PlayZOLT. The record
    // of the first is then compared with the output and the engine counts of the others.
    for (const uint32_t gameNbr : {3u, 7u, 11u}) {
        SCOPED_TRACE(gameNbr);
        ZOLTGame::GameRc game;
        game.conf = ZOLTArenas::BigArena();
        game.conf.gameNbr = gameNbr;
        // A known seed set before the call makes a change visible: if the game's own draws leaked
        // out, GetSeed would no longer give 12345 below.
        StandardLib::SetSeed(12345);
        const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
        ASSERT_EQ(result.outcome, ZOLTGame::PLAYED) << result.error;
        EXPECT_EQ(Out(), "") << "a quiet game wrote";
        EXPECT_EQ(Console::GetOutput(), Console::TO_CAPTURE);
        EXPECT_EQ(StandardLib::GetSeed(), 12345u);

        // Only the output flag changes between the two calls, so equal points mean that showing a
        // game does not alter its course.
        game.output = true;
        EXPECT_EQ(ZOLTGame::Play(game).camps[WHITE].points, result.camps[WHITE].points);
        const std::string transcript = Out();
        EXPECT_TRUE(Has(transcript, "\nTURN 30\n")) << transcript;

        // The GameRc above names no teams, so this comparison also pins its defaults: XKMoveInDirs
        // as WHITE and XKSimples as BLACK. The engine's globals read below are those this last
        // game left behind.
        ASSERT_TRUE(PlayZOLT(game.conf, QuietMode(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples));
        EXPECT_EQ(Out(), transcript) << "the game asked to show itself shows as the checked entry's";
        for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
            EXPECT_EQ(result.camps[camp].points, ZOLTEngine::gPoints[camp]);
            uint32_t sum = 0;
            for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++) {
                EXPECT_EQ(result.camps[camp].pointsScored[slot], ZOLTEngine::gStatistics.pointsScored[camp][slot]);
                sum += result.camps[camp].pointsScored[slot];
            }
            // A camp's total must be the sum over its object slots, so no point is counted without
            // a scorer.
            EXPECT_EQ(sum, result.camps[camp].points);
        }
        // The choice of winner below would name BLACK on equal points, so these game numbers must
        // give a decided game.
        EXPECT_TRUE(result.hasWinner);
        EXPECT_EQ(result.winner, result.camps[WHITE].points > result.camps[BLACK].points ? WHITE : BLACK);
        EXPECT_EQ(result.camps[BLACK].team, "The XK Simples");
        Restart();
    }
}

// Throws a plain standard exception, not a Failure::Error, to show that its text still arrives as
// the failure's description.
void ThrowingInit(CampEn, StringAr) { throw std::runtime_error("the start went wrong"); }

// A failure names the team's camp and, in a move, the player; the other camp wins.
TEST_F(GameTest, FailureNamesTheTeamAndThePlayer) {
    TeamRc badStart = IdleTeam(true, false, false, false);
    badStart.initTeam = ThrowingInit;
    struct Case {
        const char* what;
        TeamRc team;
        bool inMove;
        const char* description;
    } cases[] = {
        {"a memory fault in the behaviour", HostileTeams::Hostile<HostileTeams::FOLLOW_NULL>(), true, ""},
        {"a link out of range", HostileTeams::Hostile<HostileTeams::BAD_DIRECTION>(), true, ""},
        {"a failing start procedure", badStart, false, "the start went wrong"},
    };
    for (const Case& c : cases) {
        // Each team plays once in either camp, so a failure blamed on a fixed camp would show up.
        for (const CampEn camp : {WHITE, BLACK}) {
            SCOPED_TRACE(std::string(c.what) + (camp == WHITE ? " as WHITE" : " as BLACK"));
            // The record holds only a pointer to the team, so the team must outlive the call to
            // Play; here it lives in the cases array.
            ZOLTGame::GameRc game;
            (camp == WHITE ? game.whiteTeam : game.blackTeam) = &c.team;
            const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
            ASSERT_EQ(result.outcome, ZOLTGame::FAILED) << result.error;
            EXPECT_EQ(result.failure.camp, int32_t(camp));
            EXPECT_EQ(result.failure.inMove, c.inMove);
            // A failing start procedure belongs to no player, so type and number are checked only
            // for a failure in a move, where both hostile teams fail with eater 1.
            if (c.inMove) {
                EXPECT_EQ(result.failure.plType, EATER);
                EXPECT_EQ(result.failure.id, 1u);
            }
            EXPECT_TRUE(Has(result.failure.description, c.description)) << result.failure.description;
            EXPECT_TRUE(result.hasWinner);
            EXPECT_EQ(result.winner, OppositeCamp(camp));
            EXPECT_EQ(Out(), "");
            Restart();
        }
    }
}

TEST_F(GameTest, RefusedGameSaysWhy) {
    // A complete idle team loses only its end procedure, so that nothing else can be the reason
    // for the refusal.
    TeamRc endless = IdleTeam(true, true, true, true);
    endless.endTeam = nullptr;
    ZOLTGame::GameRc game;
    game.whiteTeam = &endless;
    const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
    EXPECT_EQ(result.outcome, ZOLTGame::REFUSED);
    EXPECT_TRUE(Has(result.error, "without end team proc given!")) << result.error;
    // Unlike a failed game, which goes to the other camp, a refused one has no winner.
    EXPECT_FALSE(result.hasWinner);
    EXPECT_EQ(Out(), "");
}

// Gives the whole file as one string, line ends included; a file that cannot be opened gives an
// empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GameExample, ReadmeShowsThePlayAGameProgram) {
    const std::string root = ZOLT_SOURCE_DIR;
    const std::string program = Slurp(root + "/examples/play-a-game/PlayAGame.cpp");
    // Stops here when the program could not be read, as the search below would otherwise look for
    // an empty code block.
    ASSERT_FALSE(program.empty());
    // The text must match to the character, between the fences. The closing fence follows the
    // program directly, so the source file has to end with a line end for the fence to stand on
    // its own line.
    EXPECT_TRUE(Has(Slurp(root + "/README.md"), "```cpp\n" + program + "```\n"))
        << "README.md must show examples/play-a-game/PlayAGame.cpp";
}

} // namespace
