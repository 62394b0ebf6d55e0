#!/usr/bin/env bash
# What a team sees: a team compiled against these include folders (a team
# compiled into a program, or an installed kit) reaches the services of the
# team interface, and none of the engine's state nor the program's controls
# of the console, the generator and the failures (the time limits, the blame
# note). The arena's view that the inline services read holds what a team may
# see, read-only: no way to the engine's cells. Each case below is a file of team code
# that names one of them; it must not compile, and the compiler must say so
# about that name (not fail for another reason). The first case must compile.
# Arguments: the C++ compiler, then the include folders (a ';' list).
set -euo pipefail
cxx=$1
IFS=';' read -r -a dirs <<<"$2"
flags=(-std=c++17 -fsyntax-only)
for dir in "${dirs[@]}"; do [ -n "$dir" ] && flags+=("-I$dir"); done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

team='#include "ZOLTInterface.h"
using namespace ZOLTInterface;'

# The services a team may use, all at once: must compile.
cat >"$scratch/allowed.cpp" <<CODE
$team
uint32_t Allowed(PropRc prop) {
    char digits[4];
    CardToStr(GetTurnNbr(), digits);
    WrStr(digits);
    WrLn();
    GiveComment("ok");
    return (IsWall(prop.pos, UP) ? 1 : 0) + RandomCard(1, 6) + GetPoints(prop.camp) + GetGameConf().arenaHeight +
           StandardLib::StrLength(digits) + (KeyPressed() ? 1 : 0);
}
CODE
"$cxx" "${flags[@]}" "$scratch/allowed.cpp" || { echo "the team services do not compile"; exit 1; }

# what the compiler's error names | code that uses it (the engine's namespace
# is unknown to a team altogether)
cases=(
  'ZOLTEngine|bool Peek() { return ZOLTEngine::gArena[1][1].el == MINE; }'
  'ZOLTEngine|void Shrink() { ZOLTEngine::gArenaHeight = 1; }'
  'ZOLTEngine|bool Any() { return ZOLTEngine::gPls != nullptr; }'
  'SetSeed|void Reseed() { StandardLib::SetSeed(1); }'
  'gPseudoRandom|void Unseed() { StandardLib::gPseudoRandom = false; }'
  'SetOutput|void Silence() { Console::SetOutput(Console::TO_NOWHERE); }'
  'PushKey|void Quit() { Console::PushKey(113); }'
  'Exit|void End() { Console::Exit(0); }'
  'cells|int Mines() { return static_cast<const char*>(Host::gArenaView.cells)[3 * 32 + 4] == MINE; }'
  'CELL_BYTES|uint32_t Cell(PosRc pos) { return uint32_t(pos.x * Host::CELL_BYTES); }'
  'height|void Narrow() { Host::gArenaView.height = 1; }'
  'walls|void Open() { Host::gArenaView.walls[22][UP] = false; }'
  'ArenaViewRc|void Wipe() { Host::gArenaView = Host::ArenaViewRc{}; }'
  'Failure|void Forever() { Failure::gTeamCallTimeLimit = 0; }'
  'Failure|bool Blamed() { return Failure::gBlame->camp == BLACK; }'
  'Failure.h|#include "Failure.h"'
  'ZOLTEngine.h|#include "ZOLTEngine.h"'
  'Console.h|#include "Console.h"'
  'StandardLib.h|#include "StandardLib.h"'
)
failed=0
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  printf '%s\n%s\n' "$team" "${entry#*|}" >"$scratch/case.cpp"
  if "$cxx" "${flags[@]}" "$scratch/case.cpp" >"$scratch/out.txt" 2>&1; then
    echo "a team compiles: ${entry#*|}"
    failed=1
  elif ! grep -q "error.*$name" "$scratch/out.txt"; then
    echo "a team fails to compile, but not for $name: ${entry#*|}"
    cat "$scratch/out.txt"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "a team sees the team services and none of the engine and the program in ${#cases[@]} cases"
exit "$failed"
