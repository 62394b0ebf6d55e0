#!/usr/bin/env bash
# Every header in the public include folders of a program built on ZOLT::zolt
# compiles with those folders alone: none leans on a private header of the
# engine or of the programs (engine/, the internal/ folders), which such a
# program never sees. ZOLTTeamModule.h is the tail of ZOLTInterface.h, which
# includes it, and is compiled with it.
# Arguments: the C++ compiler, then the include folders (a ';' list).
set -euo pipefail
cxx=$1
IFS=';' read -r -a dirs <<<"$2"
flags=(-std=c++17 -fsyntax-only)
for dir in "${dirs[@]}"; do [ -n "$dir" ] && flags+=("-I$dir"); done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0 headers=0
for dir in "${dirs[@]}"; do
  [ -n "$dir" ] || continue
  for header in "$dir"/*.h; do
    name=$(basename "$header")
    [ "$name" = ZOLTTeamModule.h ] && continue
    headers=$((headers + 1))
    printf '#include "%s"\n' "$name" >"$scratch/header.cpp"
    if ! "$cxx" "${flags[@]}" "$scratch/header.cpp" >"$scratch/out.txt" 2>&1; then
      echo "$header does not compile from the public folders alone:"
      cat "$scratch/out.txt"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "$headers public headers compile from the public folders alone"
exit "$failed"
