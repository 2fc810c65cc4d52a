#!/usr/bin/env bash
# CPU time of the user-interface thread spent on engine output: both slots
# run Stockfish at MultiPV 5 (one thread each) on the start position for 10 s
# while the thread draws 60 frames a second, each with the engine poll of both
# slots and the Engine tab (headless ImGui, no OpenGL). The last line gives
# the thread's share of one core against the engines' output rate.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
stockfish="${STOCKFISH:-/usr/games/stockfish}"
seconds="${SECONDS_TO_RUN:-10}"

if [[ ! -x "$stockfish" ]]; then
  echo "engine_ui.sh: Stockfish not found at $stockfish (Debian package stockfish)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_engine_ui_bench -j 3 >/dev/null

"$build/bench/engine_ui/morvex_engine_ui_bench" "$stockfish" "$seconds"
