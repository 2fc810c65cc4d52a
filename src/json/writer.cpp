/*
 * Turns a tree of JSON values into text, either indented or on one line. Both entry points run a
 * fresh Writer from level 0; it walks the tree recursively, appending everything to a single
 * buffer that is moved out at the end. Layout differs only through newline and the blank after a
 * colon, and strings and keys alike go through append_quoted.
 */
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace morvex::json {

namespace {

// Sorts pointers so that no subtree is copied and the document keeps its own order. They point
// into v, which must stay alive and unchanged while they are used.
std::vector<const Member*> ordered_members(const Value& v, KeyOrder order) {
  std::vector<const Member*> members;
  members.reserve(v.members().size());
  for (const Member& m : v.members()) members.push_back(&m);
  if (order == KeyOrder::Sorted) {
    // std::string compares as unsigned bytes through char_traits<char>::compare.
    std::stable_sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  }
  return members;
}

class Writer {
 public:
  Writer(KeyOrder order, bool pretty) : order_(order), pretty_(pretty) {}

  void write(const Value& v, std::size_t level) {
    switch (v.kind()) {
      case Kind::Null: out_ += "null"; break;
      case Kind::Bool: out_ += v.as_bool() ? "true" : "false"; break;
      case Kind::Number: out_ += v.text(); break;
      case Kind::String: append_quoted(out_, v.text()); break;
      case Kind::Array: write_array(v, level); break;
      case Kind::Object: write_object(v, level); break;
    }
  }

  // Moves the buffer out, so call it once, after the last write.
  std::string take() { return std::move(out_); }

 private:
  void newline(std::size_t level) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(level * 2, ' ');
  }

  void write_array(const Value& v, std::size_t level) {
    // Handled apart because the general path would put a line break between the brackets in pretty
    // form.
    if (v.items().empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Value& item : v.items()) {
      if (!first) out_ += ',';
      first = false;
      newline(level + 1);
      write(item, level + 1);
    }
    // The closing bracket returns to the container's own level, one step left of its elements.
    newline(level);
    out_ += ']';
  }

  void write_object(const Value& v, std::size_t level) {
    if (v.members().empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const Member* m : ordered_members(v, order_)) {
      if (!first) out_ += ',';
      first = false;
      newline(level + 1);
      append_quoted(out_, m->key);
      out_ += pretty_ ? ": " : ":";
      write(m->value, level + 1);
    }
    newline(level);
    out_ += '}';
  }

  KeyOrder order_;
  bool pretty_;
  std::string out_;
};

}  // namespace

// Runs of plain bytes are appended whole: the store's columns write millions
// of these strings.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast lets UTF-8 text through unescaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before the escape. For a"b this appends a, then the escaped quote,
    // and the next run starts at b.
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        // Only values below 0x20 get here, so two hex digits after the fixed zeros are enough:
        // 0x1f ends in 1f.
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  // Appends what follows the last escape. When the text ends with an escaped character, run_start
  // equals the size and substr gives an empty view.
  out.append(text.substr(run_start));
  out.push_back('"');
}

void append_unsigned(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run
  // out of room and its error code needs no check. No terminator is written; the length comes from
  // result.ptr.
  char buffer[20];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string to_pretty_json(const Value& v, KeyOrder order) {
  Writer w(order, true);
  w.write(v, 0);
  return w.take();
}

std::string to_compact_json(const Value& v, KeyOrder order) {
  Writer w(order, false);
  w.write(v, 0);
  return w.take();
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace morvex::json
