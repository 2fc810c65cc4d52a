#pragma once
// Points in time in persisted records: RFC 3339 text in, UTC out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::json {

// A point in time in UTC with nanoseconds (years 1678 to 2261).
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("T" and "Z" in
// either case, or a blank for "T"), offsets up to 23:59 either way, and gives
// the same instant in UTC. A second of 60 (a leap second) reads as the last
// nanosecond of second 59. None when the text is not such a time or lies
// outside the years an Instant holds.
std::optional<Instant> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" in UTC, then, only when the nanoseconds are not zero,
// "." with 3 digits for whole milliseconds, 6 for whole microseconds and 9
// otherwise; then "Z". 2025-03-01T09:15:02.5Z is written 2025-03-01T09:15:02.500Z.
std::string format_rfc3339(Instant t);

}  // namespace morvex::json
