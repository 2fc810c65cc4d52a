#!/usr/bin/env bash
# Searches over a columnar store against Scid on the same games: eight
# exact-position searches (the first hits, the number of games reaching the
# position and the move statistics) and five header searches (the first
# page of games, as the game browser asks for it, and the number of matches).
#
# Both sides hold the same games: our store is built from the PGN file (its
# import drops duplicates), then exported, and Scid's database is built from
# that export. Both use the same name rule (the text anywhere in the name,
# any case). One rule differs by design: we read a date with unknown parts
# as any day it may stand for, Scid as one fixed day, so the date search may
# count a few games more on our side (2 of 68,922 on the corpus); it is shown
# and left out of the count check. Each side's process runs every search once untimed and then five
# times, printing the median; the two processes run in turn three times each
# (RUNS), and the median of their medians is compared. A ratio is printed
# only when both sides found the same number of games for every search.
#
# Our move statistics and the game counts of frequent positions are prepared
# during the import (the statistics table of the position index), so they
# cost little here: their cost is in the figure of bench/import.sh.
#
# Input: $1, or players.pgn of the corpus. The store, the export and Scid's
# database stay in $MORVEX_BENCH_DATA (default data/bench_store_search) and
# are built again only when missing; MORVEX_BENCH_REBUILD=1 builds them again
# (after a change to how the store writes its files).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
bench_input_pgn "${1:-}"
need_tkscid
store_data="${MORVEX_BENCH_DATA:-$data/bench_store_search}"
runs="${RUNS:-3}"

bench_build morvex_store_search_bench
bench="$build/bench/store_search/morvex_store_search_bench"

mkdir -p "$store_data"
if [[ "${MORVEX_BENCH_REBUILD:-0}" == 1 ]]; then
  rm -rf "$store_data/store" "$store_data/games.pgn" "$store_data"/scid.*
fi
if [[ ! -f "$store_data/store/metadata.json" ]]; then
  rm -f "$store_data/games.pgn" "$store_data"/scid.*
  "$bench" build "$store_data/store" "$pgn"
fi
if [[ ! -f "$store_data/games.pgn" ]]; then
  "$bench" export "$store_data/store" "$store_data/games.pgn.tmp"
  mv "$store_data/games.pgn.tmp" "$store_data/games.pgn"
fi
if [[ ! -f "$store_data/scid.si4" ]]; then
  "$tkscid" "$peers/scid-import.tcl" "$store_data/scid" "$store_data/games.pgn" | head -n 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ours() { timed ours "$bench" search "$store_data/store" 5; }
peer() { timed scid "$tkscid" "$root/bench/store_search/scid_searches.tcl" "$store_data/scid" 5; }
echo "== $runs processes each, alternated; each search: one untimed run, then the median of five"
alternate "$runs" ours peer
echo "open ms (median): ours $(run_value_median ours open), scid $(run_value_median scid open); peak MB ours $(column_median ours 3), load $(column_list ours 4)"

echo "== position searches (first 1,000 hits, games, move statistics; ours from the statistics and game counts prepared at import)"
compare_searches position ours scid
position_ours="$ours_sum"
position_scid="$peer_sum"
position_agree="$counts_agree"
echo "== header searches (first page of 50 and the number of matches)"
counts_may_differ="date *" compare_searches header ours scid
header_ours="$ours_sum"
header_scid="$peer_sum"
header_agree="$counts_agree"

load="$(column_median ours 4)"
if [[ "$header_agree" == 1 ]]; then
  echo "header search first page ms (sum of medians, load $load; goal ratio >= 2): $header_ours vs scid $header_scid, ratio $(ratio "$header_ours" "$header_scid")"
else
  echo "header search first page ms: the counts differ, no ratio"
fi
if [[ "$position_agree" == 1 ]]; then
  echo "position search+count+stats ms (sum of medians, load $load; goal ratio >= 10, each <= 10 ms): $position_ours vs scid $position_scid, ratio $(ratio "$position_ours" "$position_scid")"
else
  echo "position search+count+stats ms: the counts differ, no ratio"
fi
[[ "$header_agree" == 1 && "$position_agree" == 1 ]] || exit 1
