/*
 * Builds JSON values and answers questions about their text. The static makers set the kind and at
 * most one payload, while push_back and add grow a container afterwards. Numbers stay as text
 * throughout: integers and finite floats are formatted and handed to number_text, so
 * number_is_integer and number_text_below_one work on characters, not on converted numbers.
 */
#include "json/value.h"

#include <array>
#include <charconv>
#include <cmath>

namespace morvex::json {

namespace {

// to_chars gives the shortest text that reads back exactly; a bare integer
// part gets ".0" so that a float stays recognisable as one.
template <typename F>
std::string format_shortest(F f) {
  // Ample room: a long shortest form such as -2.2250738585072014e-308 takes 24 characters.
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  std::string out(buf.data(), ec == std::errc() ? end : buf.data());
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::string(std::string text) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(text);
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) { return number_text(std::to_string(n)); }

Value Value::signed_integer(std::int64_t n) { return number_text(std::to_string(n)); }

Value Value::float32(float f) {
  // Infinity and NaN have no JSON number form and to_chars would spell them as words, so they are
  // caught before formatting.
  if (!std::isfinite(f)) return Value();
  return number_text(format_f32(f));
}

Value Value::float64(double d) {
  if (!std::isfinite(d)) return Value();
  return number_text(format_f64(d));
}

Value Value::number_text(std::string text) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(text);
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

bool Value::number_is_integer() const {
  // Judged by spelling, not by value: "1.0" and "1e2" are whole numbers but do not count as
  // integers.
  return kind_ == Kind::Number && text_.find_first_of(".eE") == std::string::npos;
}

// The pointer aims into members_, so a later add can leave it dangling.
const Value* Value::find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value& Value::push_back(Value item) {
  items_.push_back(std::move(item));
  return *this;
}

Value& Value::add(std::string key, Value value) {
  // An equal key is not looked for, so adding one twice keeps both members.
  members_.push_back(Member{std::move(key), Location{}, std::move(value)});
  return *this;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Number:
      return (v.number_is_integer() ? "integer `" : "floating point `") + v.text() + "`";
    case Kind::String:
      return "string \"" + v.text() + "\"";
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

// True when the magnitude of a JSON number text is below 1, judged from its
// digits and exponent alone (used to tell underflow from overflow).
bool number_text_below_one(std::string_view text) {
  // Reads text[0] unchecked, so the text must not be empty.
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long magnitude = 0;  // decimal position of the first non-zero digit
  bool seen = false;
  bool fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') {
      fraction = true;
    } else if (!seen && c == '0') {
      // Each zero between the point and the first non-zero digit moves the position down: "0.5"
      // gives 0, "0.05" gives -1, while "12.5" gives 2.
      if (fraction) --magnitude;
    } else if (!seen) {
      seen = true;
      if (!fraction) magnitude = 1;
    } else if (!fraction) {
      ++magnitude;
    }
  }
  // Only zeros were met, so the number is zero whatever its exponent.
  if (!seen) return true;
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Stopping at a billion keeps the exponent under ten billion, so a very long one cannot
    // overflow long long.
    for (; i < text.size() && exponent < 1'000'000'000; ++i) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  // "12e-2" gives 2 - 2 = 0, below one (0.12); "0.05e2" gives -1 + 2 = 1, not below (5).
  return magnitude + exponent <= 0;
}

std::string format_f32(float f) { return format_shortest(f); }

std::string format_f64(double d) { return format_shortest(d); }

}  // namespace morvex::json
