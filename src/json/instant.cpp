/*
 * Converts between RFC 3339 text and UTC instants. Parsing moves one index from left to right
 * through two small helpers, then checks the collected numbers against the calendar and against
 * the range of 64-bit nanoseconds; text that fits neither gives nullopt. Formatting splits an
 * instant into day, second of the day and leftover nanoseconds, and writes the fraction only when
 * there is one.
 */
#include "json/instant.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace morvex::json {

namespace {

// Reads exactly `n` digits. `i` moves only on success, while `out` may hold a partial number after
// a failure.
bool read_digits(std::string_view s, std::size_t& i, std::size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = s[i + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  i += n;
  return true;
}

bool expect(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  std::size_t i = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, i, 4, year) || !expect(s, i, '-') || !read_digits(s, i, 2, month) ||
      !expect(s, i, '-') || !read_digits(s, i, 2, day)) {
    return std::nullopt;
  }
  if (i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return std::nullopt;
  ++i;
  if (!read_digits(s, i, 2, hour) || !expect(s, i, ':') || !read_digits(s, i, 2, minute) ||
      !expect(s, i, ':') || !read_digits(s, i, 2, second)) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    // The first digit is worth 100'000'000 ns, so ".025" adds 0, 20'000'000 and 5'000'000. After
    // nine divisions the scale is 0, which is why later digits add nothing.
    std::int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;  // digits beyond the ninth are dropped
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset_seconds = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh = 0, om = 0;
    if (!read_digits(s, i, 2, oh) || !expect(s, i, ':') || !read_digits(s, i, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted below: 10:00+02:00
    // becomes 08:00Z.
    offset_seconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // read_digits checks only digits, so dates such as February 30 are refused here, before sys_days
  // converts them.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) {
    second = 59;
    nanos = 999'999'999;
  }
  // Whole seconds first (they cannot overflow), then the range check against
  // what nanoseconds in 64 bits can hold.
  const sys_seconds secs = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} - seconds{offset_seconds};
  // The limit is 9'223'372'035, one second inside the 64-bit range, so adding up to 999'999'999 ns
  // below cannot overflow.
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  const std::int64_t count = secs.time_since_epoch().count();
  if (count > kMaxSeconds || count < -kMaxSeconds) return std::nullopt;
  return Instant{duration_cast<nanoseconds>(secs.time_since_epoch()) + nanoseconds{nanos}};
}

std::string format_rfc3339(Instant t) {
  using namespace std::chrono;
  // floor, not truncation, keeps `in_day` from going negative before 1970: -1 ns falls on
  // 1969-12-31 at 23:59:59.999999999.
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const nanoseconds in_day = t - day;
  const auto secs_in_day = duration_cast<seconds>(in_day).count();
  const auto nanos = (in_day - seconds{secs_in_day}).count();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(secs_in_day / 3600), static_cast<int>(secs_in_day / 60 % 60),
                        static_cast<int>(secs_in_day % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    // The coarsest unit is tried first: 2'500'000 ns is not whole milliseconds but is whole
    // microseconds, giving ".002500".
    if (nanos % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += 'Z';
  return out;
}

}  // namespace morvex::json
