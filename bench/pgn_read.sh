#!/usr/bin/env bash
# Reading a PGN file with the game record builder (every move, variations
# included, replayed and checked) on one core, beside pgn-extract checking
# every move of the same file ("pgn-extract -s -r"), in one run.
# Both run as whole processes in turn, five times each (RUNS); medians of
# the wall clock are compared, processor times shown beside.
# Input: $1, or players.pgn of the corpus (bench/common/shared_corpus.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
bench_input_pgn "${1:-}"
[[ -x "$pgn_extract" ]] || bench_fail "pgn-extract not found (Debian package pgn-extract)"
runs="${RUNS:-5}"

bench_build morvex_pgn_read_bench
bench="$build/bench/pgn_read/morvex_pgn_read_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pgn" >/dev/null  # into the page cache for both alike

# Both sides the same way: whole processes (reading the file included),
# run in turn RUNS times each; the medians are compared.
ours() { timed ours "$bench" "$pgn"; }
peer() { timed peer "$pgn_extract" -s -r "$pgn"; }
alternate "$runs" ours peer
line="$(last_out ours)"
echo "ours (own timing, last run): $line"
games="$(awk '{print $2}' <<<"$line")"
side_summary ours ours
side_summary peer pgn-extract
ours_s="$(column_median ours 1)"
peer_s="$(column_median peer 1)"
gps() { awk -v n="$games" -v t="$1" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }'; }
ours_gps="$(gps "$ours_s")"
peer_gps="$(gps "$peer_s")"
echo "processor s (median): ours $(column_median ours 2) vs pgn-extract $(column_median peer 2), ratio $(ratio "$(column_median ours 2)" "$(column_median peer 2)")"
echo "games/s (median wall clock, one core each, load $(column_median ours 4); goal ratio >= 10): $ours_gps vs pgn-extract $peer_gps, ratio $(ratio "$peer_gps" "$ours_gps")"
