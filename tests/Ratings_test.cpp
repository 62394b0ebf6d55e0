// The ladder's rating model: the properties whose breach would mean a wrong
// sign, a swapped side or a missing term, then the whole model held to an
// independent implementation, the npm package openskill pinned in tools/node,
// after every one of a few thousand seeded games.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "ZOLTRatings.h"

extern char** environ;

using namespace ZOLTRatings;

namespace {

constexpr double DEFAULT_SIGMA = 25.0 / 3.0;

// Pairs of ratings of every kind a ladder meets: equal, a favourite, one
// uncertain against one settled, newcomers, far apart.
struct PairRc {
    const char* name;
    RatingRc a, b;
};
const PairRc PAIRS[] = {
    {"new against new", {25, DEFAULT_SIGMA}, {25, DEFAULT_SIGMA}},
    {"favourite against underdog", {32, 3}, {20, 3}},
    {"uncertain against settled", {25, 8}, {27, 2.5}},
    {"settled against uncertain", {27, 2.5}, {25, 8}},
    {"newcomer against a strong one", {25, DEFAULT_SIGMA}, {40, 2}},
    {"far apart", {60, 3}, {10, 3}},
};

struct OutcomeCaseRc {
    const char* name;
    OutcomeEn outcome;
    bool whiteWon;
};
const OutcomeCaseRc WINS[] = {{"WHITE_WINS", WHITE_WINS, true}, {"BLACK_WINS", BLACK_WINS, false}};

SettingsRc WithoutTau() {
    SettingsRc settings;
    settings.tau = 0;
    return settings;
}

TEST(Ratings, NewVersionsStartAtTheDefaultsWithAnOrdinalOfZero) {
    const RatingRc fresh = NewRating();
    EXPECT_EQ(fresh.mu, 25.0);
    EXPECT_EQ(fresh.sigma, 25.0 / 3.0);
    EXPECT_NEAR(Ordinal(fresh), 0.0, 1e-12);
    SettingsRc scaled;
    scaled.mu = 1500;
    scaled.sigma = 500;
    EXPECT_EQ(NewRating(scaled).mu, 1500.0);
    EXPECT_EQ(NewRating(scaled).sigma, 500.0);
    // The standings' order: three sigmas below mu, so uncertainty costs.
    const struct {
        RatingRc rating;
        double ordinal;
    } ordinals[] = {{{25, 1}, 22}, {{30, 5}, 15}, {{10, 0}, 10}, {{0, 2}, -6}};
    for (const auto& c : ordinals)
        EXPECT_DOUBLE_EQ(Ordinal(c.rating), c.ordinal) << c.rating.mu << " " << c.rating.sigma;
}

TEST(Ratings, TheWinnerRisesTheLoserFallsAndBothGrowMoreCertain) {
    for (const SettingsRc& settings : {SettingsRc(), WithoutTau()}) {
        for (const PairRc& pair : PAIRS) {
            for (const OutcomeCaseRc& win : WINS) {
                SCOPED_TRACE(std::string(pair.name) + ", " + win.name + ", tau " + std::to_string(settings.tau));
                const UpdateRc after = Update(pair.a, pair.b, win.outcome, settings);
                const RatingRc& winnerBefore = win.whiteWon ? pair.a : pair.b;
                const RatingRc& loserBefore = win.whiteWon ? pair.b : pair.a;
                const RatingRc& winner = win.whiteWon ? after.white : after.black;
                const RatingRc& loser = win.whiteWon ? after.black : after.white;
                EXPECT_GT(winner.mu, winnerBefore.mu);
                EXPECT_LT(loser.mu, loserBefore.mu);
                ASSERT_TRUE(std::isfinite(winner.sigma) && std::isfinite(loser.sigma));
                // tau widens sigma before the game; the game narrows it again
                // below what it went in with.
                for (const RatingRc* side : {&pair.a, &pair.b}) {
                    const RatingRc& now = side == &pair.a ? after.white : after.black;
                    const double widened = std::sqrt(side->sigma * side->sigma + settings.tau * settings.tau);
                    EXPECT_LT(now.sigma, widened);
                    EXPECT_GT(now.sigma, 0.0);
                }
            }
        }
    }
}

TEST(Ratings, WithoutTauEverySigmaFallsAndWithTauASettledOneRisesToItsFloor) {
    for (const PairRc& pair : PAIRS) {
        const UpdateRc after = Update(pair.a, pair.b, WHITE_WINS, WithoutTau());
        EXPECT_LT(after.white.sigma, pair.a.sigma) << pair.name;
        EXPECT_LT(after.black.sigma, pair.b.sigma) << pair.name;
    }
    // tau keeps a version from freezing: one that is nearly certain grows
    // less so, game by game, and one far from certain still narrows.
    const RatingRc settled{25, 0.5}, open{25, DEFAULT_SIGMA};
    EXPECT_GT(Update(settled, settled, WHITE_WINS).white.sigma, settled.sigma);
    EXPECT_LT(Update(open, open, WHITE_WINS).white.sigma, open.sigma);
}

TEST(Ratings, KappaIsTheLeastAGameShrinksSigmaSquaredBy) {
    // One against one, a game shrinks sigma squared by at most a quarter, so
    // only a kappa above 3/4 ever binds (above 0.94 for two new versions);
    // then it is the whole shrink.
    const RatingRc fresh = NewRating();
    for (double kappa : {0.95, 0.99, 1.0}) {
        SettingsRc settings = WithoutTau();
        settings.kappa = kappa;
        const UpdateRc after = Update(fresh, fresh, BLACK_WINS, settings);
        EXPECT_DOUBLE_EQ(after.white.sigma, fresh.sigma * std::sqrt(kappa)) << kappa;
        EXPECT_DOUBLE_EQ(after.black.sigma, fresh.sigma * std::sqrt(kappa)) << kappa;
    }
    // Below 3/4 it changes nothing.
    SettingsRc loose = WithoutTau();
    loose.kappa = 0.5;
    EXPECT_EQ(Update(fresh, fresh, BLACK_WINS, loose).white.sigma,
              Update(fresh, fresh, BLACK_WINS, WithoutTau()).white.sigma);
}

TEST(Ratings, AGamePlayedTheOtherWayRoundGivesTheMirroredUpdate) {
    for (const SettingsRc& settings : {SettingsRc(), WithoutTau()}) {
        for (const PairRc& pair : PAIRS) {
            SCOPED_TRACE(pair.name);
            const struct {
                OutcomeEn asPlayed, swapped;
            } games[] = {{WHITE_WINS, BLACK_WINS}, {BLACK_WINS, WHITE_WINS}, {DRAW, DRAW}};
            for (const auto& game : games) {
                const UpdateRc played = Update(pair.a, pair.b, game.asPlayed, settings);
                const UpdateRc swapped = Update(pair.b, pair.a, game.swapped, settings);
                // Bit for bit: no side is favoured, not even by rounding.
                EXPECT_EQ(played.white.mu, swapped.black.mu);
                EXPECT_EQ(played.white.sigma, swapped.black.sigma);
                EXPECT_EQ(played.black.mu, swapped.white.mu);
                EXPECT_EQ(played.black.sigma, swapped.white.sigma);
            }
        }
    }
    // Between equal ratings the winner gains what the loser gives up, and
    // the two outcomes are each other's mirror.
    const RatingRc fresh = NewRating();
    const UpdateRc whiteWon = Update(fresh, fresh, WHITE_WINS), blackWon = Update(fresh, fresh, BLACK_WINS);
    EXPECT_NEAR(whiteWon.white.mu - fresh.mu, fresh.mu - whiteWon.black.mu, 1e-12);
    EXPECT_EQ(whiteWon.white.mu, blackWon.black.mu);
    EXPECT_EQ(whiteWon.black.mu, blackWon.white.mu);
    EXPECT_EQ(whiteWon.white.sigma, whiteWon.black.sigma);
}

TEST(Ratings, ASurpriseMovesMoreAndTheUncertainSideMovesMost) {
    // The underdog's win moves both means further than the favourite's.
    const RatingRc favourite{32, 3}, underdog{20, 3};
    const UpdateRc expected = Update(favourite, underdog, WHITE_WINS);
    const UpdateRc upset = Update(favourite, underdog, BLACK_WINS);
    EXPECT_GT(upset.black.mu - underdog.mu, expected.white.mu - favourite.mu);
    EXPECT_GT(favourite.mu - upset.white.mu, underdog.mu - expected.black.mu);
    // Between equal means, the side with the larger sigma moves further.
    const RatingRc uncertain{25, 8}, settled{25, 2};
    const UpdateRc game = Update(uncertain, settled, WHITE_WINS);
    EXPECT_GT(game.white.mu - uncertain.mu, settled.mu - game.black.mu);
    // Means too far apart for exp to hold their chances: the favourite's win
    // changes nothing, the upset moves both a long way, nothing overflows.
    const RatingRc high{1e4, 5}, low{-1e4, 5};
    const UpdateRc plain = Update(high, low, WHITE_WINS), shock = Update(high, low, BLACK_WINS);
    EXPECT_EQ(plain.white.mu, high.mu);
    EXPECT_EQ(plain.black.mu, low.mu);
    EXPECT_LT(shock.white.mu, high.mu - 1);
    EXPECT_GT(shock.black.mu, low.mu + 1);
    for (const UpdateRc& u : {plain, shock}) {
        EXPECT_TRUE(std::isfinite(u.white.sigma) && u.white.sigma > 0);
        EXPECT_TRUE(std::isfinite(u.black.sigma) && u.black.sigma > 0);
    }
    EXPECT_EQ(WinProbability(high, low), 1.0);
    EXPECT_EQ(MatchQuality(high, low), 0.0);
}

TEST(Ratings, ADrawPullsTheTwoMeansTogether) {
    const struct {
        const char* name;
        RatingRc white, black;
    } draws[] = {
        {"white the stronger", {30, 4}, {22, 4}},
        {"black the stronger", {22, 4}, {30, 4}},
        {"black the stronger and less certain", {20, 2}, {26, 7}},
    };
    for (const auto& draw : draws) {
        const UpdateRc after = Update(draw.white, draw.black, DRAW);
        const double sign = draw.white.mu > draw.black.mu ? 1.0 : -1.0;
        EXPECT_LT(sign * (after.white.mu - draw.white.mu), 0.0) << draw.name;
        EXPECT_GT(sign * (after.black.mu - draw.black.mu), 0.0) << draw.name;
        EXPECT_LT(std::fabs(after.white.mu - after.black.mu), std::fabs(draw.white.mu - draw.black.mu)) << draw.name;
    }
    // Between equal means a draw says nothing about who is better.
    const UpdateRc even = Update(NewRating(), NewRating(), DRAW);
    EXPECT_EQ(even.white.mu, 25.0);
    EXPECT_EQ(even.black.mu, 25.0);
    EXPECT_LT(even.white.sigma, DEFAULT_SIGMA);
}

TEST(Ratings, MatchQualityIsSymmetricAndHighestForClosePairs) {
    for (const PairRc& pair : PAIRS) {
        const double quality = MatchQuality(pair.a, pair.b);
        EXPECT_EQ(quality, MatchQuality(pair.b, pair.a)) << pair.name;
        EXPECT_GE(quality, 0.0) << pair.name;
        EXPECT_LE(quality, 0.5) << pair.name;
    }
    // Closer means, a better game: strictly, at every sigma.
    for (double sigma : {0.0, 1.0, 3.0, DEFAULT_SIGMA}) {
        double previous = 1.0;
        for (double gap : {0.0, 0.5, 2.0, 5.0, 10.0, 20.0, 40.0}) {
            const double quality = MatchQuality({25, sigma}, {25 + gap, sigma});
            EXPECT_LT(quality, previous) << "sigma " << sigma << ", gap " << gap;
            previous = quality;
        }
    }
    // Two equal, certain ratings draw half their games by the margin's
    // choice; at equal means uncertainty spreads the chance out of the margin,
    // and far apart it is the only hope of a close game.
    EXPECT_NEAR(MatchQuality({25, 0}, {25, 0}), 0.5, 1e-15);
    EXPECT_GT(MatchQuality({25, 1}, {25, 1}), MatchQuality({25, 6}, {25, 6}));
    EXPECT_LT(MatchQuality({25, 1}, {45, 1}), MatchQuality({25, 6}, {45, 6}));
}

TEST(Ratings, WinProbabilitiesOfThePairAddToOneAndFollowTheMeans) {
    for (const PairRc& pair : PAIRS) {
        const double p = WinProbability(pair.a, pair.b);
        EXPECT_NEAR(p + WinProbability(pair.b, pair.a), 1.0, 1e-15) << pair.name;
        EXPECT_GE(p, 0.0) << pair.name;
        EXPECT_LE(p, 1.0) << pair.name;
        EXPECT_EQ(p > 0.5, pair.a.mu > pair.b.mu) << pair.name;
    }
    EXPECT_EQ(WinProbability(NewRating(), NewRating()), 0.5);
    // The same gap means less where the ratings are less certain.
    EXPECT_GT(WinProbability({30, 1}, {25, 1}), WinProbability({30, 6}, {25, 6}));
}

// The independent check: seeded games between a few dozen players, rated
// here and by openskill (tests/ratings/openskill_check.js), compared after
// every game.
struct GameRc {
    int white, black;
    OutcomeEn outcome;
};

constexpr int PLAYERS = 36;
constexpr int GAMES = 3000;
constexpr double AGREEMENT = 1e-9;

// A uniform number in [0, 1) from the generator's bits, the same on every
// standard library.
double Uniform(std::mt19937_64& random) { return double(random() >> 11) * 0x1.0p-53; }

// Games whose results follow hidden strengths, so that the ratings spread out
// and upsets, favourites' wins and a few draws all occur.
std::vector<GameRc> SeededGames(uint64_t seed, double strengthScale) {
    std::mt19937_64 random(seed);
    std::vector<double> strength(PLAYERS);
    for (double& s : strength) s = (Uniform(random) - 0.5) * 6.0 * strengthScale;
    std::vector<GameRc> games;
    while (games.size() < size_t(GAMES)) {
        const int white = int(random() % PLAYERS), black = int(random() % PLAYERS);
        if (white == black) continue;
        const double whiteWins = 1.0 / (1.0 + std::exp((strength[black] - strength[white]) / strengthScale));
        const double u = Uniform(random);
        const OutcomeEn outcome = u < 0.05 ? DRAW : Uniform(random) < whiteWins ? WHITE_WINS : BLACK_WINS;
        games.push_back({white, black, outcome});
    }
    return games;
}

std::string Exact(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

struct CheckRunRc {
    bool ran; // false: node or the package is missing (why)
    std::string why;
    std::vector<std::vector<double>> lines; // the script's numbers, one game a line
};

// Runs the script with the games on its standard input: no shell, the
// program and its files named as words.
CheckRunRc RunCheck(const SettingsRc& settings, const std::vector<GameRc>& games) {
    const std::string in = ProgramRun::TempPath("ratings_games.txt"), out = ProgramRun::TempPath("ratings_out.txt");
    {
        std::ofstream text(in);
        text << Exact(settings.mu) << ' ' << Exact(settings.sigma) << ' ' << Exact(settings.beta) << ' '
             << Exact(settings.kappa) << ' ' << Exact(settings.tau) << ' ' << PLAYERS << '\n';
        const char outcomeWords[] = {'W', 'B', 'D'}; // ORDER OutcomeEn
        for (const GameRc& game : games)
            text << game.white << ' ' << game.black << ' ' << outcomeWords[game.outcome] << '\n';
    }
    const std::string script = std::string(ZOLT_SOURCE_DIR) + "/tests/ratings/openskill_check.js";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = "node";
    char* argv[] = {program.data(), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "node", &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    CheckRunRc run{false, "", {}};
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    const std::string printed = ProgramRun::Slurp(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (spawned == ENOENT) {
        run.why = "Node.js is not installed (tools/setup.sh installs it)";
        return run;
    }
    EXPECT_EQ(spawned, 0) << "node could not be started";
    // posix_spawnp reports a missing program as an exit status 127 of the child on glibc.
    if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        run.why = "Node.js is not installed (tools/setup.sh installs it)";
        return run;
    }
    if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        run.why = "openskill is not installed in tools/node (tools/setup.sh runs npm ci there)";
        return run;
    }
    EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check script failed";
    run.ran = true;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<double> numbers;
        for (double x; words >> x;) numbers.push_back(x);
        run.lines.push_back(numbers);
    }
    return run;
}

struct SettingsCaseRc {
    const char* name;
    SettingsRc settings;
    double strengthScale; // how far apart the hidden strengths are, in mu's units
};

SettingsCaseRc SettingsCase(const char* name, double mu, double sigma, double beta, double kappa, double tau,
                            double strengthScale) {
    SettingsRc settings;
    settings.mu = mu;
    settings.sigma = sigma;
    settings.beta = beta;
    settings.kappa = kappa;
    settings.tau = tau;
    return {name, settings, strengthScale};
}

TEST(Ratings, AgreesWithOpenskillAfterEveryGame) {
    const SettingsCaseRc cases[] = {
        {"openskill's defaults", SettingsRc(), 25.0 / 6.0},
        SettingsCase("without tau", 25, 25.0 / 3.0, 25.0 / 6.0, 0.0001, 0, 25.0 / 6.0),
        SettingsCase("another scale", 0, 1, 0.4, 0.001, 0.02, 0.8),
        // A kappa that binds while the ratings are new and not once they settle.
        SettingsCase("a kappa that binds", 25, 25.0 / 3.0, 25.0 / 6.0, 0.995, 25.0 / 300.0, 25.0 / 6.0),
    };
    uint64_t seed = 20110101;
    for (const SettingsCaseRc& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GameRc> games = SeededGames(seed++, c.strengthScale);
        const CheckRunRc check = RunCheck(c.settings, games);
        if (!check.ran) ZOLT_SKIP_WITHOUT(check.why);
        ASSERT_EQ(check.lines.size(), games.size());
        std::vector<RatingRc> ratings(PLAYERS, NewRating(c.settings));
        double furthest = 0, lowestOrdinal = 0, highestOrdinal = 0;
        int upsets = 0, draws = 0;
        for (size_t g = 0; g < games.size(); g++) {
            const GameRc& game = games[g];
            const std::vector<double>& theirs = check.lines[g];
            ASSERT_EQ(theirs.size(), 10u) << "game " << g;
            RatingRc& white = ratings[size_t(game.white)];
            RatingRc& black = ratings[size_t(game.black)];
            const double win = WinProbability(white, black, c.settings);
            upsets += (game.outcome == WHITE_WINS) == (win < 0.5) && game.outcome != DRAW;
            draws += game.outcome == DRAW;
            const UpdateRc after = Update(white, black, game.outcome, c.settings);
            // openskill's predictDraw, predictWin, Plackett-Luce, then
            // Bradley-Terry full: the last two agree for two players.
            const double ours[] = {MatchQuality(white, black, c.settings),
                                   win,
                                   after.white.mu,
                                   after.white.sigma,
                                   after.black.mu,
                                   after.black.sigma,
                                   after.white.mu,
                                   after.white.sigma,
                                   after.black.mu,
                                   after.black.sigma};
            for (size_t k = 0; k < 10; k++) {
                furthest = std::fmax(furthest, std::fabs(ours[k] - theirs[k]));
                ASSERT_NEAR(ours[k], theirs[k], AGREEMENT) << "game " << g << ", number " << k;
            }
            white = after.white;
            black = after.black;
            lowestOrdinal = std::fmin(lowestOrdinal, std::fmin(Ordinal(white), Ordinal(black)));
            highestOrdinal = std::fmax(highestOrdinal, std::fmax(Ordinal(white), Ordinal(black)));
        }
        // The games reached the model's corners: the ratings spread out, and
        // upsets and draws both came.
        EXPECT_GT(upsets, GAMES / 20);
        EXPECT_GT(draws, GAMES / 40);
        EXPECT_GT(highestOrdinal - lowestOrdinal, 4 * c.settings.sigma);
        std::printf("%s: %d games, furthest apart by %.3g\n", c.name, GAMES, furthest);
    }
}

} // namespace
