# The searches of morvex_store_search_bench, run by Scid on its database of
# the same games, timed the same way: each search once untimed, then RUNS
# times (default 5), the median printed; the match count is timed with the
# search. Output lines, tab-separated as ours: "open <ms>",
# "position <label> <ms> <games>", "header <label> <ms> <matches>".
#   tkscid scid_searches.tcl BASE [RUNS]
source [file join [file dirname [info script]] .. scid_searches.tcl]
set runs [expr {[llength $argv] > 1 ? [lindex $argv 1] : 5}]
set t0 [clock microseconds]
set db [sc_base open [lindex $argv 0]]
puts [format "open\t%.1f" [expr {([clock microseconds] - $t0) / 1000.0}]]
set f [sc_filter new $db]

proc median_of {runs script} {
  set result [uplevel 1 $script]
  set times {}
  for {set run 0} {$run < $runs} {incr run} {
    set t0 [clock microseconds]
    set result [uplevel 1 $script]
    lappend times [expr {([clock microseconds] - $t0) / 1000.0}]
  }
  set times [lsort -real $times]
  set n [llength $times]
  if {$n % 2} {
    set m [lindex $times [expr {$n / 2}]]
  } else {
    set m [expr {([lindex $times [expr {$n / 2 - 1}]] + [lindex $times [expr {$n / 2}]]) / 2.0}]
  }
  return [list $m $result]
}

foreach {label moves} $scid_positions {
  scid_set_board $moves
  lassign [median_of $runs {scid_position_search $db $f}] ms n
  puts [format "position\t%s\t%.2f\t%d" $label $ms $n]
}
foreach {label opts} $scid_headers {
  lassign [median_of $runs {scid_header_search $db $f $opts}] ms n
  puts [format "header\t%s\t%.2f\t%d" $label $ms $n]
}
sc_base close $db
exit 0
