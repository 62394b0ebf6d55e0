// ZOLTRatings: the ladder's rating of a team version, the Bayesian online
// rating of Weng and Lin ("A Bayesian Approximation Method for Online
// Ranking", JMLR 12, 2011) with the Plackett-Luce model, for a game of two
// teams of one player, with the defaults of the npm package openskill 5.0.1
// (tests/Ratings_test.cpp holds the two together after every game).
//
// A rating is a belief about the version's skill, normal with mean mu and
// standard deviation sigma. A game moves the winner's mu up and the loser's
// down, by more where the result surprised and where sigma is large, and
// shrinks both sigmas; before that each sigma grows by tau, so that a
// version's rating never freezes. The standings rank by Ordinal, mu - 3
// sigma: a new version starts at 0 and has to win its way up.
//
// Pure arithmetic on records: no state, no failure, safe from any thread.
// docs/Ratings.md gives the formulas.
#pragma once

#include <cstdint>

namespace ZOLTRatings {

struct RatingRc {
    double mu; // the mean of the belief about the version's skill
    double sigma; // its standard deviation, the uncertainty
};

// The model's constants; the defaults are openskill's.
struct SettingsRc {
    double mu = 25.0; // a new version's mu
    double sigma = 25.0 / 3.0; // a new version's sigma
    double beta = 25.0 / 6.0; // the spread of one game's performance around the skill
    double kappa = 0.0001; // the least factor a game may shrink sigma's square by
    double tau = 25.0 / 300.0; // added to sigma (as variances add) before each game; 0: none
};

// How a game ended. The engine gives ties to BLACK, so a ladder's game has a
// winner; a draw is rated all the same.
enum OutcomeEn : uint8_t { WHITE_WINS, BLACK_WINS, DRAW };

struct UpdateRc {
    RatingRc white, black; // both ratings after the game
};

// The rating of a version that has played no game.
RatingRc NewRating(const SettingsRc& settings = SettingsRc());
// Both ratings after a game between them.
UpdateRc Update(const RatingRc& white, const RatingRc& black, OutcomeEn outcome,
                const SettingsRc& settings = SettingsRc());
double Ordinal(const RatingRc& rating); // mu - 3 sigma: the standings' order
// The chance that a's performance beats b's in a game, in [0, 1]; the two
// ways round add to 1.
double WinProbability(const RatingRc& a, const RatingRc& b, const SettingsRc& settings = SettingsRc());
// How even a game between a and b would be: the chance that their
// performances fall within a draw margin of each other, openskill's
// predictDraw. In [0, 1/2] for one player against one: highest for equal
// means (1/2 for two equal, certain ratings), falling as the means part.
// The same both ways round.
double MatchQuality(const RatingRc& a, const RatingRc& b, const SettingsRc& settings = SettingsRc());

} // namespace ZOLTRatings
