// The rating model: Weng and Lin's update with the Plackett-Luce model (their
// Algorithm 1), for two teams of one player, as openskill computes it.
//
// With two players the model's sums have one term each, and an update comes
// down to one formula for each side i against its opponent j, with s the
// side's sigma after tau is added, c the spread of the game and S the side's
// score (1 won, 0 lost, 1/2 drawn):
//
//     c   = sqrt(s_i^2 + s_j^2 + 2 beta^2)
//     p_i = 1 / (1 + exp((mu_j - mu_i) / c))       i's chance of finishing first
//     mu_i'    = mu_i + s_i^2 / c * (S - p_i)
//     sigma_i' = s_i * sqrt(max(1 - (s_i / c)^3 * p_i * (1 - p_i), kappa))
//
// Their Bradley-Terry "full" model gives the same formula for two players
// (its one pair is the Plackett-Luce ranking's one comparison), which the
// test checks against openskill too.
#include "ZOLTRatings.h"

#include <cmath>

namespace ZOLTRatings {

namespace {

constexpr double ORDINAL_SIGMAS = 3.0; // sigmas below mu that the standings rank by
// The normal distribution's upper quartile, Phi^-1(3/4): predictDraw's margin
// for two players, whose chance of a draw it takes as 1/2.
constexpr double NORMAL_UPPER_QUARTILE = 0.67448975019608174320;
constexpr double SQRT_2 = 1.41421356237309504880;

// The standard normal distribution function; erfc keeps its tails exact
// where 1 + erf would round them to 0.
double Phi(double x) { return 0.5 * std::erfc(-x / SQRT_2); }

// One side's rating after the game, from its sigma with tau added (s), the
// game's spread (c) and its score.
RatingRc Side(double mu, double s, double opponentMu, double c, double score, double kappa) {
    // The logistic form of exp(mu_i / c) / (exp(mu_i / c) + exp(mu_j / c)),
    // which cannot overflow however far apart the means are.
    const double p = 1.0 / (1.0 + std::exp((opponentMu - mu) / c));
    const double sOverC = s / c;
    const double shrink = std::fmax(1.0 - sOverC * sOverC * sOverC * p * (1.0 - p), kappa);
    return RatingRc{mu + s * sOverC * (score - p), s * std::sqrt(shrink)};
}

} // namespace

RatingRc NewRating(const SettingsRc& settings) { return RatingRc{settings.mu, settings.sigma}; }

UpdateRc Update(const RatingRc& white, const RatingRc& black, OutcomeEn outcome, const SettingsRc& settings) {
    const double tauSq = settings.tau * settings.tau;
    const double betaSq = settings.beta * settings.beta;
    const double whiteSq = white.sigma * white.sigma + tauSq, blackSq = black.sigma * black.sigma + tauSq;
    // Each side's terms in one order, so that a game played the other way
    // round gives the same numbers bit for bit.
    const double c = std::sqrt((whiteSq + betaSq) + (blackSq + betaSq));
    const double whiteScore = outcome == WHITE_WINS ? 1.0 : outcome == BLACK_WINS ? 0.0 : 0.5;
    return UpdateRc{Side(white.mu, std::sqrt(whiteSq), black.mu, c, whiteScore, settings.kappa),
                    Side(black.mu, std::sqrt(blackSq), white.mu, c, 1.0 - whiteScore, settings.kappa)};
}

double Ordinal(const RatingRc& rating) { return rating.mu - ORDINAL_SIGMAS * rating.sigma; }

double WinProbability(const RatingRc& a, const RatingRc& b, const SettingsRc& settings) {
    const double spread = std::sqrt(2.0 * settings.beta * settings.beta + (a.sigma * a.sigma + b.sigma * b.sigma));
    return Phi((a.mu - b.mu) / spread);
}

// The chance that the two performances, each normal about mu with variance
// sigma^2 + beta^2, end within the margin m of each other, m chosen so that
// two equal ratings without uncertainty draw half their games.
double MatchQuality(const RatingRc& a, const RatingRc& b, const SettingsRc& settings) {
    const double margin = SQRT_2 * settings.beta * NORMAL_UPPER_QUARTILE;
    const double spread = std::sqrt(2.0 * settings.beta * settings.beta + (a.sigma * a.sigma + b.sigma * b.sigma));
    // By the distance alone, so that the pair gives the same number both ways.
    const double distance = std::fabs(a.mu - b.mu);
    return Phi((margin - distance) / spread) - Phi((-margin - distance) / spread);
}

} // namespace ZOLTRatings
