// What the program's files and the games' files share: one game played in a
// child process, the pairing rule, qualifying, the demo's teams, and the
// commands of the program.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Ladder.h"
#include "ZOLTRatings.h"
#include "ZOLTStore.h"

namespace ZOLTLadder {

// ---- LadderPlayChild.cpp: games played in a child process, one after another

// A game to play: the two team arguments as ZOLTGame takes them, the arena
// (a built-in name or an arena file) and the seed.
struct MatchRc {
    std::string white;
    std::string black;
    std::string arena = "small";
    int64_t seed = 1;
    bool replay = true; // the replay recorded and sent back
    uint32_t deadlineSeconds = 300; // past it the child is killed and the game void
    std::string scratch; // PlayInChild's folder for the team logs; removed afterwards
};

enum PlayedEn {
    PLAYED_THROUGH, // the engine gave a result: points, and a winner or a failure
    NOT_PLAYED, // the game was refused: a team could not be found or started (why)
    CHILD_LOST, // the child died, hung past its deadline or sent nonsense (why)
    CHILD_STOPPED // the ladder is stopping: the child was ended, the game is left to play again
};

struct PlayedRc {
    PlayedEn played = CHILD_LOST;
    bool failed = false; // a failure ended the game
    int32_t blamed = -1; // the camp whose team failed, -1: none
    int32_t winner = ZOLTStore::NO_WINNER;
    uint32_t points[2] = {0, 0};
    std::string why; // the failure's description, the refusal, or how the child ended
    std::string replay;
    std::string logs[2]; // each camp's standard error
};

constexpr uint32_t NO_PLACE = UINT32_MAX; // a child whose teams go where the system puts them

// A child process that plays a slot's games one after another. A team
// program's process lives as long as the child, so a team's next game in
// the slot starts without starting (and sandboxing) its program again, as
// the runner's workers keep theirs. The child is ended after a game that
// did not end cleanly (a team's failure: the team may have left anything
// behind), and started afresh before a game that would make it keep more
// than `teamsKept` teams.
struct PlayerRc {
    pid_t pid = 0; // 0: none; one is started for the next game
    int channel = -1; // this end of the socket pair: games down, reports up
    std::string scratch; // its folder for the team logs, removed when it ends
    uint32_t teamsKept = 8;
    uint32_t place = NO_PLACE; // its slot: its teams keep to the core planned for it (ZOLTProcess::PlanCores)
    std::set<std::string> teams; // the team arguments it has played, whose processes it keeps
    uint64_t games = 0; // given to this child
    uint32_t deadlineSeconds = 0; // the game given last: its deadline
    std::chrono::steady_clock::time_point deadline;
};

// Gives the game to the player's child (started when there is none, or
// afresh when it would keep too many teams). FALSE with the reason.
bool Give(PlayerRc& player, const MatchRc& match, std::string& why);
// The game given last, once played: waits for it until its deadline or
// `stopping`.
PlayedRc Take(PlayerRc& player, const std::atomic<bool>& stopping);
// Give and Take.
PlayedRc Play(PlayerRc& player, const MatchRc& match, const std::atomic<bool>& stopping);
// Ends the child at once, with its team processes, and removes its scratch folder.
void EndPlayer(PlayerRc& player);
// One game in a child of its own, in match.scratch.
PlayedRc PlayInChild(const MatchRc& match, const std::atomic<bool>& stopping, uint32_t place = NO_PLACE);

// The team argument of a version's command words, run from the version's
// folder: "exec:" and the words, each quoted for the splitter, files of the
// folder by their full paths; a team module its path; a built-in its key.
std::string TeamArgument(ZOLTStore::KindEn kind, const std::vector<std::string>& words, const std::string& folder);
// A version built into the kit (the demo's teams): a MODULE whose command is a kit team's key.
bool IsBuiltInVersion(const ZOLTStore::VersionRc& version);

// ---- LadderPlay.cpp

// A write or read the store refused (a full disk, a database gone
// read-only), said on standard error with the store's reason, once in 10
// seconds at most, with a count of those not said. Holds: storeLock.
void SayStoreFailure(LadderRc& ladder, const std::string& what);

// The team argument of a version: its folder unpacked on first use. FALSE with the reason.
bool VersionArgument(LadderRc& ladder, const ZOLTStore::VersionRc& version, std::string& argument, std::string& error);

// ---- LadderPair.cpp: which versions play which

struct CandidateRc {
    int64_t version = 0;
    ZOLTRatings::RatingRc rating{ZOLTStore::START_MU, ZOLTStore::START_SIGMA};
    uint32_t games = 0; // done, and queued by this ladder
    uint64_t lastPaired = 0; // the pairing clock when it was last paired; 0: never
};
struct PairingRc {
    int64_t first = 0; // WHITE in round 0, BLACK in round 1
    int64_t second = 0;
};
// A version whose sigma is above this is still being placed: about 40 games
// against settled opponents from a new version's 25/3 (the floor that the
// model's tau leaves is about 1.5).
constexpr double PLACED_SIGMA = ZOLTStore::START_SIGMA / 3;
// `count` pairings among the candidates. The first of each: a version still
// being placed (the most doubt first), else the settled version paired
// least recently, so that a new version gets games first until its
// uncertainty falls and then the field takes turns, however many games each
// has behind it; fewer games, then the older version, break ties. Its
// opponent: the other that makes the most even game
// (ZOLTRatings::MatchQuality), weighed down for one paired in the last
// pairings (by k/n, k pairings ago of n candidates), the same order breaking
// ties. Each pairing
// moves `clock` on and sets both candidates' lastPaired and games. None for
// fewer than two.
std::vector<PairingRc> Pair(std::vector<CandidateRc>& candidates, uint32_t count, uint64_t& clock);

// ---- LadderQualify.cpp

// Plays the version's qualifying games and sets its status: QUALIFIED, or
// REFUSED with the failure's text and its log. FALSE when the ladder stopped first.
// In the slot `place`, whose child is idle meanwhile.
bool Qualify(LadderRc& ladder, const ZOLTStore::VersionRc& version, uint32_t place);

// ---- LadderDemo.cpp

// The entrant "demo" with the kit's teams and the starter kits' teams, once.
bool EnterDemoTeams(LadderRc& ladder, std::string& error);

// ---- The commands (LadderServe.cpp, LadderAdmin.cpp); their exit statuses
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1; // could not run or write
constexpr int EXIT_MISUSED = 2; // the command line, or a setting the ladder refuses to run with

int Serve(const SettingsRc& settings);
int Admin(const std::string& database, const std::string& name, const ZOLTWebSecrets::HashCostRc& cost);
int Backup(const std::string& database, const std::string& path);

} // namespace ZOLTLadder
