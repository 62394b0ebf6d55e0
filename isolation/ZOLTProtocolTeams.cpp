// Protocol teams: a team's program started under a keeper process
// (ZOLTProcess.h) and played over one JSON object a line (docs/Protocol.md).
// This file holds the slots, one for each team named, their connections to
// the processes that play their camps, and the module's public procedures;
// the files named in internal/ZOLTProtocolTeamsInternal.h do the talk.
//
// A connection's processes belong to the process that started them: a
// forked child that inherits one closes its copies and leaves them be. Its
// standard error, kept by the keeper in a log, is saved to the log folder,
// when there is one, game by game.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ZOLTProtocol.h"
#include "ZOLTProtocolTeamsInternal.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;
using ZOLTProtocol::EXEC_PREFIX;

SlotRc gSlots[MAX_PROTOCOL_TEAMS];
uint32_t gLogGame = 0;

namespace {

uint32_t gNbrSlots = 0;
uint32_t gNbrNamed = 0; // exec teams named, those that could not start included
bool gEndAtExit = false; // EndAll is registered with atexit

// The file of the log folder that keeps what the program wrote: its game's
// file for its camp (game-N-white.txt), or, outside the games of a batch or
// before it plays a camp, the team's own (exec-K.txt); none without a folder.
std::string LogPath(const ConnectionRc& c) {
    const std::string& logs = Settings().logs;
    if (logs.empty()) return "";
    if (gLogGame != 0 && (c.camp == WHITE || c.camp == BLACK))
        return logs + "/game-" + std::to_string(gLogGame) + (c.camp == WHITE ? "-white.txt" : "-black.txt");
    return logs + "/exec-" + std::to_string(c.slotNumber) + ".txt";
}

void CloseConnection(ConnectionRc& c) {
    ZOLTLines::CloseSockets(c.link);
    ZOLTProcess::CloseTeamProcess(c.process);
    ZOLTLines::Unmap(c.link);
    c = ConnectionRc{};
}

bool IsOwn(const ConnectionRc& c) { return c.process.keeper != 0 && c.process.owner == ZOLTProcess::OwnPid(); }

// The team of the slot `slot` holds, once its greeting is read: its
// procedures those of the slot's place.
const TeamRc* Finish(SlotRc& slot, const std::string& what, std::string& error) {
    if (!gEndAtExit) {
        Settings(); // made before EndAll is registered, so that it is gone only after EndAll has saved the logs
        std::atexit(EndAll);
        gEndAtExit = true;
    }
    slot.number = ++gNbrNamed;
    if (!StartConnection(slot, slot.spare, error)) {
        error = what + error;
        return nullptr;
    }
    GreetingRc greeting;
    try {
        ReadGreeting(slot.spare, slot.name, slot.kinds, greeting);
    } catch (const ProtocolError& problem) {
        error = what + "its greeting: " + problem.what;
        if (!problem.line.empty()) error += "; its line: " + problem.line.substr(0, MAX_SHOWN_LINE);
        StopProcesses(slot.spare);
        error += ZOLTProcess::WithTail(slot.spare.process);
        EndConnection(slot.spare);
        return nullptr;
    }
    slot.greeting = greeting;
    slot.team.name = ToStringAr(slot.name.c_str());
    const SlotProcsRc& procs = SlotProcs(gNbrSlots);
    for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
        slot.team.players[kind] = slot.kinds[kind] ? procs.behave : nullptr;
    // A team without one is refused before its game, as in-process.
    slot.team.initTeam = greeting.noStart ? nullptr : procs.init;
    slot.team.endTeam = greeting.noEnd ? nullptr : procs.end;
    gNbrSlots++;
    return &slot.team;
}

// The slot for a new team, or none when there is no room.
SlotRc* NewSlot(const std::string& what, std::string& error) {
    if (gNbrSlots == MAX_PROTOCOL_TEAMS) {
        error = what + "more than " + std::to_string(MAX_PROTOCOL_TEAMS) + " exec teams in one program";
        return nullptr;
    }
    SlotRc& slot = gSlots[gNbrSlots];
    slot = SlotRc{};
    return &slot;
}

} // namespace

ConnectionRc& CampConnection(SlotRc& slot, CampEn camp) {
    return slot.camps[slot.greeting.bothCamps || camp != BLACK ? WHITE : BLACK];
}

bool StartConnection(const SlotRc& slot, ConnectionRc& c, std::string& error) {
    c = ConnectionRc{};
    c.slotNumber = slot.number;
    if (ZOLTProcess::StartTeamProcess(slot.program, slot.words, slot.given, c.process, c.link.in, c.link.out, error))
        return true;
    EndConnection(c);
    return false;
}

void StopProcesses(ConnectionRc& c) {
    if (!IsOwn(c) || c.process.stopped) return;
    ZOLTLines::CloseSockets(c.link);
    ZOLTProcess::StopTeamProcess(c.process);
}

void EndConnection(ConnectionRc& c) {
    if (IsOwn(c)) {
        StopProcesses(c);
        ZOLTProcess::SaveLog(c.process, LogPath(c));
    }
    CloseConnection(c);
}

void Adopt(ConnectionRc& c) {
    if (c.process.keeper == 0 || c.process.owner == ZOLTProcess::OwnPid()) return;
    CloseConnection(c);
}

void StartAhead(const TeamRc& team, CampEn camp) {
    for (uint32_t i = 0; i < gNbrSlots; i++) {
        SlotRc& slot = gSlots[i];
        if (&slot.team != &team) continue;
        ConnectionRc& c = CampConnection(slot, camp);
        Adopt(c);
        Adopt(slot.spare);
        if (c.process.keeper != 0 || slot.spare.process.keeper != 0) return; // it runs, or the camp takes the spare
        std::string ignored; // the first call starts it again and says why it cannot be
        if (StartConnection(slot, c, ignored)) {
            c.greeted = false;
            c.camp = camp;
        }
        return;
    }
}

void LogGame(uint32_t game) { gLogGame = game; }

void SaveLogs() {
    for (uint32_t i = 0; i < gNbrSlots; i++)
        for (ConnectionRc* c : {&gSlots[i].spare, &gSlots[i].camps[WHITE], &gSlots[i].camps[BLACK]})
            if (IsOwn(*c)) ZOLTProcess::SaveLog(c->process, LogPath(*c));
}

const TeamRc* FindProtocolTeam(const std::string& argument, std::string& error) {
    for (uint32_t i = 0; i < gNbrSlots; i++)
        if (gSlots[i].argument == argument) return &gSlots[i].team;
    const std::string what = argument + ": ";
    SlotRc* slot = NewSlot(what, error);
    if (slot == nullptr) return nullptr;
    if (!SplitWords(argument.substr(std::strlen(EXEC_PREFIX)), slot->words, error) ||
        !ZOLTProcess::FindProgram(slot->words[0], slot->program, error)) {
        error = what + error;
        return nullptr;
    }
    slot->argument = argument;
    return Finish(*slot, what, error);
}

const TeamRc* FindProtocolTeam(const std::string& name, const std::vector<std::string>& words,
                               const std::vector<std::string>& given, std::string& error) {
    for (uint32_t i = 0; i < gNbrSlots; i++)
        if (gSlots[i].argument == name && gSlots[i].words == words) return &gSlots[i].team;
    const std::string what = name + ": ";
    SlotRc* slot = NewSlot(what, error);
    if (slot == nullptr) return nullptr;
    if (words.empty()) {
        error = what + "no command";
        return nullptr;
    }
    slot->words = words;
    if (!ZOLTProcess::FindProgram(slot->words[0], slot->program, error)) {
        error = what + error;
        return nullptr;
    }
    slot->given = given;
    slot->argument = name;
    return Finish(*slot, what, error);
}

void EndAll() {
    for (uint32_t i = 0; i < gNbrSlots; i++) {
        SlotRc& slot = gSlots[i];
        for (ConnectionRc* c : {&slot.spare, &slot.camps[WHITE], &slot.camps[BLACK]}) {
            Adopt(*c);
            EndConnection(*c);
        }
    }
}

std::vector<pid_t> LiveGroups() {
    std::vector<pid_t> groups;
    for (uint32_t i = 0; i < gNbrSlots; i++)
        for (const ConnectionRc* c : {&gSlots[i].spare, &gSlots[i].camps[WHITE], &gSlots[i].camps[BLACK]})
            if (IsOwn(*c)) groups.push_back(c->process.group);
    return groups;
}

} // namespace ZOLTProtocolTeams
