#!/usr/bin/env bash
# Installs what building, playing and testing need on a fresh Debian machine.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libbenchmark-dev libsdl2-dev libssl-dev nlohmann-json3-dev bubblewrap libseccomp-dev pkg-config xvfb xdotool x11-utils imagemagick chromium clang-format slurm-wlm munge)
packages+=(nodejs) # the ratings test's check (below)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
# The ratings test's independent check: the npm package openskill, pinned by
# tools/node/package-lock.json, into tools/node/node_modules (git ignores it).
command -v npm >/dev/null 2>&1 || apt-get install -y --no-install-recommends npm
npm ci --prefix "$(dirname "$0")/node" --no-audit --no-fund
