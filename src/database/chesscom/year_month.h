#pragma once
// A calendar month of a player's Chess.com archive.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace morvex::database {

struct YearMonth {
  std::uint16_t year = 0;
  std::uint8_t month = 1;  // 1..12

  // Nothing unless the month is 1..12.
  static std::optional<YearMonth> make(std::uint16_t year, std::uint8_t month) {
    if (month < 1 || month > 12) return std::nullopt;
    return YearMonth{year, month};
  }

  auto operator<=>(const YearMonth&) const = default;

  // "2024/03": the year in plain decimal, the month with two digits.
  std::string text() const;
};

// One month of a download whose archive could not be fetched, with why.
struct MonthFailure {
  std::string message;
  YearMonth month;
  bool operator==(const MonthFailure&) const = default;
};

struct YearMonthRange {
  YearMonth start;
  YearMonth end;
  bool contains(const YearMonth& m) const { return start <= m && m <= end; }
};

}  // namespace morvex::database
