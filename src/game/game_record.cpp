#include "game/game_record.h"

#include <cstdlib>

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

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of a white-space character encoded at the start of text, or 0. Only
// the one- to three-byte forms can be white space.
std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
  if ((b0 & 0xE0) == 0xC0 && text.size() >= 2) {
    const char32_t c = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[1]) & 0x3F);
    return is_unicode_space(c) ? 2 : 0;
  }
  if ((b0 & 0xF0) == 0xE0 && text.size() >= 3) {
    const char32_t c = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(text[1]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(text[2]) & 0x3F);
    return is_unicode_space(c) ? 3 : 0;
  }
  return 0;
}

std::size_t trailing_space_length(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const std::string_view tail = text.substr(text.size() - n);
    const auto lead = static_cast<unsigned char>(tail[0]);
    if ((lead & 0xC0) == 0x80) continue;  // continuation byte: look further back
    return leading_space_length(tail) == n ? n : 0;
  }
  return 0;
}

// Removes Unicode white space (not only ASCII blanks) from both ends.
std::string_view trim_space(std::string_view text) {
  while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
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
  const std::string_view trimmed = trim_space(text);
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
