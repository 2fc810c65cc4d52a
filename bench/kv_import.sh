#!/usr/bin/env bash
# Parallel PGN import into a new key-value database with its on-disk position
# index, beside Scid importing the same file into a database of its own, in
# one run. Games per second count every game read (stored or refused), as
# Scid stores every game it reads; peak memory from /usr/bin/time -v.
# Input: $1, or data/players.pgn, decompressed from the shared corpus on
# demand. Databases go to a temporary folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
peers="$shared/peers"
pgn="${1:-$root/data/players.pgn}"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"

[[ -n "${1:-}" ]] || ensure_players_pgn "$pgn"
[[ -x "$tkscid" ]] || { echo "kv_import.sh: tkscid not found (Debian package scid)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_kv_import_bench -j 2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pgn" >/dev/null  # into the page cache for both alike

echo "== ours"
/usr/bin/time -v "$build/bench/kv_import/morvex_kv_import_bench" "$work/kv" "$pgn" >"$work/ours.txt" 2>"$work/ours.time"
cat "$work/ours.txt"
ours_gps="$(awk '/^games_per_second/ {print $2}' "$work/ours.txt")"
ours_mb="$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/ours.time")"
echo "peak memory MB $ours_mb"

echo "== scid"
scid_out="$(/usr/bin/time -v "$tkscid" "$peers/scid-import.tcl" "$work/scid" "$pgn" 2>"$work/scid.time")"
echo "$scid_out"
# Processor time (user + system) of each whole process: on a loaded machine
# the wall-clock rates depend on the share of processors each run was given.
cpu_of() { awk -F: '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$1"; }
echo "processor seconds: ours $(cpu_of "$work/ours.time") vs scid $(cpu_of "$work/scid.time") (the whole process; load average $(cut -d' ' -f1 /proc/loadavg))"
scid_games="$(awk '/imported/ {print $2}' <<<"$scid_out" | head -n 1)"
scid_ms="$(awk '/imported/ {print $5}' <<<"$scid_out" | head -n 1)"
scid_gps="$(awk -v g="$scid_games" -v ms="$scid_ms" 'BEGIN { printf "%.0f", (ms > 0 ? g * 1000 / ms : 0) }')"

ratio="$(awk -v a="$ours_gps" -v b="$scid_gps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
echo "kv import games/s (peak ${ours_mb} MB): $ours_gps vs scid $scid_gps, ratio $ratio"
