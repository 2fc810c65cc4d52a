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

# Ours: best of five runs (single-threaded; the file is in the page cache
# after the first).
ours_gps=0
for run in 1 2 3 4 5; do
  line="$("$build/bench/pgn_read/morvex_pgn_read_bench" "$pgn")"
  echo "ours (run $run):  $line"
  gps="$(awk '{print $12}' <<<"$line")"
  if awk -v a="$gps" -v b="$ours_gps" 'BEGIN { exit !(a > b) }'; then
    ours_gps="$gps"
    best="$line"
  fi
done
games="$(awk '{print $2}' <<<"$best")"
bytes="$(awk '{print $8}' <<<"$best")"

# pgn-extract: best of three runs (25 s each).
now_ns() { date +%s%N; }
elapsed=0
for run in 1 2 3; do
  start="$(now_ns)"
  "$pgn_extract" -s -r "$pgn" >/dev/null 2>&1 || true
  took=$(($(now_ns) - start))
  if ((elapsed == 0 || took < elapsed)); then elapsed=$took; fi
done
peer_gps="$(awk -v n="$games" -v t="$elapsed" 'BEGIN { printf "%.0f", n / (t / 1e9) }')"
peer_mbs="$(awk -v b="$bytes" -v t="$elapsed" 'BEGIN { printf "%.1f", b / (t / 1e9) / 1e6 }')"
echo "pgn-extract:      games $games time_ms $(awk -v t="$elapsed" 'BEGIN { printf "%.0f", t / 1e6 }') games_per_second $peer_gps mb_per_second $peer_mbs"
ratio="$(awk -v a="$ours_gps" -v b="$peer_gps" 'BEGIN { printf "%.2f", a / b }')"
echo "games/s: $ours_gps vs pgn-extract $peer_gps, ratio $ratio"
