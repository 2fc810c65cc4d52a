#pragma once

// The interface fonts: DejaVu Sans for text, with Symbola merged in for the
// chess figures, symbols and emoji that labels use, and Unifont Upper (drawn
// for 16 pixels) for the few pictographs Symbola lacks (🧩).

#include <span>

#include "imgui.h"

namespace morvex::app {

inline constexpr const char* kTextFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSymbolFontPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline constexpr const char* kPictographFontPath = "/usr/share/fonts/opentype/unifont/unifont_upper.otf";
inline constexpr float kFontSize = 16.0f;

// Every symbol an interface text uses; each must have a glyph.
std::span<const ImWchar> interface_symbols();

// Loads the fonts into the ImGui font atlas; falls back to ImGui's own font
// when the text font is missing. Returns whether the symbol font was merged.
bool load_interface_fonts(ImGuiIO& io);

}  // namespace morvex::app
