#!/usr/bin/env bash
# Headless frame CPU time per named case (release build, median of 1,000
# frames from the start of the frame to the finished ImGui draw lists; the
# OpenGL back end is left out). Cases (board, move_list, full, puzzle, idle):
# $@, or all of them. The case "idle" starts the real program under a
# virtual X server with a fresh settings folder, lets it settle, and counts
# the processor ticks (user + system) it uses over the next 3 seconds without
# input: an idle window sleeps.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_frame_bench morvex -j 2 >/dev/null

idle=0
cases=()
for name in "$@"; do
  if [[ "$name" == idle ]]; then idle=1; else cases+=("$name"); fi
done
if [[ $# -eq 0 ]]; then idle=1; fi
if [[ $# -eq 0 || ${#cases[@]} -gt 0 ]]; then
  "$build/bench/frame/morvex_frame_bench" "${cases[@]}"
fi

if [[ $idle -eq 1 ]]; then
  work="$(mktemp -d)"
  pid=""
  trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  # The program writes its own process id before it starts, so exactly it
  # is measured (and ended).
  XDG_CONFIG_HOME="$work" xvfb-run -a -s "-screen 0 1600x1000x24" \
    sh -c 'echo $$ >"$1/pid"; exec "$2"' sh "$work" "$build/src/app/morvex" >/dev/null 2>&1 &
  for _ in $(seq 100); do
    [[ -s "$work/pid" ]] && break
    sleep 0.1
  done
  pid="$(cat "$work/pid" 2>/dev/null || true)"
  if [[ -z "$pid" ]]; then
    echo "idle: the program did not start" >&2
    exit 1
  fi
  sleep 3  # start-up and the first frames
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  before="$(ticks)"
  sleep 3
  after="$(ticks)"
  echo "idle CPU ticks over 3 s: $((after - before)) (goal 0)"
fi
