#!/usr/bin/env bash
# Parallel PGN import into a new key-value database with its on-disk position
# index, beside Scid importing the same file into a new database of its own,
# each timed as the user waits for it: the whole process from its start to
# its exit (our index finished and the database closed).
#
# The sides run in turn, three times each (RUNS), and the figures compared
# are medians: wall clock, processor time (user + system; ours runs on every
# core, Scid on one) and peak memory, with the load at each run's start.
# Games per second count every game read (stored or refused), as Scid
# stores every game it reads.
# Input: $1, or players.pgn of the corpus (bench/common/shared_corpus.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
bench_input_pgn "${1:-}"
need_tkscid
runs="${RUNS:-3}"

bench_build morvex_kv_import_bench
bench="$build/bench/kv_import/morvex_kv_import_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pgn" >/dev/null  # into the page cache for both alike

ours() {
  rm -rf "$work/kv"
  timed ours "$bench" "$work/kv" "$pgn"
}
peer() {
  # Scid's database in a folder of its own: its files are named scid.*, as
  # are the timing records of its runs in $work.
  rm -rf "$work/scid_db" && mkdir "$work/scid_db"
  timed scid "$tkscid" "$peers/scid-import.tcl" "$work/scid_db/scid" "$pgn"
}
echo "== $runs runs each, alternated (load at start: $(load_now))"
alternate "$runs" ours peer

last_out ours | head -n 1
ours_games="$(last_out ours | awk '/^imported/ { print $2 + substr($4, 2) }')"
scid_games="$(last_out scid | awk '/^imported/ { print $2 }')"
echo "games read: ours $ours_games, scid $scid_games; disk: ours $(du -sm "$work/kv" | cut -f1) MB, scid $(du -sm "$work/scid_db" | cut -f1) MB"
compare_imports "kv import" "$ours_games" "$scid_games" "median wall clock, peak $(column_median ours 3) MB"
