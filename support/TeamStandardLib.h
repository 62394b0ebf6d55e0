// TeamStandardLib: the part of StandardLib that team code may use, the
// random draw and the text helpers. Seeding the generator, switching it and
// the chronometer are in StandardLib.h, which the core, the display and the
// programs see and a team does not.
//
// Every random draw of the game, the teams' included, goes through RandomCard,
// so a game with the same description, teams and gameNbr replays draw for draw.
//
// A team module gets the same names, reaching the program through its table
// of routines (ZOLTTeamModule.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace StandardLib {

uint32_t RandomCard(uint32_t min, uint32_t max); // a value in [min, max]

uint32_t MinCard(uint32_t c1, uint32_t c2);

// Texts are fixed-capacity arrays that end at their first NUL or fill the array.
uint32_t StrLength(const char* str, size_t capacity);
void StrConcatenate(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom);
bool InStr(char c, const char* str, size_t capacity);

template <size_t N> uint32_t StrLength(const char (&str)[N]) { return StrLength(str, N); }
template <size_t N, size_t M> void StrConcatenate(char (&strTo)[N], const char (&strFrom)[M]) {
    StrConcatenate(strTo, N, strFrom, M);
}
template <size_t N> bool InStr(char c, const char (&str)[N]) { return InStr(c, str, N); }

} // namespace StandardLib
