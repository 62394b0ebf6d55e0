#!/usr/bin/env bash
# Builds and runs every test three times: a normal build, the same without
# link-time optimisation (what the optimiser may reorder shows differently
# there), then a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Fails if any fails.
#
# First, the C++ files must be as clang-format makes them
# (tools/check-format.sh).
#
# From the environment (.ci/run sets the first two):
#   ZOLT_WERROR=1               warnings are errors (the CMake option ZOLT_WERROR)
#   ZOLT_REQUIRE_ENVIRONMENT=1  the window, terminal and Slurm tests fail, not
#                               skip, without Xvfb, a pseudo-terminal or Slurm
#   ZOLT_SLURM_TIMEOUT=SECONDS  bounds the Slurm test (default 600); it runs in
#                               the first build only (ctest -L slurm)
#   ZOLT_CHECK_FORMAT=0         leaves the formatting check out
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
if [ "${ZOLT_CHECK_FORMAT:-1}" = 1 ]; then
  tools/check-format.sh
fi
werror=OFF
[ "${ZOLT_WERROR:-0}" = 1 ] && werror=ON
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_WERROR=$werror >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-nolto -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_LTO=OFF -DZOLT_BENCH=OFF -DZOLT_WERROR=$werror >/dev/null
cmake --build build-nolto -j "$jobs"
(cd build-nolto && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOLT_SANITIZE=ON -DZOLT_WERROR=$werror >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
echo "All tests passed: plain, without link-time optimisation, and under ASan/UBSan."
