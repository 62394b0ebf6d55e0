// StandardLib: the one random source of the system, a chronometer, a wait
// and the text helpers for NUL-terminated character arrays.
//
// The random draw and the text helpers that team code may use are in
// TeamStandardLib.h; this header adds the generator's controls and the
// clock, and belongs to the core, the display and the programs, never to a team.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TeamStandardLib.h"

namespace StandardLib {

extern bool gPseudoRandom; // TRUE: RandomCard draws from the reproducible generator

void SetSeed(uint32_t newSeed);
uint32_t PseudoRandomCardGenerator(); // one step of the generator; used by RandomCard only

void StartChrono();
float StopChrono(); // seconds since the last StartChrono
void Wait(float time); // sleeps for time seconds; 0 or below returns at once

// Puts the module back to its start: seed 94, reproducible generator on.
void ResetStandardLib();
uint32_t GetSeed(); // the generator's state, for tests and replays

} // namespace StandardLib
