/*
 * Turns a warning kind into a fixed phrase held in a string literal, so the returned view stays
 * valid for the whole run.
 */
#include "pgn/import_warning.h"

namespace morvex::pgn {

std::string_view import_warning_kind_text(ImportWarningKind kind) {
  switch (kind) {
    case ImportWarningKind::HeaderValueNotRead: return "header value not read";
    case ImportWarningKind::TagNameDropped: return "tag name dropped";
    case ImportWarningKind::StrayVariationEnd: return "stray ')' dropped";
    case ImportWarningKind::UnclosedVariation: return "unclosed '(' closed";
    case ImportWarningKind::EmptyVariation: return "empty variation dropped";
    case ImportWarningKind::PawnLetter: return "pawn letter dropped";
    // Shares the final return with values outside the enumeration, so every path yields a text.
    case ImportWarningKind::VariationCut: break;
  }
  return "variation cut at an illegal move";
}

}  // namespace morvex::pgn
