/*
 * Validates, formats, parses and orders dates whose month or day may be unknown, and translates
 * results and move annotations between text and stored values. An unknown part is held as 0, so
 * the code must test for it before treating a month or day as a number. Parsing reports failure
 * through the returned `std::expected`, with checks ordered so that the specific messages come
 * before the general "no such day". The tag functions prefer a parsed date over the text kept in
 * `extra_tags`.
 */
#include "game/game_record.h"

#include <cstdlib>
#include <limits>

#include "util/unicode.h"

namespace morvex::game {

namespace {

bool is_leap_year(std::int64_t year) {
  // Century years need divisibility by 400: 1900 is not a leap year, 2000 is.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1..12 because it indexes the table. Validation rules out other months first, and
// `latest_day` replaces an unknown month with 12 but otherwise relies on a valid date.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  // Longer values are never cut: 12345 at width 4 stays "12345".
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

bool is_valid_calendar_date(const CalendarDate& date) {
  // An unknown month with a known day is invalid, and returning here also keeps month 0 away from
  // the table lookup.
  if (date.month == kUnknownDatePart) return date.day == kUnknownDatePart;
  if (date.month > 12) return false;
  return date.day == kUnknownDatePart || date.day <= days_in_month(date.year, date.month);
}

std::string format_calendar_date(const CalendarDate& date, char separator) {
  std::string out;
  const std::int64_t year = date.year;
  if (year < 0) {
    out += '-';
  } else if (year > 9999) {
    out += '+';
  }
  // The absolute value is taken in 64 bits because the smallest 32-bit year has no positive 32-bit
  // counterpart.
  append_padded(out, static_cast<std::uint64_t>(std::llabs(year)), 4);
  out += separator;
  auto part = [&](std::uint8_t value) {
    if (value == kUnknownDatePart) {
      out += "??";
    } else {
      append_padded(out, value, 2);
    }
  };
  part(date.month);
  out += separator;
  part(date.day);
  return out;
}

std::expected<CalendarDate, std::string> parse_calendar_date(std::string_view text, char separator) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto number = [&](std::size_t max_digits, std::int64_t& out) -> bool {
    const std::size_t start = i;
    out = 0;
    // The digit cap bounds the value as well as the text: ten digits always fit 64 bits, so the
    // year can be range-checked afterwards. A further digit stays unread and fails the next
    // separator or end check.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < max_digits) {
      out = out * 10 + (text[i] - '0');
      ++i;
    }
    return i > start;
  };
  // Two digits at most, or "??" for a part not known.
  auto part = [&](std::int64_t& out) -> bool {
    if (text.substr(i).starts_with("??")) {
      i += 2;
      out = kUnknownDatePart;
      return true;
    }
    return number(2, out) && out != kUnknownDatePart;
  };
  auto separator_here = [&]() -> bool {
    if (i < text.size() && text[i] == separator) return ++i, true;
    return false;
  };
  const std::string shape = std::string("expected YYYY") + separator + "MM" + separator + "DD";
  std::int64_t year = 0, month = 0, day = 0;
  if (!number(10, year)) return std::unexpected("no year");
  if (negative) year = -year;
  using YearLimits = std::numeric_limits<std::int32_t>;
  if (year < YearLimits::min() || year > YearLimits::max()) return std::unexpected("year out of range");
  // The order matters, as each step advances the shared index `i` and the chain stops at the first
  // failure.
  if (!separator_here() || !part(month) || !separator_here() || !part(day)) return std::unexpected(shape);
  if (i != text.size()) return std::unexpected("trailing characters");
  // At most two digits were read, so month and day fit 8 bits in the casts below.
  if (month > 12) return std::unexpected("month out of range");
  const CalendarDate date{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                          static_cast<std::uint8_t>(day)};
  if (date.month == kUnknownDatePart && date.day != kUnknownDatePart) return std::unexpected("day without a month");
  if (!is_valid_calendar_date(date)) return std::unexpected("no such day");
  return date;
}

CalendarDate earliest_day(const CalendarDate& date) {
  return {date.year, date.month == kUnknownDatePart ? std::uint8_t{1} : date.month,
          date.day == kUnknownDatePart ? std::uint8_t{1} : date.day};
}

CalendarDate latest_day(const CalendarDate& date) {
  const std::uint8_t month = date.month == kUnknownDatePart ? std::uint8_t{12} : date.month;
  const std::uint8_t day = date.day == kUnknownDatePart || date.month == kUnknownDatePart
                               ? static_cast<std::uint8_t>(days_in_month(date.year, month))
                               : date.day;
  return {date.year, month, day};
}

bool date_before(const CalendarDate& a, const CalendarDate& b) {
  // An unknown part sorts after 12 and 31, as "??" does after digits.
  auto key = [](std::uint8_t part) { return part == kUnknownDatePart ? 99 : static_cast<int>(part); };
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return key(a.month) < key(b.month);
  return key(a.day) < key(b.day);
}

std::string date_tag_value(const GameMetadata& metadata) {
  if (metadata.date) return format_calendar_date(*metadata.date, '.');
  if (auto kept = metadata.extra_tags.find("Date"); kept != metadata.extra_tags.end()) return kept->second;
  return "????.??.??";
}

std::string date_field_text(const GameMetadata& metadata) {
  // Only the total absence of a date gives an empty text; a kept unreadable "Date" value is still
  // shown.
  if (!metadata.date && !metadata.extra_tags.contains("Date")) return {};
  return date_tag_value(metadata);
}

MoveGlyph split_move_glyph(std::string_view text) {
  // `end` moves back over the trailing run of signs and marks, leaving the bare move before it.
  std::size_t end = text.size();
  while (end > 0 && std::string_view("+#!?").find(text[end - 1]) != std::string_view::npos) --end;
  std::string marks;
  std::string signs;
  // Splits the run while keeping the order within each group, so "Qxf7#!!" gives marks "!!" and
  // signs "#". The marks sit at index 2 of the table, and the result is "Qxf7#" with glyph 3.
  for (char c : text.substr(end)) (c == '!' || c == '?' ? marks : signs) += c;
  static constexpr std::string_view kGlyphs[] = {"!", "?", "!!", "??", "!?", "?!"};
  for (std::size_t i = 0; i < std::size(kGlyphs); ++i) {
    if (marks == kGlyphs[i]) {
      return {std::string(text.substr(0, end)) + signs, static_cast<std::uint8_t>(i + 1)};
    }
  }
  // No marks, or a combination such as "!!!", matches no entry, so the text is returned whole.
  return {std::string(text), std::nullopt};
}

GameResult game_result_from_pgn(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  if (trimmed == "1-0") return GameResult::WhiteWins;
  if (trimmed == "0-1") return GameResult::BlackWins;
  if (trimmed == "1/2-1/2") return GameResult::Draw;
  return GameResult::Unknown;
}

std::string_view game_result_text(GameResult result) {
  switch (result) {
    case GameResult::WhiteWins: return "1-0";
    case GameResult::BlackWins: return "0-1";
    case GameResult::Draw: return "1/2-1/2";
    // Leaves the switch to share the "*" below with any value outside the enumerators.
    case GameResult::Unknown: break;
  }
  return "*";
}

}  // namespace morvex::game
