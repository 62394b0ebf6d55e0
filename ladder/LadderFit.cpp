// The standings' fit over all games: every team with a game rated by
// Bradley-Terry, as the match runner's report rates a league, from each
// team's wins over each other one, which the store keeps as games finish.
// Every version of a team counts for the team, so that the fit spans the
// ladder's whole history while the standings rate current versions.
#include <algorithm>

#include "LadderGames.h"
#include "ZOLTMatch.h"

namespace ZOLTLadder {

bool Refit(LadderRc& ladder) {
    std::vector<ZOLTStore::TeamWinsRc> pairs;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::TeamWins(ladder.store, pairs)) return false;
    }
    auto fit = std::make_shared<LeagueFitRc>();
    for (const ZOLTStore::TeamWinsRc& pair : pairs) {
        fit->teams.push_back(pair.winner);
        fit->teams.push_back(pair.loser);
    }
    std::sort(fit->teams.begin(), fit->teams.end());
    fit->teams.erase(std::unique(fit->teams.begin(), fit->teams.end()), fit->teams.end());
    const size_t n = fit->teams.size();
    auto indexOf = [&fit](int64_t team) {
        return size_t(std::lower_bound(fit->teams.begin(), fit->teams.end(), team) - fit->teams.begin());
    };
    fit->wins.assign(n * n, 0);
    for (const ZOLTStore::TeamWinsRc& pair : pairs) {
        fit->wins[indexOf(pair.winner) * n + indexOf(pair.loser)] += pair.wins;
        fit->games += pair.wins;
    }
    if (n > 0) ZOLTMatch::FitRatings(n, fit->wins, fit->rating, fit->halfWidth);
    std::lock_guard<std::mutex> hold(ladder.fitLock);
    ladder.fit = fit;
    return true;
}

std::shared_ptr<const LeagueFitRc> LeagueFit(LadderRc& ladder) {
    {
        std::lock_guard<std::mutex> hold(ladder.fitLock);
        if (ladder.fit) return ladder.fit;
    }
    Refit(ladder);
    std::lock_guard<std::mutex> hold(ladder.fitLock);
    return ladder.fit ? ladder.fit : std::make_shared<const LeagueFitRc>();
}

} // namespace ZOLTLadder
