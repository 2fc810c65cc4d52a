#pragma once
// One typed result cell (SqlValue) and one result row (SqlRow).

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::database::duckdb {

struct SqlValue {
  enum class Kind : std::uint8_t {
    Null, Boolean,
    TinyInt, SmallInt, Int, BigInt, HugeInt,
    UTinyInt, USmallInt, UInt, UBigInt,
    Float, Double, Decimal, Timestamp,
    Text,
    Blob, Date, Other,  // kinds no row converter reads
  };

  Kind kind = Kind::Null;
  // Payload by kind:
  //  Boolean, signed integers, Timestamp (microseconds since 1970), Date (days): `i`.
  //  Unsigned integers: `u`.  HugeInt: `u` holds the low 64 bits, `i` the high 64 bits.
  //  Float, Double, Decimal: `d` (Decimal also keeps its exact text in `text`).
  //  Text, Blob: `text` (raw bytes).  Other: `text` names the DuckDB type.
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0.0;
  std::string text;

  static SqlValue null() { return {}; }
  static SqlValue boolean(bool v) { return make_signed(Kind::Boolean, v ? 1 : 0); }
  static SqlValue make_signed(Kind kind, std::int64_t v);
  static SqlValue make_unsigned(Kind kind, std::uint64_t v);
  static SqlValue huge(std::uint64_t low, std::int64_t high);
  static SqlValue floating(Kind kind, double v);
  static SqlValue make_text(std::string v);

  bool is_null() const { return kind == Kind::Null; }
  bool is_integer() const;  // any signed or unsigned integer kind, HugeInt included

  // Kind name and content, e.g. Double(1.5) or Text("abc"); seen only in error texts.
  std::string debug() const;

  bool operator==(const SqlValue&) const = default;
};

using SqlRow = std::vector<SqlValue>;

}  // namespace morvex::database::duckdb
