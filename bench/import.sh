#!/usr/bin/env bash
# PGN import into a new columnar store, beside Scid importing the same file
# into a database of its own, in one run. Prints games per second for
#   (a) parsing alone, every main-line move checked, on all cores;
#   (b) the whole import up to the Parquet files (the speed compared);
#   (c) the whole import with the position index rebuilt;
# and the peak memory of (b) and (c) (/usr/bin/time -v). Games per second
# count every game read from the file (stored, duplicate or refused), as
# Scid stores every game it reads. Ours runs on every core and Scid on one
# or two, so each side's processor time (user + system) is printed too, with
# the ratio of processor times: on a busy machine the wall-clock ratio moves
# while that one shows it.
# Input: $1, or data/players.pgn, decompressed from the shared corpus on
# demand (data/ is ignored by git). Stores go to a temporary folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
corpus="${MORVEX_SHARED_DIR:-$root/../shared}/corpus/players.pgn.xz"
peers="${MORVEX_SHARED_DIR:-$root/../shared}/peers"
pgn="${1:-$root/data/players.pgn}"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"

if [[ ! -f "$pgn" && -z "${1:-}" ]]; then
  if [[ ! -f "$corpus" ]]; then
    echo "import.sh: neither $pgn nor $corpus exists" >&2
    exit 1
  fi
  echo "import.sh: decompressing $corpus into $root/data/"
  mkdir -p "$root/data"
  xz -dc "$corpus" >"$pgn.tmp"
  mv "$pgn.tmp" "$pgn"
fi
if [[ ! -f "$pgn" ]]; then
  echo "import.sh: no PGN file at $pgn" >&2
  exit 1
fi
if [[ ! -x "$tkscid" ]]; then
  echo "import.sh: tkscid not found (Debian package scid)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_import_bench -j 3 >/dev/null
bench="$build/bench/import/morvex_import_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

field() { awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$1"; }
peak_mb() { awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$1"; }
# User + system seconds of a /usr/bin/time -v report.
cpu_s() { awk -F: '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { printf "%.2f", s }' "$1"; }

cat "$pgn" >/dev/null  # into the page cache for every reader alike

line="$("$bench" parse "$pgn")"
echo "(a) parse:        $line"
parse_gps="$(field "$line" "games/s")"

out="$(/usr/bin/time -v -o "$work/import.time" "$bench" import "$pgn" "$work/store_b")"
echo "(b) games:        $(head -1 <<<"$out")"
line="$(tail -1 <<<"$out")"
import_gps="$(field "$line" "games/s")"
import_mb="$(peak_mb "$work/import.time")"
import_cpu="$(cpu_s "$work/import.time")"
echo "(b) import:       $line peak_mb $import_mb cpu_s $import_cpu"

if out="$(/usr/bin/time -v -o "$work/index.time" "$bench" index "$pgn" "$work/store_c")"; then
  line="$(tail -1 <<<"$out")"
  echo "(c) with index:   $line peak_mb $(peak_mb "$work/index.time")"
else
  echo "(c) with index:   failed"
fi

# Scid: one thread, its own indexed database.
scid_out="$(/usr/bin/time -v -o "$work/scid.time" "$tkscid" "$peers/scid-import.tcl" "$work/scid" "$pgn" 2>&1 | head -2)"
scid_cpu="$(cpu_s "$work/scid.time")"
scid_games="$(awk '/^imported/ { print $2 }' <<<"$scid_out")"
scid_ms="$(awk '/^imported/ { print $5 }' <<<"$scid_out")"
scid_gps="$(awk -v n="$scid_games" -v t="$scid_ms" 'BEGIN { printf "%.0f", n / (t / 1000) }')"
echo "scid:             imported $scid_games games in $scid_ms ms, games/s $scid_gps cpu_s $scid_cpu"
echo "parse games/s $parse_gps, import games/s $import_gps (peak $import_mb MB)"
# Processor time per game, as a speed: the peer's processor seconds over ours
# (both read the same games).
cpu_ratio="$(awk -v a="$import_cpu" -v b="$scid_cpu" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
echo "import processor s (user+system): $import_cpu vs scid $scid_cpu, ratio $cpu_ratio"
ratio="$(awk -v a="$import_gps" -v b="$scid_gps" 'BEGIN { printf "%.2f", a / b }')"
echo "import games/s: $import_gps vs scid $scid_gps, ratio $ratio"
