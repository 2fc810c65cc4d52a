#!/usr/bin/env bash
# Export of the corpus database to PGN beside pgn-extract writing the same
# games from the same PGN file, each timed as the user waits for it: the
# whole process from its start to its exit. Ours opens the corpus store
# (bench/store_search.sh builds it from players.pgn, dropping duplicates),
# starts its store worker as the window does and runs the tab menu's
# "Export to PGN…" (ExportAll) to the written file. pgn-extract reads the
# same players.pgn, its own parse included, and writes its games without
# duplicates (-D), as the database holds them. Both write into a temporary
# folder, and each output is removed after its run.
#
# The sides run in turn, three times each (RUNS to change it), and the
# figures compared are medians of the wall clock, with processor time and
# peak memory beside them and the load at each run's start. The games each
# side wrote are counted (ours from the worker's count, theirs from the
# file) and printed.
#
# Input: $1, or players.pgn of the corpus. The store stays in
# $MORVEX_BENCH_DATA (default data/bench_store_search), built when missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
bench_input_pgn "${1:-}"
[[ -x "$pgn_extract" ]] || bench_fail "pgn-extract not found (Debian package pgn-extract)"
store_data="${MORVEX_BENCH_DATA:-$data/bench_store_search}"
runs="${RUNS:-3}"

if [[ ! -f "$store_data/store/metadata.json" ]]; then
  echo "== building the store (bench/store_search.sh)"
  "$root/bench/store_search.sh" "$pgn" | tail -n 2
fi

bench_build morvex_export_bench
bench="$build/bench/export/morvex_export_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pgn" >/dev/null  # into the page cache for the peer's reads

ours() {
  timed ours "$bench" "$store_data/store" "$work/ours.pgn"
  rm -f "$work/ours.pgn"
}
peer() {
  timed pgn-extract "$pgn_extract" -s -D -o"$work/theirs.pgn" "$pgn"
  grep -c '^\[Event ' "$work/theirs.pgn" >"$work/theirs.count" || true
  rm -f "$work/theirs.pgn"
}
echo "== $runs runs each, alternated (load at start: $(load_now))"
alternate "$runs" ours peer

ours_games="$(last_out ours | awk '/^export games/ { print $3 }')"
echo "games written: ours $ours_games (the store's games of $(basename "$pgn")), pgn-extract $(cat "$work/theirs.count")"
side_summary ours ours
side_summary pgn-extract pgn-x
ours_s="$(column_median ours 1)"
theirs_s="$(column_median pgn-extract 1)"
echo "export to PGN wall s (median, goal ratio >= 1): $ours_s vs pgn-extract $theirs_s, ratio $(ratio "$ours_s" "$theirs_s")"
