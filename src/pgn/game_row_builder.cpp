/*
 * Turns the reader's calls for one game into one entry of items_, either the finished row or the
 * text of its refusal, with the game's first line added to item_lines_ at the same place. Tags
 * fill header_, while moves, comments and variations go through lines_, which replays them and
 * reports refusals and repairs. The first failure decides the game: its text is kept and later
 * moves are skipped, but the remaining calls are still taken until end_game closes the entry. Each
 * begin_game starts from fresh state, so nothing of a refused game reaches the next one.
 */
#include "pgn/game_row_builder.h"

#include <utility>

#include "chess/san.h"
#include "pgn/game_record_builder.h"
#include "pgn/pgn_reader_loop.h"
#include "pgn/tag_values.h"

namespace morvex::pgn {

GameRowBuilder::GameRowBuilder(std::optional<std::uint64_t> total_estimate,
                               std::optional<util::Sender<ImportProgress>> progress, Clock::time_point last_report,
                               Now now)
    : total_estimate_(total_estimate), progress_(std::move(progress)), last_report_(last_report), now_(std::move(now)) {}

// line_ is left alone here because game_line may come before begin_game, as GameTape::replay sends
// it; end_game sets it back to 0.
void GameRowBuilder::begin_game() {
  header_ = PgnRowHeader{};
  lines_.reset(chess::Position::starting());
  warnings_.clear();
  error_.clear();
  hashes_.clear();
  // The start position's pair goes in first, so a game of 40 main-line moves ends with 41 pairs.
  if (keys_) {
    hasher_.emplace(*keys_, lines_.position());
    hashes_.push_back(hasher_->pair(lines_.position()));
  }
  failed_ = false;
  tags_seen_ = false;
  game_open_ = true;
}

// Keeps the first message only, where GameRecordBuilder joins them all, so the order of the calls
// to fail decides which reason is reported.
void GameRowBuilder::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(message);
}

void GameRowBuilder::warn(ImportWarningKind kind, std::string text) {
  warnings_.push_back(ImportWarning{0, kind, std::move(text)});
}

// Needs a non-empty list, which take_refusals checks. Further refusals are dropped, since fail
// would ignore them, and the list is emptied so that they are not taken again at the next call.
void GameRowBuilder::move_refusals() {
  fail(std::move(lines_.refusals.front()));
  lines_.refusals.clear();
}

void GameRowBuilder::tag(std::string_view name, std::string_view value) {
  tags_seen_ = true;
  decode_tag_value(scratch_, value);
  const std::string& text = scratch_;
  auto read_u16 = [&](std::optional<std::uint16_t>& field, std::string_view tag_name) {
    // A repeated tag replaces the earlier value even when it has none itself: WhiteElo "2400"
    // followed by "?" leaves the field empty.
    field.reset();
    if (is_unknown_tag_value(text)) return;
    field = parse_tag_u16(text);
    if (!field) warn(ImportWarningKind::HeaderValueNotRead, unread_tag_value_text(tag_name, text, "dropped"));
  };
  switch (header_tag(name)) {
    // An empty name is the unknown player, as "?" is (a stored name is never empty).
    case HeaderTag::White: header_.white = text.empty() ? "?" : text; break;
    case HeaderTag::Black: header_.black = text.empty() ? "?" : text; break;
    case HeaderTag::Result: header_.result = text; break;
    case HeaderTag::Eco: header_.eco = text; break;
    case HeaderTag::Date: {
      if (is_unknown_tag_value(text)) break;
      const TagDate date = parse_tag_date(text);
      if (date.date) {
        // Stored in the one form searches and sorting compare.
        header_.date = game::format_calendar_date(*date.date, '.');
      } else if (date.error) {
        header_.date = text;
        warn(ImportWarningKind::HeaderValueNotRead, unread_tag_value_text("Date", text, "kept as written"));
      }
      break;
    }
    case HeaderTag::Event: read_optional_tag_text(header_.event, text); break;
    case HeaderTag::Site: read_optional_tag_text(header_.site, text); break;
    case HeaderTag::Round: read_optional_tag_text(header_.round, text); break;
    case HeaderTag::WhiteElo: read_u16(header_.white_elo, "WhiteElo"); break;
    case HeaderTag::BlackElo: read_u16(header_.black_elo, "BlackElo"); break;
    case HeaderTag::PlyCount: {
      // A stored row has no column for it; a value that does not read is
      // reported as the record builder reports it.
      std::optional<std::uint16_t> ply_count;
      read_u16(ply_count, "PlyCount");
      break;
    }
    case HeaderTag::Fen: {
      auto start = read_start_position(text);
      if (!start) {
        fail(std::move(start.error()));
        break;
      }
      lines_.set_start(*start);
      // Cleared first, so that a second FEN tag giving the standard position does not leave the
      // FEN of the first.
      header_.start_fen.reset();
      if (*start != chess::Position::starting()) header_.start_fen = start->to_fen();
      if (keys_) {
        // Must follow set_start, as the hasher starts from lines_.position(). The assign replaces
        // the standard start's pair from begin_game, so the list still begins with this game's own
        // start.
        hasher_.emplace(*keys_, lines_.position());
        hashes_.assign(1, hasher_->pair(lines_.position()));
      }
      break;
    }
    // A stored row has no column for the others; the record builder keeps them.
    case HeaderTag::SetUp: break;
    case HeaderTag::Other:
      if (!is_pgn_tag_name(name)) warn(ImportWarningKind::TagNameDropped, dropped_tag_name_text(name, text));
      break;
  }
}

void GameRowBuilder::san(std::string_view text) {
  if (failed_) return;
  // Read before the move is played, because playing it moves the count on; a value of 6 here is
  // reported as ply 7.
  const std::uint64_t ply = lines_.next_ply();
  const MovetextLines::MoveResult played = lines_.san(text);
  // Taken before the outcome is looked at, so a refusal from lines_ takes precedence over the
  // illegal-move text.
  take_refusals();
  if (played.outcome == MovetextLines::MoveOutcome::Illegal) {
    // The ply counts from White's first move, so a set-up game names the
    // ply its position gives, not 1.
    fail("Illegal move '" + std::string(text) + "' at ply " + std::to_string(ply + 1) + ": " +
         played.error->display());
    return;
  }
  // Side-line moves add no pair, which keeps entry i + 1 of hashes_ the position after main-line
  // move i.
  if (played.outcome == MovetextLines::MoveOutcome::MainLine && hasher_) {
    hasher_->advance(lines_.previous_position(), lines_.position());
    hashes_.push_back(hasher_->pair(lines_.position()));
  }
}

void GameRowBuilder::nag(std::uint8_t value) { lines_.nag(value); }

void GameRowBuilder::comment(std::string_view text) { lines_.comment(text); }

void GameRowBuilder::begin_variation() {
  lines_.begin_variation();
  take_refusals();
}

void GameRowBuilder::end_variation() { lines_.end_variation(); }

void GameRowBuilder::result(std::string_view text) { header_.result = std::string(text); }

void GameRowBuilder::read_error(std::string_view message) { fail(std::string(message)); }

void GameRowBuilder::end_game() {
  // A repeated call, or one with no game begun, adds no entry and does not count as a game.
  if (!game_open_) return;
  // Variations still open at the end ("1. e4 (1. d4 *") are closed: their
  // moves are the file's, and dropping them would lose them silently.
  lines_.finish();
  take_refusals();
  game_open_ = false;
  // A comment or result with no tags and no moves is stray text, not a game.
  if (!tags_seen_ && lines_.moves.empty()) fail(std::string(kNotAGame));
  // Pushed for refused games too, so both lists stay parallel. The exchange leaves 0 behind, so a
  // next game without a game_line call does not inherit this line.
  item_lines_.push_back(std::exchange(line_, 0));
  if (failed_) {
    items_.emplace_back(std::unexpected(error_));
  } else {
    ParsedPgnGame game;
    static_cast<PgnRowHeader&>(game) = header_;
    game.moves = std::move(lines_.moves);
    game.position_hashes = std::move(hashes_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    hashes_.clear();
    game.comments = std::move(lines_.comments);
    game.nags = std::move(lines_.nags);
    game.variations = std::move(lines_.variations);
    game.warnings = std::move(warnings_);
    // Header warnings come first, then those from the moves.
    for (ImportWarning& w : lines_.warnings) game.warnings.push_back(std::move(w));
    items_.emplace_back(std::move(game));
  }
  ++games_read_;
  const Clock::time_point now = now_();
  // Time is checked only when a game ends. With the last report at 0 ms, games ending at 300 and
  // 520 ms give one item, at 520, and the next is due from 1020 ms.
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

void read_pgn(std::string_view data, GameRowBuilder& builder, std::uint64_t first_line) {
  reader_loop::read_games(data, builder, first_line);
}

std::expected<void, std::error_code> read_pgn_file_rows(std::istream& in, GameRowBuilder& builder) {
  return reader_loop::read_stream(in, builder, kPgnStreamBlockBytes);
}

}  // namespace morvex::pgn
