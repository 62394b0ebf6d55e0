// Who plays whom. A version whose rating says least plays first, until its
// uncertainty falls; then the settled versions take turns. Its opponent is
// the one that makes the most even game, where a result moves the ratings
// most for what it costs, among those that have not just played.
#include <algorithm>

#include "LadderGames.h"

namespace ZOLTLadder {

namespace {

bool IsPlaced(const CandidateRc& c) { return c.rating.sigma <= PLACED_SIGMA; }

// The one that needs games most: a version being placed (the most doubt
// first), else the one paired least recently; then fewest games, then the oldest.
bool NeedsGamesMore(const CandidateRc& a, const CandidateRc& b) {
    if (IsPlaced(a) != IsPlaced(b)) return !IsPlaced(a);
    if (!IsPlaced(a) && a.rating.sigma != b.rating.sigma) return a.rating.sigma > b.rating.sigma;
    if (IsPlaced(a) && a.lastPaired != b.lastPaired) return a.lastPaired < b.lastPaired;
    if (a.games != b.games) return a.games < b.games;
    return a.version < b.version;
}

} // namespace

std::vector<PairingRc> Pair(std::vector<CandidateRc>& candidates, uint32_t count, uint64_t& clock) {
    std::vector<PairingRc> pairings;
    if (candidates.size() < 2) return pairings;
    for (uint32_t made = 0; made < count; made++) {
        size_t first = 0;
        for (size_t i = 1; i < candidates.size(); i++)
            if (NeedsGamesMore(candidates[i], candidates[first])) first = i;
        size_t second = first == 0 ? 1 : 0;
        double best = -1.0;
        for (size_t i = 0; i < candidates.size(); i++) {
            if (i == first) continue;
            // An opponent paired in the last few pairings counts for less, so
            // that the version the most even game for many does not play them all.
            const double rested = std::min(1.0, double(clock - std::min(clock, candidates[i].lastPaired) + 1) /
                                                    double(candidates.size()));
            const double quality = rested * ZOLTRatings::MatchQuality(candidates[first].rating, candidates[i].rating);
            if (quality > best || (quality == best && NeedsGamesMore(candidates[i], candidates[second]))) {
                best = quality;
                second = i;
            }
        }
        pairings.push_back({candidates[first].version, candidates[second].version});
        // Each pairing is two games, one each way round.
        clock++;
        for (size_t i : {first, second}) {
            candidates[i].games += 2;
            candidates[i].lastPaired = clock;
        }
    }
    return pairings;
}

} // namespace ZOLTLadder
