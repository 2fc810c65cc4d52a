#!/usr/bin/env bash
# Both stores at 1x, 2x and 4x the corpus: players.pgn, then copies of it
# made distinct by changing the Event and White tags of every game (so that
# neither store takes a copy for a duplicate), imported into a new columnar
# store and a new key-value store at each size. For each store and size it
# prints the import's wall time, processor time (user + system) and peak
# memory (whole processes, as the user waits: index and close included), the
# store's size on disk, and the eight-position search time (the sum of the
# medians of bench/store_search.sh's and bench/kv_search.sh's positions; for
# the key-value store also its open and its memory after the searches, with
# the share that is pages of mapped files), then the growth factor of each
# figure per doubling. The load is printed beside every run.
#
# Every search should grow at most as its number of hits: twice the games,
# at most about twice the time. Last line:
#   kv search growth 2x->4x: <f> (goal <= 2.2)
#
# Needs about 25 GB in data/scale (the PGN copies and one size's stores at a
# time, removed after each size). SIZES="1 2" measures fewer sizes;
# STORES=kv (or columnar) measures one store only.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVEX_BENCH_BUILD:-$root/build-bench}"
source "$root/bench/common/shared_corpus.sh"
sizes="${SIZES:-1 2 4}"
stores="${STORES:-columnar kv}"
measures() { [[ " $stores " == *" $1 "* ]]; }
scale="$data/scale"
mkdir -p "$scale"
players="$(ensure_corpus_pgn players)"

bench_build morvex_import_bench morvex_kv_import_bench morvex_store_search_bench morvex_kv_search_bench
import_bench="$build/bench/import/morvex_import_bench"
kv_import_bench="$build/bench/kv_import/morvex_kv_import_bench"
store_search_bench="$build/bench/store_search/morvex_store_search_bench"
kv_search_bench="$build/bench/kv_search/morvex_kv_search_bench"

# Copy k of the corpus (k >= 1): every Event and White tag changed.
copy_of() {
  local k="$1" out="$scale/copy$1.pgn"
  if [[ ! -f "$out" ]]; then
    sed -E -e "s/^\[Event \"(.*)\"\]/[Event \"\1 (copy $k)\"]/" \
      -e "s/^\[White \"(.*)\"\]/[White \"\1 (copy $k)\"]/" "$players" >"$out.tmp.$$"
    mv "$out.tmp.$$" "$out"
  fi
  echo "$out"
}
# The PGN file of size N: the corpus and N - 1 copies, end to end.
pgn_of_size() {
  local n="$1" out="$scale/players_${1}x.pgn"
  if ((n == 1)); then
    echo "$players"
    return
  fi
  if [[ ! -f "$out" ]]; then
    local parts=("$players") k
    for ((k = 1; k < n; ++k)); do parts+=("$(copy_of "$k")"); done
    cat "${parts[@]}" >"$out.tmp.$$"
    mv "$out.tmp.$$" "$out"
  fi
  echo "$out"
}

work="$(mktemp -d)"
trap 'rm -rf "$work" "$scale/store" "$scale/kv"' EXIT
sum_positions() { awk -F'\t' '$1 == "position" { s += $3 } END { printf "%.2f", s }' "$1"; }
value_of() { awk -F'\t' -v k="$2" '$1 == k { print $2 }' "$1"; }
run_field() { awk -v c="$3" 'NR == n { print $c }' n="$2" "$work/$1.runs"; }

declare -A fig
for n in $sizes; do
  pgn="$(pgn_of_size "$n")"
  cat "$pgn" >/dev/null
  echo "== ${n}x: $(du -m "$pgn" | cut -f1) MB of PGN (load $(load_now))"
  i="$(echo "$sizes" | tr ' ' '\n' | grep -n "^$n\$" | cut -d: -f1)"

  if measures columnar; then
    rm -rf "$scale/store"
    timed col_import "$import_bench" user "$pgn" "$scale/store"
    fig[col_wall_$n]="$(run_field col_import "$i" 1)"
    fig[col_cpu_$n]="$(run_field col_import "$i" 2)"
    fig[col_peak_$n]="$(run_field col_import "$i" 3)"
    fig[col_disk_$n]="$(du -sm "$scale/store" | cut -f1)"
    timed col_search "$store_search_bench" search "$scale/store" 3
    fig[col_search_$n]="$(sum_positions "$work/col_search.$i.out")"
    echo "columnar: games $(awk '/^stored/ { print $2 }' "$work/col_import.$i.out") import wall s ${fig[col_wall_$n]} processor s ${fig[col_cpu_$n]} peak MB ${fig[col_peak_$n]} (load $(run_field col_import "$i" 4)); disk MB ${fig[col_disk_$n]}; eight positions ms ${fig[col_search_$n]} (open ms $(value_of "$work/col_search.$i.out" open), load $(run_field col_search "$i" 4))"
    rm -rf "$scale/store"
  fi

  if measures kv; then
    rm -rf "$scale/kv"
    timed kv_import "$kv_import_bench" "$scale/kv" "$pgn"
    fig[kv_wall_$n]="$(run_field kv_import "$i" 1)"
    fig[kv_cpu_$n]="$(run_field kv_import "$i" 2)"
    fig[kv_peak_$n]="$(run_field kv_import "$i" 3)"
    fig[kv_disk_$n]="$(du -sm "$scale/kv" | cut -f1)"
    timed kv_search "$kv_search_bench" search "$scale/kv" disk 3
    out="$work/kv_search.$i.out"
    fig[kv_search_$n]="$(sum_positions "$out")"
    fig[kv_open_$n]="$(value_of "$out" open)"
    fig[kv_mem_$n]="$(value_of "$out" peak_mb)"
    echo "key-value: games $(awk '/^imported/ { print $2 }' "$work/kv_import.$i.out") import wall s ${fig[kv_wall_$n]} processor s ${fig[kv_cpu_$n]} peak MB ${fig[kv_peak_$n]} (load $(run_field kv_import "$i" 4)); disk MB ${fig[kv_disk_$n]}; open ms ${fig[kv_open_$n]}; eight positions ms ${fig[kv_search_$n]}; open + search peak MB ${fig[kv_mem_$n]} (after the searches: own memory $(value_of "$out" anon_mb) MB, mapped file pages $(value_of "$out" file_mb) MB; load $(run_field kv_search "$i" 4))"
    grep -P '^position\t' "$out" | awk -F'\t' '{ printf "  %-24s %8.2f ms  games %s\n", $2, $3, $4 }'
    rm -rf "$scale/kv"
  fi
done

growth() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }'; }
echo "== growth per doubling (figure at 2n over figure at n)"
prev=""
for n in $sizes; do
  if [[ -n "$prev" ]]; then
    line="${prev}x->${n}x:"
    for key in col_wall col_cpu col_peak col_disk col_search kv_wall kv_cpu kv_peak kv_disk kv_open kv_search kv_mem; do
      [[ -n "${fig[${key}_$n]:-}" ]] || continue
      line+=" $key $(growth "${fig[${key}_$prev]}" "${fig[${key}_$n]}")"
    done
    echo "$line"
  fi
  prev="$n"
done
if [[ -n "${fig[kv_search_2]:-}" && -n "${fig[kv_search_4]:-}" ]]; then
  echo "kv search growth 2x->4x: $(growth "${fig[kv_search_2]}" "${fig[kv_search_4]}") (goal <= 2.2)"
fi
