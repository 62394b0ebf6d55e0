#!/usr/bin/env bash
# Installs what building, playing and testing need on a fresh Debian machine.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libbenchmark-dev libsdl2-dev libssl-dev nlohmann-json3-dev bubblewrap libseccomp-dev libsqlite3-dev libzstd-dev pkg-config xvfb xdotool x11-utils imagemagick chromium clang-format slurm-wlm munge)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
