#include "pgn/game_row_builder.h"

#include <utility>

#include "chess/san.h"
#include "pgn/game_record_builder.h"
#include "pgn/line_annotations.h"
#include "pgn/tag_values.h"
#include "util/utf8.h"

namespace morvex::pgn {

GameRowBuilder::GameRowBuilder(std::optional<std::uint64_t> total_estimate,
                               std::optional<util::Sender<ImportProgress>> progress, Clock::time_point last_report,
                               Now now)
    : total_estimate_(total_estimate),
      progress_(std::move(progress)),
      last_report_(last_report),
      now_(std::move(now)),
      position_(chess::Position::starting()) {}

void GameRowBuilder::begin_game() {
  header_ = PgnRowHeader{};
  moves_.clear();
  comments_.clear();
  nags_.clear();
  frames_.clear();
  variations_.clear();
  overflow_depth_ = 0;
  error_.clear();
  position_ = chess::Position::starting();
  hashes_.clear();
  if (keys_) {
    hasher_.emplace(*keys_, position_);
    hashes_.push_back(hasher_->pair(position_));
  }
  move_count_ = 0;
  failed_ = false;
  game_open_ = true;
}

void GameRowBuilder::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(message);
}

void GameRowBuilder::tag(std::string_view name, std::string_view value) {
  if (!util::is_valid_utf8(name)) return;
  decode_tag_value(scratch_, value);
  const std::string& text = scratch_;
  switch (header_tag(name)) {
    case HeaderTag::White: header_.white = text; break;
    case HeaderTag::Black: header_.black = text; break;
    case HeaderTag::Result: header_.result = text; break;
    case HeaderTag::Eco: header_.eco = text; break;
    case HeaderTag::Date:
      if (text != "?" && text != "????.??.??") header_.date = text;
      break;
    case HeaderTag::Event: read_optional_tag_text(header_.event, text); break;
    case HeaderTag::Site: read_optional_tag_text(header_.site, text); break;
    case HeaderTag::Round: read_optional_tag_text(header_.round, text); break;
    case HeaderTag::WhiteElo: header_.white_elo = parse_tag_u16(text); break;
    case HeaderTag::BlackElo: header_.black_elo = parse_tag_u16(text); break;
    case HeaderTag::Fen: {
      auto start = read_start_position(text);
      if (!start) {
        fail(std::move(start.error()));
        break;
      }
      position_ = *start;
      header_.start_fen.reset();
      if (position_ != chess::Position::starting()) header_.start_fen = position_.to_fen();
      if (keys_) {
        hasher_.emplace(*keys_, position_);
        hashes_.assign(1, hasher_->pair(position_));
      }
      break;
    }
    // A stored row has no column for these; the record builder keeps them.
    case HeaderTag::PlyCount:
    case HeaderTag::Other: break;
  }
}

void GameRowBuilder::san(std::string_view text) {
  if (failed_ || overflow_depth_ > 0) return;
  const std::uint16_t count = frames_.empty() ? move_count_ : frames_.back().move_count;
  if (count == kMaxLineMoves) {
    fail(line_too_long_message());
    return;
  }
  if (!frames_.empty()) {
    frames_.back().variation.moves.emplace_back(text);
    ++frames_.back().move_count;
    return;
  }
  auto move = chess::parse_san_move(position_, text);
  if (!move) {
    fail("Illegal move '" + std::string(text) + "' at ply " + std::to_string(move_count_ + 1) + ": " +
         move.error().display());
    return;
  }
  if (hasher_) {
    const chess::Position before = position_;
    position_.play(*move);
    hasher_->advance(before, position_);
    hashes_.push_back(hasher_->pair(position_));
  } else {
    position_.play(*move);
  }
  moves_.emplace_back(text);
  ++move_count_;
}

void GameRowBuilder::nag(std::uint8_t value) {
  if (overflow_depth_ > 0) return;
  file_nag(frames_, move_count_, nags_, value);
}

void GameRowBuilder::comment(std::string_view text) {
  if (overflow_depth_ > 0) return;
  file_comment(frames_, move_count_, comments_, text);
}

void GameRowBuilder::begin_variation() {
  if (overflow_depth_ > 0 || frames_.size() >= static_cast<std::size_t>(game::kMaxVariationDepth)) {
    if (overflow_depth_++ == 0) fail(variation_too_deep_message());
    return;
  }
  std::uint16_t n = frames_.empty() ? move_count_ : frames_.back().move_count;
  Frame frame;
  frame.variation.start_move = n > 0 ? static_cast<std::uint16_t>(n - 1) : 0;
  frames_.push_back(std::move(frame));
}

void GameRowBuilder::end_variation() {
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (frames_.empty()) return;
  game::Variation variation = std::move(frames_.back().variation);
  frames_.pop_back();
  if (frames_.empty()) {
    variations_.push_back(std::move(variation));
  } else {
    frames_.back().variation.sub_variations.push_back(std::move(variation));
  }
}

void GameRowBuilder::result(std::string_view text) { header_.result = std::string(text); }

void GameRowBuilder::read_error(std::string_view message) { fail(std::string(message)); }

void GameRowBuilder::end_game() {
  if (!game_open_) return;
  // Variations still open at the end ("1. e4 (1. d4 *") are closed: their
  // moves are the file's, and dropping them would lose them silently.
  overflow_depth_ = 0;
  while (!frames_.empty()) end_variation();
  game_open_ = false;
  item_lines_.push_back(std::exchange(line_, 0));
  if (failed_) {
    items_.emplace_back(std::unexpected(error_));
  } else {
    ParsedPgnGame game;
    static_cast<PgnRowHeader&>(game) = header_;
    game.moves = std::move(moves_);
    moves_.clear();
    game.position_hashes = std::move(hashes_);
    hashes_.clear();
    game.comments = std::move(comments_);
    game.nags = std::move(nags_);
    game.variations = std::move(variations_);
    comments_.clear();
    nags_.clear();
    variations_.clear();
    items_.emplace_back(std::move(game));
  }
  ++games_read_;
  const Clock::time_point now = now_();
  if (now - last_report_ >= kProgressInterval) {
    if (progress_) {
      ImportProgress item;
      item.total_estimate = total_estimate_;
      item.games_imported = games_read_;
      progress_->send(item);
    }
    last_report_ = now;
  }
}

std::expected<void, std::error_code> read_pgn_file_rows(std::istream& in, GameRowBuilder& builder) {
  auto data = read_whole_stream(in);
  if (!data) return std::unexpected(data.error());
  read_pgn(*data, builder);
  return {};
}

}  // namespace morvex::pgn
