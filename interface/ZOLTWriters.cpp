// The text writers: the console forms of the shared enumerations and records.
//
// Every writer prints through the console service without a line end; most
// forms end with a blank, so a message that goes on with a literal starts
// that literal without one. A value outside a writer's table is a selection
// without a match and raises a failure.
#include <string>

#include "Failure.h"
#include "TextRoutines.h"
#include "ZOLTInterface.h"

namespace ZOLTInterface {

namespace {

// ORDER ObjectEn
const char* const OBJECT_WORDS[] = {
    "no el ", // NO_EL
    "apple ", // APPLE
    "bonus ", // BONUS
    "mine ", // MINE
    "Eater ", // EATER
    "Ghost ", // GHOST
    "Hunter ", // HUNTER
    "Explorer ", // EXPLORER
};
static_assert(sizeof OBJECT_WORDS / sizeof OBJECT_WORDS[0] == NBR_OBJECTS, "one word per ObjectEn");

// ORDER ObjectEn, elements NO_EL..MINE
const char EL_CHARS[] = {
    ' ', // NO_EL
    'a', // APPLE
    'b', // BONUS
    'm', // MINE
};
static_assert(sizeof EL_CHARS == NBR_EL_KINDS, "one letter per element");

// ORDER ObjectEn, player kinds EATER..EXPLORER; columns: WHITE, BLACK
const char PL_CHARS[][NBR_CAMPS] = {
    {'E', 'e'}, // EATER
    {'G', 'g'}, // GHOST
    {'H', 'h'}, // HUNTER
    {'X', 'x'}, // EXPLORER
};
static_assert(sizeof PL_CHARS / sizeof PL_CHARS[0] == NBR_PL_KINDS, "one row per player kind");

// ORDER DirEn
const char* const DIR_WORDS[] = {
    "up ", // UP
    "right ", // RIGHT
    "down ", // DOWN
    "left ", // LEFT
};
static_assert(sizeof DIR_WORDS / sizeof DIR_WORDS[0] == NBR_DIRS, "one word per DirEn");

// ORDER CampEn
const char* const CAMP_WORDS[] = {
    "White ", // WHITE
    "Black ", // BLACK
};
static_assert(sizeof CAMP_WORDS / sizeof CAMP_WORDS[0] == NBR_CAMPS, "one word per CampEn");

[[noreturn]] void NoMatch(const char* writer, uint32_t value) {
    Failure::Raise(std::string("selection without a match: ") + writer + " of value " + std::to_string(value));
}

bool IsPlKind(ObjectEn value) { return value >= EATER && value <= EXPLORER; }

} // namespace

void WrObjectEn(ObjectEn objectEn) {
    if (objectEn >= NBR_OBJECTS) NoMatch("WrObjectEn", objectEn);
    WrStr(OBJECT_WORDS[objectEn]);
}

void WrPlTypeEn(ObjectEn plType) {
    if (!IsPlKind(plType)) NoMatch("WrPlTypeEn", plType);
    WrStr(OBJECT_WORDS[plType]);
}

void WrElEnChar(ObjectEn el) {
    if (el >= NBR_EL_KINDS) NoMatch("WrElEnChar", el);
    WrChar(EL_CHARS[el]);
}

void WrPlTypeEnChar(ObjectEn plType, CampEn camp) {
    if (!IsPlKind(plType)) NoMatch("WrPlTypeEnChar", plType);
    if (camp >= NBR_CAMPS) NoMatch("WrPlTypeEnChar camp", camp);
    WrChar(PL_CHARS[KindIndex(plType)][camp]);
}

void WrDirEn(DirEn dir) {
    if (dir >= NBR_DIRS) NoMatch("WrDirEn", dir);
    WrStr(DIR_WORDS[dir]);
}

void WrCampEn(CampEn camp) {
    if (camp >= NBR_CAMPS) NoMatch("WrCampEn", camp);
    WrStr(CAMP_WORDS[camp]);
}

void WrPosRc(PosRc pos) {
    WrCard(pos.x, 0);
    WrStr(", ");
    WrCard(pos.y, 0);
    WrChar(' ');
}

// Only ghosts carry their number: every other kind has id 1.
void WrPl(PropRc prop) {
    WrCampEn(prop.camp);
    WrPlTypeEn(prop.plType);
    if (prop.plType == GHOST) {
        WrCard(prop.id, 0);
        WrChar(' ');
    }
}

void WrPropRc(PropRc prop) {
    WrPl(prop);
    WrStr("#moves = ");
    WrCard(prop.nbrMoves, 0);
    if (prop.plType == EATER) {
        WrStr(" #apples = ");
        WrCard(prop.nbrApples, 0);
    }
    if (prop.wasKilled) WrStr(" was killed!");
    WrChar(' ');
}

void WrStr(const StringAr& str) { Console::WrStr(str.s, STRING_LENGTH); }

bool SameString(const StringAr& a, const StringAr& b) { return TextRoutines::SameText(a.s, b.s, STRING_LENGTH); }

} // namespace ZOLTInterface
