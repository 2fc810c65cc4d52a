#!/usr/bin/env bash
# Start-up as the user waits, with three databases of the corpus configured:
# players.pgn whole, its first 100,000 games and jvr-annotated.pgn, each
# imported once into data/bench-startup/ with its position index (kept for
# later runs; data/ is ignored by git; about 1.5 GB: remove it after
# measuring on a shared disk). Each run is a new process in a real window
# (under xvfb-run), timed from the exec of the process to the first frame
# shown, and to the last configured database open; median of RUNS (default
# 5) runs, the store files in the page cache after the first.
# Goals: first frame < 1.0 s, three databases open < 3 s.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
stores="$data/bench-startup"
runs="${RUNS:-5}"
command -v xvfb-run >/dev/null || bench_fail "xvfb-run not found (Debian package xvfb)"

bench_build morvex_startup_bench morvex_import_bench

# A store imported once with its index, as the program imports.
store_of() {
  local name="$1" pgn="$2" store="$stores/$1"
  if [[ ! -d "$store" ]]; then
    mkdir -p "$stores"
    rm -rf "$store.tmp.$$"
    "$build/bench/import/morvex_import_bench" user "$pgn" "$store.tmp.$$" >&2
    mv "$store.tmp.$$" "$store"
  fi
  echo "$store"
}

players="$(ensure_corpus_pgn players)"
jvr="$(ensure_corpus_pgn jvr-annotated)"
first="$data/players-first-100k.pgn"
first_games 100000 "$players" "$first"
a="$(store_of players "$players")"
b="$(store_of players-first-100k "$first")"
c="$(store_of jvr-annotated "$jvr")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
settings="$work/settings"
config() {
  mkdir -p "$settings"
  printf '{\n  "databases": [\n' >"$settings/db_manager_config.json"
  local sep="" s
  for s in "$a" "$b" "$c"; do
    printf '%s    {\n      "path": "%s",\n      "designation": "GeneralGames",\n      "search_enabled": true\n    }' \
      "$sep" "$s" >>"$settings/db_manager_config.json"
    sep=$',\n'
  done
  printf '\n  ]\n}' >>"$settings/db_manager_config.json"
}
run() {
  config  # every run from the same files (the program rewrites them)
  timed startup xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/startup/morvex_startup_bench" "$settings"
}
for ((i = 1; i <= runs; ++i)); do run; done
for ((i = 1; i <= runs; ++i)); do
  echo "run $i: $(tr '\n' ' ' <"$work/startup.$i.out") (load $(awk -v n="$i" 'NR == n { print $4 }' "$work/startup.runs"))"
done
first_ms="$(cat "$work"/startup.*.out | awk '/^first_frame_ms/ { print $2 }' | median)"
open_ms="$(cat "$work"/startup.*.out | awk '/^all_open_ms/ { print $2 }' | median)"
load="$(column_median startup 4)"
echo "start-up to three databases open ms (median, from exec, load $load): $open_ms (goal 3000)"
echo "start-up to first frame ms (median, from exec, load $load): $first_ms (goal 1000)"
