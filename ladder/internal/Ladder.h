// What the ladder's files share: its settings and the running ladder's
// state, the store it keeps everything in, and the procedures one part of
// the service calls in another (the pages hand a new version to the games;
// the program hands the server to the pages).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZOLTStore.h"
#include "ZOLTUploads.h"
#include "ZOLTWebSecrets.h"
#include "ZOLTWebServer.h"

namespace ZOLTLadder {

constexpr uint32_t CORES_UNSET = UINT32_MAX;

struct SettingsRc {
    std::string database = "ladder.db";
    std::string address = "127.0.0.1"; // another only when told (--address)
    uint16_t port = 8080; // 0: a free one (the tests)
    // Games played at once; CORES_UNSET: the cores this process may use, less
    // one; 0 (a server only): none, the workers play them, and new versions
    // qualify one at a time.
    uint32_t cores = CORES_UNSET;
    uint32_t queueAhead = 0; // games kept queued at least; 0: two a game slot
    uint32_t queuedPerVersion = 4; // a version's queued games at most, so that its pairings follow its rating
    uint32_t leaseSeconds = 60; // a claim's lease, renewed every third of it while its game plays
    std::string cache; // a worker's: the versions' files by digest (DIR/SHA256), unpacked beside them
    std::vector<std::string> arenas{"big", "mid", "small"}; // built-in names or arena files
    uint32_t qualifyingGames = 2; // against a built-in team, both ways round, before a version enters
    std::string qualifyingTeam = "simple";
    uint32_t teamsKept = 8; // teams whose programs a game slot keeps running between its games
    uint32_t gameSeconds = 300; // a game's child process that has not reported by then is ended, the game void
    bool demo = false; // the built-in teams and the starter kits' teams entered at start
    std::string files; // where unpacked teams, logs and scratch files live; empty: beside the database
    ZOLTUploads::LimitsRc uploadLimits;
    ZOLTWebSecrets::HashCostRc passwordCost = ZOLTWebSecrets::InteractiveCost();
    bool secureCookies = false; // behind HTTPS: cookies marked Secure
};

// The Bradley-Terry fit of every team with a game, over all games, and the
// crosstable of their wins (LadderFit.cpp).
struct LeagueFitRc {
    std::vector<int64_t> teams; // teams' ids, ascending: a team's index in the fields below
    std::vector<double> rating; // on the Elo scale, mean 0
    std::vector<double> halfWidth; // of its 95 % interval
    std::vector<uint32_t> wins; // [winner * n + loser]
    uint64_t games = 0; // with a result
};

// The running ladder. The store is not thread-safe: every call into it holds
// storeLock, and none holds it while a game plays or a password is hashed.
struct LadderRc {
    SettingsRc settings;
    ZOLTStore::StoreRc* store = nullptr;
    std::mutex storeLock;
    std::atomic<bool> stopping{false};
    // Woken when there is new work for the games: a new version to qualify,
    // a version disabled, the ladder stopping.
    std::mutex workLock;
    std::condition_variable work;
    std::atomic<uint64_t> gamesFinished{0}; // for the pages' live updates
    // Who the game slots claim and finish as: the hash of a worker's token
    // (a server makes one for itself at start, ZOLTStore::SERVER_WORKER).
    std::string workerHash;
    bool isWorker = false; // `work`: no planner, no qualifying, the versions from the cache
    std::atomic<bool> refused{false}; // the store no longer knows this worker: it stops
    std::mutex fitLock; // fit
    std::shared_ptr<const LeagueFitRc> fit; // the last one made; none before the first
};

// ---- The pages and the API (LadderPages*.cpp, LadderAccounts.cpp, LadderSubmit.cpp, LadderApi.cpp)

// Every route of the service on `server`: pages, forms, the API, the style and script.
void AddRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder);
// `zolt-ladder submit --server URL --token FILE TEAMFILE [--name TEAM]` (LadderClient.cpp): the exit status.
int SubmitMain(int argc, char** argv);

// ---- The games (LadderPlay*.cpp, LadderQualify.cpp)

// A version was uploaded (its status QUALIFYING) or changed: the games take it up.
void NoteNewWork(LadderRc& ladder);
// The games' threads: qualifying, pairing, playing, finishing. FALSE with the reason when they cannot start.
bool StartGames(LadderRc& ladder, std::string& error);
void StopGames(LadderRc& ladder); // after stopping is set: the games under way are left to be played again

// ---- The standings' fit (LadderFit.cpp)

// Fits the league anew from the store's wins of each team over each other.
// A few hundred teams take tens of milliseconds: the games refit every few
// seconds while games end, not the pages. FALSE when the store could not be read.
bool Refit(LadderRc& ladder);
// The last fit, made now when there is none yet.
std::shared_ptr<const LeagueFitRc> LeagueFit(LadderRc& ladder);

// ---- The workers (LadderWork.cpp)

// `zolt-ladder work`: plays games for the ladder of `settings.database` as
// the worker whose token is the first line of `tokenFile`. The exit status.
int Work(const SettingsRc& settings, const std::string& tokenFile);
// `zolt-ladder worker NAME`: a new token for the worker NAME, printed once;
// or the worker disabled. The exit status.
int MakeWorker(const std::string& database, const std::string& name, bool disable);

// Where a version's files are unpacked (made on first use, kept).
std::string VersionFolder(const LadderRc& ladder, int64_t version);

} // namespace ZOLTLadder
