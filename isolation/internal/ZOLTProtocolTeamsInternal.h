// What the files of the protocol teams' adaptor share beyond
// ZOLTProtocolTeams.h: a team program's connection and slot, the faults, and
// the procedures of each file that the others call.
//
//   ZOLTProtocolTeams.cpp     the slots, the connections, the public procedures
//   ZOLTProtocolCalls.cpp     one call: its line sent, the team's lines read, a fault's report
//   ZOLTProtocolGame.cpp      the TeamRc procedures: a game's start and end, a player's moves
//   ZOLTProtocolMessages.cpp  the messages written and the fields read
//   ZOLTProtocolRequests.cpp  the services a team asks for during a call
//   ZOLTExecCommand.cpp       a command's words and digest
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZOLTInterface.h"
#include "JsonWriter.h"
#include "ZOLTLines.h"
#include "ZOLTPlainMoves.h"
#include "ZOLTProcess.h"
#include "ZOLTProtocolTeams.h"

namespace ZOLTProtocolTeams {

using Json = nlohmann::json;

constexpr size_t MAX_SHOWN_LINE = 160; // bytes of a faulty line quoted in a failure

// Something the team did wrong; `line` is the line it sent, when one is at fault.
struct ProtocolError {
    std::string what;
    std::string line;
};

[[noreturn]] inline void Wrong(const std::string& what) { throw ProtocolError{what, ""}; }

// One team program of one camp (or the one started to read a team's greeting).
struct ConnectionRc {
    ZOLTProcess::TeamProcessRc process;
    ZOLTLines::LinkRc link;
    uint32_t slotNumber = 0; // the team's place among the exec teams, from 1
    int32_t camp = -1; // the camp it plays; -1: not yet (started to read a greeting)
    uint32_t campGame = 0; // the game (LogGame) whose start set `camp`
    std::string line; // the line of the call under way
    std::string message; // the message sent last
    bool inCall = false; // a call not answered to its end: the talk is out of step
    bool greeted = true; // FALSE: started ahead of its first call (StartAhead), which reads its greeting
    bool wallsSent = false;
    uint64_t wallChanges = 0; // the view's count of wall changes when the walls were last compared
    uint32_t walls[ZOLTInterface::MAX_ARENA_HEIGHT][ZOLTInterface::MAX_ARENA_WIDTH]; // as last sent (SidesOf)
};

// What a team's greeting says, besides its name and kinds.
struct GreetingRc {
    bool ownDraws = false;
    bool bothCamps = false;
    bool noStart = false, noEnd = false; // a module without its start or end procedure, played by the team host
    bool operator==(const GreetingRc& other) const {
        return ownDraws == other.ownDraws && bothCamps == other.bothCamps && noStart == other.noStart &&
               noEnd == other.noEnd;
    }
};

struct SlotRc {
    std::string argument; // "exec:COMMAND", or the name a sandbox's words were given
    uint32_t number = 0; // its place among the exec teams named, from 1, those that could not start included
    std::string program; // the file run
    std::vector<std::string> words; // its arguments, the first as given
    std::vector<std::string> given; // files opened for it (GIVEN_FD)
    std::string name; // as its greeting gave it
    bool kinds[ZOLTInterface::NBR_PL_KINDS] = {};
    // As its first process greeted: every later one must greet so. With
    // ownDraws it draws from the shared generator itself, from the state
    // sent; with bothCamps one process of it plays both camps, as one module
    // plays both in the engine's process, its variables shared by its camps
    // as a module's are: only camps[WHITE] is used (CampConnection).
    GreetingRc greeting;
    ZOLTInterface::TeamRc team{};
    ConnectionRc spare; // started to read the greeting; the first camp to play takes it
    ConnectionRc camps[ZOLTInterface::NBR_CAMPS];
    // The camps whose game's start this team was called for and whose end
    // is still to come, in the order of their starts (the engine ends the
    // camps in that order): the camp of each end call (EndTeam).
    ZOLTInterface::CampEn endsDue[ZOLTInterface::NBR_CAMPS];
    uint32_t nbrEndsDue = 0;
    uint64_t endsGame = 0; // the game of those starts (ZOLTEngine::gGamesBegun)
};

// Whose call it is, for a failure's description.
struct CallRc {
    SlotRc* slot;
    ConnectionRc* c;
    ZOLTInterface::CampEn camp;
    const char* moment; // "start of the game", "end of the game"; none: a player's call
    ZOLTInterface::ObjectEn plType; // the player's
    uint32_t id;
};

// ---- ZOLTProtocolTeams.cpp ----------------------------------------------------------

extern SlotRc gSlots[MAX_PROTOCOL_TEAMS]; // the teams named so far, in order
extern uint32_t gLogGame; // the game whose log files the teams' standard error is saved to; 0: none

// The connection that plays the slot's camp.
ConnectionRc& CampConnection(SlotRc& slot, ZOLTInterface::CampEn camp);

// Starts the slot's program into `c`; FALSE with the reason (what started
// is ended again).
bool StartConnection(const SlotRc& slot, ConnectionRc& c, std::string& error);
// Ends the team's processes and waits until none is left; the keeper has
// then copied into the log all that they wrote on their standard error.
void StopProcesses(ConnectionRc& c);
// The same, and what its log holds is saved; the connection is then empty.
void EndConnection(ConnectionRc& c);
// A connection inherited by a forked process belongs to its parent: this
// process closes its copies of the descriptors and leaves the processes be.
void Adopt(ConnectionRc& c);

// ---- ZOLTProtocolCalls.cpp ------------------------------------------------------------

// Ends the team and raises its failure, which names the call; `line` is the
// line at fault, if any, and the program's last lines of standard error follow.
[[noreturn]] void Fault(const CallRc& call, const std::string& what, const std::string& line);

// Sends `text`, carries out the team's requests and returns its answer, a
// message of kind `answer`. With `plain`, an answer in the plain form of
// `moves` is read into it instead, and the message returned is null. A
// fault ends the team and raises its failure.
Json Converse(const CallRc& call, const std::string& text, const char* answer,
              ZOLTPlainMoves::PlainMovesRc* plain = nullptr);

// The team's greeting, read from a process just started.
void ReadGreeting(ConnectionRc& c, std::string& name, bool (&kinds)[ZOLTInterface::NBR_PL_KINDS], GreetingRc& greeting);

// The connection of the camp, started (or taken over from the greeting)
// when it has none or when its last talk was cut off.
ConnectionRc& Connect(SlotRc& slot, ZOLTInterface::CampEn camp, const CallRc& call);

// "eater" for EATER.
std::string KindName(ZOLTInterface::ObjectEn kind);

// ---- ZOLTProtocolGame.cpp ----------------------------------------------------------------

// The procedures of the TeamRc of slot `slot`.
struct SlotProcsRc {
    ZOLTInterface::BehaviourProc behave;
    ZOLTInterface::InitTeamProc init;
    ZOLTInterface::EndTeamProc end;
};
const SlotProcsRc& SlotProcs(uint32_t slot);

// ---- ZOLTProtocolMessages.cpp -------------------------------------------------------------

constexpr size_t NAME_ROOM = 12; // a quoted name of the protocol's tables
using JsonWriter::CARD_ROOM;
// A protocol line written in place: room made once for an item, then its
// bytes put without a check each (JsonWriter.h, which the replays share).
using LineWriter = JsonWriter::Writer;

void PutPos(LineWriter& out, ZOLTInterface::PosRc pos);
void PutPoints(LineWriter& out); // ,"turn":T,"points":[W,B]
void PutProp(LineWriter& out, const ZOLTInterface::PropRc& prop);
// ,"walls":[...] when they differ from what the team knows: a hexadecimal
// digit a cell, a bit a side (1 << DirEn).
void PutWallsIfChanged(LineWriter& out, ConnectionRc& c);
Json ModeJson(const ZOLTInterface::GameModeRc& mode);

// A value as a failure quotes it: its JSON, cut at 40 bytes.
std::string Shown(const Json& value);
// Refuses any field but "t", the given ones and `also`.
void OnlyFields(const Json& message, std::initializer_list<const char*> fields, const char* also = nullptr);
const Json& Field(const Json& message, const std::string& field);
uint32_t CardOf(const Json& value, const std::string& where, uint32_t most = 0xFFFFFFFFu);
int32_t IntOf(const Json& value, const std::string& where);
bool BoolOf(const Json& value, const std::string& where);
const std::string& TextOf(const Json& value, const std::string& where);
// The index of the name `value` among names[first..N-1].
uint32_t NameOf(const Json& value, const std::string& where, const char* const* names, uint32_t first, uint32_t count,
                const char* what);
ZOLTInterface::DirEn DirOf(const Json& value, const std::string& where);
ZOLTInterface::CampEn CampOf(const Json& value, const std::string& where);
ZOLTInterface::ObjectEn ObjectOf(const Json& value, const std::string& where);
ZOLTInterface::PosRc PosOf(const Json& value, const std::string& where);
ZOLTInterface::PropRc PropOf(const Json& value, const std::string& where);

// ---- ZOLTProtocolRequests.cpp -------------------------------------------------------------

// The request a message's kind names, or -1.
int32_t FindRequest(const std::string& kind);
// Carries out a request; the reply to send, empty for none. `comment` holds
// the parts of a comment given so far in the call (GiveComment with "more").
std::string Serve(int32_t request, const Json& message, std::string& comment);

} // namespace ZOLTProtocolTeams
