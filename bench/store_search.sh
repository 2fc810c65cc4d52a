#!/usr/bin/env bash
# Searches over an imported store against Scid on the same PGN file, the
# same searches on both sides (bench/store_search/scid_searches.tcl drives
# Scid): eight exact-position searches, each timed with its match count and
# move statistics, and five header searches with the same filters, each
# timed with its match count (ours also reads the first page of 50 games).
# Both sides run every search three times and keep the fastest run.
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
scid="$("$tkscid" "$root/bench/store_search/scid_searches.tcl" "$work/scid")"
echo "$scid"

total() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }'; }
ours_header="$(total header_total_ms "$ours")"
scid_header="$(total header_total_ms "$scid")"
echo "header search+count ms: $ours_header vs scid $scid_header, ratio $(ratio "$ours_header" "$scid_header")"
ours_ms="$(total position_total_ms "$ours")"
scid_ms="$(total position_total_ms "$scid")"
echo "position search+count+stats ms: $ours_ms vs scid $scid_ms, ratio $(ratio "$ours_ms" "$scid_ms")"
