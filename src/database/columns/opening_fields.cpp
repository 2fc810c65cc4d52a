/*
 * Turns the opening fields into the flat JSON text of their column and back. Both directions pass
 * through an array with one slot per known key, so the Member enum and the key table must stay in
 * step, and their order is the written order. Reading accepts the keys in any order and copies the
 * slots into the fields only once the whole text has been read.
 */
#include "database/columns/opening_fields.h"

#include <array>

#include "json/cursor.h"
#include "json/writer.h"

namespace morvex::database {

namespace {

// Member keys in byte order, which is also the written order.
enum Member : std::size_t { kFen, kLineEndPly, kOpening, kSetUp, kSubVariation, kVariation, kMemberCount };
constexpr std::array<std::string_view, kMemberCount> kKeys = {"FEN",   "LineEndPly",   "Opening",
                                                              "SetUp", "SubVariation", "Variation"};

std::optional<std::uint32_t> parse_ply(std::string_view digits) {
  // Ten digits cannot overflow the 64-bit sum, so the range test can wait until after the loop:
  // "4294967295" passes and "4294967296" does not. A lone "0" is accepted, "012" is not.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xffffffffULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> OpeningFields::to_json() const {
  std::array<std::optional<std::string>, kMemberCount> values;
  if (line_end_ply) values[kLineEndPly] = std::to_string(*line_end_ply);
  values[kOpening] = non_empty(opening);
  values[kSubVariation] = non_empty(sub_variation);
  values[kVariation] = non_empty(variation);
  if (start_fen && !start_fen->empty()) {
    values[kFen] = start_fen;
    values[kSetUp].emplace(1, '1');
  }

  std::string out;
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    if (!values[i]) continue;
    // The first written member opens the brace. If no slot is set, the text stays empty, which is
    // how the test below knows to give no value.
    out.push_back(out.empty() ? '{' : ',');
    json::append_quoted(out, kKeys[i]);
    out.push_back(':');
    json::append_quoted(out, *values[i]);
  }
  if (out.empty()) return std::nullopt;
  out.push_back('}');
  return out;
}

OpeningFields OpeningFields::from_json(std::optional<std::string_view> column) {
  if (!column) return {};
  // The last occurrence of a key decides: a string, or nothing when its
  // value is of another type.
  std::array<std::optional<std::string>, kMemberCount> values;
  try {
    json::Cursor reader(*column);
    if (reader.peek() != '{') return {};
    reader.begin_object();
    std::string key;
    for (bool first = true; reader.next_member(first, key); first = false) {
      std::size_t index = kMemberCount;
      for (std::size_t i = 0; i < kMemberCount; ++i) {
        if (kKeys[i] == key) index = i;
      }
      if (index != kMemberCount && reader.peek() == '"') {
        values[index] = reader.read_string();
      } else {
        if (index != kMemberCount) values[index].reset();
        reader.skip_value();
      }
    }
    // Text after the closing brace raises a fault, and the members already read are dropped with
    // it.
    reader.expect_end();
  } catch (const json::CursorFault&) {
    return {};
  }
  OpeningFields fields;
  fields.opening = non_empty(std::move(values[kOpening]));
  fields.variation = non_empty(std::move(values[kVariation]));
  fields.sub_variation = non_empty(std::move(values[kSubVariation]));
  if (values[kLineEndPly]) fields.line_end_ply = parse_ply(*values[kLineEndPly]);
  fields.start_fen = non_empty(std::move(values[kFen]));
  return fields;
}

}  // namespace morvex::database
