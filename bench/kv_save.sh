#!/usr/bin/env bash
# Single-game writes on a key-value database of 50,000 games whose position
# index lives on disk: mean milliseconds per save, update and delete, each
# returning once the game is stored and indexed on disk (what the database
# worker acknowledges). No peer stores games one at a time this way; the goal
# is ours: a save the user does not wait for.
# Input: $1, or data/players.pgn, decompressed from the shared corpus on
# demand. Changes per kind: $2 (default 300). The database goes to a
# temporary folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
pgn="${1:-$root/data/players.pgn}"
changes="${2:-300}"
goal_ms=50

[[ -n "${1:-}" ]] || ensure_players_pgn "$pgn"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_kv_save_bench -j 2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$("$build/bench/kv_save/morvex_kv_save_bench" "$work/kv" "$pgn" "$changes")"
echo "$out"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) (a shared machine: repeat a noisy figure)"
read -r save_ms update_ms delete_ms < <(awk '/^single_write_ms/ {print $2, $3, $4}' <<<"$out")
echo "single update ms: $update_ms, single delete ms: $delete_ms"
echo "single save ms: $save_ms (goal $goal_ms)"
