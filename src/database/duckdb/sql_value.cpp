/*
 * Builds typed cells and renders them for error texts. Each factory starts from a default SqlValue
 * and sets only the kind and the payload members that kind uses; the rest stay zero or empty, so
 * the defaulted equality can compare whole cells. debug() picks the member to read by kind.
 */
#include "database/duckdb/sql_value.h"

#include <cstdio>

namespace morvex::database::duckdb {

// The kind is not checked against the payload: make_signed(Kind::UInt, 5) would fill `i`, and
// debug(), reading `u`, would print UInt(0).
SqlValue SqlValue::make_signed(Kind kind, std::int64_t v) {
  SqlValue value;
  value.kind = kind;
  value.i = v;
  return value;
}

SqlValue SqlValue::make_unsigned(Kind kind, std::uint64_t v) {
  SqlValue value;
  value.kind = kind;
  value.u = v;
  return value;
}

// The number is high * 2^64 + low, so -1 is high -1 with low 18446744073709551615.
SqlValue SqlValue::huge(std::uint64_t low, std::int64_t high) {
  SqlValue value;
  value.kind = Kind::HugeInt;
  value.u = low;
  value.i = high;
  return value;
}

SqlValue SqlValue::floating(Kind kind, double v) {
  SqlValue value;
  value.kind = kind;
  value.d = v;
  return value;
}

SqlValue SqlValue::make_text(std::string v) {
  SqlValue value;
  value.kind = Kind::Text;
  value.text = std::move(v);
  return value;
}

bool SqlValue::is_integer() const {
  switch (kind) {
    case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt: case Kind::HugeInt:
    case Kind::UTinyInt: case Kind::USmallInt: case Kind::UInt: case Kind::UBigInt:
      return true;
    default:
      return false;
  }
}

std::string SqlValue::debug() const {
  auto number = [](const char* name, std::string digits) { return std::string(name) + "(" + digits + ")"; };
  char buf[64];
  switch (kind) {
    case Kind::Null: return "Null";
    case Kind::Boolean: return i ? "Boolean(true)" : "Boolean(false)";
    case Kind::TinyInt: return number("TinyInt", std::to_string(i));
    case Kind::SmallInt: return number("SmallInt", std::to_string(i));
    case Kind::Int: return number("Int", std::to_string(i));
    case Kind::BigInt: return number("BigInt", std::to_string(i));
    // The halves are printed separately, as std::to_string takes no 128-bit integer; 2^64 + 5
    // shows as high 1, low 5.
    case Kind::HugeInt: return "HugeInt(high " + std::to_string(i) + ", low " + std::to_string(u) + ")";
    case Kind::UTinyInt: return number("UTinyInt", std::to_string(u));
    case Kind::USmallInt: return number("USmallInt", std::to_string(u));
    case Kind::UInt: return number("UInt", std::to_string(u));
    case Kind::UBigInt: return number("UBigInt", std::to_string(u));
    case Kind::Float:
      // Nine significant digits tell any two floats apart, and doubles need seventeen, so a Double
      // of 0.1 prints as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.9g", d);
      return number("Float", buf);
    case Kind::Double:
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return number("Double", buf);
    // Prints the exact text, since `d` may hold a rounded value.
    case Kind::Decimal: return number("Decimal", text);
    case Kind::Timestamp: return number("Timestamp", std::to_string(i));
    case Kind::Text: return "Text(\"" + text + "\")";
    case Kind::Blob: return "Blob(" + std::to_string(text.size()) + " bytes)";
    case Kind::Date: return number("Date", std::to_string(i));
    case Kind::Other: return "Other(" + text + ")";
  }
  return "Null";
}

}  // namespace morvex::database::duckdb
