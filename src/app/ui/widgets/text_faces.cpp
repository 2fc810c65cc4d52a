/*
 * Draws text in the interface's styles by looking up each face by name in the font atlas. Plain
 * styles push the face and let ImGui lay out the text, while sized_text paints it directly at a
 * chosen size.
 */
#include "app/ui/widgets/text_faces.h"

#include <cstring>

namespace morvex::app {

namespace {

// Regular has no registered name; the null tells text_face to take the atlas's first font.
const char* face_name(TextFace face) {
  switch (face) {
    case TextFace::Strong: return kStrongFaceName;
    case TextFace::Italic: return kItalicFaceName;
    case TextFace::Monospace: return kMonospaceFaceName;
    case TextFace::Regular: break;
  }
  return nullptr;
}

// The text in a face, wrapped at the region's right edge when asked.
void text_in(TextFace face, std::string_view text, bool wrap) {
  // The scope pops the font on return, after the wrap position has been popped.
  const FaceScope scope(face);
  // A wrap position of 0 means the right edge of the content region.
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
}

}  // namespace

ImFont* text_face(TextFace face) {
  const char* name = face_name(face);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // The interface font is the atlas's first; the current font may be
  // another (the figures) while a face is asked for.
  if (!name) return atlas->Fonts.empty() ? ImGui::GetFont() : atlas->Fonts[0];
  // The whole name must match here.
  for (ImFont* font : atlas->Fonts)
    if (font->ConfigData && std::strcmp(font->ConfigData->Name, name) == 0) return font;
  return ImGui::GetFont();
}

void strong_text(std::string_view text) { text_in(TextFace::Strong, text, false); }

void strong_wrapped_text(std::string_view text) { text_in(TextFace::Strong, text, true); }

void heading_text(std::string_view text) {
  // A 20 px font gives a 23 px heading.
  sized_text(text, ImGui::GetFontSize() * 1.15f, text_face(TextFace::Strong));
}

void sized_text(std::string_view text, float size, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  const float font_size = size > 0.0f ? size : ImGui::GetFontSize();
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // FLT_MAX as the width limit means the text is measured as unwrapped.
  const ImVec2 extent = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, begin, end);
  ImGui::GetWindowDrawList()->AddText(font, font_size, ImGui::GetCursorScreenPos(), ImGui::GetColorU32(ImGuiCol_Text),
                                      begin, end);
  // AddText leaves the layout untouched, so the measured size is reserved here; otherwise the next
  // item would overlap the text.
  ImGui::Dummy(extent);
}

void italic_text(std::string_view text, std::optional<ImU32> colour) {
  // Push and pop test the same condition, which keeps ImGui's style stack balanced.
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  text_in(TextFace::Italic, text, false);
  if (colour) ImGui::PopStyleColor();
}

void weak_italic_text(std::string_view text) { italic_text(text, ImGui::GetColorU32(ImGuiCol_TextDisabled)); }

void monospace_text(std::string_view text) { text_in(TextFace::Monospace, text, false); }

void monospace_wrapped_text(std::string_view text) { text_in(TextFace::Monospace, text, true); }

}  // namespace morvex::app
