/*
 * Finds the first atlas font whose configured name starts with kFigureFontName, falling back to
 * the current font.
 */
#include "app/ui/figure_font.h"

#include <cstring>

namespace morvex::app {

ImFont* figure_font() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (ImFont* font : atlas->Fonts)
    if (font->ConfigData && std::strncmp(font->ConfigData->Name, kFigureFontName, std::strlen(kFigureFontName)) == 0)
      return font;
  return ImGui::GetFont();
}

}  // namespace morvex::app
