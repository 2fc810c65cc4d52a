/*
 * Builds the PGN text in one string: the tags first, then the moves found by following child 0
 * from the root down to a leaf. Side lines, comments and glyphs in the tree are not written. The
 * root's position supplies the first move number and the side to move, and the result text appears
 * both as a tag and as the end of the move list.
 */
#include "game/game_pgn.h"

#include <string_view>

#include "game/game_state.h"

namespace morvex::game {

namespace {

void append_tag(std::string& out, std::string_view name, std::string_view value) {
  out += '[';
  out += name;
  out += " \"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\"]\n";
}

std::string_view value_or_unknown(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view("?");
}

}  // namespace

std::string export_game_pgn(const GameNode& root, const GameMetadata& metadata) {
  std::string out;
  append_tag(out, "Event", value_or_unknown(metadata.event));
  append_tag(out, "Site", value_or_unknown(metadata.site));
  append_tag(out, "Date", date_tag_value(metadata));
  append_tag(out, "Round", value_or_unknown(metadata.round));
  append_tag(out, "White", metadata.white);
  append_tag(out, "Black", metadata.black);
  append_tag(out, "Result", game_result_text(metadata.result));
  // Without these a reader replays the moves from the standard start, which
  // is a different (usually illegal) game.
  const std::string fen = root.position.to_fen();
  if (fen != kStandardStartFen) {
    append_tag(out, "SetUp", "1");
    append_tag(out, "FEN", fen);
  }
  out += '\n';

  // A start position with move number 0 is numbered from 1.
  std::size_t number = root.position.fullmove_number == 0 ? 1 : root.position.fullmove_number;
  bool white_to_move = root.position.side_to_move() == chess::Color::White;
  bool first = true;
  for (const GameNode* node = &root; !node->children.empty(); first = false) {
    node = &node->children.front();
    if (white_to_move) {
      out += std::to_string(number) + ". ";
    } else if (first) {
      out += std::to_string(number) + "... ";
    }
    out += node->san.value_or("");
    out += ' ';
    // The number rises after Black's move only. Starting at move 12 with Black to move gives
    // "12... e5 13. Nf3 Nc6 ", and the trailing space separates the result.
    if (!white_to_move) ++number;
    white_to_move = !white_to_move;
  }
  out += game_result_text(metadata.result);
  out += '\n';
  return out;
}

}  // namespace morvex::game
