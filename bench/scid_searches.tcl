# The searches the benchmarks time on Scid's side, shared by their scripts
# (source this file): an exact-position search with its match count and move
# statistics, and a header search with its match count, each on the filter
# `f` of the open base `db` from a full filter.

# The board of Scid's current game after `moves` (SAN, from the start).
proc scid_set_board {moves} {
  sc_game new
  foreach m $moves { sc_move addSan $m }
}

# Games reaching the current board, their count and the move statistics.
proc scid_position_search {db f} {
  sc_filter reset $db $f full
  sc_filter search $db $f board Exact 0 0 -filter AND
  set n [sc_filter count $db $f]
  sc_tree stats $db $f 0 frequency
  return $n
}

# Games whose headers match `opts` (sc_filter search header options).
proc scid_header_search {db f opts} {
  sc_filter reset $db $f full
  sc_filter search $db $f header {*}$opts -filter AND
  return [sc_filter count $db $f]
}
