#pragma once

// The interface fonts: DejaVu Sans for text, with Symbola merged in for the
// chess figures, symbols and emoji that labels use, and Unifont Upper (drawn
// for 16 pixels) for the few pictographs Symbola lacks (🧩); beside it the
// faces of the strong, italic and monospace text styles (DejaVu Sans Bold,
// DejaVu Sans Oblique, DejaVu Sans Mono), each with the symbols merged in.

#include <span>

#include "imgui.h"

namespace morvex::app {

inline constexpr const char* kTextFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSymbolFontPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline constexpr const char* kPictographFontPath = "/usr/share/fonts/opentype/unifont/unifont_upper.otf";
inline constexpr const char* kStrongFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kItalicFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";
inline constexpr const char* kMonospaceFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr float kFontSize = 16.0f;

// Every symbol an interface text uses; each must have a glyph.
std::span<const ImWchar> interface_symbols();

// Loads the fonts into the ImGui font atlas; falls back to ImGui's own font
// when the text font is missing (a missing face file leaves that style to
// the interface font). Returns whether the symbol font was merged.
bool load_interface_fonts(ImGuiIO& io);

}  // namespace morvex::app
