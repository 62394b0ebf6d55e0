// The team the team host plays, a module it loads or a team of the kit's
// table (teams/ZOLTTeams.h), and the playing of it: the greeting, then each
// message of the engine answered, a player's turn with its moves.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TeamHost.h"
#include "ZOLTModulePath.h"
#include "ZOLTProtocol.h"
#include "ZOLTTeams.h"

namespace TeamHost {

using namespace ZOLTInterface;
using ZOLTProtocol::DIR_NAMES;
using ZOLTProtocol::OBJECT_NAMES;
using ZOLTProtocol::PROTOCOL_VERSION;

namespace {

// A module that cannot be played: the reason in the words of in-process
// play (modules/ZOLTModules.cpp), which the engine gives as its own.
[[noreturn]] void Refuse(const std::string& reason) {
    const std::string line = std::string(ZOLTProtocol::HOST_REFUSAL) + reason + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(EXIT_FAULT);
}

// The name of a direction, quoted, or its number when it is none.
std::string DirText(DirEn dir) {
    return dir < NBR_DIRS ? "\"" + std::string(DIR_NAMES[dir]) + "\"" : std::to_string(uint32_t(dir));
}

// Where a list runs in a circle, numbered as the engine's check numbers its
// links from 1: its last link, which points back, and the link it points
// back to; {0, 0} for a list with an end.
std::pair<uint32_t, uint32_t> Circle(MoveLL moves) {
    bool circle = false;
    for (MoveLL slow = moves, fast = moves; fast != nullptr && fast->next != nullptr;) {
        slow = slow->next;
        fast = fast->next->next;
        if (slow == fast) {
            circle = true;
            break;
        }
    }
    if (!circle) return {0, 0};
    std::unordered_map<const MoveRc*, uint32_t> numbers;
    uint32_t number = 0;
    for (MoveLL link = moves;; link = link->next) {
        const auto seen = numbers.find(link);
        if (seen != numbers.end()) return {number, seen->second};
        numbers.emplace(link, ++number);
    }
}

// The answer `moves` for a move list: at most `most` steps, written in the
// plain form the engine reads without its JSON reader; the list is freed
// unless it runs in a circle, which the answer tells ("circle": the engine's
// check then fails it as it fails such a list in-process).
void SendMoves(MoveLL moves, uint32_t most) {
    const std::pair<uint32_t, uint32_t> circle = Circle(moves);
    std::string& out = gOutBuffer;
    out += "{\"t\":\"moves\",\"moves\":[";
    uint32_t taken = 0;
    if (circle.first != 0) most = std::min(most, circle.first); // its links once each
    for (MoveLL link = moves; link != nullptr && taken < most; link = link->next, taken++) {
        if (taken != 0) out += ',';
        out += "{\"dir\":";
        out += DirText(link->dir);
        if (link->putWall) {
            out += ",\"wall\":";
            out += DirText(link->putWallDir);
        }
        out += '}';
    }
    out += ']';
    if (gDraws.own && gDraws.made != 0) {
        out += ",\"draws\":";
        out += std::to_string(gDraws.made);
    }
    if (circle.first != 0)
        out += ",\"circle\":[" + std::to_string(circle.first) + "," + std::to_string(circle.second) + "]";
    out += "}\n";
    while (circle.first == 0 && moves != nullptr) {
        MoveLL next = moves->next;
        delete moves;
        moves = next;
    }
}

// A player's call: its moves are the answer.
void Behave(const TeamRc& team, const PropRc& prop, ViewLL view) {
    const BehaviourProc behaviour = team.players[KindIndex(prop.plType) % NBR_PL_KINDS];
    if (behaviour == nullptr) Fail("a turn for a kind of player the team does not field");
    SendMoves(behaviour(prop, view), prop.nbrMoves);
}

} // namespace

const TeamRc& FindTeam(const std::string& name) {
    if (IsModulePath(name)) {
        void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            Refuse(std::string("cannot be loaded: ") + (why != nullptr ? why : "unknown reason"));
        }
        const auto* entry = static_cast<const TeamModuleRc*>(dlsym(module, TEAM_MODULE_ENTRY));
        if (entry == nullptr)
            Refuse(std::string("not a team module (no ") + TEAM_MODULE_ENTRY +
                   " entry: build it with zolt_add_team and one ZOLT_EXPORT_TEAM line)");
        if (entry->version != TEAM_INTERFACE_VERSION)
            Refuse("built for team interface version " + std::to_string(entry->version) +
                   ", this program has version " + std::to_string(TEAM_INTERFACE_VERSION) +
                   " (rebuild it against this ZOLT)");
        const TeamRc* team = entry->init != nullptr ? entry->init(&TABLE) : nullptr;
        if (team == nullptr) Refuse("not a team module (its entry gave no team)");
        return *team;
    }
    const TeamRc* team = ZOLTTeams::FindTeam(name);
    if (team == nullptr) Fail("unknown team '" + name + "'");
    return *team;
}

[[noreturn]] void Play(const TeamRc& team) {
    Json kinds = Json::array();
    for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
        if (team.players[kind] != nullptr) kinds.push_back(OBJECT_NAMES[EATER + kind]);
    Send(Json{{"t", "hello"},
              {"zolt", PROTOCOL_VERSION},
              {"name", Text(team.name.s, STRING_LENGTH)},
              {"kinds", kinds},
              {"ownDraws", true},
              {"sharedMemory", true},
              {"bothCamps", true},
              {"noStart", team.initTeam == nullptr},
              {"noEnd", team.endTeam == nullptr}});
    OpenChannel();
    std::vector<ViewRc> read;
    for (;;) {
        const std::string_view line = ReceiveLine();
        PropRc readProp{};
        if (ReadTurn(line, readProp, read)) {
            ViewLL view = nullptr;
            for (size_t i = read.size(); i-- > 0;)
                view = new ViewRc{read[i].what, read[i].camp, read[i].id, read[i].pos, view};
            Behave(team, readProp, view);
            continue;
        }
        const Json message = Message(line);
        const std::string kind = message["t"].get<std::string>();
        if (kind == "game") {
            const CampEn camp = TakeGame(message);
            if (team.initTeam != nullptr)
                team.initTeam(camp, ToStringAr(message.at("opponent").get<std::string>().c_str()));
            Send(Answer(Json{{"t", "ready"}}));
        } else if (kind == "turn") {
            ViewLL view = nullptr;
            const PropRc prop = TakeTurn(message, view);
            Behave(team, prop, view);
        } else if (kind == "end") {
            TakePoints(message);
            if (team.endTeam != nullptr) team.endTeam(message.at("weWin").get<bool>());
            Send(Answer(Json{{"t", "done"}}));
        } else {
            Fail("an unknown message of the engine: " + kind);
        }
    }
}

} // namespace TeamHost
