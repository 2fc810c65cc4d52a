#!/usr/bin/env bash
# Processor share of the real window (the program's own run loop under a
# virtual X server with software OpenGL), each state reached by X input
# events: idle 10 s in the default layout, idle 10 s in the layout restored
# after a restart with the Engine tab docked in front of the Database tab,
# and both engine slots analysing at MultiPV 5 for 20 s. Engines are child
# processes and not counted. Goals: idle 0 %, analysing at most 15 % of one
# core. The last line gives the analysing figure.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
stockfish="${STOCKFISH:-/usr/games/stockfish}"

if [[ ! -x "$stockfish" ]]; then
  echo "window_cpu.sh: Stockfish not found at $stockfish (Debian package stockfish)" >&2
  exit 1
fi

# An existing build folder keeps its build type (MORVEX_BENCH_BUILD=build
# measures the test build); a new one is a release build.
type=(-DCMAKE_BUILD_TYPE=Release)
[[ -f "$build/CMakeCache.txt" ]] && type=()
cmake -S "$root" -B "$build" -G Ninja "${type[@]}" -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_window_cpu_bench -j 2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The piece images beside the program, as the installed program has them.
ln -sfn "$root/assets" "$build/bench/window_cpu/assets"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  "$build/bench/window_cpu/morvex_window_cpu_bench" "$stockfish" "$work/scratch"
