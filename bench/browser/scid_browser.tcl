# Scid's side of the browser benchmark, on its database of the same PGN
# file: the browser's header searches (a player of either colour is two
# searches, White then Black, as Scid's own "ignore colours" runs them) with
# their match counts, and the exact-position searches with their counts and
# move statistics, and the game list at the start position in the orders and
# pages the browser asks for. Each search runs seven times; the median counts.
#   tkscid scid_browser.tcl BASE
source [file join [file dirname [info script]] .. scid_searches.tcl]
set db [sc_base open [lindex $argv 0]]
set f [sc_filter new $db]

proc median_of_7 {script} {
  set times {}
  for {set run 0} {$run < 7} {incr run} {
    set t0 [clock microseconds]
    set result [uplevel 1 $script]
    lappend times [expr {[clock microseconds] - $t0}]
  }
  set times [lsort -integer $times]
  return [list [expr {[lindex $times 3] / 1000.0}] $result]
}

foreach {label name} {"player Kasparov" Kasparov "player Carlsen" Carlsen} {
  lassign [median_of_7 {
    expr {[scid_header_search $db $f [list -white $name]] + [scid_header_search $db $f [list -black $name]]}
  }] ms n
  puts [format "%s: median_ms %.2f total %d" $label $ms $n]
}
foreach {label opts} {
  "date 2000.01.01-2009.12.31" {-date {2000.01.01 2009.12.31}}
  "eco B90" {-eco {B90 B90}}
  "event Olympiad" {-event Olympiad}
} {
  lassign [median_of_7 {scid_header_search $db $f $opts}] ms n
  puts [format "%s: median_ms %.2f total %d" $label $ms $n]
}
foreach {label moves} {
  "1.e4 c5" {e4 c5}
  "Ruy Lopez 3...a6" {e4 e5 Nf3 Nc6 Bb5 a6}
  "Najdorf 5...a6" {e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6}
  "QGD 4.Bg5" {d4 d5 c4 e6 Nc3 Nf6 Bg5}
  "KID main 9.Ne1" {d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1}
} {
  scid_set_board $moves
  lassign [median_of_7 {scid_position_search $db $f}] ms n
  puts [format "%s: median_ms %.2f games %d" $label $ms $n]
}
# The game list at the start position (every game): Scid's gamelist asks for
# a page of the filter in a sort order; a new order first builds its sort
# cache (as the gamelist window does when a column is clicked), a page of the
# same order reads the cache.
scid_set_board {}
sc_filter reset $db $f full
sc_filter search $db $f board Exact 0 0 -filter AND
set start_total [sc_filter count $db $f]
proc scid_page {db f start crit new_order} {
  if {$new_order} {
    catch {sc_base sortcache $db release $crit}
    sc_base sortcache $db create $crit
  }
  return [expr {[llength [sc_base gameslist $db $start 50 $f $crit]] / 3}]
}
set middle [expr {($start_total / 50 / 2) * 50}]
set last [expr {(($start_total - 1) / 50) * 50}]
foreach {label crit start new_order} [list \
  "start date oldest first" d+ 0 1 \
  "start date newest first" d- 0 1 \
  "start White A-Z" w+ 0 1 \
  "start White Elo highest first" W- 0 1 \
  "start page in the middle" d- $middle 0 \
  "start last page" d- $last 0] {
  if {!$new_order} {
    catch {sc_base sortcache $db release $crit}
    sc_base sortcache $db create $crit
  }
  lassign [median_of_7 {scid_page $db $f $start $crit $new_order}] ms rows
  puts [format "%s: median_ms %.2f page %d total %d" $label $ms $rows $start_total]
}
sc_base close $db
exit 0
