#!/usr/bin/env bash
# Position search with move statistics on a key-value store, against Scid on
# the same games: the eight exact-position searches of
# ../shared/peers/scid-position-search.tcl. Ours: the SearchPosition request
# through the database worker (hits, summaries of the first 1,000, move
# statistics over every hit), best of three.
#   kv_search.sh            the first 50,000 games of players.pgn, index in memory
#   kv_search.sh disk       all of players.pgn, index on disk
# Input: $MORVEX_SHARED_DIR/corpus/players.pgn.xz (default ../shared),
# decompressed into data/ on demand. Stores are kept in
# $MORVEX_BENCH_DATA (default data/bench_kv_search) and built again only when
# missing; MORVEX_BENCH_REBUILD=1 builds ours again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
shared="${MORVEX_SHARED_DIR:-$root/../shared}"
corpus="$shared/corpus/players.pgn.xz"
peers="$shared/peers"
work="${MORVEX_BENCH_DATA:-$root/data/bench_kv_search}"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"
mode="${1:-memory}"
full="$root/data/players.pgn"

if [[ ! -x "$tkscid" ]]; then
  echo "kv_search.sh: tkscid not found (Debian package scid)" >&2
  exit 1
fi
if [[ ! -f "$full" ]]; then
  [[ -f "$corpus" ]] || { echo "kv_search.sh: no $full and no $corpus" >&2; exit 1; }
  mkdir -p "$root/data"
  xz -dc "$corpus" >"$full.tmp.$$"
  mv "$full.tmp.$$" "$full"
fi
mkdir -p "$work"
if [[ "$mode" == disk ]]; then
  pgn="$full"
  name=all
else
  pgn="$work/first50k.pgn"
  name=first50k
  if [[ ! -f "$pgn" ]]; then
    # A game begins at an [Event tag after a blank line (or at the top).
    awk 'BEGIN { n = 0; blank = 1 }
         /^\[Event / && blank { n++; if (n > 50000) exit }
         { print; blank = ($0 ~ /^[ \t\r]*$/) }' "$full" >"$pgn.tmp"
    mv "$pgn.tmp" "$pgn"
  fi
fi
if [[ "${MORVEX_BENCH_REBUILD:-0}" == 1 ]]; then
  rm -rf "$work/kv_$name"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_kv_search_bench -j 3 >/dev/null

if [[ ! -f "$work/scid_$name.si4" ]]; then
  "$tkscid" "$peers/scid-import.tcl" "$work/scid_$name" "$pgn" | head -n 2
fi

echo "== ours ($mode index)"
ours="$("$build/bench/kv_search/morvex_kv_search_bench" "$work/kv_$name" "$pgn" "$mode" 2>/dev/null)"
echo "$ours"
echo "== scid"
scid_pos="$("$tkscid" "$peers/scid-position-search.tcl" "$work/scid_$name")"
echo "$scid_pos"

ours_ms="$(awk '/^position_total_ms/ {print $2}' <<<"$ours")"
scid_ms="$(grep -E 'exact-search' <<<"$scid_pos" | grep -v 'again' |
  awk '{ for (i = 1; i <= NF; i++) { if ($i == "exact-search") s += $(i+1); if ($i == "tree-stats") s += $(i+1) } }
       END { printf "%.2f", s }')"
ratio="$(awk -v a="$ours_ms" -v b="$scid_ms" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
echo "position search+stats ms ($mode index): $ours_ms vs scid $scid_ms, ratio $ratio"
