// The table of routines the team host hands a team (ZOLTTeamModule.h), a
// module's or a kit team's: the answers it has from the engine's messages
// (the arena's size and walls, the turn, the points, the game's description),
// the draws of the shared generator made here, and a request to the engine
// for the rest (the console, comments and mines, the game mode).
#include <cstring>
#include <new>
#include <string>

#include "RandomDraw.h"
#include "TeamHost.h"
#include "TextRoutines.h"
#include "ZOLTProtocol.h"

namespace TeamHost {

using namespace ZOLTInterface;
using ZOLTProtocol::CAMP_NAMES;
using ZOLTProtocol::DIR_NAMES;
using ZOLTProtocol::OBJECT_NAMES;

namespace {

bool IsWallHere(PosRc pos, DirEn dir) {
    if (dir >= NBR_DIRS) Fail("IsWall: direction " + std::to_string(dir) + " is no direction");
    if (!(pos.x - 1 < gGame.height && pos.y - 1 < gGame.width)) return true;
    return (gGame.walls[pos.x - 1][pos.y - 1] & (1u << dir)) != 0;
}

[[noreturn]] void RaiseMoveFailureHere(PosRc pos, DirEn dir) {
    Fail("Move: the step " + std::to_string(dir) + " from [" + std::to_string(pos.x) + ", " + std::to_string(pos.y) +
         "] leaves the arena's rows 1..10 or columns 1..20, or is no direction");
}

void Request(const char* what, Json fields = Json::object()) {
    fields["t"] = what;
    Send(fields);
}

// A long text goes in pieces, so that no line is longer than the engine
// takes (64 KB) however JSON writes its bytes (at most 6 each): the end of
// the piece from `at`, never inside a UTF-8 character.
constexpr size_t PIECE_BYTES = 8192;

size_t PieceEnd(const std::string& text, size_t at) {
    if (text.size() - at <= PIECE_BYTES) return text.size();
    size_t end = at + PIECE_BYTES;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; back++) end--;
    return end;
}

// The console writer's text, in pieces as long as it takes: written one
// after the other, they are the same text.
void WrText(const std::string& text) {
    size_t at = 0;
    do {
        const size_t end = PieceEnd(text, at);
        Request("WrStr", {{"text", text.substr(at, end - at)}});
        at = end;
    } while (at < text.size());
}

GameModeRc GameMode() {
    const Json value = Ask(Json{{"t", "GetGameMode"}});
    GameModeRc mode{};
    mode.pushEnterToContinue = value.at("pushEnterToContinue").get<bool>();
    mode.showPlByPl = value.at("showPlByPl").get<bool>();
    mode.showDetails = value.at("showDetails").get<bool>();
    mode.showArenaInTextMode = value.at("showArenaInTextMode").get<bool>();
    mode.dontShowGUI = value.at("dontShowGUI").get<bool>();
    mode.onlyShowStatistics = value.at("onlyShowStatistics").get<bool>();
    mode.GUI_RefreshInterval = value.at("GUI_RefreshInterval").get<float>();
    mode.realRandom = value.at("realRandom").get<bool>();
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++)
        for (uint32_t kind = 0; kind < NBR_PL_KINDS; kind++)
            mode.playInteractively[camp][kind] = value.at("playInteractively").at(camp).at(kind).get<bool>();
    mode.dontPushEnterToFinish = value.at("dontPushEnterToFinish").get<bool>();
    mode.fullChaos = value.at("fullChaos").get<bool>();
    return mode;
}

} // namespace

std::string Text(const char* str, size_t capacity) { return std::string(str, strnlen(str, capacity)); }

// ORDER HOSTRC
const HostRc TABLE = {
    TEAM_INTERFACE_VERSION, // version
    sizeof(HostRc), // size
    &gGame.height, // arenaHeight
    &gGame.width, // arenaWidth
    IsWallHere, // isWall
    RaiseMoveFailureHere, // raiseMoveFailure
    [](const char* service, PosRc pos) {
        Request("WrNotInArenaError", {{"service", Text(service, 50)}, {"pos", PosJson(pos)}});
        return false;
    }, // wrNotInArenaError
    [](PosRc pos, DirEn dir) {
        if (dir >= NBR_DIRS) RaiseMoveFailureHere(pos, dir);
        Request("WrOutOfArenaError", {{"pos", PosJson(pos)}, {"dir", DIR_NAMES[dir]}});
        return false;
    }, // wrOutOfArenaError
    []() { return gGame.conf; }, // getGameConf
    GameMode, // getGameMode
    []() { return gGame.turn; }, // getTurnNbr
    [](CampEn camp) { return gGame.points[camp % NBR_CAMPS]; }, // getPoints
    [](const char* comment) {
        const std::string text(comment);
        const size_t size = text.size();
        size_t at = 0;
        for (size_t end; (end = PieceEnd(text, at)) < size; at = end)
            Request("GiveComment", {{"text", text.substr(at, end - at)}, {"more", true}});
        Request("GiveComment", {{"text", text.substr(at)}});
    }, // giveComment
    [](PosRc pos) {
        Request("PutMine", {{"pos", PosJson(pos)}});
    }, // putMine
    [](const StringAr& a, const StringAr& b) { return TextRoutines::SameText(a.s, b.s, STRING_LENGTH); }, // sameString
    [](ObjectEn what) {
        Request("WrObjectEn", {{"what", NameOf(OBJECT_NAMES, what)}});
    }, // wrObjectEn
    [](ObjectEn what) {
        Request("WrPlTypeEn", {{"what", NameOf(OBJECT_NAMES, what)}});
    }, // wrPlTypeEn
    [](ObjectEn what) {
        Request("WrElEnChar", {{"what", NameOf(OBJECT_NAMES, what)}});
    }, // wrElEnChar
    [](ObjectEn what, CampEn camp) {
        Request("WrPlTypeEnChar", {{"what", NameOf(OBJECT_NAMES, what)}, {"camp", NameOf(CAMP_NAMES, camp)}});
    }, // wrPlTypeEnChar
    [](DirEn dir) {
        Request("WrDirEn", {{"dir", NameOf(DIR_NAMES, dir)}});
    }, // wrDirEn
    [](CampEn camp) {
        Request("WrCampEn", {{"camp", NameOf(CAMP_NAMES, camp)}});
    }, // wrCampEn
    [](PosRc pos) {
        Request("WrPosRc", {{"pos", PosJson(pos)}});
    }, // wrPosRc
    [](PropRc prop) {
        Request("WrPl", {{"prop", PropJson(prop)}});
    }, // wrPl
    [](PropRc prop) {
        Request("WrPropRc", {{"prop", PropJson(prop)}});
    }, // wrPropRc
    [](const StringAr& str) {
        Request("WrStr", {{"text", Text(str.s, STRING_LENGTH)}});
    }, // wrStringAr
    [](const char* str) { WrText(str); }, // wrStr
    [](const char* str, size_t capacity) { WrText(Text(str, capacity)); }, // wrStrN
    [](uint32_t value, uint32_t width) {
        Request("WrCard", {{"value", value}, {"width", width}});
    }, // wrCard
    [](int32_t value, uint32_t width) {
        Request("WrInt", {{"value", value}, {"width", width}});
    }, // wrInt
    [](char c) {
        Request("WrChar", {{"char", std::string(1, c)}});
    }, // wrChar
    []() { Request("WrLn"); }, // wrLn
    [](float value, uint32_t precision, uint32_t width) {
        Request("WrReal", {{"value", double(value)}, {"precision", precision}, {"width", width}});
    }, // wrReal
    [](uint32_t value, char* buffer, size_t capacity) {
        const std::string text = std::to_string(value);
        size_t i = 0;
        for (; i < capacity && i < text.size(); i++) buffer[i] = text[i];
        if (i < capacity) buffer[i] = '\0';
    }, // cardToStr
    []() { return '\0'; }, // rdKey: a team reads no keys
    []() { return false; }, // keyPressed
    [](uint32_t min, uint32_t max) {
        if (!gDraws.own || min > max) // the engine writes the error line of min > max; that draws nothing
            return Ask(Json{{"t", "RandomCard"}, {"min", min}, {"max", max}}).get<uint32_t>();
        gDraws.made++;
        return RandomDraw::Draw(gDraws.seed, min, max);
    }, // randomCard
    TextRoutines::MinCard, // minCard
    TextRoutines::StrLength, // strLength
    TextRoutines::StrConcatenate, // strConcatenate
    TextRoutines::InStr, // inStr
    [](size_t size) { return ::operator new(size); }, // newViewRc
    [](void* entry) { ::operator delete(entry); }, // deleteViewRc
    [](size_t size) { return ::operator new(size); }, // newMoveRc
    [](void* link) { ::operator delete(link); }, // deleteMoveRc
};

} // namespace TeamHost
