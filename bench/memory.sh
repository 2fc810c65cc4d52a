#!/usr/bin/env bash
# Peak memory of the program's databases: ten open through the database
# manager (nine holding the annotated corpus, jvr-annotated.pgn, made once in
# $MORVEX_BENCH_DATA/memory and kept), each shown once as the browser shows
# it (a page, the games at the start position), while the tenth, new,
# imports the corpus (players.pgn, 427,622 games) to the end of its index
# work. No peer: the goal is to stay under 2 GB. Prints the machine load.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
build_type="${MORVEX_BENCH_BUILD_TYPE:-Release}"
work="${MORVEX_BENCH_DATA:-$root/data}/memory"
source "$root/bench/common/shared_corpus.sh"
big="$root/data/players.pgn"
small="$root/data/jvr-annotated.pgn"
ensure_players_pgn "$big"
if [[ ! -f "$small" ]]; then
  xz -dc "$shared/corpus/jvr-annotated.pgn.xz" >"$small.tmp.$$"
  mv "$small.tmp.$$" "$small"
fi
mkdir -p "$work"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_memory_bench -j 3 >/dev/null

line="$("$build/bench/memory/morvex_memory_bench" "$big" "$small" "$work" 10 2>/dev/null | tail -1)"
echo "$line"
peak="$(awk '{ for (i = 1; i < NF; ++i) if ($i == "peak_mb") print $(i + 1) }' <<<"$line")"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "peak memory MB, 10 databases open, one importing the corpus: $peak (goal < 2048)"
