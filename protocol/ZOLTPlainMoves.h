// ZOLTPlainMoves: the one shape nearly every `moves` answer of a team
// program has, read without the JSON reader: {"t":"moves","moves":[STEP,...]},
// a STEP {"dir":D} or {"dir":D,"wall":D}, blanks allowed between tokens,
// and for a team that draws itself ,"draws":N last. Any other line, valid
// or not, is left to the JSON reader, so that what is accepted and how a
// fault reads stay its own.
#pragma once

#include <cstdint>
#include <string>

#include "ZOLTInterface.h"

namespace ZOLTPlainMoves {

constexpr uint32_t MAX_PLAIN_STEPS = 16;

struct PlainMovesRc {
    uint32_t most; // the player's steps at most
    bool mayDraw; // the team draws itself: the answer may say how often
    uint32_t nbrSteps;
    uint32_t draws;
    ZOLTInterface::MoveRc steps[MAX_PLAIN_STEPS]; // their `next` unset
};

// TRUE when `line` is such an answer of at most `moves.most` steps, read
// into `moves`.
bool ReadMoves(const std::string& line, PlainMovesRc& moves);

} // namespace ZOLTPlainMoves
