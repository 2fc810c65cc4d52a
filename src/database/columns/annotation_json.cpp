/*
 * Converts a game's nags, comments and variations to JSON column text and back. Writing appends
 * straight to one string, while reading pulls values from a json::Cursor, with no document tree in
 * between. Variations nest, so both directions carry a level and stop at game::kMaxVariationDepth.
 * Faults in reading travel as json::CursorFault up to read_column, which turns them into an error
 * text; the deserialize functions then log that text and give an empty list, while the read
 * functions hand it to the caller.
 */
#include "database/columns/annotation_json.h"

#include <array>
#include <cstdio>
#include <limits>

#include "json/cursor.h"
#include "json/writer.h"
#include "util/log.h"

namespace morvex::database {

namespace {

// The position of a name is the field number that read_struct passes to its callback, and also the
// place of the value in the array form. Reordering a list means changing the matching reader too.
constexpr std::array<std::string_view, 2> kNagFields = {"move_index", "value"};
constexpr std::array<std::string_view, 2> kCommentFields = {"move_number", "text"};
constexpr std::array<std::string_view, 5> kVariationFields = {"start_move", "moves", "comments", "nags",
                                                              "sub_variations"};

// ---- writing ----

void write_key(std::string& out, std::string_view key) {
  // The key is copied without escaping, so it must be a plain literal like the ones used here.
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void write_nag(std::string& out, const game::Nag& nag) {
  out.push_back('{');
  write_key(out, "move_index");
  json::append_unsigned(out, nag.move_index);
  out.push_back(',');
  write_key(out, "value");
  json::append_unsigned(out, nag.value);
  out.push_back('}');
}

void write_comment(std::string& out, const game::Comment& comment) {
  out.push_back('{');
  write_key(out, "move_number");
  json::append_unsigned(out, comment.move_number);
  out.push_back(',');
  write_key(out, "text");
  json::append_quoted(out, comment.text);
  out.push_back('}');
}

// Callers name T themselves, because it cannot be deduced from a vector through the conversion to
// span.
template <typename T, typename WriteOne>
void write_array(std::string& out, std::span<const T> items, WriteOne&& write_one) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_one(out, items[i]);
  }
  out.push_back(']');
}

// `level` counts from 1 for the variations of the column itself.
void write_variation(std::string& out, const game::Variation& variation, int level) {
  out.push_back('{');
  write_key(out, "start_move");
  json::append_unsigned(out, variation.start_move);
  out.push_back(',');
  write_key(out, "moves");
  write_array<std::string>(out, variation.moves,
                           [](std::string& o, const std::string& move) { json::append_quoted(o, move); });
  out.push_back(',');
  write_key(out, "comments");
  write_array<game::Comment>(out, variation.comments, write_comment);
  out.push_back(',');
  write_key(out, "nags");
  write_array<game::Nag>(out, variation.nags, write_nag);
  out.push_back(',');
  write_key(out, "sub_variations");
  // Bounds the recursion and keeps the output readable by read_variation. With a limit of 3,
  // levels 1 to 3 are written in full and whatever hangs below level 3 is left out as an empty
  // list, without a warning.
  if (level < game::kMaxVariationDepth) {
    write_array<game::Variation>(out, variation.sub_variations, [level](std::string& o, const game::Variation& sub) {
      write_variation(o, sub, level + 1);
    });
  } else {
    out.append("[]");
  }
  out.push_back('}');
}

template <typename T, typename WriteOne>
std::optional<std::string> serialize_list(std::span<const T> items, WriteOne&& write_one) {
  // An empty list becomes no column value instead of "[]"; the deserialize functions turn the
  // absent value back into an empty list.
  if (items.empty()) return std::nullopt;
  std::string out;
  // Just a starting guess of 32 bytes per item, such as 320 for ten; longer text makes the string
  // grow.
  out.reserve(items.size() * 32);
  write_array<T>(out, items, write_one);
  return out;
}

// ---- reading ----

// Reads one struct given either as an object (every field exactly once, in
// any order, unknown keys skipped) or as an array of exactly its field values
// in declaration order. `read_field(i)` reads field i at the cursor.
template <std::size_t N, typename ReadField>
void read_struct(json::Cursor& reader, std::string_view struct_name, const std::array<std::string_view, N>& names,
                 ReadField&& read_field) {
  // The first character picks the form: {"value":3,"move_index":5} and [5,3] give the same nag.
  const char c = reader.peek();
  if (c == '[') {
    reader.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
      // The flag marks the first element, which has no comma before it. A list that ends early is
      // reported with the number of values found, so [5] for a nag gives length 1.
      if (!reader.next_element(i == 0)) {
        reader.fail("invalid length " + std::to_string(i) + ", expected " + std::string(struct_name) + " with " +
                    std::to_string(N) + " elements");
      }
      read_field(i);
    }
    // Asking once more after the last field makes sure that the array ends here; a further element
    // is an error and is not ignored.
    if (reader.next_element(false)) {
      reader.fail("invalid length, expected " + std::string(struct_name) + " with " + std::to_string(N) +
                  " elements");
    }
    return;
  }
  if (c != '{') reader.fail_type(struct_name);
  reader.begin_object();
  std::array<bool, N> seen{};
  std::string key;
  for (bool first = true; reader.next_member(first, key); first = false) {
    // N stands for "no such field", as valid positions run from 0 to N - 1.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == key) index = i;
    }
    if (index == N) {
      // The value must be consumed even though it is unused, or the cursor would stand on it when
      // the next member is expected.
      reader.skip_value();
      continue;
    }
    // Tested before the value is read, so a second entry cannot overwrite the first.
    if (seen[index]) reader.fail("duplicate field `" + key + "`");
    seen[index] = true;
    read_field(index);
  }
  // Runs once the object is closed, since fields may come in any order. The first missing one in
  // declaration order is named.
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) reader.fail("missing field `" + std::string(names[i]) + "`");
  }
}

// read_one must consume exactly one element, because the loop goes on from wherever it leaves the
// cursor. An empty array gives an empty vector without calling it.
template <typename T, typename ReadOne>
std::vector<T> read_list(json::Cursor& reader, ReadOne&& read_one) {
  if (reader.peek() != '[') reader.fail_type("a sequence");
  std::vector<T> items;
  reader.begin_array();
  for (bool first = true; reader.next_element(first); first = false) items.push_back(read_one(reader));
  return items;
}

std::uint16_t read_u16(json::Cursor& reader) {
  // The cursor is given the largest value of the type, so the cast afterwards loses nothing; 65535
  // is the highest accepted.
  return static_cast<std::uint16_t>(reader.read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16"));
}

std::string read_text(json::Cursor& reader) {
  if (reader.peek() != '"') reader.fail_type("a string");
  return reader.read_string();
}

game::Nag read_nag(json::Cursor& reader) {
  game::Nag nag;
  read_struct(reader, "struct Nag", kNagFields, [&](std::size_t field) {
    if (field == 0) {
      nag.move_index = read_u16(reader);
    } else {
      nag.value = static_cast<std::uint8_t>(reader.read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8"));
    }
  });
  return nag;
}

game::Comment read_comment(json::Cursor& reader) {
  game::Comment comment;
  read_struct(reader, "struct Comment", kCommentFields, [&](std::size_t field) {
    if (field == 0) {
      comment.move_number = read_u16(reader);
    } else {
      comment.text = read_text(reader);
    }
  });
  return comment;
}

game::Variation read_variation(json::Cursor& reader, int level) {
  // Checked before anything is read, which bounds the stack on deeply nested input. An empty list
  // at the deepest level still passes, as this function runs per element and not per list.
  if (level > game::kMaxVariationDepth) reader.fail("recursion limit exceeded");
  game::Variation variation;
  read_struct(reader, "struct Variation", kVariationFields, [&](std::size_t field) {
    switch (field) {
      case 0: variation.start_move = read_u16(reader); break;
      case 1: variation.moves = read_list<std::string>(reader, read_text); break;
      case 2: variation.comments = read_list<game::Comment>(reader, read_comment); break;
      case 3: variation.nags = read_list<game::Nag>(reader, read_nag); break;
      default:
        variation.sub_variations =
            read_list<game::Variation>(reader, [level](json::Cursor& r) { return read_variation(r, level + 1); });
    }
  });
  return variation;
}

// Turns the exception into a return value, so a json::CursorFault does not reach callers. Items
// read before a fault are discarded: one bad element fails the whole column.
template <typename T, typename ReadOne>
std::expected<std::vector<T>, std::string> read_column(std::string_view text, ReadOne&& read_one) {
  try {
    json::Cursor reader(text);
    std::vector<T> items = read_list<T>(reader, read_one);
    // Without this, text left over after the closing bracket would go unnoticed.
    reader.expect_end();
    return items;
  } catch (const json::CursorFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

void warn(std::string_view column, std::string_view fault) {
  std::string line = "[analysis_serde] Warning: failed to deserialize ";
  line.append(column);
  line.append(": ");
  line.append(fault);
  util::log_line(util::LogLevel::Warning, line);
}

// Trades the error for a log line and an empty list, so one unreadable column does not stop the
// rest of the game from loading. The caller cannot tell this result from a column without entries;
// the read functions keep the difference.
template <typename T>
std::vector<T> or_warn(std::expected<std::vector<T>, std::string> result, std::string_view column) {
  if (result) return *std::move(result);
  warn(column, result.error());
  return {};
}

}  // namespace

std::optional<std::string> serialize_nags_json(std::span<const game::Nag> nags) {
  return serialize_list<game::Nag>(nags, write_nag);
}

std::optional<std::string> serialize_comments_json(std::span<const game::Comment> comments) {
  return serialize_list<game::Comment>(comments, write_comment);
}

std::optional<std::string> serialize_variations_json(std::span<const game::Variation> variations) {
  // The lambda starts the count at level 1, the same start that read_variations_json uses; the two
  // must agree for the depth limits to match.
  return serialize_list<game::Variation>(
      variations, [](std::string& out, const game::Variation& variation) { write_variation(out, variation, 1); });
}

std::expected<std::vector<game::Nag>, std::string> read_nags_json(std::string_view text) {
  return read_column<game::Nag>(text, read_nag);
}

std::expected<std::vector<game::Comment>, std::string> read_comments_json(std::string_view text) {
  return read_column<game::Comment>(text, read_comment);
}

std::expected<std::vector<game::Variation>, std::string> read_variations_json(std::string_view text) {
  return read_column<game::Variation>(text, [](json::Cursor& reader) { return read_variation(reader, 1); });
}

std::vector<game::Nag> deserialize_nags_json(std::optional<std::string_view> column) {
  // An absent column is a normal state and gives an empty list without a warning, unlike text that
  // fails to read.
  if (!column) return {};
  return or_warn(read_nags_json(*column), "nags");
}

std::vector<game::Comment> deserialize_comments_json(std::optional<std::string_view> column) {
  if (!column) return {};
  return or_warn(read_comments_json(*column), "comments");
}

std::vector<game::Variation> deserialize_variations_json(std::optional<std::string_view> column) {
  if (!column) return {};
  return or_warn(read_variations_json(*column), "variations");
}

}  // namespace morvex::database
