#!/usr/bin/env bash
# "Update in Database" over and over on a columnar store of 50,000 games:
# updates per minute over the first 50 updates, over the last 50 of $2
# (default 500) sent one after another, and over 50 more after a quiet
# moment, once with the store worker tidying the store when idle and once
# with that switched off. No peer stores games one at a time this way; the
# goal is ours: after a quiet moment the store updates as fast as when it
# was fresh (at least 90% of the first 50 updates' rate).
# Input: $1, or data/players.pgn, decompressed from the shared corpus on
# demand. The stores go to a temporary folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
pgn="${1:-$root/data/players.pgn}"
updates="${2:-500}"

[[ -n "${1:-}" ]] || ensure_players_pgn "$pgn"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_store_updates_bench -j 2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load average before $(cut -d' ' -f1-3 /proc/loadavg)"
out="$("$build/bench/store_updates/morvex_store_updates_bench" "$work" "$pgn" "$updates")"
echo "$out"
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg) (a shared machine: repeat a noisy figure)"
read -r first last quiet < <(awk '$1 == "tidy" {print $3, $5, $7}' <<<"$out")
read -r untidy_last untidy_quiet < <(awk '$1 == "untidy" {print $5, $7}' <<<"$out")
echo "without tidying: $untidy_last per minute at update $updates, $untidy_quiet after a quiet moment"
echo "with tidying: $last per minute at update $updates, $quiet after a quiet moment"
goal="$(awk -v f="$first" 'BEGIN {printf "%.0f", f * 0.9}')"
echo "updates per minute after $updates updates and a quiet moment: $quiet (goal $goal)"
