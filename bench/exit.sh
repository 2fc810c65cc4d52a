#!/usr/bin/env bash
# Time from the click on the window's close button to the end of the
# process, median of five runs, each with a database open and Stockfish
# analysing in both engine slots (set up by X input events in the real
# window under a virtual X server). Goal: under 0.5 s.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
stockfish="${STOCKFISH:-/usr/games/stockfish}"

if [[ ! -x "$stockfish" ]]; then
  echo "exit.sh: Stockfish not found at $stockfish (Debian package stockfish)" >&2
  exit 1
fi

# An existing build folder keeps its build type (MORVEX_BENCH_BUILD=build
# measures the test build); a new one is a release build.
type=(-DCMAKE_BUILD_TYPE=Release)
[[ -f "$build/CMakeCache.txt" ]] && type=()
cmake -S "$root" -B "$build" -G Ninja "${type[@]}" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_exit_bench -j 2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ln -sfn "$root/assets" "$build/bench/window_cpu/assets"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  "$build/bench/window_cpu/morvex_exit_bench" "$stockfish" "$work/scratch"
