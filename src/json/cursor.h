#pragma once
// Reading JSON as a stream, without building a document: a cursor that the
// readers of the stores' annotation and opening columns walk, member by
// member, straight into their own types. Hot paths read millions of these
// texts, so no json::Value is built.
//
// The cursor notices a key given twice (the callers decide) and describes
// each fault with its line and column. Faults end the read by throwing
// CursorFault, which the column readers turn into values. Whole persisted
// records are read with parse() (parser.h) instead.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvex::json {

// A read that cannot go on; `what()` is the description with its position.
class CursorFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cursor over one JSON text. Blanks are space, tab, line feed and carriage
// return only.
class Cursor {
 public:
  // Arrays and objects nested deeper than this are refused, so that hostile
  // text cannot exhaust the stack while values are skipped.
  static constexpr int kMaxNesting = 256;

  explicit Cursor(std::string_view text) : text_(text) {}

  void skip_blanks();
  // Next character after blanks, or '\0' at the end of the text.
  char peek();
  bool at_end();
  // Fails with "trailing characters" unless only blanks are left.
  void expect_end();

  // Array and object walking. `begin_*` consumes the opening bracket (the
  // caller has checked it with peek()); `next_*` is called before every
  // element or member and returns false at the closing bracket.
  void begin_array();
  bool next_element(bool first);
  void begin_object();
  // Reads the key and the colon of the next member, or returns false at '}'.
  bool next_member(bool first, std::string& key);

  std::string read_string();
  // An unsigned integer no greater than `max`; `type_name` ("u8", "u16",
  // "u32") names the field width in fault messages.
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view type_name);
  // Skips any value (nested containers included).
  void skip_value();

  // Fails with "invalid type: <what is there>, expected <expected>".
  [[noreturn]] void fail_type(std::string_view expected);
  // Fails with `message` followed by " at line L column C" of the cursor.
  [[noreturn]] void fail(std::string_view message) const;

 private:
  struct Number {
    std::string_view text;
    bool negative = false;
    bool integer = true;
  };
  Number scan_number();
  void skip_value(int depth);
  void expect_literal(std::string_view literal);
  std::uint32_t read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace morvex::json
