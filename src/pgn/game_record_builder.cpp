#include "pgn/game_record_builder.h"

#include <cerrno>
#include <fstream>

#include "chess/san.h"
#include "pgn/line_annotations.h"
#include "pgn/tag_values.h"
#include "util/utf8.h"

namespace morvex::pgn {

std::string line_too_long_message() {
  return "More than " + std::to_string(kMaxLineMoves) + " moves in one line";
}

std::string variation_too_deep_message() {
  return "Variations nested more than " + std::to_string(game::kMaxVariationDepth) + " levels deep";
}

GameRecordBuilder::GameRecordBuilder(std::uint64_t next_id, std::optional<std::string> label,
                                     std::uint8_t label_flag)
    : label_(std::move(label)),
      label_flag_(label_flag),
      position_(chess::Position::starting()),
      previous_position_(position_),
      next_id_(next_id) {}

void GameRecordBuilder::hash_positions(const chess::ZobristKeys& keys) {
  keys_ = &keys;
  start_hasher_.emplace(keys, chess::Position::starting());
  // Normally called before reading; within a game, the game's moves so far
  // are hashed at its end.
  hasher_.emplace(keys, position_);
  hashes_.assign(1, hasher_->pair(position_));
  hashes_replayed_ = !moves_.empty();
}

void GameRecordBuilder::reset_game() {
  metadata_ = game::GameMetadata{};
  moves_.clear();
  comments_.clear();
  variations_.clear();
  nags_.clear();
  errors_.clear();
  frames_.clear();
  overflow_depth_ = 0;
  tags_seen_ = false;
  line_too_long_ = false;
  players_check_ = PlayersCheck::NotDue;
  move_count_ = 0;
  position_ = chess::Position::starting();
  previous_position_ = position_;
  if (keys_) {
    hasher_ = start_hasher_;
    hashes_.assign(1, hasher_->pair(position_));
  }
  hashes_replayed_ = false;
}

void GameRecordBuilder::begin_game() {
  ++game_number_;
  reset_game();
  game_open_ = true;
}

void GameRecordBuilder::push_error(std::string message) { errors_.push_back(std::move(message)); }

void GameRecordBuilder::tag(std::string_view name, std::string_view value) {
  tags_seen_ = true;
  decode_tag_value(scratch_, value);
  const std::string& text = scratch_;
  auto read_u16 = [&](std::optional<std::uint16_t>& field, std::string_view tag_name) {
    if (is_unknown_tag_value(text)) return;  // no value, as in the row builder
    if (auto number = parse_tag_u16(text)) {
      field = number;
    } else {
      push_error("Invalid " + std::string(tag_name) + ": " + text);
    }
  };
  switch (header_tag(name)) {
    case HeaderTag::Event: read_optional_tag_text(metadata_.event, text); break;
    case HeaderTag::Site: read_optional_tag_text(metadata_.site, text); break;
    case HeaderTag::Round: read_optional_tag_text(metadata_.round, text); break;
    case HeaderTag::Date: {
      if (is_unknown_tag_value(text)) return;
      TagDate date = parse_tag_date(text);
      if (date.date) metadata_.date = date.date;
      if (date.error) push_error("Invalid date format: " + text);
      break;
    }
    case HeaderTag::White: metadata_.white = text; break;
    case HeaderTag::Black: metadata_.black = text; break;
    case HeaderTag::Result: metadata_.result = game::game_result_from_pgn(text); break;
    case HeaderTag::WhiteElo: read_u16(metadata_.white_elo, "WhiteElo"); break;
    case HeaderTag::BlackElo: read_u16(metadata_.black_elo, "BlackElo"); break;
    case HeaderTag::PlyCount: read_u16(metadata_.ply_count, "PlyCount"); break;
    case HeaderTag::Eco: metadata_.eco = text; break;
    case HeaderTag::Fen: {
      // The moves are played from the set-up position; the tag stays with
      // the record (as the position's FEN), which is how a record carries
      // its start.
      auto start = read_start_position(text);
      if (!start) {
        metadata_.extra_tags.insert_or_assign(std::string(name), text);
        push_error(std::move(start.error()));
        break;
      }
      metadata_.extra_tags.insert_or_assign(std::string(name), start->to_fen());
      position_ = *start;
      previous_position_ = position_;
      if (keys_) {
        hasher_.emplace(*keys_, position_);
        hashes_.assign(1, hasher_->pair(position_));
        if (!moves_.empty()) hashes_replayed_ = true;
      }
      break;
    }
    case HeaderTag::Other: metadata_.extra_tags.insert_or_assign(util::utf8_lossy(name), text); break;
  }
}

void GameRecordBuilder::read_error(std::string_view message) { push_error(std::string(message)); }

void GameRecordBuilder::begin_movetext() {
  // The players are checked at the first move, comment, glyph or variation.
  // A game of tags and a result token alone counts as a game of tags only,
  // which needs no players: that is how the writers write a record without
  // moves, so such a record reads back instead of being refused.
  players_check_ = PlayersCheck::Due;
}

void GameRecordBuilder::check_players() {
  if (players_check_ != PlayersCheck::Due) return;
  players_check_ = PlayersCheck::Done;
  if (metadata_.white.empty() || metadata_.white == "?") push_error(std::string(kMissingWhite));
  if (metadata_.black.empty() || metadata_.black == "?") push_error(std::string(kMissingBlack));
}

void GameRecordBuilder::san(std::string_view text) {
  check_players();
  if (overflow_depth_ > 0) return;
  if (!frames_.empty()) {
    VariationFrame& frame = frames_.back();
    if (frame.failed) return;
    if (frame.move_count == kMaxLineMoves) {
      frame.failed = true;
      push_error(line_too_long_message());
      return;
    }
    auto move = chess::parse_san_move(frame.position, text);
    if (!move) {
      frame.failed = true;
      push_error("Invalid move '" + std::string(text) + "' in variation at ply " + std::to_string(frame.move_count) +
                 ": " + move.error().display());
      return;
    }
    frame.previous_position = frame.position;
    frame.position.play(*move);
    frame.variation.moves.emplace_back(text);
    ++frame.move_count;
    return;
  }
  if (move_count_ == kMaxLineMoves) {
    // Indices of annotations are 16-bit: a longer line cannot be stored.
    if (!line_too_long_) push_error(line_too_long_message());
    line_too_long_ = true;
    return;
  }
  auto move = chess::parse_san_move(position_, text);
  if (!move) {
    // The game is lost anyway; later moves are still tried against the same
    // position so that the message lists every move that fails.
    push_error("Invalid move '" + std::string(text) + "' at move " + std::to_string(move_count_) + ": " +
               move.error().display());
    return;
  }
  previous_position_ = position_;
  position_.play(*move);
  if (hasher_ && !hashes_replayed_) {
    hasher_->advance(previous_position_, position_);
    hashes_.push_back(hasher_->pair(position_));
  }
  moves_.emplace_back(text);
  ++move_count_;
}

void GameRecordBuilder::nag(std::uint8_t value) {
  check_players();
  if (overflow_depth_ > 0) return;
  file_nag(frames_, move_count_, nags_, value);
}

void GameRecordBuilder::comment(std::string_view text) {
  check_players();
  if (overflow_depth_ > 0) return;
  file_comment(frames_, move_count_, comments_, text);
}

void GameRecordBuilder::begin_variation() {
  check_players();
  if (overflow_depth_ > 0 || frames_.size() >= static_cast<std::size_t>(game::kMaxVariationDepth)) {
    if (overflow_depth_++ == 0) push_error(variation_too_deep_message());
    return;
  }
  VariationFrame frame;
  const chess::Position* start = nullptr;
  if (frames_.empty()) {
    frame.variation.start_move = move_count_ > 0 ? static_cast<std::uint16_t>(move_count_ - 1) : 0;
    start = move_count_ > 0 ? &previous_position_ : &position_;
  } else {
    const int parent_index = static_cast<int>(frames_.size()) - 1;
    const VariationFrame& parent = frames_.back();
    if (parent.move_count > 0) {
      frame.variation.start_move = static_cast<std::uint16_t>(parent.move_count - 1);
      start = &parent.previous_position;
      frame.owner = parent_index;
    } else {
      // "((": the inner line has no move of the outer one to replace. Its
      // moves are played from the outer line's start, so it is one more
      // alternative to the move the outer line replaces and is filed beside
      // it. (As a sub-variation at index 0 it would replace the outer line's
      // own first move, which the game tree cannot show and skips.)
      frame.variation.start_move = parent.variation.start_move;
      start = &parent.position;
      frame.owner = parent.owner;
    }
  }
  frame.position = *start;
  frame.previous_position = *start;
  frames_.push_back(std::move(frame));
}

void GameRecordBuilder::end_variation() {
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (frames_.empty()) return;
  VariationFrame frame = std::move(frames_.back());
  frames_.pop_back();
  if (frame.owner < 0) {
    variations_.push_back(std::move(frame.variation));
  } else {
    frames_[static_cast<std::size_t>(frame.owner)].variation.sub_variations.push_back(std::move(frame.variation));
  }
}

void GameRecordBuilder::result(std::string_view text) { metadata_.result = game::game_result_from_pgn(text); }

void GameRecordBuilder::end_game() {
  if (!game_open_) return;
  // Variations still open at the end ("1. e4 (1. d4 *") are closed: their
  // moves are the file's, and dropping them would lose them silently.
  overflow_depth_ = 0;
  while (!frames_.empty()) end_variation();
  game_open_ = false;
  // A result with no tags at all is stray text, not an empty game.
  if (!tags_seen_) check_players();
  if (!errors_.empty()) {
    RejectedGame rejected;
    std::size_t length = 0;
    for (const auto& e : errors_) length += e.size() + 2;
    rejected.message.reserve(length);
    for (std::size_t i = 0; i < errors_.size(); ++i) {
      if (i > 0) rejected.message += "; ";
      rejected.message += errors_[i];
    }
    rejected.label = label_;
    rejected.label_flag = label_flag_;
    rejected.game_number = game_number_;
    rejected_.push_back(std::move(rejected));
    return;
  }
  if (keys_ && hashes_replayed_) {
    const auto fen = metadata_.extra_tags.find("FEN");
    hashes_ = chess::game_position_hashes(moves_, *keys_,
                                          fen == metadata_.extra_tags.end()
                                              ? std::nullopt
                                              : std::optional<std::string_view>(fen->second));
  }
  // Everything but the move list is rebuilt at the next begin_game, so it
  // can be moved; the move list is copied to keep its capacity for the
  // next game.
  game::GameRecord record{next_id_++, std::move(metadata_), moves_, std::move(comments_), std::move(variations_),
                          std::move(nags_)};
  if (sink_) {
    sink_(std::move(record));
  } else {
    games_.push_back(std::move(record));
  }
}

ParsedPgn GameRecordBuilder::finish() && { return ParsedPgn{std::move(games_), std::move(rejected_)}; }

std::expected<void, std::error_code> read_pgn_file(std::istream& in, GameRecordBuilder& builder) {
  auto data = read_whole_stream(in);
  if (!data) return std::unexpected(data.error());
  read_pgn(*data, builder);
  return {};
}

ParsedPgn parse_pgn_text(std::string_view text, std::uint64_t& next_id) {
  GameRecordBuilder builder(next_id);
  read_pgn(text, builder);
  next_id = builder.next_id();
  return std::move(builder).finish();
}

std::expected<ParsedPgn, std::error_code> parse_pgn_file(const std::filesystem::path& path, std::uint64_t& next_id) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno != 0 ? errno : ENOENT;
    return std::unexpected(std::error_code(err, std::generic_category()));
  }
  GameRecordBuilder builder(next_id);
  if (auto read = read_pgn_file(in, builder); !read) return std::unexpected(read.error());
  next_id = builder.next_id();
  return std::move(builder).finish();
}

}  // namespace morvex::pgn
