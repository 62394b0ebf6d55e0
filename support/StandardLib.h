// StandardLib: the one random source of the system, a chronometer, a wait
// and the text helpers for NUL-terminated character arrays.
//
// Every random draw of the game, the teams' included, goes through RandomCard,
// so a game with the same description, teams and gameNbr replays draw for draw.
#pragma once

#include <cstddef>
#include <cstdint>

namespace StandardLib {

extern bool gPseudoRandom; // TRUE: RandomCard draws from the reproducible generator

uint32_t RandomCard(uint32_t min, uint32_t max); // a value in [min, max]
void SetSeed(uint32_t newSeed);
uint32_t PseudoRandomCardGenerator(); // one step of the generator; used by RandomCard only

void StartChrono();
float StopChrono(); // seconds since the last StartChrono
void Wait(float time); // sleeps for time seconds; 0 or below returns at once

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

// Puts the module back to its start: seed 94, reproducible generator on.
void ResetStandardLib();
uint32_t GetSeed(); // the generator's state, for tests and replays

} // namespace StandardLib
