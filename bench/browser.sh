#!/usr/bin/env bash
# The game browser's searches against Scid on the same PGN file: from the
# click on Search to the drawn page for the header searches of
# bench/store_search.sh (as the filter bar states them), from the
# automatic position search to the drawn page of its games with the move
# statistics for five positions, and the browser's requests at the start
# position, which every game reaches (first page by date both ways, by White,
# by Elo, a page in the middle, the last page; Scid's game list in the same
# orders and pages). Ours runs the browser headless over the
# store through the database manager and its store worker; Scid runs the
# same searches with their counts (and statistics) through tkscid. Medians of
# seven runs. Input: $1, or data/players.pgn. The store and Scid's database
# are those of bench/store_search.sh ($MORVEX_BENCH_DATA, default
# data/bench_store_search), built by it when missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
build_type="${MORVEX_BENCH_BUILD_TYPE:-Release}"
pgn="${1:-$root/data/players.pgn}"
work="${MORVEX_BENCH_DATA:-$root/data/bench_store_search}"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"

if [[ ! -f "$work/store/metadata.json" || ! -f "$work/scid.si4" ]]; then
  echo "== building the store and Scid's database (bench/store_search.sh)"
  "$root/bench/store_search.sh" "$pgn" | tail -n 2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_browser_bench -j 2 >/dev/null

echo "== ours"
ours="$("$build/bench/browser/morvex_browser_bench" "$work/store" 2>/dev/null)"
echo "$ours"
echo "== scid"
scid="$("$tkscid" "$root/bench/browser/scid_browser.tcl" "$work/scid")"
echo "$scid"

value() { awk -F': ' -v k="$1" '$1 == k { split($2, f, " "); print f[2] }' <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }'; }
echo "== search click (or automatic position search) to drawn page, median ms"
ours_sum=0
scid_sum=0
total() { awk -F': ' -v k="$1" '$1 == k { n = split($2, f, " "); for (i = 1; i < n; ++i) if (f[i] == "total") print f[i + 1] }' <<<"$2"; }
for label in "player Kasparov" "player Carlsen" "date 2000.01.01-2009.12.31" "eco B90" "event Olympiad" \
  "1.e4 c5" "Ruy Lopez 3...a6" "Najdorf 5...a6" "QGD 4.Bg5" "KID main 9.Ne1" \
  "start date oldest first" "start date newest first" "start White A-Z" "start White Elo highest first" \
  "start page in the middle" "start last page"; do
  o="$(value "$label" "$ours")"
  s="$(value "$label" "$scid")"
  shown=""
  # The start position's requests: every game, the true total on both sides (goal < 50 ms each).
  [[ "$label" == start* ]] && shown=" (total $(total "$label" "$ours") vs scid $(total "$label" "$scid"), goal < 50 ms)"
  echo "$label: $o vs scid $s, ratio $(ratio "$o" "$s")$shown"
  ours_sum="$(awk -v a="$ours_sum" -v b="$o" 'BEGIN { print a + b }')"
  scid_sum="$(awk -v a="$scid_sum" -v b="$s" 'BEGIN { print a + b }')"
done
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "browser searches to drawn page, sum of medians ms: $ours_sum vs scid $scid_sum, ratio $(ratio "$ours_sum" "$scid_sum")"
