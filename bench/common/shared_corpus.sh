# Sourced by every benchmark script after `root` is set to the checkout.
#
# One setting finds the corpus and the peers: MORVEX_SHARED_DIR (default: the
# folder "shared" beside the checkout, or beside the main checkout when this
# is a git worktree). Under it, corpus/ holds the compressed PGN files and
# peers/ the scripts that drive Scid. Decompressed files go to data/ of the
# checkout (ignored by git), made on demand by the functions below.
#
# It also gives every script the same way of measuring: each run of a side
# is a whole process timed from its start to its exit (wall clock), with its
# processor time (user + system) and peak memory from /usr/bin/time -v and
# the machine's load when it started; the two sides run in turn, and the
# figures compared are medians.

shared="${MORVEX_SHARED_DIR:-$root/../shared}"
if [[ ! -d "$shared/corpus" ]]; then
  # A worktree: the shared folder sits beside the main checkout.
  common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  [[ -n "$common" && -d "$(dirname "$common")/../shared/corpus" ]] && shared="$(dirname "$common")/../shared"
fi
corpus_dir="$shared/corpus"
peers="$shared/peers"
data="$root/data"
tkscid="${TKSCID:-$(command -v tkscid || echo /usr/games/tkscid)}"
pgn_extract="${PGN_EXTRACT:-$(command -v pgn-extract || echo /usr/games/pgn-extract)}"

bench_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# The PGN file a benchmark reads: its first argument when given, players.pgn
# of the corpus otherwise (decompressed when missing). Sets `pgn`.
bench_input_pgn() {
  pgn="${1:-}"
  [[ -n "$pgn" ]] || pgn="$(ensure_corpus_pgn players)"
  [[ -f "$pgn" ]] || bench_fail "no PGN file at $pgn"
}

# ensure_corpus_pgn NAME: the path of data/NAME.pgn, decompressed from the
# corpus's NAME.pgn.xz when missing (through a temporary name, as data/ may
# be shared by several runs).
ensure_corpus_pgn() {
  local name="$1" out="$data/$1.pgn" xz="$corpus_dir/$1.pgn.xz"
  if [[ ! -f "$out" ]]; then
    [[ -f "$xz" ]] || bench_fail "neither $out nor $xz exists (set MORVEX_SHARED_DIR)"
    mkdir -p "$data"
    echo "$(basename "$0"): decompressing $xz into $data/" >&2
    xz -dc "$xz" >"$out.tmp.$$"
    mv "$out.tmp.$$" "$out"
  fi
  echo "$out"
}

# ensure_players_pgn PATH: players.pgn of the corpus at PATH.
ensure_players_pgn() {
  local pgn="$1"
  [[ -f "$pgn" ]] && return 0
  local made
  made="$(ensure_corpus_pgn players)"
  [[ "$made" == "$pgn" ]] || cp "$made" "$pgn"
}

# first_games N FROM TO: the first N games of FROM written to TO (a game
# begins at an [Event tag at the top or after a blank line), made once.
first_games() {
  local n="$1" from="$2" to="$3"
  [[ -f "$to" ]] && return 0
  awk -v max="$n" 'BEGIN { count = 0; blank = 1 }
       /^\[Event / && blank { count++; if (count > max) exit }
       { print; blank = ($0 ~ /^[ \t\r]*$/) }' "$from" >"$to.tmp.$$"
  mv "$to.tmp.$$" "$to"
}

need_tkscid() { [[ -x "$tkscid" ]] || bench_fail "tkscid not found (Debian package scid)"; }

# bench_build TARGET...: the benchmark programs, built in release mode.
bench_build() {
  local build_type="${MORVEX_BENCH_BUILD_TYPE:-Release}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMORVEX_BENCH=ON >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target "$@" >/dev/null
}

# The one-minute load average now.
load_now() { cut -d' ' -f1 /proc/loadavg; }

# timed KEY CMD...: one run of CMD as a whole process. Its output goes to
# $work/KEY.<n>.out and .err; a line "wall_s cpu_s peak_mb load" is appended
# to $work/KEY.runs. A failed run stops the script with its error output.
timed() {
  local key="$1"
  shift
  local n=1
  [[ -f "$work/$key.runs" ]] && n=$(($(wc -l <"$work/$key.runs") + 1))
  local base="$work/$key.$n" load start end
  load="$(load_now)"
  start="$(date +%s%N)"
  if ! /usr/bin/time -v -o "$base.time" "$@" >"$base.out" 2>"$base.err"; then
    echo "$(basename "$0"): run $n of $key failed: $*" >&2
    tail -n 20 "$base.err" >&2
    exit 1
  fi
  end="$(date +%s%N)"
  awk -v wall="$(((end - start) / 1000000))" -v load="$load" -F: '
    /User time \(seconds\)|System time \(seconds\)/ { cpu += $2 }
    /Maximum resident set size/ { peak = $2 / 1024 }
    END { printf "%.3f %.2f %.0f %s\n", wall / 1000, cpu, peak, load }' "$base.time" >>"$work/$key.runs"
}

# The output of the last run of KEY.
last_out() { cat "$work/$1.$(wc -l <"$work/$1.runs").out"; }

# column_median KEY COLUMN (1 wall_s, 2 cpu_s, 3 peak_mb, 4 load): the median
# over the runs of KEY.
column_median() {
  awk -v c="$2" '{ print $c }' "$work/$1.runs" | median
}
# column_list KEY COLUMN: every run's value, in run order, comma-separated.
column_list() { awk -v c="$2" '{ printf "%s%s", (NR > 1 ? "," : ""), $c }' "$work/$1.runs"; }

# median: the median of the numbers on standard input, one per line (the
# mean of the two middle ones for an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print 0; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# alternate RUNS A B: runs the shell functions A and B in turn, RUNS times
# each, in the order A B B A A B ... so a load that rises or falls during the
# call weighs on both sides alike.
alternate() {
  local runs="$1" a="$2" b="$3" i
  for ((i = 1; i <= runs; ++i)); do
    if ((i % 2)); then "$a"; "$b"; else "$b"; "$a"; fi
  done
}

# ratio A B: B / A with two decimals (0 when A is 0): with A our time and B
# the peer's, our speed over the peer's.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }'; }

# side_summary KEY LABEL: one line with the medians of KEY's runs and every
# run's wall time and load.
side_summary() {
  printf '%-6s wall s %s (runs %s)  processor s %s (runs %s)  peak MB %s  load %s\n' "$2" \
    "$(column_median "$1" 1)" "$(column_list "$1" 1)" "$(column_median "$1" 2)" "$(column_list "$1" 2)" \
    "$(column_median "$1" 3)" "$(column_list "$1" 4)"
}

# compare_searches KIND OURS_KEY PEER_KEY: for the searches of kind KIND
# ("position" or "header") printed by every run of both sides as
# "KIND<tab>label<tab>ms<tab>count", one line per search with the median of
# each side's runs and both counts; then sets `ours_sum` and `peer_sum` (the
# sums of the medians) and `counts_agree` (1 when every count is the same on
# both sides; a label matching the pattern `counts_may_differ` is shown but
# not held to that).
compare_searches() {
  local kind="$1" ours_key="$2" peer_key="$3" label o s oc sc
  ours_sum=0
  peer_sum=0
  counts_agree=1
  while IFS= read -r label; do
    o="$(cat "$work/$ours_key".*.out | awk -F'\t' -v k="$kind" -v l="$label" '$1 == k && $2 == l { print $3 }' | median)"
    s="$(cat "$work/$peer_key".*.out | awk -F'\t' -v k="$kind" -v l="$label" '$1 == k && $2 == l { print $3 }' | median)"
    oc="$(awk -F'\t' -v k="$kind" -v l="$label" '$1 == k && $2 == l { print $4 }' "$work/$ours_key.1.out")"
    sc="$(awk -F'\t' -v k="$kind" -v l="$label" '$1 == k && $2 == l { print $4 }' "$work/$peer_key.1.out")"
    local mark=""
    if [[ "$oc" != "$sc" ]]; then
      if [[ -n "${counts_may_differ:-}" && "$label" == $counts_may_differ ]]; then
        mark="  (counts differ by the date rule)"
      else
        counts_agree=0
        mark="  COUNTS DIFFER"
      fi
    fi
    printf '%-28s ours %8.2f ms (%s)  %s %8.2f ms (%s)  ratio %s%s\n' "$label" "$o" "$oc" "$peer_key" "$s" "$sc" \
      "$(ratio "$o" "$s")" "$mark"
    ours_sum="$(awk -v a="$ours_sum" -v b="$o" 'BEGIN { print a + b }')"
    peer_sum="$(awk -v a="$peer_sum" -v b="$s" 'BEGIN { print a + b }')"
  done < <(awk -F'\t' -v k="$kind" '$1 == k { print $2 }' "$work/$ours_key.1.out")
}

# The median of a "name<tab>value" line over every run of KEY.
run_value_median() { cat "$work/$1".*.out | awk -F'\t' -v k="$2" '$1 == k { print $2 }' | median; }

# compare_imports METRIC OURS_GAMES SCID_GAMES NOTE: the closing lines of an
# import benchmark over the runs of "ours" and "scid": each side's medians,
# then the processor times and, last, the games per second (games read over
# the median wall clock) as "METRIC games/s (NOTE): ours vs scid, ratio".
compare_imports() {
  local metric="$1" ours_games="$2" scid_games="$3" note="$4"
  side_summary ours ours
  side_summary scid scid
  local ours_cpu scid_cpu ours_gps scid_gps
  ours_cpu="$(column_median ours 2)"
  scid_cpu="$(column_median scid 2)"
  ours_gps="$(awk -v n="$ours_games" -v t="$(column_median ours 1)" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')"
  scid_gps="$(awk -v n="$scid_games" -v t="$(column_median scid 1)" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')"
  echo "$metric processor s (median, goal: ours <= 1.5x scid's, ratio >= 0.67): $ours_cpu vs scid $scid_cpu, ratio $(ratio "$ours_cpu" "$scid_cpu") (load $(column_median ours 4) / $(column_median scid 4))"
  echo "$metric games/s ($note; goal ratio >= 1.5 at load <= 8): $ours_gps vs scid $scid_gps, ratio $(ratio "$scid_gps" "$ours_gps")"
}
