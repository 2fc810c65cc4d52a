#!/usr/bin/env bash
# Reading a PGN file with the game record builder (every move, variations
# included, replayed and checked) on one core, beside pgn-extract checking
# every move of the same file ("pgn-extract -s -r"), in one run.
# Input: $1, or data/players.pgn, decompressed from the shared corpus on
# demand (data/ is ignored by git).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
corpus="${MORVEX_SHARED_DIR:-$root/../shared}/corpus/players.pgn.xz"
pgn="${1:-$root/data/players.pgn}"
pgn_extract="${PGN_EXTRACT:-$(command -v pgn-extract || echo /usr/games/pgn-extract)}"

if [[ ! -f "$pgn" && -z "${1:-}" ]]; then
  if [[ ! -f "$corpus" ]]; then
    echo "pgn_read.sh: neither $pgn nor $corpus exists" >&2
    exit 1
  fi
  echo "pgn_read.sh: decompressing $corpus into $root/data/"
  mkdir -p "$root/data"
  xz -dc "$corpus" >"$pgn.tmp"
  mv "$pgn.tmp" "$pgn"
fi
if [[ ! -f "$pgn" ]]; then
  echo "pgn_read.sh: no PGN file at $pgn" >&2
  exit 1
fi
if [[ ! -x "$pgn_extract" ]]; then
  echo "pgn_read.sh: pgn-extract not found (Debian package pgn-extract)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_pgn_read_bench -j 3 >/dev/null

# Both sides the same way: three runs each, each timed by this script from
# process start to exit (reading the file included; it is in the page cache
# after the first run), and the fastest run counts.
now_ns() { date +%s%N; }
best_ns() {
  local best=0 start took
  for run in 1 2 3; do
    start="$(now_ns)"
    "$@" >/dev/null 2>&1 || true
    took=$(($(now_ns) - start))
    if ((best == 0 || took < best)); then best=$took; fi
  done
  echo "$best"
}
line="$("$build/bench/pgn_read/morvex_pgn_read_bench" "$pgn")"
echo "ours (own timing, one run): $line"
games="$(awk '{print $2}' <<<"$line")"
bytes="$(awk '{print $8}' <<<"$line")"
ours_ns="$(best_ns "$build/bench/pgn_read/morvex_pgn_read_bench" "$pgn")"
peer_ns="$(best_ns "$pgn_extract" -s -r "$pgn")"
gps() { awk -v n="$games" -v t="$1" 'BEGIN { printf "%.0f", n / (t / 1e9) }'; }
mbs() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.1f", b / (t / 1e9) / 1e6 }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.0f", t / 1e6 }'; }
ours_gps="$(gps "$ours_ns")"
peer_gps="$(gps "$peer_ns")"
echo "ours:             games $games time_ms $(ms "$ours_ns") games_per_second $ours_gps mb_per_second $(mbs "$ours_ns")"
echo "pgn-extract:      games $games time_ms $(ms "$peer_ns") games_per_second $peer_gps mb_per_second $(mbs "$peer_ns")"
ratio="$(awk -v a="$ours_gps" -v b="$peer_gps" 'BEGIN { printf "%.2f", a / b }')"
echo "games/s: $ours_gps vs pgn-extract $peer_gps, ratio $ratio"
