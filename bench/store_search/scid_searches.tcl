# The searches of morvex_store_search_bench, run by Scid on its database of
# the same PGN file, timed the same way: each search three times, the
# fastest run counts, and the match count is timed with the search.
#   tkscid scid_searches.tcl BASE
source [file join [file dirname [info script]] .. scid_searches.tcl]
set db [sc_base open [lindex $argv 0]]
puts "games: [sc_base numGames $db]"
set f [sc_filter new $db]

proc best_of_3 {script} {
  set best -1
  for {set run 0} {$run < 3} {incr run} {
    set t0 [clock microseconds]
    set result [uplevel 1 $script]
    set took [expr {[clock microseconds] - $t0}]
    if {$best < 0 || $took < $best} { set best $took }
  }
  return [list [expr {$best / 1000.0}] $result]
}

set total 0.0
foreach {label moves} {
  "start (1 ply: none)" {}
  "1.e4" {e4}
  "1.e4 c5" {e4 c5}
  "Ruy Lopez 3...a6" {e4 e5 Nf3 Nc6 Bb5 a6}
  "Najdorf 5...a6" {e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6}
  "QGD 4.Bg5" {d4 d5 c4 e6 Nc3 Nf6 Bg5}
  "KID main 9.Ne1" {d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1}
  "rare: 1.a4 a5 2.h4 h5" {a4 a5 h4 h5}
} {
  scid_set_board $moves
  lassign [best_of_3 {scid_position_search $db $f}] ms n
  set total [expr {$total + $ms}]
  puts [format "%-28s search+count+stats %7.2f ms  games %7d" $label $ms $n]
}
puts [format "position_total_ms %.2f" $total]

set total 0.0
foreach {label opts} {
  "white=Kasparov" {-white Kasparov}
  "white=Carlsen" {-white Carlsen}
  "date 2000.01.01-2009.12.31" {-date {2000.01.01 2009.12.31}}
  "eco B90" {-eco {B90 B90}}
  "event=Olympiad" {-event Olympiad}
} {
  lassign [best_of_3 {scid_header_search $db $f $opts}] ms n
  set total [expr {$total + $ms}]
  puts [format "%-40s %7.1f ms  matches %d" $label $ms $n]
}
puts [format "header_total_ms %.2f" $total]
sc_base close $db
exit 0
