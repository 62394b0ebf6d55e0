#!/bin/bash
#SBATCH --array=1-50 --cpus-per-task=8 --time=1-00:00:00
set -eu
token=$HOME/ladder/tokens/slurm-$SLURM_ARRAY_TASK_ID.token
if [ ! -r "$token" ] || [ -n "$(find "$token" -perm /077)" ]; then
    echo "$token: missing, or open to others than its owner" >&2
    exit 2
fi
cache=$(mktemp -d "${TMPDIR:-/tmp}/zolt-ladder-cache.XXXXXX")
trap 'rm -rf "$cache"' EXIT
trap 'exit 143' TERM
if [ "$(id -u)" = 0 ]; then chmod 711 "$cache"; fi
zolt-ladder work --db postgresql://ladder@db.example/ladder --token-file "$token" \
    --cores "$SLURM_CPUS_PER_TASK" --cache "$cache"
