// ZOLTMatch: the replays of the kept games.
//
// A worker records every game it plays (ZOLTReplay builds the document in
// memory as the game goes) and writes the file only once the game has ended
// and is kept, so the replay is the game exactly as it was played, a team
// that carries state from game to game and a failure that depends on the
// clock included. The runner knows the kept games from their results by the
// same rule, and names the files that exist.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"
#include "ZOLTModules.h"
#include "ZOLTReplay.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

namespace {

constexpr size_t REPORT_LINE = 78; // file names per line of the report, at most this wide

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The team as the command line gave it: a name or a module's path.
std::string TeamGiven(const OptionsRc& options, uint32_t team) {
    if (!options.league.empty()) return team < options.league.size() ? options.league[team] : "";
    return team == 0 ? options.white : options.black;
}

std::string ModulePath(const OptionsRc& options, uint32_t team) {
    const std::string given = TeamGiven(options, team);
    return ZOLTModules::IsModulePath(given) ? given : "";
}

// The game has a result and `team` played in it and lost.
bool LostBy(const GameResultRc& r, uint32_t team) {
    if (!HasResult(r) || (r.team1 != team && r.team2 != team)) return false;
    const CampEn campOfTeam = (r.team1 == team) != r.swapped ? WHITE : BLACK;
    return r.winnerCamp != campOfTeam;
}

// The team that lost the game, which has a result.
uint32_t Loser(const GameResultRc& r) {
    const bool team1White = !r.swapped;
    return (r.winnerCamp == WHITE) == team1White ? r.team2 : r.team1;
}

std::string LostTitle(const BatchRc& batch, uint32_t team) {
    return "lost by " + (team < batch.names.size() ? batch.names[team] : "team " + std::to_string(team + 1));
}

std::string ReplayPath(const OptionsRc& options, uint32_t game) { return options.replays + "/" + ReplayFileName(game); }

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "  title: game-1.json game-2.json ..." wrapped under the title.
std::string NamesLines(const std::string& title, const std::vector<uint32_t>& games) {
    if (games.empty()) return "";
    std::string lines = "  " + title + ":";
    size_t width = lines.size();
    for (uint32_t game : games) {
        const std::string name = ReplayFileName(game);
        if (width + 1 + name.size() > REPORT_LINE) {
            lines += "\n   ";
            width = 3;
        }
        lines += " " + name;
        width += 1 + name.size();
    }
    return lines + "\n";
}

} // namespace

bool ParseKeep(const std::string& text, OptionsRc& options, std::string& error) {
    static const std::string LOST_BY = "lost-by:";
    uint32_t count = 0;
    if (text == "lost") {
        options.keep = KEEP_LOST;
        options.keepTeam = 0;
    } else if (text == "failed") {
        options.keep = KEEP_FAILED;
    } else if (text == "all") {
        options.keep = KEEP_ALL;
    } else if (text.rfind(LOST_BY, 0) == 0 && text.size() > LOST_BY.size()) {
        options.keep = KEEP_LOST_BY;
        options.keepTeamName = text.substr(LOST_BY.size());
    } else if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos &&
               (count = uint32_t(std::strtoul(text.c_str(), nullptr, 10))) > 0) {
        options.keep = KEEP_FIRST;
        options.keepFirst = count;
    } else {
        error = "--keep needs lost, failed, all, a number of games from 1 or lost-by:TEAM, not '" + text + "'";
        return false;
    }
    return true;
}

bool ResolveKeepTeam(OptionsRc& options, const BatchRc& batch, std::string& error) {
    if (options.keep != KEEP_LOST_BY) return true;
    const std::string wanted = Lower(options.keepTeamName);
    for (uint32_t team = 0; team < batch.teams.size(); team++) {
        if (Lower(TeamGiven(options, team)) == wanted || Lower(batch.names[team]) == wanted ||
            (batch.teams[team] != nullptr && Lower(TeamName(*batch.teams[team])) == wanted)) {
            options.keepTeam = team;
            return true;
        }
    }
    error = "--keep lost-by:" + options.keepTeamName + ": no such team in this batch";
    return false;
}

bool KeepsReplay(const OptionsRc& options, const GameResultRc& r) {
    switch (options.keep) {
    case KEEP_FAILED_AND_FIRST:
        return r.failed || r.game <= options.keepFirst;
    case KEEP_FAILED:
        return r.failed;
    case KEEP_LOST:
    case KEEP_LOST_BY:
        return LostBy(r, options.keepTeam);
    case KEEP_ALL:
        return true;
    case KEEP_FIRST:
        return r.game <= options.keepFirst;
    }
    return false;
}

std::string ReplayFileName(uint32_t game) { return "game-" + std::to_string(game) + ".json"; }

void PrepareReplay(const OptionsRc& options, const GameResultRc& game) {
    const std::string white = ModulePath(options, game.swapped ? game.team2 : game.team1);
    const std::string black = ModulePath(options, game.swapped ? game.team1 : game.team2);
    ZOLTReplay::SetModulePaths(white, black);
    ZOLTReplay::SetBatchGame(game.game);
    ZOLTReplay::Record(true);
}

void KeepReplay(const OptionsRc& options, const GameResultRc& game, const GameResultRc& result) {
    GameResultRc r = result;
    r.arena = game.arena;
    r.team1 = game.team1;
    r.team2 = game.team2;
    if (!ZOLTReplay::Finished() || !KeepsReplay(options, r)) return;
    const std::string path = ReplayPath(options, r.game);
    std::string error;
    if (!ZOLTReplay::WriteFile(path, ZOLTReplay::Document(), error)) {
        std::fprintf(stderr, "zolt-match: cannot write the replay %s\n", error.c_str());
        std::remove(path.c_str());
        return;
    }
    ReplayWritten(options, path, ZOLTReplay::Document());
}

// A pair's games are told apart by team 1's wins and losses, as its report
// is; in a league every game with a result has one loser among many teams,
// so each team's losses make a group, and no kept game is left for "others".
std::vector<KeptGroupRc> KeptGames(const OptionsRc& options, const BatchRc& batch,
                                   const std::vector<GameResultRc>& results) {
    const uint32_t lostBy = options.keep == KEEP_LOST_BY ? options.keepTeam : 0;
    std::vector<KeptGroupRc> groups(1, KeptGroupRc{"failed", {}});
    if (batch.league) {
        for (uint32_t team = 0; team < batch.names.size(); team++)
            groups.push_back(KeptGroupRc{LostTitle(batch, team), {}});
    } else {
        groups.push_back(KeptGroupRc{LostTitle(batch, lostBy), {}});
    }
    groups.push_back(KeptGroupRc{"others", {}});
    KeptGroupRc& failed = groups.front();
    KeptGroupRc& others = groups.back();
    for (const GameResultRc& r : results) {
        if (!KeepsReplay(options, r) || !Exists(ReplayPath(options, r.game))) continue;
        if (r.failed)
            failed.games.push_back(r.game);
        else if (batch.league && HasResult(r) && Loser(r) < batch.names.size())
            groups[1 + Loser(r)].games.push_back(r.game);
        else if (!batch.league && LostBy(r, lostBy))
            groups[1].games.push_back(r.game);
        else
            others.games.push_back(r.game);
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const KeptGroupRc& g) { return g.games.empty(); }),
                 groups.end());
    return groups;
}

std::string ReplayLines(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results) {
    return ReplayLines(options, batch, TallyOf(options, batch, results));
}

std::string ReplayLines(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally) {
    const std::vector<KeptGroupRc> groups = KeptGames(options, batch, tally.kept);
    size_t kept = 0;
    for (const KeptGroupRc& group : groups) kept += group.games.size();
    std::string lines =
        "\nReplays in " + options.replays + "/ (" + std::to_string(kept) + " kept)" + (kept == 0 ? "\n" : ":\n");
    for (const KeptGroupRc& group : groups) lines += NamesLines(group.title, group.games);
    if (kept > 0) lines += "  each with its page beside it, game-N.html, that a browser shows\n";
    return lines;
}

} // namespace ZOLTMatch
