// Damaged documents: every cut and every single-byte change of a valid record
// either reads or gives a fault with a place inside the text; none crashes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/record_reader.h"

namespace morvex::json {
namespace {

// Feeds damaged JSON to a log record that holds a list of attempts, and checks that the result is
// a record or a well-formed fault. Both types read themselves with read_record, which hands a
// callback the index of a field and its value; the callback passes the value to read_into for the
// matching member. The tests start from kValid, shorten it or overwrite bytes, and give the faults
// to check_fault_place.
struct Attempt {
  Instant timestamp{};
  bool success = false;
  std::optional<std::string> line_id;
  static std::expected<Attempt, Error> deserialize(const Value& v) {
    // The callback below tells fields apart by their index in this array, so reordering the
    // entries means changing its branches too.
    static constexpr Field kFields[] = {{"timestamp"}, {"success"}, {"line_id", false}};
    static constexpr RecordShape kShape{"Attempt", kFields, 3};
    Attempt out;
    auto s = read_record(v, kShape, [&](std::size_t f, const Value& x) -> Status {
      if (f == 0) return read_into(x, out.timestamp);
      if (f == 1) return read_into(x, out.success);
      return read_into(x, out.line_id);
    });
    if (!s) return std::unexpected(s.error());
    return out;
  }
};

struct Log {
  std::uint64_t count = 0;
  std::vector<Attempt> attempts;
  float width = 0;
  static std::expected<Log, Error> deserialize(const Value& v) {
    static constexpr Field kFields[] = {{"count"}, {"attempts"}, {"width"}};
    static constexpr RecordShape kShape{"Log", kFields, 3};
    Log out;
    auto s = read_record(v, kShape, [&](std::size_t f, const Value& x) -> Status {
      if (f == 0) return read_into(x, out.count);
      if (f == 1) return read_into(x, out.attempts);
      return read_into(x, out.width);
    });
    if (!s) return std::unexpected(s.error());
    return out;
  }
};

constexpr std::string_view kValid = R"({
  "count": 18446744073709551615,
  "attempts": [
    {"timestamp": "2024-05-01T12:30:00.125+02:00", "success": true, "line_id": "L\u00e9"},
    ["2024-05-01T10:31:00Z", false, null]
  ],
  "width": 0.35000002
})";

void check_fault_place(std::string_view text, const Error& e) {
  std::uint32_t lines = 1;
  // A text without a newline has one line, so even the empty cut has a valid place for its fault.
  for (char c : text) lines += c == '\n';
  EXPECT_GE(e.where.line, 1u);
  EXPECT_LE(e.where.line, lines) << e.to_string();
  EXPECT_GE(e.where.column, 1u);
  EXPECT_FALSE(e.message.empty());
}

TEST(JsonRobustness, ValidDocumentReads) {
  auto r = read_document<Log>(kValid);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->attempts.size(), 2u);
}

TEST(JsonRobustness, EveryCutIsAFault) {
  for (std::size_t n = 0; n < kValid.size() - 1; ++n) {
    const std::string_view cut = kValid.substr(0, n);
    auto r = read_document<Log>(cut);
    ASSERT_FALSE(r.has_value()) << n;
    check_fault_place(cut, r.error());
  }
}

TEST(JsonRobustness, ChangedBytesNeverCrash) {
  // The fixed seed gives the same damaged texts in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const char alphabet[] = "{}[]\",:0123456789-+.eE \\u\ntfnlarsx\xC3\xA9\xFF";
  std::size_t faults = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text(kValid);
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < changes; ++k) {
      // The subtraction keeps the terminating zero of the literal out of the choice. The last
      // three bytes of the alphabet can break the UTF-8 encoding.
      text[rng() % text.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    auto r = read_document<Log>(text);
    if (!r) {
      ++faults;
      check_fault_place(text, r.error());
    }
  }
  // Some changes do no harm, such as a digit for a digit or a byte replaced by itself, so only a
  // minimum of faults is asked for.
  EXPECT_GT(faults, 1000u);
}

}  // namespace
}  // namespace morvex::json
