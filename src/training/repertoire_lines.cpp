/*
 * Compares the moves on the board with the repertoire's lines, and turns a path of the game tree
 * into a record that can be stored as a line. The line lists are parallel vectors, grown through
 * append so that one index fits them all; the queries read them and change nothing. For a new
 * line, path_line_data gathers moves and annotations with their plies, and
 * build_repertoire_line_record converts these into the record's own numbering. The throttle at the
 * end stands apart and keeps only its last key and time.
 */
#include "training/repertoire_lines.h"

#include <algorithm>
#include <charconv>

#include "chess/types.h"
#include "training/repertoire_records.h"

namespace morvex::training {

namespace {

// The size test must come first: std::equal reads as many entries of the line as there are moves.
// With no moves every line matches.
bool begins_with(const std::vector<std::string>& line, const std::vector<std::string>& moves) {
  return line.size() >= moves.size() && std::equal(moves.begin(), moves.end(), line.begin());
}

// Whether move `a` (0-based) of a line of `side` is the opponent's.
bool opponent_moves_at(game::LineSide side, std::size_t a) {
  if (side == game::LineSide::White) return a % 2 == 1;
  if (side == game::LineSide::Black) return a % 2 == 0;
  return false;
}

}  // namespace

void RepertoireLineLists::append(std::vector<std::string> moves, std::string name, game::LineSide side,
                                 std::uint64_t id) {
  line_moves.push_back(std::move(moves));
  line_names.push_back(std::move(name));
  line_sides.push_back(side);
  line_ids.push_back(id);
}

void RepertoireLineLists::clear() { *this = RepertoireLineLists{}; }

void RepertoireLineLists::replace_with_records(const std::vector<game::GameRecord>& records) {
  clear();
  for (const game::GameRecord& record : records) {
    // A line copied from the Openings database carries its side in the round,
    // where that database keeps it, instead of the tag.
    const auto tag = record.metadata.extra_tags.find(std::string(kLineDesignationTag));
    // Both branches yield a temporary optional, which the reference keeps alive. A tag that is
    // present wins even with an unknown text, so the round is not consulted then and the side
    // stays Both.
    const std::optional<std::string>& designation =
        tag != record.metadata.extra_tags.end() ? std::optional<std::string>(tag->second) : record.metadata.round;
    game::LineSide side = game::LineSide::Both;
    if (designation == "White") side = game::LineSide::White;
    if (designation == "Black") side = game::LineSide::Black;
    append(record.moves, line_label(record), side, record.id);
  }
}

RepertoireContinuations repertoire_continuations(const RepertoireLineLists& lists,
                                                 const std::vector<std::string>& moves) {
  RepertoireContinuations out;
  const std::size_t a = moves.size();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::vector<std::string>& line = lists.line_moves[i];
    if (!begins_with(line, moves)) continue;
    out.in_repertoire = true;
    // A line that ends here counts as in the repertoire but has no next move to read.
    if (line.size() == a) continue;
    // A line without a side entry is treated as Both, so its next move counts as an own move.
    const game::LineSide side = i < lists.line_sides.size() ? lists.line_sides[i] : game::LineSide::Both;
    const std::string& next = line[a];
    if (opponent_moves_at(side, a)) {
      // The search keeps the replies distinct in line order: after e4, White lines going on e5,
      // c5, e5 give e5 and c5.
      if (std::ranges::find(out.opponent_moves, next) == out.opponent_moves.end()) out.opponent_moves.push_back(next);
    } else if (!out.own_move) {
      out.own_move = next;
    }
  }
  return out;
}

std::pair<bool, std::uint64_t> repertoire_deviation_ply(const RepertoireLineLists& lists,
                                                        const std::vector<std::string>& moves) {
  if (moves.empty() || lists.empty()) return {false, 0};
  std::vector<std::size_t> candidates(lists.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
  for (std::size_t ply = 0; ply < moves.size(); ++ply) {
    // Drops the lines that differ at this ply or have already ended. With the lines "e4 e5" and
    // "d4 d5", the moves e4 c5 drop the second at ply 0 and the first at ply 1, giving (true, 1);
    // e4 e5 Nf3 gives (true, 2).
    std::erase_if(candidates, [&](std::size_t i) {
      const auto& line = lists.line_moves[i];
      return line.size() <= ply || line[ply] != moves[ply];
    });
    if (candidates.empty()) return {true, ply};
  }
  // No underflow: empty moves returned at the top.
  return {false, moves.size() - 1};
}

LinePlacement place_new_line(const RepertoireLineLists& lists, const std::vector<std::string>& moves) {
  // Duplicates get a full pass of their own, so an exact match late in the list wins over a
  // shorter line before it. Sides are not compared.
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists.line_moves[i] == moves) return {LinePlacement::Kind::Duplicate, i};
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto& line = lists.line_moves[i];
    // The first line that fits is taken, not the longest: with "e4" before "e4 e5", the moves e4
    // e5 Nf3 extend "e4".
    if (line.size() < moves.size() && begins_with(moves, line)) return {LinePlacement::Kind::Extends, i};
  }
  return {LinePlacement::Kind::New, 0};
}

PathLineData path_line_data(const game::GameNode& root, const game::NodePath& path) {
  PathLineData data;
  const game::GameNode* node = &root;
  std::uint64_t ply = 0;
  for (std::size_t index : path) {
    if (index >= node->children.size()) break;
    node = &node->children[index];
    // Counts nodes, not move texts, so a node without SAN still advances the ply of the
    // annotations after it.
    ++ply;
    if (node->san) data.moves.push_back(*node->san);
    for (const std::string& comment : node->comments) data.comments.emplace_back(ply, comment);
    for (std::uint8_t nag : node->nags) data.nags.emplace_back(ply, "$" + std::to_string(nag));
    for (const game::Shape& shape : node->shapes) {
      std::string text = "[%cal ";
      text.push_back(game::shape_color_letter(shape.color));
      text += chess::square_name(shape.from);
      text += chess::square_name(shape.to);
      text += "]";
      data.arrows.emplace_back(ply, std::move(text));
    }
  }
  return data;
}

std::vector<std::string> path_san_list(const game::GameNode& root, const game::NodePath& path) {
  return path_line_data(root, path).moves;
}

game::GameRecord build_repertoire_line_record(const PathLineData& data, game::LineSide side) {
  game::GameRecord record;
  record.metadata.white = "?";
  record.metadata.black = "?";
  record.metadata.event = std::string(kRepertoireEvent);
  record.metadata.result = game::GameResult::Unknown;
  // Clamped before narrowing; 65536 moves would otherwise wrap to 0.
  record.metadata.ply_count = static_cast<std::uint16_t>(std::min<std::size_t>(data.moves.size(), UINT16_MAX));
  record.metadata.extra_tags.emplace(kLineDesignationTag, game::line_side_text(side));
  record.moves = data.moves;
  auto comment_at = [](std::uint64_t ply, const std::string& text) {
    return game::Comment{static_cast<std::uint16_t>(std::min<std::uint64_t>(ply, UINT16_MAX)), text};
  };
  for (const auto& [ply, text] : data.comments) {
    if (!text.empty()) record.comments.push_back(comment_at(ply, text));
  }
  for (const auto& [ply, text] : data.arrows) {
    if (!text.empty()) record.comments.push_back(comment_at(ply, text));
  }
  for (const auto& [ply, text] : data.nags) {
    unsigned value = 0;
    const char* first = text.data() + 1;
    const char* last = text.data() + text.size();
    // The length test guards the read after "$", and text left over after the digits rejects the
    // entry. Ply 0 is skipped because the glyph is stored at the 0-based move, ply - 1, which
    // would wrap; "$1" at ply 3 becomes glyph 1 at move 2.
    if (text.size() < 2 || std::from_chars(first, last, value).ptr != last || value > 255 || ply == 0) continue;
    record.nags.push_back(
        game::Nag{static_cast<std::uint16_t>(std::min<std::uint64_t>(ply - 1, UINT16_MAX)), static_cast<std::uint8_t>(value)});
  }
  return record;
}

bool PositionStatsThrottle::should_send(const std::string& key, std::chrono::steady_clock::time_point now) {
  if (last_stats_key && *last_stats_key == key) return false;
  // A key refused here is not remembered, so the caller can ask again: with A sent at 0 ms, B is
  // refused at 200 ms and sent at 300 ms.
  if (last_stats_request && now - *last_stats_request < kInterval) return false;
  last_stats_key = key;
  last_stats_request = now;
  return true;
}

void PositionStatsThrottle::reset() {
  // Both must go: a kept key would block the same position, a kept time would delay the next
  // request.
  last_stats_key.reset();
  last_stats_request.reset();
}

}  // namespace morvex::training
