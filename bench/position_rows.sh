#!/usr/bin/env bash
# Replaying every game of a PGN file and hashing each main-line position (the
# position rows of an import), one core. No peer does this same work (a full
# parse with every move checked, as pgn-extract -s -r does, is pgn_read.sh's
# comparison), so the figure stands alone beside its goal.
# Input: $1, or data/players.pgn (xz -dk the corpus into data/ first).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
pgn="${1:-$root/data/players.pgn}"

if [[ ! -f "$pgn" ]]; then
  echo "position_rows.sh: no PGN file at $pgn (xz -dk /work/shared/corpus/players.pgn.xz into data/)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_position_rows_bench -j 3 >/dev/null

ours_line="$("$build/bench/position_rows/morvex_position_rows_bench" "$pgn" | tail -n 1)"
echo "ours:        $ours_line"
games="$(awk '{print $2}' <<<"$ours_line")"
ours_gps="$(awk '{print $10}' <<<"$ours_line")"

# Our own target for this step: the rows of players.pgn (427,622 games) in
# under 30 s of one core's time.
goal=15000
echo "position rows games/s: $ours_gps (goal $goal)"
