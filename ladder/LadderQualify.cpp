// Qualifying: a new version plays a few games against a team of the kit, in
// the sandbox like every game, before it enters the ladder. These games rate
// no one and are kept nowhere but in the version's status: what failed, and
// what the version wrote on its standard error, which its entrant reads.
#include "LadderGames.h"

namespace ZOLTLadder {

namespace {

constexpr uint32_t TRIES = 2; // a game whose child was lost is played once more

void SetStatus(LadderRc& ladder, int64_t version, ZOLTStore::StatusEn status, const std::string& reason,
               const std::string& log) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    if (!ZOLTStore::SetVersionStatus(ladder.store, version, status, reason, log))
        SayStoreFailure(ladder, "version " + std::to_string(version) + "'s status could not be recorded");
}

} // namespace

bool Qualify(LadderRc& ladder, const ZOLTStore::VersionRc& version, uint32_t place) {
    MatchRc match;
    std::string error;
    if (!VersionArgument(ladder, version, match.white, error)) {
        SetStatus(ladder, version.id, ZOLTStore::REFUSED, error, "");
        NoteNewWork(ladder);
        return true;
    }
    const std::string team = match.white;
    match.replay = false;
    match.deadlineSeconds = ladder.settings.gameSeconds;
    match.scratch = VersionFolder(ladder, version.id) + ".qualifying";
    std::string log;
    for (uint32_t game = 0; game < ladder.settings.qualifyingGames; game++) {
        // Both ways round: the version is WHITE in the even games.
        const int32_t camp = int32_t(game % 2);
        match.white = camp == 0 ? team : ladder.settings.qualifyingTeam;
        match.black = camp == 0 ? ladder.settings.qualifyingTeam : team;
        match.arena = ladder.settings.arenas[game % ladder.settings.arenas.size()];
        match.seed = int64_t((uint64_t(version.id) * 7919u + game) % 2000000000u) + 1;
        PlayedRc played;
        for (uint32_t attempt = 0; attempt < TRIES; attempt++) {
            played = PlayInChild(match, ladder.stopping, place);
            if (played.played != CHILD_LOST) break;
        }
        if (played.played == CHILD_STOPPED) return false; // still qualifying: the next serve takes it up
        log = played.logs[camp];
        std::string reason;
        if (played.played == NOT_PLAYED)
            reason = "the team could not play: " + played.why;
        else if (played.played == CHILD_LOST)
            reason = "the qualifying game could not be played: " + played.why;
        else if (played.failed && played.blamed == camp)
            reason = played.why;
        if (!reason.empty()) {
            SetStatus(ladder, version.id, ZOLTStore::REFUSED, reason, log);
            NoteNewWork(ladder);
            return true;
        }
    }
    SetStatus(ladder, version.id, ZOLTStore::QUALIFIED, "", log);
    NoteNewWork(ladder);
    return true;
}

} // namespace ZOLTLadder
