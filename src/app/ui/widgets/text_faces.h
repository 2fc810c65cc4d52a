#pragma once

// The text styles of the interface: regular, strong (bold), italics and
// monospace are faces of their own in the font atlas, loaded by the window
// beside the interface font (each with the symbol font merged in) and found
// here by name. Weak text is the weak text colour in the regular face, small
// text a face drawn at a smaller size. Without a window (headless tests) or
// when a face file is missing, the interface font stands in.

#include <cstdint>
#include <optional>
#include <string_view>

#include "imgui.h"

namespace morvex::app {

enum class TextFace : std::uint8_t { Regular, Strong, Italic, Monospace };

// The names the faces are registered under in the font atlas.
inline constexpr const char* kStrongFaceName = "face:strong";
inline constexpr const char* kItalicFaceName = "face:italic";
inline constexpr const char* kMonospaceFaceName = "face:monospace";

// The atlas font of a face; the current font when that face is not loaded.
ImFont* text_face(TextFace face);

// Draws with a face from construction to destruction (ImGui::PushFont).
class FaceScope {
 public:
  explicit FaceScope(TextFace face) { ImGui::PushFont(text_face(face)); }
  ~FaceScope() { ImGui::PopFont(); }
  FaceScope(const FaceScope&) = delete;  // pops exactly once
  FaceScope& operator=(const FaceScope&) = delete;
};

// Text in the strong style: the bold face in the text colour.
void strong_text(std::string_view text);
// Strong text that wraps at the right edge of the region.
void strong_wrapped_text(std::string_view text);
// A section heading: strong text at 1.15 times the font size.
void heading_text(std::string_view text);
// Text at a given size (0: the current font size) in the text colour, in
// `font` (none: the current font).
void sized_text(std::string_view text, float size, ImFont* font = nullptr);
// Text in italics, in `colour` when given, else in the text colour.
void italic_text(std::string_view text, std::optional<ImU32> colour = std::nullopt);
// Weak italics: the weak text colour in the italic face.
void weak_italic_text(std::string_view text);
// Text in the monospace face.
void monospace_text(std::string_view text);
// Monospace text that wraps at the right edge of the region.
void monospace_wrapped_text(std::string_view text);

}  // namespace morvex::app
