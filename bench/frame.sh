#!/usr/bin/env bash
# Headless frame CPU time per named case (release build, median of 1,000
# frames from the start of the frame to the finished ImGui draw lists; the
# OpenGL back end is left out). Cases: $@, or all of them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_frame_bench -j 3 >/dev/null
"$build/bench/frame/morvex_frame_bench" "$@"
