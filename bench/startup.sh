#!/usr/bin/env bash
# Start-up to the first frame with three databases of the corpus open (goal
# 1.5 s): players.pgn whole, its first 100,000 games, and jvr-annotated.pgn,
# each imported once into data/bench-startup/ with its position index (kept
# for later runs; data/ is ignored by git). The start-up is measured headless
# from the start of the application object to the first frame's draw lists,
# median of five runs; the store files are in the page cache after the first.
# The stores open beside the drawn frames; the time until all three are open
# is printed as well. The stores take 1.5 GB: remove data/bench-startup after
# measuring on a shared disk.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
corpus="${MORVEX_SHARED_DIR:-$root/../shared}/corpus"
data="$root/data"
stores="$data/bench-startup"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_startup_bench morvex_import_bench -j 2 >/dev/null

# A PGN file of the corpus, decompressed once (to a temporary name, then renamed).
pgn_of() {
  local name="$1" out="$data/$1.pgn"
  if [[ ! -f "$out" ]]; then
    mkdir -p "$data"
    xz -dc "$corpus/$name.pgn.xz" >"$out.tmp.$$"
    mv "$out.tmp.$$" "$out"
  fi
  echo "$out"
}

# A store imported once with its index.
store_of() {
  local name="$1" pgn="$2" store="$stores/$1"
  if [[ ! -d "$store" ]]; then
    mkdir -p "$stores"
    rm -rf "$store.tmp.$$"
    "$build/bench/import/morvex_import_bench" index "$pgn" "$store.tmp.$$" >&2
    mv "$store.tmp.$$" "$store"
  fi
  echo "$store"
}

players="$(pgn_of players)"
jvr="$(pgn_of jvr-annotated)"
first="$data/players-first-100k.pgn"
if [[ ! -f "$first" ]]; then
  # The first 100,000 games: everything before the 100,001st "[Event " line.
  awk '/^\[Event / { if (++n > 100000) exit } { print }' "$players" >"$first.tmp.$$"
  mv "$first.tmp.$$" "$first"
fi

a="$(store_of players "$players")"
b="$(store_of players-first-100k "$first")"
c="$(store_of jvr-annotated "$jvr")"
"$build/bench/startup/morvex_startup_bench" 5 "$a" "$b" "$c"
