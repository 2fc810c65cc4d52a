#pragma once
// A JSON document kept as written: object members in their order, repeated
// member names kept (the record readers decide what a repeat means), numbers as
// their JSON text (so 18446744073709551615 and 0.35000002 lose nothing), and
// the place of every value in the text for fault descriptions.
//
// The same type builds documents for the writer (writer.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"

namespace morvex::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

class Value {
 public:
  Value() = default;  // null

  // Defined after `Member`: building a value instantiates the member
  // vectors, which need `Member` complete (clang checks it in the class body).
  static Value null();
  static Value boolean(bool b);
  static Value string(std::string text);
  static Value unsigned_integer(std::uint64_t n);
  static Value signed_integer(std::int64_t n);
  // Shortest text that reads back as the same 32-bit float ("300.0",
  // "0.35000002"); a value that is not finite becomes null.
  static Value float32(float f);
  // Shortest text of a 64-bit float; not finite becomes null.
  static Value float64(double d);
  // A number from its JSON text; the caller vouches that it is a JSON number.
  static Value number_text(std::string text);
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return bool_; }
  // The text of a string, or the JSON text of a number.
  const std::string& text() const { return text_; }
  // True when a number has neither fraction nor exponent.
  bool number_is_integer() const;
  bool number_is_negative() const { return kind_ == Kind::Number && !text_.empty() && text_[0] == '-'; }

  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  // First member of that name, or nullptr.
  const Value* find(std::string_view key) const;

  // Builders; they return *this so documents can be built in one expression.
  Value& push_back(Value item);
  Value& add(std::string key, Value value);

  // Where the value begins in the text it was read from, and where it ends
  // (the closing bracket of an array or object; the beginning otherwise).
  Location begin() const { return begin_; }
  Location end() const { return end_; }
  void set_location(Location begin, Location end) {
    begin_ = begin;
    end_ = end;
  }

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Location begin_;
  Location end_;
};

struct Member {
  std::string key;
  Location key_location;
  Value value;
};

inline Value Value::null() { return Value(); }

// Short description of a value for faults, in the style
// "integer `5`", "floating point `1.5`", "string \"x\"", "boolean `true`",
// "null", "sequence", "map".
std::string describe(const Value& v);

// True when the magnitude of a JSON number text is below 1, judged from its
// digits and exponent alone; tells an underflow from an overflow when a
// conversion reports a number out of range.
bool number_text_below_one(std::string_view text);

// Text of a 32-bit float in its shortest round-trip form, with ".0" added to
// integral values so the text stays a float ("300.0", "0.35000002", "1e+20").
std::string format_f32(float f);
// The same for 64-bit floats.
std::string format_f64(double d);

}  // namespace morvex::json
