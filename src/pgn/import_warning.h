#pragma once
// What an import repaired or left out of a game it kept. The games stay (both
// builders keep a game whose main line can be played); each repair becomes a
// warning with the game's number, so that nothing changes without a word.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::pgn {

enum class ImportWarningKind : std::uint8_t {
  HeaderValueNotRead,  // a tag value that does not read (WhiteElo "x", Date "1926.06.31"): dropped, or kept as text
  TagNameDropped,      // a tag whose name is no PGN name ([ "Somewhere"])
  StrayVariationEnd,   // a ")" with no "(" open: dropped
  UnclosedVariation,   // a "(" still open at the game's end: closed there
  EmptyVariation,      // "( )" or "((1... c5))": the empty line dropped, its comments kept
  PawnLetter,          // "Pe4" read as "e4"
  VariationCut,        // a side line cut at a move that cannot be played there
};

// "header value dropped", "tag name dropped", ... for reports and counts.
std::string_view import_warning_kind_text(ImportWarningKind kind);

struct ImportWarning {
  std::uint64_t game_number = 0;  // place among the games of its text or file, from 1
  ImportWarningKind kind = ImportWarningKind::HeaderValueNotRead;
  std::string text;  // what was found and what was done, e.g. "WhiteElo 'x' does not read: dropped"
  bool operator==(const ImportWarning&) const = default;
};

}  // namespace morvex::pgn
