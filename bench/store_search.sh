#!/usr/bin/env bash
# Searches over an imported store against Scid on the same PGN file: the
# eight exact-position searches with move statistics of
# ../shared/peers/scid-position-search.tcl and the header searches of
# scid-header-search.tcl. Ours: position search (at most 1,000 hits) plus
# move statistics, and the first page (50 games, count included) of each
# header search, on a store opened once.
# Input: $1, or data/players.pgn (xz -dk the corpus into data/ first).
# Both databases are kept in $MORVEX_BENCH_DATA (default data/bench_store_search)
# and built again only when missing; MORVEX_BENCH_REBUILD=1 builds our store
# again (after a change to how the store writes its files).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
build_type="${MORVEX_BENCH_BUILD_TYPE:-Release}"
pgn="${1:-$root/data/players.pgn}"
work="${MORVEX_BENCH_DATA:-$root/data/bench_store_search}"
peers="${MORVEX_PEERS:-$root/../shared/peers}"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"

if [[ ! -f "$pgn" ]]; then
  echo "store_search.sh: no PGN file at $pgn (xz -dk /work/shared/corpus/players.pgn.xz into data/)" >&2
  exit 1
fi
if [[ ! -x "$tkscid" ]]; then
  echo "store_search.sh: tkscid not found (Debian package scid)" >&2
  exit 1
fi
mkdir -p "$work"
if [[ "${MORVEX_BENCH_REBUILD:-0}" == 1 ]]; then
  rm -rf "$work/store"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_store_search_bench -j 3 >/dev/null

if [[ ! -f "$work/scid.si4" ]]; then
  "$tkscid" "$peers/scid-import.tcl" "$work/scid" "$pgn" | head -n 2
fi

echo "== ours"
ours="$("$build/bench/store_search/morvex_store_search_bench" "$work/store" "$pgn" 2>/dev/null)"
echo "$ours"
echo "== scid"
scid_pos="$("$tkscid" "$peers/scid-position-search.tcl" "$work/scid")"
echo "$scid_pos"
"$tkscid" "$peers/scid-header-search.tcl" "$work/scid"

ours_ms="$(awk '/^position_total_ms/ {print $2}' <<<"$ours")"
# Scid's eight searches (not the repeated one): exact search plus tree statistics.
scid_ms="$(grep -E 'exact-search' <<<"$scid_pos" | grep -v 'again' |
  awk '{ for (i = 1; i <= NF; i++) { if ($i == "exact-search") s += $(i+1); if ($i == "tree-stats") s += $(i+1) } }
       END { printf "%.2f", s }')"
ratio="$(awk -v a="$ours_ms" -v b="$scid_ms" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
echo "position search+stats ms: $ours_ms vs scid $scid_ms, ratio $ratio"
