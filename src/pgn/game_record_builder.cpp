#include "pgn/game_record_builder.h"

#include <cerrno>
#include <fstream>

#include "chess/san.h"
#include "game/move_numbers.h"
#include "pgn/pgn_reader_loop.h"
#include "pgn/tag_values.h"

namespace morvex::pgn {

GameRecordBuilder::GameRecordBuilder(std::uint64_t next_id, std::optional<std::string> label,
                                     std::uint8_t label_flag)
    : label_(std::move(label)), label_flag_(label_flag), next_id_(next_id) {}

void GameRecordBuilder::hash_positions(const chess::ZobristKeys& keys) {
  keys_ = &keys;
  start_hasher_.emplace(keys, chess::Position::starting());
  // Normally called before reading; within a game, the game's moves so far
  // are hashed at its end.
  hasher_.emplace(keys, lines_.position());
  hashes_.assign(1, hasher_->pair(lines_.position()));
  hashes_replayed_ = !lines_.moves.empty();
}

void GameRecordBuilder::reset_game() {
  metadata_ = game::GameMetadata{};
  lines_.reset(chess::Position::starting());
  errors_.clear();
  game_warnings_.clear();
  tags_seen_ = false;
  if (keys_) {
    hasher_ = start_hasher_;
    hashes_.assign(1, hasher_->pair(lines_.position()));
  }
  hashes_replayed_ = false;
}

void GameRecordBuilder::begin_game() {
  ++game_number_;
  reset_game();
  game_open_ = true;
}

void GameRecordBuilder::push_error(std::string message) { errors_.push_back(std::move(message)); }

void GameRecordBuilder::warn(ImportWarningKind kind, std::string text) {
  game_warnings_.push_back(ImportWarning{0, kind, std::move(text)});
}

void GameRecordBuilder::move_refusals() {
  for (std::string& reason : lines_.refusals) push_error(std::move(reason));
  lines_.refusals.clear();
}

void GameRecordBuilder::tag(std::string_view name, std::string_view value) {
  tags_seen_ = true;
  decode_tag_value(scratch_, value);
  const std::string& text = scratch_;
  auto read_u16 = [&](std::optional<std::uint16_t>& field, std::string_view tag_name) {
    if (is_unknown_tag_value(text)) return;  // no value, as in the row builder
    if (auto number = parse_tag_u16(text)) {
      field = number;
    } else {
      warn(ImportWarningKind::HeaderValueNotRead, unread_tag_value_text(tag_name, text, "dropped"));
    }
  };
  switch (header_tag(name)) {
    case HeaderTag::Event: read_optional_tag_text(metadata_.event, text); break;
    case HeaderTag::Site: read_optional_tag_text(metadata_.site, text); break;
    case HeaderTag::Round: read_optional_tag_text(metadata_.round, text); break;
    case HeaderTag::Date: {
      if (is_unknown_tag_value(text)) return;
      TagDate date = parse_tag_date(text);
      if (date.date) {
        metadata_.date = date.date;
        metadata_.extra_tags.erase("Date");
      } else if (date.error) {
        // Kept as text, as the columnar store keeps it: nothing is invented
        // and nothing of the file is lost.
        metadata_.date.reset();
        metadata_.extra_tags.insert_or_assign("Date", text);
        warn(ImportWarningKind::HeaderValueNotRead, unread_tag_value_text("Date", text, "kept as written"));
      }
      break;
    }
    // An empty name is the unknown player, as "?" is.
    case HeaderTag::White: metadata_.white = text.empty() ? "?" : text; break;
    case HeaderTag::Black: metadata_.black = text.empty() ? "?" : text; break;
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
      const bool moves_played = !lines_.moves.empty();
      lines_.set_start(*start);
      if (keys_) {
        hasher_.emplace(*keys_, lines_.position());
        hashes_.assign(1, hasher_->pair(lines_.position()));
        if (moves_played) hashes_replayed_ = true;
      }
      break;
    }
    // Implied by the FEN tag (the writers write it with every FEN), so a
    // game reads back the same after a round trip.
    case HeaderTag::SetUp: break;
    case HeaderTag::Other:
      if (!is_pgn_tag_name(name)) {
        warn(ImportWarningKind::TagNameDropped, dropped_tag_name_text(name, text));
        break;
      }
      metadata_.extra_tags.insert_or_assign(std::string(name), text);
      break;
  }
}

void GameRecordBuilder::read_error(std::string_view message) { push_error(std::string(message)); }

void GameRecordBuilder::begin_movetext() {}

void GameRecordBuilder::san(std::string_view text) {
  const std::uint64_t ply = lines_.next_ply();
  const MovetextLines::MoveResult played = lines_.san(text);
  take_refusals();
  switch (played.outcome) {
    case MovetextLines::MoveOutcome::MainLine:
      if (hasher_ && !hashes_replayed_) {
        hasher_->advance(lines_.previous_position(), lines_.position());
        hashes_.push_back(hasher_->pair(lines_.position()));
      }
      break;
    case MovetextLines::MoveOutcome::Illegal:
      // The game is lost anyway; later moves are still tried against the
      // same position so that the message lists every move that fails.
      push_error("Invalid move '" + std::string(text) + "' at move " + game::move_number_label(ply) + ": " +
                 played.error->display());
      break;
    case MovetextLines::MoveOutcome::SideLine:
    case MovetextLines::MoveOutcome::Ignored: break;
  }
}

void GameRecordBuilder::nag(std::uint8_t value) { lines_.nag(value); }

void GameRecordBuilder::comment(std::string_view text) { lines_.comment(text); }

void GameRecordBuilder::begin_variation() {
  lines_.begin_variation();
  take_refusals();
}

void GameRecordBuilder::end_variation() { lines_.end_variation(); }

void GameRecordBuilder::result(std::string_view text) { metadata_.result = game::game_result_from_pgn(text); }

void GameRecordBuilder::end_game() {
  if (!game_open_) return;
  // Variations still open at the end ("1. e4 (1. d4 *") are closed: their
  // moves are the file's, and dropping them would lose them silently.
  lines_.finish();
  take_refusals();
  game_open_ = false;
  // A comment or result with no tags and no moves is stray text, not a game.
  if (!tags_seen_ && lines_.moves.empty() && errors_.empty()) push_error(std::string(kNotAGame));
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
  for (ImportWarning& w : game_warnings_) warnings_.push_back({game_number_, w.kind, std::move(w.text)});
  for (ImportWarning& w : lines_.warnings) warnings_.push_back({game_number_, w.kind, std::move(w.text)});
  if (keys_ && hashes_replayed_) {
    const auto fen = metadata_.extra_tags.find("FEN");
    hashes_ = chess::game_position_hashes(lines_.moves, *keys_,
                                          fen == metadata_.extra_tags.end()
                                              ? std::nullopt
                                              : std::optional<std::string_view>(fen->second));
  }
  // Everything is rebuilt at the next begin_game, so it can be moved; the
  // move list gets room for a game as long as this one, so that the next
  // game's moves are not copied as the list grows.
  const std::size_t move_count = lines_.moves.size();
  game::GameRecord record{next_id_++, std::move(metadata_), std::move(lines_.moves), std::move(lines_.comments),
                          std::move(lines_.variations), std::move(lines_.nags)};
  lines_.moves.clear();
  lines_.moves.reserve(move_count);
  if (sink_) {
    sink_(std::move(record));
  } else {
    games_.push_back(std::move(record));
  }
}

ParsedPgn GameRecordBuilder::finish() && {
  return ParsedPgn{std::move(games_), std::move(rejected_), std::move(warnings_)};
}

void read_pgn(std::string_view data, GameRecordBuilder& builder, std::uint64_t first_line) {
  reader_loop::read_games(data, builder, first_line);
}

std::expected<void, std::error_code> read_pgn_file(std::istream& in, GameRecordBuilder& builder) {
  return reader_loop::read_stream(in, builder, kPgnStreamBlockBytes);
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
