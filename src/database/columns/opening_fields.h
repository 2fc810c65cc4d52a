#pragma once
// The opening classification of a stored game (`opening_tags` column).
//
// Column form: no value (SQL NULL), or one compact flat JSON object whose
// members are all strings, keys in byte order:
//   {"LineEndPly":"12","Opening":"Sicilian","SubVariation":"...","Variation":"..."}
// Empty names are never written and read as absent; "LineEndPly" holds the
// decimal digits of the ply (no sign, no leading zeros).
//
// A game that starts from a set-up position also carries that position here,
// as the PGN tags would: "FEN" with the FEN text and "SetUp" with "1". The
// games files have no column of their own for it, and readers that do not
// know these members skip them, so files written with them stay readable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::database {

struct OpeningFields {
  std::optional<std::string> opening;
  std::optional<std::string> variation;
  std::optional<std::string> sub_variation;
  std::optional<std::uint32_t> line_end_ply;
  // FEN of the game's start position when it is not the standard start.
  std::optional<std::string> start_fen;

  // The column value; no value when nothing (non-empty) is set.
  std::optional<std::string> to_json() const;
  // Never fails: an unreadable text, a member that is not a string or a
  // malformed ply leaves the field(s) absent, without any message. A key
  // given twice keeps its last value.
  static OpeningFields from_json(std::optional<std::string_view> column);

  bool operator==(const OpeningFields&) const = default;
};

}  // namespace morvex::database
