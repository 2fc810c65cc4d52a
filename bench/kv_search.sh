#!/usr/bin/env bash
# Position search with move statistics on a key-value store, against Scid on
# the same games: the eight exact-position searches of the peers' position
# search script. Ours: the SearchPosition request through the database
# worker (the hits, summaries of the first 1,000, move statistics over every
# hit); Scid: the exact search, the match count and the tree statistics.
#
# Both sides hold the same games (our store is exported and Scid's database
# built from the export), run each search once untimed and then five times
# and print the median; their processes run in turn three times each
# (RUNS), and the medians of the runs are compared. Our open (the database
# registered with the worker, its in-memory indexes filled) is printed
# beside the search times. A ratio is printed only when both sides count the
# same games for every position.
#   kv_search.sh            the first 50,000 games of players.pgn, index in memory
#   kv_search.sh disk       all of players.pgn, index on disk
# Stores stay in $MORVEX_BENCH_DATA (default data/bench_kv_search) and are
# built again only when missing; MORVEX_BENCH_REBUILD=1 builds them again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
need_tkscid
mode="${1:-memory}"
store_data="${MORVEX_BENCH_DATA:-$data/bench_kv_search}"
runs="${RUNS:-3}"
full="$(ensure_corpus_pgn players)"
mkdir -p "$store_data"
if [[ "$mode" == disk ]]; then
  pgn="$full"
  name=all
else
  pgn="$store_data/first50k.pgn"
  name=first50k
  first_games 50000 "$full" "$pgn"
fi

bench_build morvex_kv_search_bench
bench="$build/bench/kv_search/morvex_kv_search_bench"

store="$store_data/kv_$name"
if [[ "${MORVEX_BENCH_REBUILD:-0}" == 1 ]]; then
  rm -rf "$store" "$store_data/kv_$name.pgn" "$store_data/scid_$name".*
fi
if [[ ! -d "$store" ]]; then
  rm -f "$store_data/kv_$name.pgn" "$store_data/scid_$name".*
  "$bench" build "$store" "$pgn" "$mode"
fi
if [[ ! -f "$store_data/kv_$name.pgn" ]]; then
  "$bench" export "$store" "$store_data/kv_$name.pgn.tmp" 2>/dev/null
  mv "$store_data/kv_$name.pgn.tmp" "$store_data/kv_$name.pgn"
fi
if [[ ! -f "$store_data/scid_$name.si4" ]]; then
  "$tkscid" "$peers/scid-import.tcl" "$store_data/scid_$name" "$store_data/kv_$name.pgn" | head -n 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ours() { timed ours "$bench" search "$store" "$mode" 5; }
peer() { timed scid "$tkscid" "$root/bench/store_search/scid_searches.tcl" "$store_data/scid_$name" 5; }
echo "== $mode index: $runs processes each, alternated; each search: one untimed run, then the median of five"
alternate "$runs" ours peer
open_ms="$(run_value_median ours open)"
echo "open ms (median): ours $open_ms (registered with the worker, indexes filled), scid $(run_value_median scid open)"
echo "peak MB: ours $(column_median ours 3) (resident after the searches: own memory $(run_value_median ours anon_mb) MB, mapped file pages $(run_value_median ours file_mb) MB), scid $(column_median scid 3); load $(column_list ours 4)"
compare_searches position ours scid
load="$(column_median ours 4)"
if [[ "$counts_agree" != 1 ]]; then
  echo "position search+stats ms ($mode index): the counts differ, no ratio"
  exit 1
fi
echo "position search+stats ms ($mode index, our open $open_ms ms, load $load): $ours_sum vs scid $peer_sum, ratio $(ratio "$ours_sum" "$peer_sum")"
