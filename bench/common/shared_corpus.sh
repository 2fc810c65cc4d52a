# Sourced by benchmark scripts (after `root` is set to the checkout): sets
# `shared` to the shared folder (MORVEX_SHARED_DIR, else beside the checkout,
# else beside the main checkout of a worktree) and defines
# `ensure_players_pgn PATH`, which decompresses the corpus's players.pgn to
# PATH when it is missing (through a temporary name, as data/ is shared).
shared="${MORVEX_SHARED_DIR:-$root/../shared}"
if [[ ! -d "$shared" ]]; then
  # A worktree: the shared folder sits beside the main checkout.
  common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  [[ -n "$common" ]] && shared="$(dirname "$common")/../shared"
fi

ensure_players_pgn() {
  local pgn="$1" corpus="$shared/corpus/players.pgn.xz"
  [[ -f "$pgn" ]] && return 0
  [[ -f "$corpus" ]] || { echo "$(basename "$0"): neither $pgn nor $corpus exists" >&2; exit 1; }
  mkdir -p "$(dirname "$pgn")"
  xz -dc "$corpus" >"$pgn.tmp.$$"
  mv "$pgn.tmp.$$" "$pgn"
}
