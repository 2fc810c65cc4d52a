// RFC 3339 instants: any offset in, UTC out, fractions written in 3, 6 or 9 digits.

#include "json/instant.h"

#include <gtest/gtest.h>

namespace morvex::json {
namespace {

// Each row is parsed and, where accepted, written back. Offsets are taken off the local time and
// may cross a day or a year: 00:30 at -23:59 is 24:29 UTC, so 00:29 on the next day. A tenth
// fractional digit is accepted but dropped, and second 60 becomes the last nanosecond of second
// 59.
TEST(JsonInstant, ReadsOffsetsAndWritesUtc) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  // Fractions come out in the shortest group that loses nothing: .5 becomes .500, .000250 keeps
  // its six digits and .000 disappears.
  const Case cases[] = {
      {"2024-05-01T12:30:00+02:00", "2024-05-01T10:30:00Z"},
      {"2024-05-01T00:30:00-23:59", "2024-05-02T00:29:00Z"},
      {"2024-01-01T01:00:00+02:00", "2023-12-31T23:00:00Z"},
      {"2024-05-01t12:30:00z", "2024-05-01T12:30:00Z"},
      {"2024-05-01 12:30:00Z", "2024-05-01T12:30:00Z"},
      {"2025-03-01T09:15:02.5Z", "2025-03-01T09:15:02.500Z"},
      {"2025-03-01T09:15:02.000250Z", "2025-03-01T09:15:02.000250Z"},
      {"2025-03-01T09:15:02.123456780Z", "2025-03-01T09:15:02.123456780Z"},
      {"2025-03-01T09:15:02.1234567891Z", "2025-03-01T09:15:02.123456789Z"},
      {"2025-03-01T09:15:02.000Z", "2025-03-01T09:15:02Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T12:30:00", nullptr},
      {"2024-05-01T12:30:00+24:00", nullptr},
      {"2024-05-01T12:30:00+0200", nullptr},
      {"2024-05-01T12:30Z", nullptr},
      {"2024-05-01T12:30:00.Z", nullptr},
      {"2024-05-01T12:30:00Z ", nullptr},
      {"9999-12-31T23:59:59Z", nullptr},  // beyond what nanoseconds in 64 bits hold
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto t = parse_rfc3339(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(t.has_value()) << c.in;
    } else {
      // Must end the test on failure, because the next line dereferences t.
      ASSERT_TRUE(t.has_value()) << c.in;
      EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
    }
  }
}

TEST(JsonInstant, SameInstantWhateverTheOffset) {
  EXPECT_EQ(parse_rfc3339("2024-05-01T12:30:00+02:00"), parse_rfc3339("2024-05-01T10:30:00Z"));
  // A negative offset is added back: 05:00 plus 5:30 is 10:30 UTC.
  EXPECT_EQ(parse_rfc3339("2024-05-01T05:00:00-05:30"), parse_rfc3339("2024-05-01T10:30:00Z"));
}

}  // namespace
}  // namespace morvex::json
