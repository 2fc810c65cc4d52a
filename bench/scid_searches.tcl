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

# The eight positions of the position searches (label, SAN moves from the
# start), in the order of the peers' position search script.
set scid_positions {
  "start (1 ply: none)" {}
  "1.e4" {e4}
  "1.e4 c5" {e4 c5}
  "Ruy Lopez 3...a6" {e4 e5 Nf3 Nc6 Bb5 a6}
  "Najdorf 5...a6" {e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6}
  "QGD 4.Bg5" {d4 d5 c4 e6 Nc3 Nf6 Bg5}
  "KID main 9.Ne1" {d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1}
  "rare: 1.a4 a5 2.h4 h5" {a4 a5 h4 h5}
}

# The five header searches (label, sc_filter search header options).
set scid_headers {
  "white=Kasparov" {-white Kasparov}
  "white=Carlsen" {-white Carlsen}
  "date 2000.01.01-2009.12.31" {-date {2000.01.01 2009.12.31}}
  "eco B90" {-eco {B90 B90}}
  "event=Olympiad" {-event Olympiad}
}
