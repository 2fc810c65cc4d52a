#!/usr/bin/env bash
# Replaying every game of a PGN file and hashing each main-line position (the
# position rows of an import), one core: ours against pgn-extract checking
# every move of the same file ("pgn-extract -s -r"). Ours counts its own
# crude main-line extraction plus the replay; pgn-extract parses fully.
# Input: $1, or data/players.pgn (xz -dk the corpus into data/ first).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
pgn="${1:-$root/data/players.pgn}"
pgn_extract="${PGN_EXTRACT:-$(command -v pgn-extract || echo /usr/games/pgn-extract)}"

if [[ ! -f "$pgn" ]]; then
  echo "position_rows.sh: no PGN file at $pgn (xz -dk /work/shared/corpus/players.pgn.xz into data/)" >&2
  exit 1
fi
if [[ ! -x "$pgn_extract" ]]; then
  echo "position_rows.sh: pgn-extract not found (Debian package pgn-extract)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_position_rows_bench -j 3 >/dev/null

ours_line="$("$build/bench/position_rows/morvex_position_rows_bench" "$pgn" | tail -n 1)"
echo "ours:        $ours_line"
games="$(awk '{print $2}' <<<"$ours_line")"
ours_gps="$(awk '{print $10}' <<<"$ours_line")"

now_ns() { date +%s%N; }
start="$(now_ns)"
"$pgn_extract" -s -r "$pgn" >/dev/null 2>&1 || true
elapsed=$(($(now_ns) - start))
peer_gps="$(awk -v n="$games" -v t="$elapsed" 'BEGIN { printf "%.0f", n / (t / 1e9) }')"
echo "pgn-extract: games $games time_ms $(awk -v t="$elapsed" 'BEGIN { printf "%.0f", t / 1e6 }') games_per_second $peer_gps"
ratio="$(awk -v a="$ours_gps" -v b="$peer_gps" 'BEGIN { printf "%.2f", a / b }')"
echo "position rows games/s: $ours_gps vs pgn-extract $peer_gps, ratio $ratio"
