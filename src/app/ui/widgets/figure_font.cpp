/*
 * Finds the figure font in the atlas and maps chess pieces to their Unicode figures.
 */
#include "app/ui/widgets/figure_font.h"

#include <cstring>

namespace morvex::app {

ImFont* figure_font() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Only the start of the name is compared, so a longer name beginning with kFigureFontName also
  // matches.
  for (ImFont* font : atlas->Fonts)
    if (font->ConfigData && std::strncmp(font->ConfigData->Name, kFigureFontName, std::strlen(kFigureFontName)) == 0)
      return font;
  return ImGui::GetFont();
}

const char* piece_figure(chess::Piece piece) {
  static constexpr const char* kWhite[] = {"\u2659", "\u2658", "\u2657", "\u2656", "\u2655", "\u2654"};
  static constexpr const char* kBlack[] = {"\u265F", "\u265E", "\u265D", "\u265C", "\u265B", "\u265A"};
  // The kind is the index, so its values must run from pawn at 0 to king at 5.
  const auto kind = static_cast<std::size_t>(piece.kind);
  return piece.color == chess::Color::White ? kWhite[kind] : kBlack[kind];
}

}  // namespace morvex::app
