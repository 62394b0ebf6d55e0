#!/usr/bin/env bash
# Installs what building, playing and testing need on a fresh Debian machine.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libbenchmark-dev libsdl2-dev libssl-dev nlohmann-json3-dev bubblewrap libseccomp-dev pkg-config xvfb xdotool x11-utils imagemagick chromium clang-format slurm-wlm munge)
# The ladder's parts: uploads (libarchive), the web server (cpp-httplib, libsodium).
packages+=(libarchive-dev libcpp-httplib-dev libsodium-dev)
# Its database: SQLite, PostgreSQL's client library and server (the tests start
# one of their own), and zstd for the replays it keeps.
packages+=(libsqlite3-dev libpq-dev postgresql libzstd-dev)
# A worker's network to the database cut in the fault tests: a network
# namespace and a veth pair (iproute2), its link dropped (nftables).
packages+=(iproute2 nftables)
# Node.js, for the tests' independent checks (below).
packages+=(nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
# The tests' independent checks, on Node.js: the rating model's (the npm package
# openskill, tools/node) and the browser driver's (puppeteer-core,
# tests/browser), each folder's packages as its package-lock.json pins them,
# into its node_modules (git ignores them).
command -v npm >/dev/null 2>&1 || apt-get install -y --no-install-recommends npm
for folder in tools/node tests/browser; do
  npm ci --prefix "$(dirname "$0")/../$folder" --no-audit --no-fund --loglevel=error
done
