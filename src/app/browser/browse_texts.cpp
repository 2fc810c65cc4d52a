/*
 * Turns stored values and the panel's state into the words, numbers and widths to be drawn, and
 * reads typed dates back into numbers. The panel is taken by const reference, so these functions
 * can be called on each redraw without changing it; only cut_to_bytes edits its argument. Input
 * that does not fit gets a fallback, such as a default date, an empty text or the first choice,
 * rather than an error. The string views returned point at constant text, except that
 * result_combo_text may hand back a view of its argument, which must then outlive the result.
 */
#include "app/browser/browse_texts.h"

#include <algorithm>
#include <limits>
#include <cstdio>
#include <vector>

#include "database/columns/marker_split.h"
#include "game/move_numbers.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace morvex::app {

namespace {

// A decimal number with an optional leading sign ('-' only when allowed);
// nothing for an empty text, a sign alone, any other character or overflow.
template <class Int>
std::optional<Int> read_decimal(std::string_view text, bool allow_minus) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the next multiplication by ten stays far inside 64 bits however
    // long the text is. The bound lies above the largest 32-bit value, signed or unsigned; the
    // exact limits of Int are tested after the loop.
    if (value > (std::int64_t{1} << 33)) return std::nullopt;
  }
  if (negative) value = -value;
  // The sign is applied before this test, so -2147483648 fits a 32-bit signed Int although
  // 2147483648 does not.
  if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return std::nullopt;
  return static_cast<Int>(value);
}

}  // namespace

std::string format_numbered_moves(std::string_view moves, std::uint64_t first_ply) {
  std::string out;
  const std::vector<std::string_view> tokens = util::split_white_space(moves);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::uint64_t ply = first_ply + i;
    if (i > 0) out += ' ';
    // White's moves carry a number, and so does the first token whoever plays it. From ply 59,
    // "Kd7 Ke4" becomes "30... Kd7 31. Ke4".
    if (!game::is_black_ply(ply) || i == 0) out += game::move_number_label(ply) + " ";
    out += tokens[i];
  }
  return out;
}

std::string format_numbered_moves(const database::GameRow& row) {
  return format_numbered_moves(row.moves, game::numbering_ply_of_start(database::row_start_fen(row)));
}

CalendarDate parse_date_text(std::string_view text) {
  CalendarDate date;
  if (text.empty()) return date;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Stops after three pieces and cuts the third at its own dot, so "2024.3.7.9" reads as 2024, 3
  // and 7. A trailing dot yields an empty piece, which keeps the default.
  while (pieces.size() < 3) {
    const std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  date.year = read_decimal<std::int32_t>(pieces[0], true).value_or(2024);
  if (pieces.size() > 1) {
    if (auto month = read_decimal<std::uint32_t>(pieces[1], false)) date.month = std::clamp(*month, 1u, 12u);
  }
  if (pieces.size() > 2) {
    if (auto day = read_decimal<std::uint32_t>(pieces[2], false)) date.day = std::clamp(*day, 1u, 31u);
  }
  return date;
}

std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 2: {
      // Century years are leap years only when 400 divides them: 2000 has 29 days in February,
      // 1900 has 28.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    default: return 30;
  }
}

std::string format_calendar_date(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  // The longest result is 11 characters for the year, 10 each for month and day, two dots and the
  // closing zero: 34 bytes.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d.%02u.%02u", year, month, day);
  return buffer;
}

std::string_view month_abbreviation(std::uint32_t month) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The range test comes first because month is unsigned, and 0 - 1 would wrap to a huge index.
  return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view{};
}

PagerView pager_view(const BrowsePanel& panel) {
  PagerView view;
  const std::uint64_t total = panel.page ? panel.page->total_count : 0;
  // Rounds up, so a part-filled last page counts: with 50 games a page, 120 games give (120 + 49)
  // / 50 = 3. Without games there is still one page, so the text never reads "of 0".
  view.page_count = total == 0 ? 1 : (total + kBrowsePageSize - 1) / kBrowsePageSize;
  view.current = panel.page_index + 1;
  view.page_text = "Page " + util::format_thousands(view.current) + " of " + util::format_thousands(view.page_count);
  if (total > 0) {
    const std::uint64_t first = panel.page_index * kBrowsePageSize + 1;
    // The last page ends at the total: with 50 games a page, page_index 2 of 120 games shows
    // 101-120, not 101-150.
    const std::uint64_t last = std::min(total, panel.page_index * kBrowsePageSize + kBrowsePageSize);
    view.range_text = "(" + util::format_thousands(first) + "-" + util::format_thousands(last) + " of " +
                      util::format_thousands(total) + ")";
  }
  // All four buttons are off while a search runs, since first and last copy these two values.
  view.previous_enabled = panel.page_index > 0 && !panel.searching;
  view.next_enabled = view.current < view.page_count && !panel.searching;
  view.first_enabled = view.previous_enabled;
  view.last_enabled = view.next_enabled;
  return view;
}

ResultBar result_bar(const MoveStatRow& row, float width) {
  ResultBar bar;
  const float sum = static_cast<float>(row.white_pct) + static_cast<float>(row.draw_pct) +
                    static_cast<float>(row.black_pct);
  // Tested before the divisions below, which need a sum above zero.
  if (sum <= 0.0f) {
    bar.no_results = true;
    return bar;
  }
  // Dividing by the sum rather than by 100 fills the bar even when rounded shares add up to 99 or
  // 101. Shares 50, 30 and 20 in a width of 200 give 100, 60 and 40.
  bar.white = static_cast<float>(row.white_pct) / sum * width;
  bar.draw = static_cast<float>(row.draw_pct) / sum * width;
  // Black takes what is left so the segments meet the bar's end; the max keeps a rounding error
  // from making it negative.
  bar.black = std::max(0.0f, width - bar.white - bar.draw);
  return bar;
}

std::string_view result_combo_text(std::string_view result_filter) {
  return result_filter.empty() ? std::string_view("Any") : result_filter;
}

std::string_view side_combo_text(std::uint8_t side_filter) {
  return side_filter < kSideChoices.size() ? kSideChoices[side_filter] : kSideChoices[0];
}

void cut_to_bytes(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return;
  // text[end] is the first byte to go, and it exists because the text is longer than max_bytes.
  // For "a½" (three bytes) cut to 2, it is the second byte of "½", so end steps back to 1 and "a"
  // remains.
  std::size_t end = max_bytes;
  // Step back over continuation bytes so no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// The side is read from the row's round text and must match exactly; a missing or different value
// gives an empty cell.
std::string_view side_abbreviation(const std::optional<std::string>& round) {
  if (!round) return {};
  if (*round == "White") return "W";
  if (*round == "Black") return "B";
  if (*round == "Both") return "Both";
  return {};
}

std::optional<Rgb> result_colour(std::string_view result) {
  if (result == "1-0") return Rgb{200, 230, 200};
  if (result == "0-1") return Rgb{230, 200, 200};
  if (result == "1/2-1/2") return Rgb{220, 220, 180};
  return std::nullopt;
}

std::string position_status_text(const BrowsePanel& panel, bool auto_search_outstanding) {
  if (auto_search_outstanding) return "Searching\xE2\x80\xA6";
  if (!panel.position_mode && panel.position_hits.empty()) return "(automatic from board)";
  if (!panel.position_hits.empty()) {
    // The larger number is shown, so the count is never below the number of hits already held.
    return util::format_thousands(std::max<std::uint64_t>(panel.position_hits_total, panel.position_hits.size())) +
           " position match(es)";
  }
  return "No games found for this position";
}

std::string results_total_text(const BrowsePanel& panel) {
  return panel.page ? "(" + util::format_thousands(panel.page->total_count) + " total)" : std::string();
}

std::string delete_games_question(std::size_t count) {
  return "Delete " + std::to_string(count) + (count == 1 ? " game" : " games") + "? This cannot be undone.";
}

}  // namespace morvex::app
