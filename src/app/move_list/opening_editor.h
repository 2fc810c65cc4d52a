#pragma once
// Rules of the opening fields editor of an opening line: name lengths and
// the line-end marker buttons.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::app::move_list {

inline constexpr std::size_t kOpeningNameBytes = 100;

// `text` cut to at most `max_bytes` bytes, never inside a UTF-8 character.
std::string cut_utf8(std::string_view text, std::size_t max_bytes);

// "Set Marker": a move is current and the main line is at least that long.
bool can_set_marker(std::size_t current_ply, std::size_t main_line_length);
// "✂ Split at Marker" is enabled from a marker of 2 on (both parts keep a move).
bool can_split(std::optional<std::uint32_t> marker);

// "Marker at ply 3" or "No marker set".
std::string marker_state_text(std::optional<std::uint32_t> marker);

}  // namespace morvex::app::move_list
