// Who plays whom. A version that has played little is the one whose rating
// says least, so it plays first; its opponent is the one that makes the most
// even game, where a result moves the ratings most for what it costs.
#include <algorithm>

#include "LadderGames.h"

namespace ZOLTLadder {

namespace {

// The one that needs games most: fewest games, then the most doubt, then the oldest.
bool NeedsGamesMore(const CandidateRc& a, const CandidateRc& b) {
    if (a.games != b.games) return a.games < b.games;
    if (a.rating.sigma != b.rating.sigma) return a.rating.sigma > b.rating.sigma;
    return a.version < b.version;
}

} // namespace

std::vector<PairingRc> Pair(std::vector<CandidateRc>& candidates, uint32_t count) {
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
            const double quality = ZOLTRatings::MatchQuality(candidates[first].rating, candidates[i].rating);
            if (quality > best || (quality == best && NeedsGamesMore(candidates[i], candidates[second]))) {
                best = quality;
                second = i;
            }
        }
        pairings.push_back({candidates[first].version, candidates[second].version});
        // Each pairing is two games, one each way round.
        candidates[first].games += 2;
        candidates[second].games += 2;
    }
    return pairings;
}

} // namespace ZOLTLadder
