#!/usr/bin/env bash
# PGN import into a new columnar store beside Scid importing the same file
# into a new database of its own, each timed as the user waits for it: the
# whole process from its start to its exit. Ours reads and checks every
# game, drops duplicates, writes the Parquet files, builds the position
# index with its move statistics (the statistics store_search.sh reads are
# prepared here, so their cost is in this figure) and closes the store;
# Scid's tkscid imports into its indexed database and closes it.
#
# The sides run in turn, three times each (RUNS to change it), and the
# figures compared are medians: wall clock, processor time (user + system:
# ours runs on every core, Scid on one, so on a busy machine the wall-clock
# ratio moves with the share of processors each run got, while the
# processor times show the work done) and peak memory. The load at each
# run's start is printed beside its figures.
#
# Games per second count every game read from the file (stored, duplicate or
# refused), as Scid stores every game it reads.
#
# Then the same file is imported again into the store the last of our runs
# filled, as a user does by mistake: every game a duplicate, nothing to add
# to the index. That process is timed the same way, RUNS times, and its
# median is set against our import's (goal: under a tenth of it).
# Input: $1, or players.pgn of the corpus (bench/common/shared_corpus.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
bench_input_pgn "${1:-}"
need_tkscid
runs="${RUNS:-3}"

bench_build morvex_import_bench
bench="$build/bench/import/morvex_import_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pgn" >/dev/null  # into the page cache for every reader alike

ours() {
  rm -rf "$work/store"
  timed ours "$bench" user "$pgn" "$work/store"
}
peer() {
  # Scid's database in a folder of its own: its files are named scid.*, as
  # are the timing records of its runs in $work.
  rm -rf "$work/scid_db" && mkdir "$work/scid_db"
  timed scid "$tkscid" "$peers/scid-import.tcl" "$work/scid_db/scid" "$pgn"
}
echo "== $runs runs each, alternated (load at start: $(load_now))"
alternate "$runs" ours peer

read -r stored duplicates refused < <(last_out ours | awk '/^stored/ { print $2, $4, $6 }')
ours_games="$(last_out ours | awk '/^user games/ { print $3 }')"
scid_games="$(last_out scid | awk '/^imported/ { print $2 }')"
echo "games read: ours $ours_games (stored $stored, duplicates $duplicates, refused $refused), scid $scid_games"
echo "disk: ours $(du -sm "$work/store" | cut -f1) MB, scid $(du -sm "$work/scid_db" | cut -f1) MB"
again() { timed again "$bench" again "$pgn" "$work/store"; }
for ((i = 1; i <= runs; ++i)); do again; done
read -r again_stored again_duplicates < <(last_out again | awk '/^stored/ { print $2, $4 }')
first_s="$(column_median ours 1)"
again_s="$(column_median again 1)"
echo "second import of the same file (stored $again_stored, duplicates $again_duplicates): wall s $again_s" \
  "(runs $(column_list again 1), load $(column_list again 4)), $(awk -v a="$again_s" -v b="$first_s" \
  'BEGIN { printf "%.1f", (b > 0 ? 100 * a / b : 0) }')% of the first import's $first_s s (goal < 10 %)"
compare_imports import "$ours_games" "$scid_games" "median wall clock, index and move statistics included"
