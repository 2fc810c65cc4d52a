#!/usr/bin/env bash
# Export of the corpus database to PGN against pgn-extract writing the same
# games from the same PGN, in one run. Ours: the database's "Export to PGN…"
# (the store worker's ExportAll) from the command to the written file, on the
# store of the corpus (bench/store_search.sh builds it, $MORVEX_BENCH_DATA,
# default data/bench_store_search). The peer: pgn-extract reading the corpus
# PGN, its own parse included, and writing its games without duplicates
# (-D), as the database holds them. Both write to a temporary folder; each
# side runs three times alternately and keeps its median. Prints games per
# second of each side's own output and the machine load; the last line is
# the speed ratio (the peer's time over ours).
# Input: $1, or data/players.pgn.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
build_type="${MORVEX_BENCH_BUILD_TYPE:-Release}"
pgn="${1:-$root/data/players.pgn}"
work="${MORVEX_BENCH_DATA:-$root/data/bench_store_search}"
pgn_extract="${PGN_EXTRACT:-$(command -v pgn-extract || echo /usr/games/pgn-extract)}"
source "$root/bench/common/shared_corpus.sh"
[[ -z "${1:-}" ]] && ensure_players_pgn "$pgn"

if [[ ! -x "$pgn_extract" ]]; then
  echo "export.sh: pgn-extract not found (Debian package pgn-extract)" >&2
  exit 1
fi
if [[ ! -f "$work/store/metadata.json" ]]; then
  echo "== building the store (bench/store_search.sh)"
  "$root/bench/store_search.sh" "$pgn" | tail -n 2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_export_bench -j 3 >/dev/null
bench="$build/bench/export/morvex_export_bench"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cat "$pgn" >/dev/null  # into the page cache for the peer's reads

field() { awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$1"; }
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours=()
theirs=()
for run in 1 2 3; do
  line="$("$bench" "$work/store" "$out/ours.pgn" 2>/dev/null | tail -1)"
  echo "ours run $run: $line"
  ours+=("$(field "$line" seconds)")
  games_ours="$(field "$line" games)"
  start=$(date +%s.%N)
  "$pgn_extract" -s -D -o"$out/theirs.pgn" "$pgn" 2>/dev/null
  end=$(date +%s.%N)
  t="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  games_theirs="$(grep -c '^\[Event ' "$out/theirs.pgn" || true)"
  echo "pgn-extract run $run: games $games_theirs seconds $t"
  theirs+=("$t")
  rm -f "$out/ours.pgn" "$out/theirs.pgn"
done
ours_s="$(median3 "${ours[@]}")"
theirs_s="$(median3 "${theirs[@]}")"
echo "ours: $games_ours games in $ours_s s ($(awk -v n="$games_ours" -v s="$ours_s" 'BEGIN { printf "%.0f", n / s }') games/s)"
echo "pgn-extract: $games_theirs games in $theirs_s s ($(awk -v n="$games_theirs" -v s="$theirs_s" 'BEGIN { printf "%.0f", n / s }') games/s)"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
ratio="$(awk -v a="$ours_s" -v b="$theirs_s" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
echo "export to PGN seconds: $ours_s vs pgn-extract $theirs_s, ratio $ratio"
