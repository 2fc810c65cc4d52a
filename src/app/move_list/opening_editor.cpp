/*
 * Stateless helpers that shorten opening names and turn the line-end marker into button states and
 * a label.
 */
#include "app/move_list/opening_editor.h"

namespace morvex::app::move_list {

std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[end] is the first byte left out, and it exists because the text is longer: "aé" cut to 2
  // bytes gives "a".
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

bool can_set_marker(std::size_t current_ply, std::size_t main_line_length) {
  return current_ply > 0 && main_line_length >= current_ply;
}

bool can_split(std::optional<std::uint32_t> marker) { return marker && *marker >= 2; }

std::string marker_state_text(std::optional<std::uint32_t> marker) {
  return marker ? "Marker at ply " + std::to_string(*marker) : "No marker set";
}

}  // namespace morvex::app::move_list
