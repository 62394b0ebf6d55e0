// The games: a planner thread that keeps the queue filled and a thread for
// each game slot, which qualifies new versions first and otherwise claims
// the oldest queued game, plays it in its child process (which keeps the
// team programs it started for the slot's next games) and records its end.
// A worker (`work`) runs the same slots on another machine, without the
// planner and qualifying, its versions' files from a cache of its own.
//
// Every claim, renewal and result names the slots' worker (a server is one
// too), and a result goes into the store with FinishGameAs, one
// transaction that reads both versions' ratings and writes the new ones,
// for the claim that played it: two games of one version ending at once,
// in this process or another, both count. A renewer keeps every claim's
// lease while its game plays; a renewal refused means the game was given
// to another, and its child is ended without a result. A game whose child
// died or hung, or that no team is to blame for, is void and queued once
// more; a game under way when the ladder stops is left running, and the
// next serve queues it again (a worker's, once its lease has run out).
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "LadderGames.h"
#include "ZOLTModules.h"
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

// A claim a slot holds, whose lease the renewer keeps.
struct HeldRc {
    int64_t game = 0;
    uint32_t attempt = 0;
    bool playing = false; // given to the slot's child
    bool lost = false; // a renewal was refused: the game is another's now
};

// What a slot and the renewer share.
struct SlotRc {
    std::mutex lock; // held
    std::vector<HeldRc> held;
    // Ends the game the child plays: the ladder stops, or its claim was lost.
    std::atomic<bool> halt{false};
};

struct GamesRc {
    std::thread planner;
    std::thread fitter;
    std::thread renewer;
    std::vector<std::thread> slots;
    std::vector<std::unique_ptr<SlotRc>> slotStates;
    int64_t lastRating = -1; // the planner's: the store's last rating when it looked
    std::mutex lock; // the fields below
    // The planner's: the games finished anywhere a second, as the store's
    // ratings show them, measured from a mark over a second or more.
    double gamesPerSecond = 0;
    int64_t rateMark = -1;
    std::chrono::steady_clock::time_point rateSince;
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

// The ladder's own clock. ZOLT_TEST_CLOCK_OFFSET (seconds) moves it, for the
// tests alone: a worker on a machine whose clock is far off. Leases never
// read it: they run by the database's clock.
int64_t Now() {
    static const int64_t offset = [] {
        const char* text = std::getenv("ZOLT_TEST_CLOCK_OFFSET");
        return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
    }();
    return int64_t(std::time(nullptr)) + offset;
}

// The slots that claim games: none for a server whose workers play them.
uint32_t PlayingSlots(const SettingsRc& settings) {
    if (settings.cores != CORES_UNSET) return settings.cores;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return uint32_t(std::max(1, usable - 1));
}

std::string FilesOf(const SettingsRc& settings) {
    if (!settings.cache.empty()) return settings.cache;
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
        queued += added;
    }
    return queued;
}

// The uploaded bytes unpacked into `folder` (made afresh), with the words
// of its command beside it in folder.words.
bool UnpackInto(LadderRc& ladder, const VersionRc& version, const std::string& bytes, const std::string& folder,
                std::vector<std::string>& words, std::string& error) {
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
    return true;
}

bool FetchBytes(LadderRc& ladder, const VersionRc& version, std::string& bytes, std::string& error) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    if (ZOLTStore::VersionBytes(ladder.store, version.id, bytes)) return true;
    error = "the uploaded team of version " + std::to_string(version.id) + " cannot be read";
    return false;
}

// A server's: the version's folder under the files, unpacked on first use
// and its words kept for the next games.
bool KeptFolder(LadderRc& ladder, const VersionRc& version, std::string& folder, std::vector<std::string>& words,
                std::string& error) {
    folder = VersionFolder(ladder, version.id);
    bool known;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        auto found = gGames->words.find(version.id);
        known = found != gGames->words.end();
        if (known) words = found->second;
    }
    if (known) return true;
    if (!(std::filesystem::is_directory(folder) && ReadWords(folder + ".words", words))) {
        std::string bytes;
        if (!FetchBytes(ladder, version, bytes, error) || !UnpackInto(ladder, version, bytes, folder, words, error))
            return false;
    }
    std::lock_guard<std::mutex> hold(gGames->lock);
    gGames->words[version.id] = words;
    return true;
}

// A digest as the store keeps it: 64 lower-case hexadecimal digits, and so
// a file name that stays in its folder.
bool IsDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string DigestOf(const std::string& bytes) {
    const std::string digest = ZOLTModules::BytesDigest(bytes);
    return digest.substr(digest.find(':') + 1);
}

// A worker's: the version's uploaded bytes in the cache as CACHE/SHA256,
// checked against the version's digest every time before they are used. A
// cached file that does not match is removed with its unpacked folder and
// fetched again; bytes from the database that do not match are refused.
bool CachedFolder(LadderRc& ladder, const VersionRc& version, std::string& folder, std::vector<std::string>& words,
                  std::string& error) {
    namespace fs = std::filesystem;
    if (!IsDigest(version.sha256)) {
        error = "version " + std::to_string(version.id) + " has no digest of its uploaded bytes";
        return false;
    }
    const std::string file = ladder.settings.cache + "/" + version.sha256;
    folder = ladder.settings.cache + "/unpacked/" + version.sha256;
    std::string bytes;
    bool cached = false;
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream read;
        if (in && (read << in.rdbuf())) bytes = read.str();
        cached = in && DigestOf(bytes) == version.sha256;
    }
    std::error_code ignored;
    if (!cached) {
        fs::remove(file, ignored);
        fs::remove_all(folder, ignored);
        fs::remove(folder + ".words", ignored);
        if (!FetchBytes(ladder, version, bytes, error)) return false;
        if (DigestOf(bytes) != version.sha256) {
            error = "the uploaded bytes of version " + std::to_string(version.id) + " do not match its digest " +
                    version.sha256;
            return false;
        }
        const std::string part = file + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << bytes;
            if (!out.flush()) {
                error = part + ": " + std::strerror(errno);
                return false;
            }
        }
        fs::rename(part, file, ignored);
    }
    if (cached && fs::is_directory(folder) && ReadWords(folder + ".words", words)) return true;
    return UnpackInto(ladder, version, bytes, folder, words, error);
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

// The games the planner keeps queued: two a slot of its own, at least
// --queue-ahead, never none, and as many as the ladder plays in
// QUEUED_SECONDS, so that workers, which the planner does not hear from,
// find a game whenever they look, however many they are.
constexpr double QUEUED_SECONDS = 1.0;
uint64_t QueueTarget(const SettingsRc& settings) {
    return std::max<uint64_t>({2 * uint64_t(PlayingSlots(settings)), settings.queueAhead, 2,
                               uint64_t(gGames->gamesPerSecond * QUEUED_SECONDS + 0.5)});
}

// The games finished a second, from the store's last rating (two a game).
void MeasureRate(int64_t lastRating) {
    const auto now = std::chrono::steady_clock::now();
    if (gGames->rateMark < 0) {
        gGames->rateMark = lastRating;
        gGames->rateSince = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - gGames->rateSince).count();
    if (seconds < 1.0) return;
    const double rate = double(std::max<int64_t>(0, lastRating - gGames->rateMark)) / 2 / seconds;
    gGames->gamesPerSecond = (gGames->gamesPerSecond + rate) / 2; // a step towards the last second's
    gGames->rateMark = lastRating;
    gGames->rateSince = now;
}

// Games finished anywhere show on the pages: the count the pages follow
// grows with the store's ratings, two a game.
void NoteFinishedElsewhere(LadderRc& ladder, int64_t lastRating) {
    if (lastRating == gGames->lastRating) return;
    gGames->lastRating = lastRating;
    uint64_t seen = ladder.gamesFinished;
    while (uint64_t(lastRating / 2) > seen && !ladder.gamesFinished.compare_exchange_weak(seen, lastRating / 2)) {}
}

void TopUp(LadderRc& ladder) {
    uint64_t target = QueueTarget(ladder.settings);
    uint64_t queued = 0;
    std::vector<VersionRc> versions;
    std::map<int64_t, ZOLTStore::PendingRc> pending;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        int64_t now = 0, lastRating = 0;
        if (ZOLTStore::DatabaseNow(ladder.store, now)) ZOLTStore::RequeueExpired(ladder.store, now);
        if (ZOLTStore::LastRating(ladder.store, lastRating)) {
            NoteFinishedElsewhere(ladder, lastRating);
            MeasureRate(lastRating);
            target = QueueTarget(ladder.settings);
        }
        if (!ZOLTStore::CountGames(ladder.store, ZOLTStore::QUEUED, queued) ||
            (queued < target && (!ZOLTStore::CurrentVersions(ladder.store, versions) ||
                                 !ZOLTStore::PendingGames(ladder.store, pending)))) {
            SayStoreFailure(ladder, "the queue could not be read");
            return;
        }
        if (queued >= target) return;
    }
    // A version's games are paired on its rating as it stands: the ones it
    // has queued already hold it back until they are played, unless the
    // queue the workers need is more than the versions' caps allow: then it
    // is shared out among them, a version no more than its part of it.
    const uint64_t sides = std::max<uint64_t>(1, versions.size()); // each game queued is two versions' games
    const uint64_t share = 2 * ((2 * target + sides - 1) / sides / 2 + 1);
    const uint64_t perVersion = std::max<uint64_t>(ladder.settings.queuedPerVersion, share);
    std::vector<CandidateRc> candidates;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        for (const VersionRc& version : versions) {
            const ZOLTStore::PendingRc& of = pending[version.id];
            if (of.queued + 2 <= perVersion)
                candidates.push_back({version.id,
                                      {version.mu, version.sigma},
                                      version.games + of.queued + of.running,
                                      gGames->lastPaired[version.id]});
        }
    }
    const uint32_t count = uint32_t((target - queued + 1) / 2);
    std::vector<PairingRc> pairings;
    {
        std::lock_guard<std::mutex> hold(gGames->lock);
        pairings = Pair(candidates, count, gGames->pairingClock);
        for (const CandidateRc& candidate : candidates) gGames->lastPaired[candidate.version] = candidate.lastPaired;
    }
    uint32_t queuedNow = 0;
    for (const PairingRc& pairing : pairings) {
        uint32_t& first = pending[pairing.first].queued;
        uint32_t& second = pending[pairing.second].queued;
        if (first + 2 > perVersion || second + 2 > perVersion) continue;
        first += 2;
        second += 2;
        queuedNow += QueuePairing(ladder, pairing);
    }
    if (queuedNow > 0) NoteWork(ladder, false);
}

void Plan(LadderRc& ladder) {
    while (!ladder.stopping) {
        TopUp(ladder);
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

// ---- The claims' leases

// The claims of a slot, renewed by the renewer while they are held.
void Hold(SlotRc& slot, const GameRc& game) {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.held.push_back({game.id, game.attempt, false, false});
}

void Release(SlotRc& slot, const GameRc& game) {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.held.erase(std::remove_if(slot.held.begin(), slot.held.end(),
                                   [&game](const HeldRc& held) { return held.game == game.id; }),
                    slot.held.end());
}

// Marks the claim as the one the child plays: FALSE when it was lost
// meanwhile (the game is another's, and is not given).
bool MarkPlaying(LadderRc& ladder, SlotRc& slot, const GameRc& game) {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.halt = ladder.stopping.load();
    for (HeldRc& held : slot.held)
        if (held.game == game.id) {
            held.playing = !held.lost;
            return !held.lost;
        }
    return false;
}

// FALSE when the claim was lost: its result is not to be written.
bool StillHeld(SlotRc& slot, const GameRc& game) {
    std::lock_guard<std::mutex> hold(slot.lock);
    for (HeldRc& held : slot.held)
        if (held.game == game.id) {
            held.playing = false;
            return !held.lost;
        }
    return false;
}

// Renews every held claim each third of the lease. A claim refused (the
// lease ran out and the game went to another, or the worker was disabled)
// is lost: the child playing it is ended, and nothing of it is written.
void Renew(LadderRc& ladder) {
    const auto period = std::chrono::milliseconds(std::max<int64_t>(1000 * ladder.settings.leaseSeconds / 3, 200));
    while (!ladder.stopping) {
        {
            std::unique_lock<std::mutex> wait(ladder.workLock);
            ladder.work.wait_for(wait, period, [&ladder] { return ladder.stopping.load(); });
        }
        if (ladder.stopping) break;
        for (const std::unique_ptr<SlotRc>& slot : gGames->slotStates) {
            std::vector<HeldRc> held;
            {
                std::lock_guard<std::mutex> hold(slot->lock);
                held = slot->held;
            }
            for (const HeldRc& claim : held) {
                if (claim.lost) continue;
                ZOLTStore::FinishEn renewed;
                {
                    std::lock_guard<std::mutex> hold(ladder.storeLock);
                    renewed = ZOLTStore::RenewLeaseAs(ladder.store, ladder.workerHash, claim.game, claim.attempt,
                                                      ladder.settings.leaseSeconds);
                    if (renewed == ZOLTStore::FINISH_FAILED)
                        SayStoreFailure(ladder,
                                        "the lease of game " + std::to_string(claim.game) + " could not be renewed");
                }
                if (renewed == ZOLTStore::FINISHED || renewed == ZOLTStore::FINISH_FAILED) continue;
                std::lock_guard<std::mutex> hold(slot->lock);
                for (HeldRc& now : slot->held)
                    if (now.game == claim.game && now.attempt == claim.attempt) {
                        now.lost = true;
                        if (now.playing) slot->halt = true;
                    }
            }
        }
    }
    for (const std::unique_ptr<SlotRc>& slot : gGames->slotStates) slot->halt = true;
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

// A refusal of the store that means this worker is no longer known: the
// worker stops, as it can write nothing more.
void NoteRefused(LadderRc& ladder, ZOLTStore::FinishEn refusal) {
    if (refusal != ZOLTStore::NOT_A_WORKER || ladder.refused.exchange(true)) return;
    std::fprintf(stderr, "zolt-ladder: the ladder no longer knows this worker (its token was replaced, or it was "
                         "disabled): stopping\n");
    std::fflush(stderr);
    ladder.stopping = true;
    ladder.work.notify_all();
}

void EndVoid(LadderRc& ladder, const GameRc& game, const PlayedRc& played) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    const ZOLTStore::FinishEn voided = ZOLTStore::VoidGameAs(ladder.store, ladder.workerHash, game.id, game.attempt,
                                                             played.why, played.logs[0], played.logs[1]);
    if (voided == ZOLTStore::FINISH_FAILED) {
        SayStoreFailure(ladder, "game " + std::to_string(game.id) + " could not be recorded as void");
        return; // left running: its lease ends and it is played again
    }
    NoteRefused(ladder, voided);
    if (voided != ZOLTStore::FINISHED || game.round >= PLAYED_AGAIN_ROUNDS) return;
    GameRc again = game;
    again.round = game.round + PLAYED_AGAIN_ROUNDS;
    bool added = false;
    if (!ZOLTStore::QueueGame(ladder.store, again, added)) SayStoreFailure(ladder, "a game could not be queued");
}

void Rate(ZOLTStore::RatingRc& white, ZOLTStore::RatingRc& black, int32_t winner) {
    const ZOLTRatings::UpdateRc update =
        ZOLTRatings::Update({white.mu, white.sigma}, {black.mu, black.sigma},
                            winner == 0 ? ZOLTRatings::WHITE_WINS : ZOLTRatings::BLACK_WINS);
    white = {update.white.mu, update.white.sigma};
    black = {update.black.mu, update.black.sigma};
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
    const ZOLTStore::FinishEn finish =
        ZOLTStore::FinishGameAs(ladder.store, ladder.workerHash, game.id, game.attempt, result, Rate);
    if (finish == ZOLTStore::FINISHED) ladder.gamesFinished++;
    if (finish == ZOLTStore::FINISH_FAILED)
        SayStoreFailure(ladder, "the result of game " + std::to_string(game.id) + " could not be recorded");
    NoteRefused(ladder, finish);
}

// A claimed game, made ready for a child: its match, or why it cannot be played.
struct ClaimedRc {
    GameRc game;
    MatchRc match;
    std::string why; // not empty: it cannot be played
};

bool Claim(LadderRc& ladder, SlotRc& slot, ClaimedRc& claimed) {
    claimed = ClaimedRc(); // nothing of the slot's last game, above all not why it could not be played
    VersionRc versions[2];
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        const ZOLTStore::ClaimEn claim =
            ZOLTStore::ClaimGameAs(ladder.store, ladder.workerHash, ladder.settings.leaseSeconds, claimed.game);
        if (claim == ZOLTStore::CLAIM_REFUSED) NoteRefused(ladder, ZOLTStore::NOT_A_WORKER);
        if (claim == ZOLTStore::CLAIM_FAILED) SayStoreFailure(ladder, "no game could be claimed");
        if (claim != ZOLTStore::CLAIMED) return false;
        found = ZOLTStore::FindVersion(ladder.store, claimed.game.white, versions[0]) &&
                ZOLTStore::FindVersion(ladder.store, claimed.game.black, versions[1]);
    }
    Hold(slot, claimed.game);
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

// The end of a game the slot held: its result written, unless the claim
// was lost meanwhile (then the game is another's, and nothing is written).
void Finish(LadderRc& ladder, SlotRc& slot, const GameRc& game, const PlayedRc& played) {
    const bool held = StillHeld(slot, game);
    if (held) {
        // A failure no team is to blame for (the engine's, the machine's) gives no result either.
        if (played.played != PLAYED_THROUGH || played.winner == ZOLTStore::NO_WINNER)
            EndVoid(ladder, game, played);
        else
            EndPlayed(ladder, game, played);
    }
    Release(slot, game);
}

// The claimed game given to the slot's child: FALSE when it could not be,
// and then it is finished (void) here, or dropped when it was lost.
bool Give(LadderRc& ladder, SlotRc& slot, PlayerRc& player, const ClaimedRc& claimed) {
    PlayedRc refused;
    refused.why = claimed.why;
    if (!MarkPlaying(ladder, slot, claimed.game)) {
        Release(slot, claimed.game);
        return false;
    }
    if (refused.why.empty() && Give(player, claimed.match, refused.why)) return true;
    Finish(ladder, slot, claimed.game, refused);
    return false;
}

// A version waits to be qualified that no slot has taken yet.
bool QualifyingWaits(LadderRc& ladder) {
    if (ladder.isWorker) return false;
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
// A server's slots qualify new versions first; one that plays no games
// (--cores 0) only qualifies.
void RunSlot(LadderRc& ladder, uint32_t slot, bool plays) {
    SlotRc& state = *gGames->slotStates[slot];
    PlayerRc player;
    player.scratch = FilesOf(ladder.settings) + "/scratch/slot-" + std::to_string(slot);
    player.teamsKept = ladder.settings.teamsKept;
    player.place = slot;
    bool playing = false;
    ClaimedRc current;
    while (!ladder.stopping) {
        if (!playing) {
            VersionRc version;
            if (!ladder.isWorker && TakeQualifying(ladder, version)) {
                Qualify(ladder, version, slot);
                std::lock_guard<std::mutex> hold(gGames->lock);
                gGames->qualifying.erase(version.id);
                continue;
            }
            if (!plays || !Claim(ladder, state, current)) {
                WaitForWork(ladder);
                continue;
            }
            playing = Give(ladder, state, player, current);
            continue;
        }
        // A version waiting to qualify goes first: no game is claimed ahead of it.
        ClaimedRc next;
        const bool claimedNext = !QualifyingWaits(ladder) && Claim(ladder, state, next);
        const PlayedRc played = Take(player, state.halt);
        if (played.played == CHILD_STOPPED && ladder.stopping) break; // left running: played again later
        const GameRc ended = current.game;
        playing = false;
        if (claimedNext) {
            current = next;
            playing = Give(ladder, state, player, current);
        }
        Finish(ladder, state, ended, played);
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
    std::lock_guard<std::mutex> unpacking(gUnpackLock);
    std::string folder;
    std::vector<std::string> words;
    if (ladder.isWorker) {
        if (!CachedFolder(ladder, version, folder, words, error)) return false;
    } else if (!KeptFolder(ladder, version, folder, words, error)) {
        return false;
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
    if (!ladder.isWorker) {
        // The server's own slots are a worker too, with a token made anew
        // at every start and known to this process alone.
        ZOLTStore::WorkerRc self;
        self.name = ZOLTStore::SERVER_WORKER;
        self.tokenHash = ZOLTWebSecrets::TokenHash(ZOLTWebSecrets::NewToken());
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::SetWorker(ladder.store, self)) {
            error = "the server's game slots could not be entered: " + ZOLTStore::LastError(ladder.store);
            return false;
        }
        ladder.workerHash = self.tokenHash;
    }
    gGames = new GamesRc();
    const uint32_t playing = PlayingSlots(ladder.settings);
    const uint32_t slots = std::max<uint32_t>(playing, ladder.isWorker ? 0 : 1);
    // As the runner plans its workers: where there are cores enough, each
    // slot's teams keep to a core of their own and the sides watch.
    ZOLTProtocolTeams::PlanWatching(slots);
    for (uint32_t slot = 0; slot < slots; slot++) gGames->slotStates.push_back(std::make_unique<SlotRc>());
    for (uint32_t slot = 0; slot < slots; slot++)
        gGames->slots.emplace_back([&ladder, slot, playing] { RunSlot(ladder, slot, playing > 0); });
    gGames->renewer = std::thread([&ladder] { Renew(ladder); });
    if (!ladder.isWorker) {
        gGames->planner = std::thread([&ladder] { Plan(ladder); });
        gGames->fitter = std::thread([&ladder] { Fit(ladder); });
    }
    return true;
}

void StopGames(LadderRc& ladder) {
    if (gGames == nullptr) return;
    ladder.stopping = true;
    ladder.work.notify_all();
    for (std::thread* thread : {&gGames->planner, &gGames->fitter, &gGames->renewer})
        if (thread->joinable()) thread->join();
    for (std::thread& slot : gGames->slots) slot.join();
    delete gGames;
    gGames = nullptr;
}

} // namespace ZOLTLadder
