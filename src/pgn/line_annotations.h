#pragma once
// Where the two PGN builders file a glyph or a comment: on the innermost open
// variation when there is one, else on the main line, indexed within that
// line. Frames are the builders' own variation frames; each has `variation`
// (game::Variation) and `move_count` (moves of that line read so far).

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/game_record.h"
#include "pgn/tag_values.h"
#include "util/utf8.h"

namespace morvex::pgn {

// A glyph annotates the line's last move; one before any move is dropped.
template <class Frame>
void file_nag(std::vector<Frame>& frames, std::uint16_t main_move_count, std::vector<game::Nag>& main_nags,
              std::uint8_t value) {
  std::uint16_t count = frames.empty() ? main_move_count : frames.back().move_count;
  if (count == 0) return;
  auto& nags = frames.empty() ? main_nags : frames.back().variation.nags;
  nags.push_back({static_cast<std::uint16_t>(count - 1), value});
}

// A comment stands after the moves of its line read so far (0: before the first).
template <class Frame>
void file_comment(std::vector<Frame>& frames, std::uint16_t main_move_count,
                  std::vector<game::Comment>& main_comments, std::string_view text) {
  game::Comment comment;
  util::append_utf8_lossy(comment.text, trim_comment(text));
  if (frames.empty()) {
    comment.move_number = main_move_count;
    main_comments.push_back(std::move(comment));
  } else {
    comment.move_number = frames.back().move_count;
    frames.back().variation.comments.push_back(std::move(comment));
  }
}

}  // namespace morvex::pgn
