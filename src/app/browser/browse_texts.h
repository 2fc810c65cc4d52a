#pragma once
// The texts, numbers and choices the game browser shows, worked out without
// drawing: numbered moves, the date field's calendar, the pager, the result
// bar of a move, the filter choices and the table's cell texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/browse_panel.h"
#include "database/types/store_row.h"

namespace morvex::app {

// "1. e4 e5 2. Nf3": the move text of a stored game (SAN separated by white
// space) with move numbers from `first_ply` (game/move_numbers.h: 0 is
// White's first move), a first move by Black as "30... Kd7".
std::string format_numbered_moves(std::string_view moves, std::uint64_t first_ply = 0);
// The same for a stored row, numbered from its set-up start when it has one.
std::string format_numbered_moves(const database::GameRow& row);

// A date of the calendar popup.
struct CalendarDate {
  std::int32_t year = 2024;
  std::uint32_t month = 1;  // 1 to 12
  std::uint32_t day = 1;    // 1 to 31
  bool operator==(const CalendarDate&) const = default;
};

// Reads "YYYY.MM.DD" leniently, never fails: what does not read takes the
// default (2024, 1, 1), month and day are clamped, the day is not checked
// against the month.
CalendarDate parse_date_text(std::string_view text);
std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);
// "2024.03.07"; the year has at least four digits after its sign ("-044").
std::string format_calendar_date(std::int32_t year, std::uint32_t month, std::uint32_t day);
// "Jan" to "Dec" for 1 to 12.
std::string_view month_abbreviation(std::uint32_t month);

// The pager row below the result table.
struct PagerView {
  std::uint64_t page_count = 1;
  std::uint64_t current = 1;  // page_index + 1
  std::string page_text;      // "Page 2 of 3"
  std::string range_text;     // "(51-100 of 120)", empty without games
  bool previous_enabled = false;
  bool next_enabled = false;
  bool first_enabled = false;  // "⏮ First": not on the first page
  bool last_enabled = false;   // "Last ⏭": not on the last page
};
// The total of the results header: "(349,389 total)".
std::string results_total_text(const BrowsePanel& panel);
PagerView pager_view(const BrowsePanel& panel);

// The widths of the result bar's three segments (White wins, draws, Black
// wins) in a bar `width` wide; `no_results` (all in the middle grey) when
// the shares sum to 0.
struct ResultBar {
  float white = 0.0f;
  float draw = 0.0f;
  float black = 0.0f;
  bool no_results = false;
};
ResultBar result_bar(const MoveStatRow& row, float width);

// The result choice: the text shown in the open list and the stored value.
struct ResultChoice {
  std::string_view label;
  std::string_view value;
};
inline constexpr std::array<ResultChoice, 5> kResultChoices{{
    {"Any", ""},
    {"1-0 (White wins)", "1-0"},
    {"0-1 (Black wins)", "0-1"},
    {"\xC2\xBD-\xC2\xBD (Draw)", "1/2-1/2"},
    {"* (Unknown)", "*"},
}};
// What the closed result choice shows: the stored value, "Any" when empty.
std::string_view result_combo_text(std::string_view result_filter);

inline constexpr std::array<std::string_view, 4> kSideChoices{"All", "White", "Black", "Both"};
std::string_view side_combo_text(std::uint8_t side_filter);

// Cuts an edited text back to `max_bytes`, at a character boundary so it
// stays valid UTF-8.
void cut_to_bytes(std::string& text, std::size_t max_bytes);

// The Side cell of a repertoire line: "W", "B", "Both" or empty.
std::string_view side_abbreviation(const std::optional<std::string>& round);

// The colour of a Result cell (opaque RGB), none for the text colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};
std::optional<Rgb> result_colour(std::string_view result);

// The words after "Position Search" in the position status row.
std::string position_status_text(const BrowsePanel& panel, bool auto_search_outstanding);

// "Delete 3 games? This cannot be undone."
std::string delete_games_question(std::size_t count);

}  // namespace morvex::app
