# Sourced by tools/compare-speed.sh and tools/same-transcripts.sh: builds the
# library of the tree at $1 in the build folder $2 (configured with the
# options after $4, RelWithDebInfo) and the game player $3 against it as $4.
# The player includes the headers of every layer's folder, the internal ones
# too; the library is one archive or, since the layers, one a layer
# (libzolt_*.a), since the folders each in its folder of the build tree.
build_player() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:5}" >/dev/null
  cmake --build "$2" -j "$(nproc)" --target zolt >/dev/null
  local includes=() dir
  for dir in support support/internal interface interface/internal engine display teams modules protocol \
    isolation process replay app; do includes+=("-I$1/$dir"); done
  # -flto: the library may hold link-time objects.
  g++ -std=c++17 -O2 -flto=auto -ffp-contract=off "${includes[@]}" "$3" \
    -Wl,--start-group $(find "$2" -name "libzolt*.a" -not -path "*/tests/*") -Wl,--end-group \
    $(pkg-config --libs sdl2 2>/dev/null || true) -lpthread -o "$4"
}
