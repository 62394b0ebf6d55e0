#!/usr/bin/env bash
# Installs ZOLT into a fresh prefix, checks that its headers give a team the
# team services only (TeamFace.sh), builds the starter team out of tree
# against that prefix only, and plays the module with the installed
# zolt-match and ZOLT against a built-in team, and with the README's program
# that plays a game (examples/play-a-game), built against the prefix too.
# Arguments: ZOLT's build folder, the starter team project, a scratch folder,
# the C++ compiler.
set -euo pipefail
build=$1 starter=$2 scratch=$3 cxx=$4
prefix=$scratch/prefix team=$scratch/starter-build player=$scratch/play-a-game-build
rm -rf "$prefix"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
for file in bin/ZOLT bin/zolt-match include/zolt/ZOLTInterface.h include/zolt/ZOLTTeamModule.h include/zolt/ZOLTGame.h \
  lib/libzolt.a lib/cmake/ZOLT/ZOLTConfig.cmake lib/cmake/ZOLT/ZOLTConfigVersion.cmake \
  lib/cmake/ZOLT/ZOLTAddTeam.cmake lib/cmake/ZOLT/ZOLTTargets.cmake; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
bash "$(dirname "$0")/TeamFace.sh" "$cxx" "$prefix/include/zolt"

# Builds the project in $1 in $2 against the prefix alone: no package
# registry, no other prefix.
build_against_prefix() {
  cmake -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$2.configure.log" 2>&1 ||
    { cat "$2.configure.log"; exit 1; }
  grep -q "ZOLT_DIR:PATH=$prefix/lib/cmake/ZOLT" "$2/CMakeCache.txt" ||
    { echo "ZOLT was not found in the prefix"; grep ZOLT_DIR "$2/CMakeCache.txt"; exit 1; }
  cmake --build "$2" >"$2.build.log" 2>&1 || { cat "$2.build.log"; exit 1; }
}
build_against_prefix "$starter" "$team"
module=$team/walker.so

match=$("$prefix/bin/zolt-match" --white "$module" --black simple --games 4 --jobs 1 </dev/null)
echo "$match" | head -4
grep -q "^The XK Walkers  " <<<"$match" || { echo "zolt-match does not name the team"; exit 1; }
grep -q "^Failed games: 0" <<<"$match"

game=$("$prefix/bin/ZOLT" --no-window --refresh 0 --white "$module" --black weighted </dev/null)
echo "$game" | tail -4
grep -q "^TURN 30$" <<<"$game"
grep -q "The XK Walkers (WHITE) " <<<"$game" || { echo "ZOLT does not name the team"; exit 1; }

build_against_prefix "$(dirname "$starter")/play-a-game" "$player"
result=$("$player/play-a-game" "$module" simple </dev/null)
echo "$result"
grep -q "^The XK Walkers  .* points (.* for apples)$" <<<"$result" || { echo "play-a-game does not name the module's team"; exit 1; }
grep -q "^winner: " <<<"$result"
# Quiet: the result's lines alone, and the same game gives the same result.
[ "$(wc -l <<<"$result")" = 3 ] || { echo "play-a-game wrote more than its result"; exit 1; }
[ "$("$player/play-a-game" "$module" simple </dev/null)" = "$result" ] || { echo "the same game differs"; exit 1; }
if "$player/play-a-game" nobody 2>"$scratch/refused.txt"; then echo "an unknown team was played"; exit 1; fi
grep -q "unknown team 'nobody'" "$scratch/refused.txt"
echo "installed, built the starter team and play-a-game from the prefix, played the team with zolt-match, ZOLT and play-a-game"
