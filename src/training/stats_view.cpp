/*
 * Turns training statistics and the state of a running study into display-ready rows, strings and
 * colours. Attempts are first tallied into table rows by index_line_stats_by_key, and
 * line_stats_cells then formats one row at a time with the time, percent, label and colour
 * helpers. The progress view is a separate path that branches on the study's phase. Results depend
 * only on the arguments, and the current time comes from the caller.
 */
#include "training/stats_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace morvex::training {

namespace {

// Both counts become double before dividing, as integer division would turn 2 of 3 into 0. A zero
// whole gives 0 instead of the NaN of 0.0 / 0.0, so empty statistics print "0.0%".
double percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

constexpr Rgba kOpponentMoveColour{180, 180, 220, 255};
constexpr Rgba kTryAgainColour{220, 150, 50, 255};
constexpr Rgba kYourTurnColour{100, 200, 100, 255};
constexpr Rgba kSessionCompleteColour{100, 180, 255, 255};

void add_studying_texts(const StudyStudying& s, std::vector<ProgressText>& texts) {
  texts.push_back({std::string("Playing as: ") + (s.user_side == 0 ? "White" : "Black")});
  // The counts are unsigned, so an index past the end must be caught before subtracting; otherwise
  // the difference would wrap to a huge number.
  const std::uint64_t remaining = s.moves.size() > s.move_index ? s.moves.size() - s.move_index : 0;
  texts.push_back({"Moves remaining: " + std::to_string(remaining)});
  // Even plies are White's and odd ones Black's, matching user_side 0 and 1. At move_index 3 a
  // White user is waiting, since 3 % 2 is 1.
  if (s.move_index % 2 != s.user_side) {
    if (s.move_index < s.moves.size()) {
      texts.push_back({"Opponent's move: " + s.moves[s.move_index] + " (play it on the board)",
                       kOpponentMoveColour});
    }
    return;
  }
  if (s.tries != 0) {
    texts.push_back({"Attempt " + std::to_string(s.tries) + "/3 — try again!", kTryAgainColour});
  } else {
    texts.push_back({"Your turn — play the correct move!", kYourTurnColour});
  }
}

// The plies of the trained side in the current line, or the number of
// results when there is no current line.
std::size_t expected_result_rows(const OpeningStudyState& study, std::size_t results) {
  if (study.current_line_index >= study.lines.size()) return results;
  const std::size_t plies = study.lines[study.current_line_index].moves.size();
  // The first ply counts as White's, so White gets the extra one of an odd count: 7 plies are 4
  // for White and 3 for Black.
  if (study.side == StudySide::Black) return plies / 2;
  return (plies + 1) / 2;
}

}  // namespace

std::vector<LineStatsRow> index_line_stats_by_key(const TrainingStats& stats) {
  std::vector<LineStatsRow> rows;
  // Maps a line id to its index in rows rather than to a pointer, because push_back may move the
  // rows.
  std::unordered_map<std::string, std::size_t> row_of;
  for (const AttemptRecord& attempt : stats.attempts) {
    if (!attempt.line_id) continue;
    // The size passed here is the index the new row gets if the id is new, so the push below must
    // follow directly. For a known id the map stays as it is.
    auto [it, inserted] = row_of.try_emplace(*attempt.line_id, rows.size());
    if (inserted) {
      LineStatsRow row;
      row.line_id = *attempt.line_id;
      row.label = *attempt.line_id;
      rows.push_back(std::move(row));
    }
    // Taken only after the possible push_back, which could leave an earlier reference dangling.
    LineStatsRow& row = rows[it->second];
    ++row.attempts;
    if (attempt.success) ++row.successes;
  }
  for (LineStatsRow& row : rows) {
    row.success_pct = percent(row.successes, row.attempts);
    // A line with attempts but no move record keeps accuracy 0 and no times, which the table shows
    // as a grey "0%" and two dashes.
    if (auto line = stats.per_line_moves.find(row.line_id); line != stats.per_line_moves.end()) {
      row.accuracy_pct = percent(line->second.moves_correct, line->second.moves_correct + line->second.moves_incorrect);
      row.last_reviewed = line->second.last_reviewed;
      row.last_perfect = line->second.last_perfect;
    }
  }
  // Stability keeps ties in the order the rows were created; a plain sort could shuffle them, and
  // the table is rebuilt every frame.
  std::ranges::stable_sort(rows, {}, &LineStatsRow::success_pct);
  return rows;
}

std::string format_relative_time(json::Instant time, json::Instant now) {
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now - time).count();
  constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86400, kMonth = 30 * kDay, kYear = 365 * kDay;
  // A future time gives a negative count and ends here. Further down each division truncates:
  // 7,300 seconds is "2h ago", and 364 days is still "12mo ago", as years start at 365.
  if (s < kMinute) return "just now";
  if (s < kHour) return std::to_string(s / kMinute) + "m ago";
  if (s < kDay) return std::to_string(s / kHour) + "h ago";
  if (s < kMonth) return std::to_string(s / kDay) + "d ago";
  if (s < kYear) return std::to_string(s / kMonth) + "mo ago";
  return std::to_string(s / kYear) + "y ago";
}

// printf rounds the exact binary value in the default rounding mode: a true
// half goes to the even digit.
std::string format_percent_one_decimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%%", value);
  return buf;
}

std::string format_percent_whole(double value) {
  char buf[64];
  // Rounded before printing, so the format has no fraction left to decide: 5 of 8 is 62.5 and
  // prints "62%".
  std::snprintf(buf, sizeof buf, "%.0f%%", std::nearbyint(value));
  return buf;
}

std::string table_line_label(std::string_view label) {
  constexpr std::size_t kWholeBelow = 25;
  constexpr std::size_t kCut = 23;
  if (label.size() < kWholeBelow) return std::string(label);
  // At least 25 bytes are present here, so label[kCut] is in range. If a two-byte character fills
  // bytes 22 and 23, end moves to 22 and the character is left out whole.
  std::size_t end = kCut;
  // Back to the first byte of the character that byte `kCut` belongs to.
  while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
  return std::string(label.substr(0, end)) + "…";
}

// Compares the unrounded value, so 39 of 49 (about 79.6) prints as "80%" in the table but is
// amber.
Rgba success_colour(double pct) {
  if (pct >= 80) return kStatsGreen;
  if (pct >= 50) return kStatsAmber;
  return kStatsRed;
}

Rgba accuracy_colour(double pct) {
  if (pct >= 50) return success_colour(pct);
  if (pct > 0) return kStatsRed;
  // Grey covers both a line without answered moves and one whose answers were all wrong, as both
  // have accuracy 0.
  return kStatsGrey;
}

std::vector<SummaryRow> line_summary_rows(const TrainingStats& stats) {
  return {
      {"Lines attempted:", std::to_string(stats.total_attempted), std::nullopt},
      {"Lines correct:", std::to_string(stats.total_correct), kStatsGreen},
      {"Success rate:", format_percent_one_decimal(percent(stats.total_correct, stats.total_attempted)), std::nullopt},
  };
}

std::vector<SummaryRow> move_summary_rows(const TrainingStats& stats) {
  // Wrong answers count as recalled too: 30 correct and 10 incorrect show 40 moves and "75.0%".
  const std::uint64_t recalled = stats.total_moves_correct + stats.total_moves_incorrect;
  return {
      {"Moves recalled:", std::to_string(recalled), std::nullopt},
      {"Move accuracy:", format_percent_one_decimal(percent(stats.total_moves_correct, recalled)), std::nullopt},
  };
}

LineStatsCells line_stats_cells(const LineStatsRow& row, json::Instant now) {
  auto when = [&](const std::optional<json::Instant>& t) {
    return t ? format_relative_time(*t, now) : std::string("—");
  };
  return LineStatsCells{table_line_label(row.label),
                        std::to_string(row.attempts),
                        format_percent_whole(row.success_pct),
                        format_percent_whole(row.accuracy_pct),
                        when(row.last_reviewed),
                        when(row.last_perfect),
                        success_colour(row.success_pct),
                        accuracy_colour(row.accuracy_pct)};
}

ProgressView progress_view(const OpeningStudyState& study) {
  ProgressView view;
  const std::uint64_t count = study.lines.size();
  view.heading = "Line " + std::to_string(study.current_line_index + 1) + "/" + std::to_string(count);
  if (count > 0) {
    // The current line counts as done: index 2 of 4 lines fills the bar to 0.75. The check above
    // avoids dividing by zero.
    view.fraction = static_cast<float>(study.current_line_index + 1) / static_cast<float>(count);
  }
  // The last branch takes whatever phase is not tested by name, so a new phase type needs its own
  // branch or it will show as a completed session.
  std::visit(
      [&](const auto& phase) {
        using Phase = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<Phase, StudyIdle>) {
          view.texts.push_back({"Study mode inactive."});
        } else if constexpr (std::is_same_v<Phase, StudyStudying>) {
          add_studying_texts(phase, view.texts);
        } else if constexpr (std::is_same_v<Phase, StudyDrillUserTurn>) {
          view.texts.push_back({"Trie drill active — your turn!"});
        } else if constexpr (std::is_same_v<Phase, StudyDrillOpponentTurn>) {
          view.texts.push_back({"Opponent is playing..."});
        } else if constexpr (std::is_same_v<Phase, StudyLineComplete>) {
          if (phase.success) {
            view.texts.push_back({"✓ Line completed correctly!", kStatsGreen});
          } else {
            view.texts.push_back({"✗ Incorrect — moving to next line...", kStatsRed});
          }
          // The delay is fixed text, so it must be changed together with the study's own timer.
          view.texts.push_back({"Auto-advancing in 2s...", std::nullopt, true});
          if (study.last_move_results && !study.last_move_results->empty()) {
            const auto& results = *study.last_move_results;
            view.show_move_results = true;
            for (std::size_t i = 0; i < results.size(); ++i) {
              view.move_results.push_back({std::to_string(i + 1) + ".", results[i].correct ? "✓" : "✗",
                                           results[i].correct ? kStatsGreen : kStatsRed, results[i].move_text, true});
            }
            // Pads the list when a line ended early: White on 7 plies with 2 results gets rows 3
            // and 4 marked as not attempted. With no results at all, the whole list stays hidden.
            const std::size_t expected = expected_result_rows(study, results.size());
            for (std::size_t i = results.size(); i < expected; ++i) {
              view.move_results.push_back({std::to_string(i + 1) + ".", "—", kStatsGrey, "not attempted", false});
            }
          }
        } else {
          view.texts.push_back({"🎉 Session complete!", kSessionCompleteColour});
          view.texts.push_back({"All lines have been reviewed."});
          view.show_return_button = true;
        }
      },
      study.phase);
  return view;
}

}  // namespace morvex::training
