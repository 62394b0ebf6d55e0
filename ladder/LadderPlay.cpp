// The games: a planner thread that keeps the queue filled and a thread for
// each game slot, which qualifies new versions first and otherwise claims
// the oldest queued game, plays it in its child process (which keeps the
// team programs it started for the slot's next games) and records its end.
//
// Every result goes into the store with FinishGame, one transaction with
// both new ratings, for the claim that played it; the ratings are read and
// computed under the store's lock, so that two games of one version ending
// at once both count. A game whose child died or hung, or that no team is
// to blame for, is void and queued once more; a game under way when the
// ladder stops is left running, and the next serve queues it again.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "LadderGames.h"
#include "ZOLTProcess.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTRatings.h"

namespace ZOLTLadder {

namespace {

using ZOLTStore::GameRc;
using ZOLTStore::VersionRc;

constexpr int64_t PLAYED_AGAIN_ROUNDS = 2; // a void game's second try: its round plus this
constexpr auto PLANNER_PAUSE = std::chrono::milliseconds(300);
constexpr auto SLOT_PAUSE = std::chrono::milliseconds(250);
constexpr int64_t REFUSAL_PAUSE_SECONDS = 10; // the store's refusals said once in this while at most
constexpr auto FIT_PAUSE = std::chrono::seconds(5); // the standings' fit is this old at most while games end

struct GamesRc {
    std::thread planner;
    std::thread fitter;
    std::vector<std::thread> slots;
    std::mutex lock; // the fields below
    std::map<int64_t, uint32_t> queuedOf; // version: games queued by this ladder and not yet ended
    std::map<int64_t, uint64_t> lastPaired; // version: the pairing clock when it was last paired
    uint64_t pairingClock = 0;
    std::set<int64_t> qualifying; // versions being qualified now
    std::map<int64_t, std::vector<std::string>> words; // version: its command words, once unpacked
    uint32_t arenaTurn = 0;
    // Under the ladder's workLock: a slot found the queue empty (the planner
    // plans at once), and a count of the plans made and work noted, which
    // wakes the slots waiting for it.
    bool wanted = false;
    uint64_t rounds = 0;
    // Under the ladder's storeLock: the store's refusals said lately (SayStoreFailure).
    int64_t refusalSaid = 0;
    uint32_t refusalsUnsaid = 0;
    std::mt19937_64 seeds{std::random_device{}()};
};
GamesRc* gGames = nullptr;
std::mutex gUnpackLock; // one unpacking at a time: two games of a version may start at once

int64_t Now() { return int64_t(std::time(nullptr)); }

uint32_t SlotsOf(const SettingsRc& settings) {
    if (settings.cores > 0) return settings.cores;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return uint32_t(std::max(1, usable - 1));
}

std::string FilesOf(const SettingsRc& settings) {
    return settings.files.empty() ? settings.database + "-files" : settings.files;
}

// The file name an upload came with, as far as Unpack needs it: its
// extension, which the stored bytes show again.
std::string UploadName(ZOLTStore::KindEn kind, const std::string& bytes) {
    if (bytes.compare(0, 4, "PK\x03\x04") == 0) return "team.zip";
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1f && uint8_t(bytes[1]) == 0x8b) return "team.tar.gz";
    if (bytes.compare(0, 4,
                      "\x7f"
                      "ELF") == 0)
        return "team.so";
    return kind == ZOLTStore::NODE ? "team.js" : "team.py";
}

bool ReadWords(const std::string& path, std::vector<std::string>& words) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    words.clear();
    std::string word;
    while (std::getline(in, word, '\0')) words.push_back(word);
    return !words.empty();
}

void WriteWords(const std::string& path, const std::vector<std::string>& words) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& word : words) out << word << '\0';
}

// Unpacked for this process's user alone; a sandbox started as the teams'
// user must read them too: the folder and its files go to the teams' group
// (no one else's), readable and, for the folders, searchable by it.
bool ShowToTeamsUser(const std::string& folder, std::string& error) {
    const int64_t gid = ZOLTProcess::Settings().teamGid;
    if (gid < 0 || int64_t(getuid()) == ZOLTProcess::Settings().teamUid) return true;
    namespace fs = std::filesystem;
    auto show = [gid, &error](const fs::path& path, bool isFolder) {
        if (lchown(path.c_str(), uid_t(-1), gid_t(gid)) != 0 ||
            chmod(path.c_str(), isFolder ? 0750 : (access(path.c_str(), X_OK) == 0 ? 0750 : 0640)) != 0) {
            error = path.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    std::error_code failed;
    if (!show(folder, true)) return false;
    for (fs::recursive_directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (entry->is_symlink()) continue;
        if (!show(entry->path(), entry->is_directory())) return false;
    }
    if (failed) error = folder + ": " + failed.message();
    return !failed;
}

void NoteEnded(const GameRc& game) {
    std::lock_guard<std::mutex> hold(gGames->lock);
    for (int64_t version : {game.white, game.black}) {
        auto queued = gGames->queuedOf.find(version);
        if (queued != gGames->queuedOf.end() && queued->second > 0) queued->second--;
    }
}

// ---- The planner: the queue kept about two games a slot ahead

// The games of the pairing that were queued (a seed already drawn for the pair: none).
uint32_t QueuePairing(LadderRc& ladder, const PairingRc& pairing) {
    uint32_t queued = 0;
    int64_t seed;
    std::string arena;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        seed = int64_t(gGames->seeds() % 2000000000u) + 1;
        arena = ladder.settings.arenas[gGames->arenaTurn++ % ladder.settings.arenas.size()];
    }
    for (int64_t round = 0; round < 2; round++) {
        GameRc game;
        game.white = round == 0 ? pairing.first : pairing.second;
        game.black = round == 0 ? pairing.second : pairing.first;
        game.arena = arena;
        game.seed = seed;
        game.round = round;
        bool added = false;
        {
            std::lock_guard<std::mutex> hold(ladder.storeLock);
            if (!ZOLTStore::QueueGame(ladder.store, game, added)) {
                SayStoreFailure(ladder, "a game could not be queued");
                continue;
            }
        }
        if (!added) continue;
        queued++;
        std::lock_guard<std::mutex> hold(gGames->lock);
        gGames->queuedOf[game.white]++;
        gGames->queuedOf[game.black]++;
    }
    return queued;
}

void NoteWork(LadderRc& ladder, bool wanted) {
    {
        std::lock_guard<std::mutex> hold(ladder.workLock);
        if (wanted)
            gGames->wanted = true;
        else
            gGames->rounds++;
    }
    ladder.work.notify_all();
}

void TopUp(LadderRc& ladder, uint32_t slots) {
    uint64_t queued = 0;
    std::vector<VersionRc> versions;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::RequeueExpired(ladder.store, Now());
        if (!ZOLTStore::CountGames(ladder.store, ZOLTStore::QUEUED, queued) ||
            (queued < 2 * uint64_t(slots) && !ZOLTStore::CurrentVersions(ladder.store, versions))) {
            SayStoreFailure(ladder, "the queue could not be read");
            return;
        }
        if (queued >= 2 * uint64_t(slots)) return;
    }
    std::vector<CandidateRc> candidates;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        for (const VersionRc& version : versions)
            candidates.push_back({version.id,
                                  {version.mu, version.sigma},
                                  version.games + gGames->queuedOf[version.id],
                                  gGames->lastPaired[version.id]});
    }
    const uint32_t count = uint32_t((2 * uint64_t(slots) - queued + 1) / 2);
    std::vector<PairingRc> pairings;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        pairings = Pair(candidates, count, gGames->pairingClock);
        for (const CandidateRc& candidate : candidates) gGames->lastPaired[candidate.version] = candidate.lastPaired;
    }
    uint32_t queuedNow = 0;
    for (const PairingRc& pairing : pairings) queuedNow += QueuePairing(ladder, pairing);
    if (queuedNow > 0) NoteWork(ladder, false);
}

void Plan(LadderRc& ladder, uint32_t slots) {
    while (!ladder.stopping) {
        TopUp(ladder, slots);
        std::unique_lock<std::mutex> wait(ladder.workLock);
        ladder.work.wait_for(wait, PLANNER_PAUSE, [&ladder] { return ladder.stopping || gGames->wanted; });
        gGames->wanted = false;
    }
}

// ---- The fitter: the standings' fit remade while games end

void Fit(LadderRc& ladder) {
    uint64_t fitted = UINT64_MAX;
    while (!ladder.stopping) {
        const uint64_t finished = ladder.gamesFinished;
        if (finished != fitted && Refit(ladder)) fitted = finished;
        std::unique_lock<std::mutex> wait(ladder.workLock);
        ladder.work.wait_for(wait, FIT_PAUSE, [&ladder] { return ladder.stopping.load(); });
    }
}

// ---- A slot

bool TakeQualifying(LadderRc& ladder, VersionRc& taken) {
    std::vector<VersionRc> versions;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::QualifyingVersions(ladder.store, versions)) return false;
    }
    std::lock_guard<std::mutex> hold(gGames->lock);
    for (const VersionRc& version : versions)
        if (gGames->qualifying.insert(version.id).second) {
            taken = version;
            return true;
        }
    return false;
}

void EndVoid(LadderRc& ladder, const GameRc& game, const PlayedRc& played) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    const ZOLTStore::FinishEn voided =
        ZOLTStore::VoidGame(ladder.store, game.id, game.attempt, played.why, played.logs[0], played.logs[1]);
    if (voided == ZOLTStore::FINISH_FAILED) {
        SayStoreFailure(ladder, "game " + std::to_string(game.id) + " could not be recorded as void");
        return; // left running: its lease ends and it is played again
    }
    if (voided != ZOLTStore::FINISHED || game.round >= PLAYED_AGAIN_ROUNDS) return;
    GameRc again = game;
    again.round = game.round + PLAYED_AGAIN_ROUNDS;
    bool added = false;
    if (!ZOLTStore::QueueGame(ladder.store, again, added)) SayStoreFailure(ladder, "a game could not be queued");
}

void EndPlayed(LadderRc& ladder, const GameRc& game, const PlayedRc& played) {
    ZOLTStore::ResultRc result;
    result.winner = played.winner;
    result.whitePoints = played.points[0];
    result.blackPoints = played.points[1];
    result.failure = played.failed ? played.why : std::string();
    result.replay = ZOLTStore::CompressReplay(played.replay); // before the lock: the other slots need the store
    result.replayCompressed = true;
    result.replayBytes = played.replay.size();
    result.whiteLog = played.logs[0];
    result.blackLog = played.logs[1];
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    VersionRc white, black;
    if (!ZOLTStore::FindVersion(ladder.store, game.white, white) ||
        !ZOLTStore::FindVersion(ladder.store, game.black, black)) {
        SayStoreFailure(ladder, "the versions of game " + std::to_string(game.id) + " could not be read");
        return; // left running: the lease ends and it is played again
    }
    const ZOLTRatings::UpdateRc update =
        ZOLTRatings::Update({white.mu, white.sigma}, {black.mu, black.sigma},
                            played.winner == 0 ? ZOLTRatings::WHITE_WINS : ZOLTRatings::BLACK_WINS);
    const ZOLTStore::FinishEn finish =
        ZOLTStore::FinishGame(ladder.store, game.id, game.attempt, result, {update.white.mu, update.white.sigma},
                              {update.black.mu, update.black.sigma});
    if (finish == ZOLTStore::FINISHED) ladder.gamesFinished++;
    if (finish == ZOLTStore::FINISH_FAILED)
        SayStoreFailure(ladder, "the result of game " + std::to_string(game.id) + " could not be recorded");
}

// A claimed game, made ready for a child: its match, or why it cannot be played.
struct ClaimedRc {
    GameRc game;
    MatchRc match;
    std::string why; // not empty: it cannot be played
};

bool Claim(LadderRc& ladder, const std::string& worker, int64_t lease, ClaimedRc& claimed) {
    VersionRc versions[2];
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::ClaimGame(ladder.store, worker, Now(), lease, claimed.game)) {
            if (!ZOLTStore::LastError(ladder.store).empty()) SayStoreFailure(ladder, "no game could be claimed");
            return false;
        }
        found = ZOLTStore::FindVersion(ladder.store, claimed.game.white, versions[0]) &&
                ZOLTStore::FindVersion(ladder.store, claimed.game.black, versions[1]);
    }
    MatchRc& match = claimed.match;
    match.arena = claimed.game.arena;
    match.seed = claimed.game.seed;
    match.deadlineSeconds = ladder.settings.gameSeconds;
    std::string error;
    if (!found)
        claimed.why = "a version of the game is missing";
    else if (!VersionArgument(ladder, versions[0], match.white, error) ||
             !VersionArgument(ladder, versions[1], match.black, error))
        claimed.why = error;
    return true;
}

void Finish(LadderRc& ladder, const GameRc& game, const PlayedRc& played) {
    NoteEnded(game);
    // A failure no team is to blame for (the engine's, the machine's) gives no result either.
    if (played.played != PLAYED_THROUGH || played.winner == ZOLTStore::NO_WINNER)
        EndVoid(ladder, game, played);
    else
        EndPlayed(ladder, game, played);
}

// The claimed game given to the slot's child: FALSE when it could not be,
// and then it is finished (void) here.
bool Give(LadderRc& ladder, PlayerRc& player, const ClaimedRc& claimed) {
    PlayedRc refused;
    refused.why = claimed.why;
    if (refused.why.empty() && Give(player, claimed.match, refused.why)) return true;
    Finish(ladder, claimed.game, refused);
    return false;
}

// A version waits to be qualified that no slot has taken yet.
bool QualifyingWaits(LadderRc& ladder) {
    std::vector<VersionRc> versions;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::QualifyingVersions(ladder.store, versions)) return false;
    }
    std::lock_guard<std::mutex> hold(gGames->lock);
    for (const VersionRc& version : versions)
        if (gGames->qualifying.count(version.id) == 0) return true;
    return false;
}

void WaitForWork(LadderRc& ladder) {
    uint64_t seen;
    {
        std::lock_guard<std::mutex> hold(ladder.workLock);
        seen = gGames->rounds;
    }
    NoteWork(ladder, true); // the queue ran dry: the planner plans now
    std::unique_lock<std::mutex> wait(ladder.workLock);
    ladder.work.wait_for(wait, SLOT_PAUSE, [&ladder, seen] { return ladder.stopping || gGames->rounds != seen; });
}

// A slot plays a game ahead: while its child plays one, the next is claimed,
// and it is given to the child as soon as the last one's report is in,
// before that one's result is written. The child never waits for the store.
void RunSlot(LadderRc& ladder, uint32_t slot) {
    const std::string worker = "serve-" + std::to_string(getpid()) + "-" + std::to_string(slot);
    PlayerRc player;
    player.scratch = FilesOf(ladder.settings) + "/scratch/slot-" + std::to_string(slot);
    player.teamsKept = ladder.settings.teamsKept;
    player.place = slot;
    // Two games' time: a game claimed ahead waits for the one being played.
    const int64_t lease = 2 * int64_t(ladder.settings.gameSeconds) + 60;
    bool playing = false;
    ClaimedRc current;
    while (!ladder.stopping) {
        if (!playing) {
            VersionRc version;
            if (TakeQualifying(ladder, version)) {
                Qualify(ladder, version, slot);
                std::lock_guard<std::mutex> hold(gGames->lock);
                gGames->qualifying.erase(version.id);
                continue;
            }
            if (!Claim(ladder, worker, lease, current)) {
                WaitForWork(ladder);
                continue;
            }
            playing = Give(ladder, player, current);
            continue;
        }
        // A version waiting to qualify goes first: no game is claimed ahead of it.
        ClaimedRc next;
        const bool claimedNext = !QualifyingWaits(ladder) && Claim(ladder, worker, lease, next);
        const PlayedRc played = Take(player, ladder.stopping);
        if (played.played == CHILD_STOPPED) break; // both left running: the next serve queues them again
        const GameRc ended = current.game;
        playing = false;
        if (claimedNext) {
            current = next;
            playing = Give(ladder, player, current);
        }
        Finish(ladder, ended, played);
    }
    EndPlayer(player);
}

} // namespace

void SayStoreFailure(LadderRc& ladder, const std::string& what) {
    const int64_t now = Now();
    if (gGames != nullptr && now - gGames->refusalSaid < REFUSAL_PAUSE_SECONDS) {
        gGames->refusalsUnsaid++;
        return;
    }
    std::string also;
    if (gGames != nullptr && gGames->refusalsUnsaid > 0)
        also = " (and " + std::to_string(gGames->refusalsUnsaid) + " more refusals since)";
    std::fprintf(stderr, "zolt-ladder: %s: %s%s\n", what.c_str(), ZOLTStore::LastError(ladder.store).c_str(),
                 also.c_str());
    std::fflush(stderr);
    if (gGames != nullptr) {
        gGames->refusalSaid = now;
        gGames->refusalsUnsaid = 0;
    }
}

std::string VersionFolder(const LadderRc& ladder, int64_t version) {
    return FilesOf(ladder.settings) + "/versions/" + std::to_string(version);
}

bool VersionArgument(LadderRc& ladder, const VersionRc& version, std::string& argument, std::string& error) {
    if (IsBuiltInVersion(version)) {
        argument = version.command;
        return true;
    }
    const std::string folder = VersionFolder(ladder, version.id);
    std::lock_guard<std::mutex> unpacking(gUnpackLock);
    std::vector<std::string> words;
    bool known;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        auto found = gGames->words.find(version.id);
        known = found != gGames->words.end();
        if (known) words = found->second;
    }
    if (!known && !(std::filesystem::is_directory(folder) && ReadWords(folder + ".words", words))) {
        std::string bytes;
        {
            std::lock_guard<std::mutex> hold(ladder.storeLock);
            if (!ZOLTStore::VersionBytes(ladder.store, version.id, bytes)) {
                error = "the uploaded team of version " + std::to_string(version.id) + " cannot be read";
                return false;
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::remove(folder + ".words", ignored);
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
        const ZOLTUploads::UploadRc upload =
            ZOLTUploads::Unpack(bytes, UploadName(version.kind, bytes), folder, ladder.settings.uploadLimits);
        if (upload.kind == ZOLTUploads::REFUSED) {
            error = upload.refusal;
            return false;
        }
        if (!ShowToTeamsUser(folder, error)) return false;
        words = upload.command;
        WriteWords(folder + ".words", words);
    }
    if (!known) {
        std::lock_guard<std::mutex> hold(gGames->lock);
        gGames->words[version.id] = words;
    }
    argument = TeamArgument(version.kind, words, std::filesystem::absolute(folder).string());
    return true;
}

void NoteNewWork(LadderRc& ladder) {
    if (gGames == nullptr) {
        ladder.work.notify_all();
        return;
    }
    NoteWork(ladder, true);
    NoteWork(ladder, false);
}

bool StartGames(LadderRc& ladder, std::string& error) {
    if (gGames != nullptr) {
        error = "the games run already";
        return false;
    }
    if (ladder.settings.arenas.empty()) {
        error = "no arena to play on";
        return false;
    }
    std::error_code failed;
    std::filesystem::create_directories(FilesOf(ladder.settings) + "/scratch", failed);
    if (failed) {
        error = FilesOf(ladder.settings) + ": " + failed.message();
        return false;
    }
    gGames = new GamesRc();
    const uint32_t slots = SlotsOf(ladder.settings);
    // As the runner plans its workers: where there are cores enough, each
    // slot's teams keep to a core of their own and the sides watch.
    ZOLTProtocolTeams::PlanWatching(slots);
    for (uint32_t slot = 0; slot < slots; slot++)
        gGames->slots.emplace_back([&ladder, slot] { RunSlot(ladder, slot); });
    gGames->planner = std::thread([&ladder, slots] { Plan(ladder, slots); });
    gGames->fitter = std::thread([&ladder] { Fit(ladder); });
    return true;
}

void StopGames(LadderRc& ladder) {
    if (gGames == nullptr) return;
    ladder.stopping = true;
    ladder.work.notify_all();
    gGames->planner.join();
    gGames->fitter.join();
    for (std::thread& slot : gGames->slots) slot.join();
    delete gGames;
    gGames = nullptr;
}

} // namespace ZOLTLadder
