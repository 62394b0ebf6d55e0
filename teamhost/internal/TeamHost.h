// TeamHost: what the team host's files share (teamhost/): the protocol's
// two ends, what the engine's messages have said of the game, the table of
// routines a team calls, the playing of the team, and the process's guards.
// Private to zolt-team-host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ZOLTInterface.h"
#include "ZOLTTeamModule.h"

namespace TeamHost {

using Json = nlohmann::json;

constexpr int EXIT_FAULT = 1;

// ---- The protocol's two ends (ZOLTHostChannel.cpp) ----

extern int gIn; // the engine's messages
extern int gOut; // this program's lines
extern std::string gOutBuffer; // lines not written yet: written before any wait for the engine

// Says why on the standard error and ends the program as a team's failure.
[[noreturn]] void Fail(const std::string& why);

void Flush();
void Send(const Json& message);

// The engine's next line, its newline excepted: valid until the next
// read. The end of its lines ends this program.
std::string_view ReceiveLine();

// The line as a message (an object with its "t"), or the program fails.
Json Message(std::string_view line);

// After the greeting, which asks for it: the engine's shared memory, through
// which the lines go from then on.
void OpenChannel();

// A request that waits for its value.
Json Ask(const Json& request);

// ---- What the engine has said (ZOLTHostGame.cpp) ----

struct GameRc {
    uint32_t height = 0, width = 0;
    uint8_t walls[ZOLTInterface::MAX_ARENA_HEIGHT][ZOLTInterface::MAX_ARENA_WIDTH] =
        {}; // by row and column from 0: bit 1 << DirEn
    ZOLTInterface::GameConfRc conf{};
    uint32_t turn = 0;
    uint32_t points[ZOLTInterface::NBR_CAMPS] = {};
};
extern GameRc gGame;

// The shared generator's draws: made here from the state a message sends,
// counted for the answer, so that a draw costs no round trip. Without a state
// (the game draws from the platform's source) each draw is asked for.
struct DrawsRc {
    bool own = false; // the last message sent the state
    uint32_t seed = 0;
    uint32_t made = 0;
};
extern DrawsRc gDraws;

// The name of a value in one of the protocol's tables of names, which hold
// one for each value of its type: a value past them wraps round.
template <size_t N> const char* NameOf(const char* const (&names)[N], uint32_t value) { return names[value % N]; }

Json PosJson(ZOLTInterface::PosRc pos);
Json PropJson(ZOLTInterface::PropRc p);

// An answer, with the draws made since the message it answers.
Json Answer(Json answer);

// A `game` message, learnt whole: the camp it is for.
ZOLTInterface::CampEn TakeGame(const Json& message);

// A `turn` line in the one shape the engine writes it, read without the
// JSON reader, the game learning it: FALSE, nothing learnt, for any other line.
bool ReadTurn(std::string_view line, ZOLTInterface::PropRc& prop, std::vector<ZOLTInterface::ViewRc>& view);

// A `turn` message in any valid form, learnt: the player and its view.
ZOLTInterface::PropRc TakeTurn(const Json& message, ZOLTInterface::ViewLL& view);

// The turn, the points and the generator's state a message says.
void TakePoints(const Json& message);

// ---- The routines the team calls (ZOLTHostServices.cpp) ----

extern const ZOLTInterface::HostRc TABLE;

// A text of a fixed capacity, up to its end.
std::string Text(const char* str, size_t capacity);

// ---- The team (ZOLTHostTeam.cpp) ----

// The team a module's path or a kit team's key or name gives, or the program ends.
const ZOLTInterface::TeamRc& FindTeam(const std::string& name);

// Greets the engine and plays its games until it has gone.
[[noreturn]] void Play(const ZOLTInterface::TeamRc& team);

// ---- The process (ZOLTHostProcess.cpp) ----

// The protocol's ends out of the team's way, every other descriptor closed.
void KeepOwnDescriptors();

// As the sandbox's pid 1: the first process stays this program's and the
// rest goes on in its child; signals end the child as they end a process.
void StayFirstProcess();
void EndBySignalsAsPid1();

// The system call filter; with `mayExec`, one program may still be run.
void InstallFilter(bool mayExec, bool asPid1);

// What --check proves before a batch: 0, or the program fails.
int Check();

} // namespace TeamHost
