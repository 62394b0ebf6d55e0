// One call of a protocol team: its line sent, the team's lines read until
// its answer, the requests among them carried out at once, in the order they
// come; the greeting of a process just started; a fault's report.
//
// The call's time limit is the one of every team procedure
// (Failure::CallTimeLimit: the call's own, or what is left of the camp's
// time for the game), kept here while the guard's clock is held, so that a
// silent team is ended by this code and not by a jump out of it. Anything
// wrong ends the team's process and raises a failure inside the engine's
// call of the team procedure: the report names the team and the player, the
// failure is blamed on its camp as any team's failure is.
#include <algorithm>
#include <cstdio>

#include "Failure.h"
#include "ZOLTProtocol.h"
#include "ZOLTProtocolTeamsInternal.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::Deadline;
using ZOLTProtocol::MAX_LINE;
using ZOLTProtocol::MAX_REQUESTS;
using ZOLTProtocol::OBJECT_NAMES;
using ZOLTProtocol::PROTOCOL_VERSION;

namespace {

constexpr float NO_LIMIT_WAIT = 10.0f; // seconds to wait for an end's report when calls have no limit
constexpr const char* BROKEN_COUNT = "its count of bytes in the shared memory is impossible";

std::string Seconds(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(seconds));
    return text;
}

// "WHITE, start of the game", "WHITE eater 1, turn 5"
std::string Who(const CallRc& call) {
    const std::string camp = CAMP_NAMES[call.camp == BLACK ? BLACK : WHITE];
    if (call.moment != nullptr) return camp + ", " + call.moment;
    return camp + " " + KindName(call.plType) + " " + std::to_string(call.id) + ", turn " +
           std::to_string(GetTurnNbr());
}

// A call past its limit: past its camp's time for the game, when that is
// gone, else past `ownLimit`, its own.
std::string PastLimit(const std::string& ownLimit) {
    const std::string used = Failure::GameTimeUsedUp(Failure::gBlame->camp);
    return used.empty() ? ownLimit : used;
}

// Reads the team's next line.
void NextLine(ConnectionRc& c, Deadline& deadline, std::string& line) {
    Failure::HoldTimeLimit(true); // this call keeps the limit itself, on the same clock
    const ZOLTLines::ReadEn read = ZOLTLines::ReadLine(c.link, deadline, line, Settings().watchMicroseconds);
    Failure::HoldTimeLimit(false);
    switch (read) {
    case ZOLTLines::GOT_LINE: {
        // A line that came as the camp's time ran out is late all the same.
        const std::string used = Failure::GameTimeUsedUp(Failure::gBlame->camp);
        if (used.empty()) return;
        line.clear(); // nothing wrong with the line itself
        Wrong(used);
    }
    case ZOLTLines::TIMED_OUT:
        Wrong(PastLimit("no answer within " + Seconds(Failure::gTeamCallTimeLimit) + " seconds"));
    case ZOLTLines::TOO_LONG:
        Wrong("a line longer than " + std::to_string(MAX_LINE) + " bytes");
    case ZOLTLines::BROKEN:
        Wrong(BROKEN_COUNT);
    case ZOLTLines::CLOSED: {
        // Its end is awaited within the call's limit, kept here as the answer's was.
        Failure::HoldTimeLimit(true);
        const std::string how =
            ZOLTProcess::HowItEnded(c.process, deadline.Limited() ? deadline : Deadline(NO_LIMIT_WAIT));
        Failure::HoldTimeLimit(false);
        Wrong(how);
    }
    }
}

// A line as a message: a JSON object with a string "t", its kind.
Json MessageOf(const std::string& line, std::string& kind) {
    Json message;
    try {
        message = Json::parse(line);
    } catch (const Json::exception& error) {
        const auto* parseError = dynamic_cast<const Json::parse_error*>(&error);
        throw ProtocolError{"not JSON" + (parseError != nullptr ? " (at byte " + std::to_string(parseError->byte) + ")"
                                                                : std::string()),
                            line};
    }
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string())
        throw ProtocolError{"not a message: an object with a string \"t\" is expected", line};
    kind = message["t"].get<std::string>();
    return message;
}

// The next message of the team.
Json NextMessage(ConnectionRc& c, Deadline& deadline, std::string& line, std::string& kind) {
    NextLine(c, deadline, line);
    return MessageOf(line, kind);
}

// Reads the greeting of a process started after the slot's first, which
// must greet as that one did.
void Greet(SlotRc& slot, ConnectionRc& c, const CallRc& call) {
    c.greeted = true;
    std::string name;
    bool kinds[NBR_PL_KINDS];
    GreetingRc greeting;
    try {
        ReadGreeting(c, name, kinds, greeting);
    } catch (const ProtocolError& error) {
        Fault(call, "its greeting: " + error.what, error.line);
    }
    if (name != slot.name || !std::equal(std::begin(kinds), std::end(kinds), std::begin(slot.kinds)) ||
        !(greeting == slot.greeting))
        Fault(call, "started again, it greets as another team: \"" + name + "\"", "");
}

// Makes the shared memory of a program that asked for it in its greeting and
// passes it on the program's input with the line {"t":"shared","watch":US},
// which also names the teams' core and the linger there when this process
// keeps its teams on one (SettingsRc::teamCore). From then on the
// connection's lines go through it.
void ShareMemory(ConnectionRc& c) {
    std::string text = "{\"t\":\"shared\",\"watch\":" + std::to_string(Settings().watchMicroseconds);
    if (Settings().teamCore >= 0)
        text +=
            ",\"core\":" + std::to_string(Settings().teamCore) + ",\"linger\":" + std::to_string(LINGER_MICROSECONDS);
    text += "}\n";
    std::string error;
    if (!ZOLTLines::ShareMemory(c.link, text, error)) Wrong(error);
}

} // namespace

std::string KindName(ObjectEn kind) {
    std::string name = kind < NBR_OBJECTS ? OBJECT_NAMES[kind] : "NO_EL";
    std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return char(std::tolower(ch)); });
    return name;
}

[[noreturn]] void Fault(const CallRc& call, const std::string& what, const std::string& line) {
    std::string text = "exec team \"" + call.slot->name + "\" (" + Who(call) + "): " + what;
    if (!line.empty()) {
        std::string shown = line.substr(0, MAX_SHOWN_LINE);
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
        text += "; its line: " + shown + (line.size() > MAX_SHOWN_LINE ? "..." : "");
    }
    StopProcesses(*call.c);
    text += ZOLTProcess::WithTail(call.c->process);
    EndConnection(*call.c);
    Failure::Raise(text);
}

// Sends `text`, carries out the team's requests and returns its answer, a
// message of kind `answer`. With `plain`, an answer in the plain form of
// `moves` is read into it instead, and the message returned is null. A
// fault ends the team and raises its failure.
Json Converse(const CallRc& call, const std::string& text, const char* answer, ZOLTPlainMoves::PlainMovesRc* plain) {
    ConnectionRc& c = *call.c;
    Deadline deadline(Failure::CallTimeLimit(Failure::gBlame->camp));
    std::string comment; // the parts of a comment given in parts so far
    std::string& line = c.line;
    line.clear();
    try {
        c.inCall = true;
        Failure::HoldTimeLimit(true);
        const ZOLTLines::SendEn sent = ZOLTLines::SendLine(c.link, text, deadline, Settings().watchMicroseconds);
        Failure::HoldTimeLimit(false);
        if (sent == ZOLTLines::SEND_TIMED_OUT)
            Wrong(PastLimit("did not read its input within " + Seconds(Failure::gTeamCallTimeLimit) + " seconds"));
        if (sent == ZOLTLines::INPUT_CLOSED) Wrong("closed its standard input");
        if (sent == ZOLTLines::SEND_BROKEN) Wrong(BROKEN_COUNT);
        for (uint32_t requests = 0;; requests++) {
            line.clear();
            NextLine(c, deadline, line);
            const bool plainMoves = plain != nullptr && ZOLTPlainMoves::ReadMoves(line, *plain);
            std::string kind;
            Json message = plainMoves ? Json() : MessageOf(line, kind);
            if (plainMoves || kind == answer) {
                if (!comment.empty()) Wrong("its answer came before the last part of its comment (\"more\")");
                c.inCall = false;
                return message;
            }
            const int32_t request = FindRequest(kind);
            if (request < 0) Wrong("\"" + kind + "\" is no service request and not the answer \"" + answer + "\"");
            if (requests == MAX_REQUESTS) Wrong("more than " + std::to_string(MAX_REQUESTS) + " requests in one call");
            const std::string reply = Serve(request, message, comment);
            if (!reply.empty()) {
                Failure::HoldTimeLimit(true);
                const ZOLTLines::SendEn replied =
                    ZOLTLines::SendLine(c.link, reply, deadline, Settings().watchMicroseconds);
                Failure::HoldTimeLimit(false);
                if (replied == ZOLTLines::SEND_BROKEN) Wrong(BROKEN_COUNT);
                if (replied != ZOLTLines::SENT)
                    Wrong(replied == ZOLTLines::INPUT_CLOSED ? "closed its standard input"
                                                             : PastLimit("did not read its input"));
            }
        }
    } catch (const ProtocolError& error) {
        Failure::HoldTimeLimit(false);
        const std::string faulty = error.line.empty() ? line : error.line;
        Fault(call, error.what, faulty);
    }
}

// The team's greeting, read from a process just started.
void ReadGreeting(ConnectionRc& c, std::string& name, bool (&kinds)[NBR_PL_KINDS], GreetingRc& greeting) {
    Deadline deadline(Failure::gTeamCallTimeLimit);
    std::string line, kind;
    try {
        const Json message = NextMessage(c, deadline, line, kind);
        if (kind != "hello") Wrong("the greeting \"hello\" is expected first, not \"" + kind + "\"");
        OnlyFields(message, {"zolt", "name", "kinds", "ownDraws", "sharedMemory", "bothCamps", "noStart", "noEnd"});
        const uint32_t version = CardOf(Field(message, "zolt"), "zolt");
        if (version != PROTOCOL_VERSION)
            Wrong("it speaks protocol version " + std::to_string(version) + ", this program speaks version " +
                  std::to_string(PROTOCOL_VERSION));
        name = TextOf(Field(message, "name"), "name");
        if (name.empty() || name.size() > STRING_LENGTH) Wrong("name: 1 to 50 bytes are expected");
        if (name.find('\0') != std::string::npos) Wrong("name: a NUL byte in the name");
        greeting.ownDraws = message.contains("ownDraws") && BoolOf(message["ownDraws"], "ownDraws");
        greeting.bothCamps = message.contains("bothCamps") && BoolOf(message["bothCamps"], "bothCamps");
        greeting.noStart = message.contains("noStart") && BoolOf(message["noStart"], "noStart");
        greeting.noEnd = message.contains("noEnd") && BoolOf(message["noEnd"], "noEnd");
        const Json& list = Field(message, "kinds");
        if (!list.is_array()) Wrong("kinds: a list of kinds of player is expected, not " + Shown(list));
        std::fill(std::begin(kinds), std::end(kinds), false);
        for (size_t i = 0; i < list.size(); i++) {
            const uint32_t index = KindIndex(ObjectEn(NameOf(list[i], "kinds[" + std::to_string(i) + "]", OBJECT_NAMES,
                                                             EATER, NBR_OBJECTS, "kind of player")));
            if (kinds[index]) Wrong("kinds: " + Shown(list[i]) + " is named twice");
            kinds[index] = true;
        }
        if (message.contains("sharedMemory") && BoolOf(message["sharedMemory"], "sharedMemory")) ShareMemory(c);
    } catch (const ProtocolError& error) {
        throw ProtocolError{error.what, error.line.empty() ? line : error.line};
    }
}

// The connection of the camp, started (or taken over from the greeting)
// when it has none or when its last talk was cut off.
ConnectionRc& Connect(SlotRc& slot, CampEn camp, const CallRc& call) {
    ConnectionRc& c = CampConnection(slot, camp);
    Adopt(c);
    Adopt(slot.spare);
    if (c.process.keeper != 0 && !c.inCall) {
        if (!c.greeted) Greet(slot, c, call);
        return c;
    }
    if (c.process.keeper != 0) EndConnection(c); // out of step since a failure elsewhere cut a call short
    if (slot.spare.process.keeper != 0) {
        c = std::move(slot.spare);
        slot.spare = ConnectionRc{};
        c.camp = camp;
        return c;
    }
    std::string reason;
    if (!StartConnection(slot, c, reason)) Fault(call, reason, "");
    c.camp = camp;
    Greet(slot, c, call);
    return c;
}

} // namespace ZOLTProtocolTeams
