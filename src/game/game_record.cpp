#include "game/game_record.h"

#include <cstdlib>

#include "util/unicode.h"

namespace morvex::game {

namespace {

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

bool is_valid_calendar_date(const CalendarDate& date) {
  if (date.month < 1 || date.month > 12) return false;
  return date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

std::string format_calendar_date(const CalendarDate& date, char separator) {
  std::string out;
  const std::int64_t year = date.year;
  if (year < 0) {
    out += '-';
  } else if (year > 9999) {
    out += '+';
  }
  append_padded(out, static_cast<std::uint64_t>(std::llabs(year)), 4);
  out += separator;
  append_padded(out, date.month, 2);
  out += separator;
  append_padded(out, date.day, 2);
  return out;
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
    case GameResult::Unknown: break;
  }
  return "*";
}

}  // namespace morvex::game
