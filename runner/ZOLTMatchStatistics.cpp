// ZOLTMatch: the numbers of the reports: each team's totals, the Wilson
// interval of a win rate, the sequential probability ratio test and the
// Bradley-Terry ratings of a league.
#include <algorithm>
#include <cmath>

#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

// A league gets one row per batch name; other runs get two, one for each side. The wins are a flat
// square matrix, with the winner as row and the loser as column, which is the layout FitRatings
// takes.
TallyRc NewTally(const OptionsRc& options, const BatchRc& batch) {
    TallyRc tally;
    tally.nbrTeams = batch.league ? batch.names.size() : 2;
    tally.teams.assign(tally.nbrTeams, TeamSummaryRc{});
    tally.wins.assign(tally.nbrTeams * tally.nbrTeams, 0);
    tally.sprt = SprtStart(options);
    return tally;
}

// Folds one finished game into the tally. Call it once per game, because nothing here detects a
// repeat. The totals come out the same in any order, but the sequential test stops at its
// decision, so with options.sprt the games must come in order.
void Count(const OptionsRc& options, const BatchRc& batch, const GameResultRc& given, TallyRc& tally) {
    GameResultRc r = given;
    // Outside a league the tally has just two rows, so the team numbers are replaced by the side.
    // The caller's record stays untouched and is the one kept for replays.
    if (!batch.league) {
        r.team1 = 0;
        r.team2 = 1;
    }
    tally.games++;
    // Each side's totals; the points are whole numbers, so their sums in
    // doubles are exact and do not depend on the order of the games.
    for (int side = 1; side <= 2; side++) {
        TeamSummaryRc& s = tally.teams[side == 1 ? r.team1 : r.team2];
        s.games++;
        if (!HasResult(r)) {
            s.noResult++;
            continue;
        }
        // The first team plays white unless the game is swapped. In a swapped game side 1 gives
        // true != true, hence BLACK, and side 2 gives false != true, hence WHITE.
        const CampEn camp = (side == 1) != r.swapped ? WHITE : BLACK;
        if (r.winnerCamp == camp) {
            s.wins++;
            (camp == WHITE ? s.winsWhite : s.winsBlack)++;
        } else {
            s.losses++;
            if (r.failed && r.failedTeam == side) s.failed++;
        }
        if (r.failed) continue; // a cut-off game's points say nothing
        s.scored++;
        s.points += r.points[camp];
        s.margin += double(r.points[camp]) - double(r.points[OppositeCamp(camp)]);
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++) s.slots[slot] += r.pointsScored[camp][slot];
    }
    if (HasResult(r)) {
        // A black win in a swapped game gives false != true, so the first team won and the cell is
        // row team1, column team2.
        const bool firstWon = (r.winnerCamp == WHITE) != r.swapped;
        tally.wins[(firstWon ? r.team1 : r.team2) * tally.nbrTeams + (firstWon ? r.team2 : r.team1)]++;
    }
    // Failures without a result count under noResult instead, though the list of failures below
    // takes both kinds.
    tally.failed += r.failed && HasResult(r);
    tally.noResult += !HasResult(r);
    if (r.failed) tally.failures.push_back(r);
    if (!options.replays.empty() && KeepsReplay(options, given)) tally.kept.push_back(given);
    if (options.sprt) SprtStep(options, r, tally.sprt);
    // The counter goes up on every log error because it is evaluated first. The game and errno
    // kept are those of the lowest game number, whatever order the games arrive in.
    if (r.logError != 0 && (tally.logErrors++ == 0 || r.game < tally.firstLogError)) {
        tally.firstLogError = r.game;
        tally.firstLogErrno = r.logError;
    }
}

// Count appends to these lists in the order games arrive, so this belongs after the last Count and
// before anything that relies on game order.
void FinishTally(TallyRc& tally) {
    auto byGame = [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; };
    std::stable_sort(tally.failures.begin(), tally.failures.end(), byGame);
    std::stable_sort(tally.kept.begin(), tally.kept.end(), byGame);
}

// Sorts a copy before counting, so the sequential test sees the games in order and both lists come
// out sorted without FinishTally.
TallyRc TallyOf(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results) {
    TallyRc tally = NewTally(options, batch);
    std::vector<GameResultRc> inOrder = results;
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const GameResultRc& a, const GameResultRc& b) { return a.game < b.game; });
    for (const GameResultRc& r : inOrder) Count(options, batch, r, tally);
    return tally;
}

// Wins must not exceed games. With 5 wins of 10 the centre is exactly 0.5; with 0 wins centre and
// half are equal, so the low end is 0. The clamps keep rounding from pushing an end outside 0 to
// 1.
void WilsonInterval(uint32_t wins, uint32_t games, double& low, double& high) {
    if (games == 0) {
        low = high = 0;
        return;
    }
    const double z = Z_95, n = games, p = wins / n;
    const double denominator = 1 + z * z / n;
    const double centre = (p + z * z / (2 * n)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denominator;
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

// Adds to won and games without resetting them, so a caller can sum over several opponents and
// must set both first. A pair at 3 wins to 2 adds 3 and 5.
void CountMeetings(const TallyRc& tally, uint32_t row, uint32_t col, uint32_t& won, uint32_t& games) {
    if (row == col) return;
    won += tally.wins[row * tally.nbrTeams + col];
    games += tally.wins[row * tally.nbrTeams + col] + tally.wins[col * tally.nbrTeams + row];
}

std::string FailingTeam(const BatchRc& batch, const GameResultRc& r) {
    return r.failedTeam == 1 ? batch.names[r.team1] : r.failedTeam == 2 ? batch.names[r.team2] : "no result";
}

namespace {

// The expected score of a team `elo` points better than its opponent.
double EloScore(double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); }

// The inverse of a square matrix, by elimination with partial pivoting.
std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
    const size_t n = a.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++) inv[i][i] = 1;
    for (size_t col = 0; col < n; col++) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; row++)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double d = a[col][col] != 0 ? a[col][col] : 1e-12;
        for (size_t k = 0; k < n; k++) {
            a[col][k] /= d;
            inv[col][k] /= d;
        }
        // Clears the column above the pivot as well as below it, so a ends as the identity and inv
        // needs no back substitution.
        for (size_t row = 0; row < n; row++) {
            if (row == col || a[row][col] == 0) continue;
            const double f = a[row][col];
            for (size_t k = 0; k < n; k++) {
                a[row][k] -= f * a[col][k];
                inv[row][k] -= f * inv[col][k];
            }
        }
    }
    return inv;
}

} // namespace

// The bounds on the log-likelihood ratio. With alpha and beta both 0.05 they are about -2.94 and
// 2.94. Both must lie strictly between 0 and 1 for the logarithms to be finite.
SprtRc SprtStart(const OptionsRc& options) {
    SprtRc t;
    t.lower = std::log(options.beta / (1 - options.alpha));
    t.upper = std::log((1 - options.beta) / options.alpha);
    return t;
}

// Once a decision is made later games are ignored, so t.games stays at the number the test needed.
// A game without result counts there but leaves the ratio alone.
void SprtStep(const OptionsRc& options, const GameResultRc& r, SprtRc& t) {
    if (t.decision != 0) return;
    t.games++;
    if (!HasResult(r)) return;
    const double p0 = EloScore(options.elo0), p1 = EloScore(options.elo1);
    // With elo0 = 0 and elo1 = 10, p0 is 0.5 and p1 about 0.5144, so a win adds about 0.0284 and a
    // loss takes off about 0.0292.
    const double win = std::log(p1 / p0), loss = std::log((1 - p1) / (1 - p0));
    const CampEn camp = r.swapped ? BLACK : WHITE;
    if (r.winnerCamp == camp)
        t.wins++;
    else
        t.losses++;
    t.llr = t.wins * win + t.losses * loss;
    t.decision = t.llr >= t.upper ? 1 : t.llr <= t.lower ? -1 : 0;
}

// Does not sort, unlike TallyOf: the results must already be in game order.
SprtRc SprtOf(const OptionsRc& options, const std::vector<GameResultRc>& results) {
    SprtRc t = SprtStart(options);
    for (const GameResultRc& r : results) SprtStep(options, r, t);
    return t;
}

void FitRatings(size_t nbrTeams, const std::vector<GameResultRc>& results, std::vector<double>& rating,
                std::vector<double>& halfWidth) {
    std::vector<uint32_t> wins(nbrTeams * nbrTeams, 0);
    for (const GameResultRc& r : results) {
        if (!HasResult(r)) continue;
        const bool firstWon = (r.winnerCamp == WHITE) != r.swapped;
        wins[(firstWon ? r.team1 : r.team2) * nbrTeams + (firstWon ? r.team2 : r.team1)]++;
    }
    FitRatings(nbrTeams, wins, rating, halfWidth);
}

// Fits strengths by repeated substitution. If A beat B 3 to 1, the added halves make it 3.5 to
// 1.5, the strengths settle at a ratio of 2.33, and the ratings are about 74 and -74.
void FitRatings(size_t nbrTeams, const std::vector<uint32_t>& counted, std::vector<double>& rating,
                std::vector<double>& halfWidth) {
    const size_t n = nbrTeams;
    std::vector<std::vector<double>> wins(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) wins[i][j] = counted[i * n + j];
    // Half a win each way for every pair that met: a team that won all its
    // games still gets a finite rating.
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (wins[i][j] + wins[j][i] > 0) {
                wins[i][j] += 0.5;
                wins[j][i] += 0.5;
            }
    std::vector<double> gamma(n, 1.0);
    for (int iteration = 0; iteration < 10000; iteration++) {
        double change = 0;
        for (size_t i = 0; i < n; i++) {
            double won = 0, sum = 0;
            for (size_t j = 0; j < n; j++) {
                if (j == i) continue;
                const double games = wins[i][j] + wins[j][i];
                won += wins[i][j];
                if (games > 0) sum += games / (gamma[i] + gamma[j]);
            }
            // A team that has met nobody has sum 0 and keeps its strength. New values are used at
            // once for the teams after it in the same pass.
            const double next = sum > 0 && won > 0 ? won / sum : gamma[i];
            change = std::max(change, std::fabs(std::log(next / gamma[i])));
            gamma[i] = next;
        }
        // Only ratios of strengths matter, so each pass rescales them to a geometric mean of 1,
        // which makes the ratings average 0.
        double logMean = 0;
        for (double g : gamma) logMean += std::log(g) / double(n);
        for (double& g : gamma) g /= std::exp(logMean);
        if (change < 1e-10) break;
    }
    // The observed information of the log-strengths; with the ratings' mean
    // held at 0 their covariance is its inverse on that plane.
    std::vector<std::vector<double>> info(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            if (j == i) continue;
            const double games = wins[i][j] + wins[j][i];
            const double p = gamma[i] / (gamma[i] + gamma[j]);
            info[i][j] -= games * p * (1 - p);
            info[i][i] += games * p * (1 - p);
        }
    // Each row of info sums to 0, so it has no inverse as it stands. Adding 1/n everywhere fills
    // in the direction in which all ratings shift together; the same 1/n is taken off the variance
    // below.
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) info[i][j] += 1.0 / double(n);
    const std::vector<std::vector<double>> cov = Inverse(info);
    // Turns natural logarithms of strength into Elo points, about 173.7 per unit.
    const double scale = 400 / std::log(10.0);
    rating.assign(n, 0);
    halfWidth.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
        rating[i] = scale * std::log(gamma[i]);
        const double variance = cov[i][i] - 1.0 / double(n);
        // Rounding can leave a variance just below 0, which would make the square root NaN.
        halfWidth[i] = Z_95 * scale * std::sqrt(std::max(0.0, variance));
    }
}

} // namespace ZOLTMatch
