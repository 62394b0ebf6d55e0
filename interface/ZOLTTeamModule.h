// ZOLTTeamModule: a team built as a module that a program loads at run time.
//
// A module has one well-known entry, the record ZOLTTeamModule, written by
// one line after the team's TeamRc:
//
//     ZOLT_EXPORT_TEAM(XKWalker::XKWalkers);
//
// The program reads the record's version first and trusts the module only
// when it equals its own TEAM_INTERFACE_VERSION. It then calls init with the
// table of its routines (HostRc); the module keeps the table and every
// service it calls goes through it, the inline services reading the engine's
// state through the table's pointers. A module therefore resolves nothing of
// the engine when it is linked or loaded, and plays in the one running game.
//
// The version rule: TEAM_INTERFACE_VERSION goes up by one whenever HostRc, a
// record shared with teams (TeamRc, PropRc, ViewRc, MoveRc, GameConfRc,
// GameModeRc, PosRc, StringAr) or a service's signature changes. A program
// loads only modules built for its own number.
//
// zolt_add_team (CMake) builds a module: it defines ZOLT_TEAM_MODULE and
// hides every symbol but the entry. Compiled into a program (ZOLT_TEAM_MODULE
// not defined), ZOLT_EXPORT_TEAM does nothing, so the same file serves both ways.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZOLTInterface {

constexpr uint32_t TEAM_INTERFACE_VERSION = 1;

// The routines and state a program hands a module. ORDER HOSTRC: the table
// in the program's loader (modules/ZOLTModules.cpp) fills it field by field.
struct HostRc {
    uint32_t version; // TEAM_INTERFACE_VERSION of the program
    uint32_t size; // sizeof(HostRc) of the program
    // state the inline services read
    const uint32_t* arenaHeight;
    const uint32_t* arenaWidth;
    // position services
    bool (*isWall)(PosRc pos, DirEn dir);
    void (*raiseMoveFailure)(PosRc pos, DirEn dir);
    bool (*wrNotInArenaError)(const char* service, PosRc pos);
    bool (*wrOutOfArenaError)(PosRc pos, DirEn dir);
    // team services
    GameConfRc (*getGameConf)();
    GameModeRc (*getGameMode)();
    uint32_t (*getTurnNbr)();
    uint32_t (*getPoints)(CampEn camp);
    void (*giveComment)(const char* comment);
    void (*putMine)(PosRc pos);
    bool (*sameString)(const StringAr& a, const StringAr& b);
    // game writers
    void (*wrObjectEn)(ObjectEn objectEn);
    void (*wrPlTypeEn)(ObjectEn plType);
    void (*wrElEnChar)(ObjectEn el);
    void (*wrPlTypeEnChar)(ObjectEn plType, CampEn camp);
    void (*wrDirEn)(DirEn dir);
    void (*wrCampEn)(CampEn camp);
    void (*wrPosRc)(PosRc pos);
    void (*wrPl)(PropRc prop);
    void (*wrPropRc)(PropRc prop);
    void (*wrStringAr)(const StringAr& str);
    // console
    void (*wrStr)(const char* str);
    void (*wrStrN)(const char* str, size_t capacity);
    void (*wrCard)(uint32_t value, uint32_t width);
    void (*wrInt)(int32_t value, uint32_t width);
    void (*wrChar)(char c);
    void (*wrLn)();
    void (*wrReal)(float value, uint32_t precision, uint32_t width);
    void (*cardToStr)(uint32_t value, char* buffer, size_t capacity);
    char (*rdKey)();
    bool (*keyPressed)();
    // standard library
    uint32_t (*randomCard)(uint32_t min, uint32_t max);
    uint32_t (*minCard)(uint32_t c1, uint32_t c2);
    uint32_t (*strLength)(const char* str, size_t capacity);
    void (*strConcatenate)(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom);
    bool (*inStr)(char c, const char* str, size_t capacity);
    // records: view entries and move links live in the program's pool
    void* (*newViewRc)(size_t size);
    void (*deleteViewRc)(void* entry);
    void* (*newMoveRc)(size_t size);
    void (*deleteMoveRc)(void* link);
};

using TeamModuleInitProc = const TeamRc* (*)(const HostRc* host);

// The entry of a module. `version` stays the first field in every version.
struct TeamModuleRc {
    uint32_t version; // TEAM_INTERFACE_VERSION the module was built for
    TeamModuleInitProc init; // keeps the table, gives the team
};

constexpr const char* TEAM_MODULE_ENTRY = "ZOLTTeamModule"; // the entry's symbol

} // namespace ZOLTInterface

#ifdef ZOLT_TEAM_MODULE

// ---- Inside a module: every service through the program's table ----------------

namespace ZOLTInterface::Host {
inline const HostRc* gTable = nullptr; // the program's table, set by the entry's init
inline uint32_t ArenaHeight() { return *gTable->arenaHeight; }
inline uint32_t ArenaWidth() { return *gTable->arenaWidth; }
} // namespace ZOLTInterface::Host

namespace ZOLTInterface {
inline bool IsWall(PosRc pos, DirEn dir) { return Host::gTable->isWall(pos, dir); }
[[noreturn]] inline void RaiseMoveFailure(PosRc pos, DirEn dir) {
    Host::gTable->raiseMoveFailure(pos, dir);
    __builtin_unreachable(); // the program's routine raises
}
inline bool WrNotInArenaError(const char* service, PosRc pos) { return Host::gTable->wrNotInArenaError(service, pos); }
inline bool WrOutOfArenaError(PosRc pos, DirEn dir) { return Host::gTable->wrOutOfArenaError(pos, dir); }
inline GameConfRc GetGameConf() { return Host::gTable->getGameConf(); }
inline GameModeRc GetGameMode() { return Host::gTable->getGameMode(); }
inline uint32_t GetTurnNbr() { return Host::gTable->getTurnNbr(); }
inline uint32_t GetPoints(CampEn camp) { return Host::gTable->getPoints(camp); }
inline void GiveComment(const char* comment) { Host::gTable->giveComment(comment); }
inline void PutMine(PosRc pos) { Host::gTable->putMine(pos); }
inline bool SameString(const StringAr& a, const StringAr& b) { return Host::gTable->sameString(a, b); }
inline void WrObjectEn(ObjectEn objectEn) { Host::gTable->wrObjectEn(objectEn); }
inline void WrPlTypeEn(ObjectEn plType) { Host::gTable->wrPlTypeEn(plType); }
inline void WrElEnChar(ObjectEn el) { Host::gTable->wrElEnChar(el); }
inline void WrPlTypeEnChar(ObjectEn plType, CampEn camp) { Host::gTable->wrPlTypeEnChar(plType, camp); }
inline void WrDirEn(DirEn dir) { Host::gTable->wrDirEn(dir); }
inline void WrCampEn(CampEn camp) { Host::gTable->wrCampEn(camp); }
inline void WrPosRc(PosRc pos) { Host::gTable->wrPosRc(pos); }
inline void WrPl(PropRc prop) { Host::gTable->wrPl(prop); }
inline void WrPropRc(PropRc prop) { Host::gTable->wrPropRc(prop); }
inline void WrStr(const StringAr& str) { Host::gTable->wrStringAr(str); }
} // namespace ZOLTInterface

namespace Console {
inline void WrStr(const char* str) { ZOLTInterface::Host::gTable->wrStr(str); }
inline void WrStr(const char* str, size_t capacity) { ZOLTInterface::Host::gTable->wrStrN(str, capacity); }
inline void WrCard(uint32_t value, uint32_t width) { ZOLTInterface::Host::gTable->wrCard(value, width); }
inline void WrInt(int32_t value, uint32_t width) { ZOLTInterface::Host::gTable->wrInt(value, width); }
inline void WrChar(char c) { ZOLTInterface::Host::gTable->wrChar(c); }
inline void WrLn() { ZOLTInterface::Host::gTable->wrLn(); }
inline void WrReal(float value, uint32_t precision, uint32_t width) {
    ZOLTInterface::Host::gTable->wrReal(value, precision, width);
}
inline void CardToStr(uint32_t value, char* buffer, size_t capacity) {
    ZOLTInterface::Host::gTable->cardToStr(value, buffer, capacity);
}
inline char RdKey() { return ZOLTInterface::Host::gTable->rdKey(); }
inline bool KeyPressed() { return ZOLTInterface::Host::gTable->keyPressed(); }
} // namespace Console

namespace StandardLib {
inline uint32_t RandomCard(uint32_t min, uint32_t max) { return ZOLTInterface::Host::gTable->randomCard(min, max); }
inline uint32_t MinCard(uint32_t c1, uint32_t c2) { return ZOLTInterface::Host::gTable->minCard(c1, c2); }
inline uint32_t StrLength(const char* str, size_t capacity) {
    return ZOLTInterface::Host::gTable->strLength(str, capacity);
}
inline void StrConcatenate(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom) {
    ZOLTInterface::Host::gTable->strConcatenate(strTo, capacityTo, strFrom, capacityFrom);
}
inline bool InStr(char c, const char* str, size_t capacity) {
    return ZOLTInterface::Host::gTable->inStr(c, str, capacity);
}
} // namespace StandardLib

// View entries and move links are made and freed by the program, so that a
// record made on one side may be freed on the other.
inline void* ZOLTInterface::ViewRc::operator new(size_t size) { return Host::gTable->newViewRc(size); }
inline void ZOLTInterface::ViewRc::operator delete(void* entry) noexcept { Host::gTable->deleteViewRc(entry); }
inline void* ZOLTInterface::MoveRc::operator new(size_t size) { return Host::gTable->newMoveRc(size); }
inline void ZOLTInterface::MoveRc::operator delete(void* link) noexcept { Host::gTable->deleteMoveRc(link); }

// The module's entry; the one symbol a module shows.
#define ZOLT_EXPORT_TEAM(record)                                                                                       \
    extern "C" __attribute__((visibility("default"))) const ::ZOLTInterface::TeamModuleRc ZOLTTeamModule = {           \
        ::ZOLTInterface::TEAM_INTERFACE_VERSION,                                                                       \
        [](const ::ZOLTInterface::HostRc* host) -> const ::ZOLTInterface::TeamRc* {                                    \
            if (host == nullptr || host->version != ::ZOLTInterface::TEAM_INTERFACE_VERSION) return nullptr;           \
            ::ZOLTInterface::Host::gTable = host;                                                                      \
            return &(record);                                                                                          \
        }}

#else

// Compiled into a program: the record is chosen from the program's team table.
#define ZOLT_EXPORT_TEAM(record)                                                                                       \
    static_assert(sizeof(::ZOLTInterface::TeamRc) == sizeof(record), "ZOLT_EXPORT_TEAM names a TeamRc")

#endif
