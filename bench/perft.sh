#!/usr/bin/env bash
# perft(6) from the start position (119,060,324 leaves): our move generator
# against Stockfish's "go perft 6", best of three runs each, in one run.
# Both count the last ply without playing it (bulk counting).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
stockfish="${STOCKFISH:-/usr/games/stockfish}"
depth=6
runs=3

if [[ ! -x "$stockfish" ]]; then
  echo "perft.sh: Stockfish not found at $stockfish (Debian package stockfish)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target morvex_perft -j 3 >/dev/null

ours_line="$("$build/bench/perft/morvex_perft" "$depth" | tail -n 1)"
ours_nodes="$(awk '{print $2}' <<<"$ours_line")"
ours_nps="$(awk '{print $6}' <<<"$ours_line")"
echo "ours:      $ours_line"
if [[ "$ours_nodes" != "119060324" ]]; then
  echo "perft.sh: our perft($depth) gave $ours_nodes nodes, expected 119060324" >&2
  exit 1
fi

# Stockfish: wait for readyok (network loaded) before timing "go perft"; the
# clock stops at its "Nodes searched" line.
now_ns() { date +%s%N; }
coproc SF { "$stockfish"; }
send() { printf '%s\n' "$1" >&"${SF[1]}"; }
wait_for() {
  local line
  while IFS= read -r line <&"${SF[0]}"; do
    [[ "$line" == $1* ]] && { REPLY="$line"; return 0; }
  done
  echo "perft.sh: Stockfish ended before '$1'" >&2
  exit 1
}
send uci
wait_for uciok
best_ns=0
sf_nodes=0
for ((run = 0; run < runs; run++)); do
  send "position startpos"
  send isready
  wait_for readyok
  start="$(now_ns)"
  send "go perft $depth"
  wait_for "Nodes searched"
  elapsed=$(($(now_ns) - start))
  sf_nodes="${REPLY##*: }"
  if ((best_ns == 0 || elapsed < best_ns)); then best_ns=$elapsed; fi
done
send quit
wait "$SF_PID" 2>/dev/null || true

sf_nps="$(awk -v n="$sf_nodes" -v t="$best_ns" 'BEGIN { printf "%.0f", n / (t / 1e9) }')"
echo "stockfish: nodes $sf_nodes time_ms $(awk -v t="$best_ns" 'BEGIN { printf "%.1f", t / 1e6 }') nodes_per_second $sf_nps"
ratio="$(awk -v a="$ours_nps" -v b="$sf_nps" 'BEGIN { printf "%.2f", a / b }')"
echo "perft($depth) nodes/s: $ours_nps vs stockfish $sf_nps, ratio $ratio"
