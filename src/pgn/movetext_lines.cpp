#include "pgn/movetext_lines.h"

#include <cstring>

#include "game/move_numbers.h"
#include "pgn/tag_values.h"
#include "util/utf8.h"

namespace morvex::pgn {

std::string line_too_long_message() {
  return "More than " + std::to_string(kMaxLineMoves) + " moves in one line";
}

std::string variation_too_deep_message() {
  return "Variations nested more than " + std::to_string(game::kMaxVariationDepth) + " levels deep";
}

namespace {

// Appends a move as written. A move is two to seven bytes: copied in two
// overlapping pieces of two or four bytes, where std::string's copy calls
// memcpy, whose size tests cost more than the copy.
[[gnu::always_inline]] inline void append_move_text(std::vector<std::string>& moves, std::string_view text) {
  std::string& stored = moves.emplace_back();
  stored.resize_and_overwrite(text.size(), [text](char* out, std::size_t size) {
    const char* in = text.data();
    if (size >= 4 && size <= 8) {
      std::memcpy(out, in, 4);
      std::memcpy(out + size - 4, in + size - 4, 4);
    } else if (size >= 2 && size < 4) {
      std::memcpy(out, in, 2);
      std::memcpy(out + size - 2, in + size - 2, 2);
    } else {
      std::memcpy(out, in, size);
    }
    return size;
  });
}

// The move text without its check, mate and annotation marks.
std::string_view san_body(std::string_view text) {
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?')) {
    text.remove_suffix(1);
  }
  return text;
}

// A move as SAN reads it, or a pawn move written with its letter: "Pe4" as
// "e4", and "Pxd5" as the one pawn capture to d5 there is.
std::expected<chess::Move, chess::SanError> parse_move(const chess::Position& position, std::string_view text) {
  auto move = chess::parse_san_move(position, text);
  if (move || !text.starts_with('P') || text.size() < 2) return move;
  const std::string_view rest = text.substr(1);
  if (rest.front() != 'x') {
    if (auto pawn = chess::parse_san_move(position, rest)) return pawn;
    return move;
  }
  std::optional<chess::Move> found;
  for (char file = 'a'; file <= 'h'; ++file) {
    auto capture = chess::parse_san_move(position, std::string(1, file) + std::string(rest));
    if (!capture) continue;
    if (found) return move;  // two pawns could take: not this move
    found = *capture;
  }
  if (found) return *found;
  return move;
}

}  // namespace

MovetextLines::MovetextLines()
    : start_(chess::Position::starting()), position_(start_) {}

void MovetextLines::reset(const chess::Position& start) {
  moves.clear();
  comments.clear();
  nags.clear();
  variations.clear();
  warnings.clear();
  refusals.clear();
  frames_.clear();
  overflow_depth_ = 0;
  line_too_long_ = false;
  move_count_ = 0;
  set_start(start);
}

void MovetextLines::set_start(const chess::Position& start) {
  start_ = start;
  position_ = start;
  last_ = LastMove{};
  start_ply_ = game::numbering_ply(start);
}

void MovetextLines::warn(ImportWarningKind kind, std::string text) {
  warnings.push_back(ImportWarning{0, kind, std::move(text)});
}

std::string MovetextLines::stored_text(std::string_view text, const chess::Position& before, chess::Move move) {
  const std::string_view body = san_body(text);
  if (body.starts_with('P')) {
    std::string san = chess::move_to_san(before, move);
    warn(ImportWarningKind::PawnLetter, "'" + std::string(body) + "' read as '" + std::string(san_body(san)) + "'");
    return san;
  }
  // Castling with zeros is read as castling, as most programs read it, and
  // kept in the form every reader takes.
  if (body.starts_with('0')) return chess::move_to_san(before, move);
  return std::string(text);
}

[[gnu::always_inline]] inline void MovetextLines::store_move(std::string_view text, const chess::Position& before,
                                                             chess::Move move, std::uint16_t index,
                                                             std::vector<std::string>& line_moves,
                                                             std::vector<game::Nag>& line_nags) {
  // Nearly every move ends in no mark and is stored as written, here, in
  // the caller: the rest (marks, "P", zeros) is sorted out by store_marked_move.
  if (!text.empty()) {
    const char last = text.back();
    const char first = text.front();
    // One test, not a chain: a check mark ends a move at random.
    const bool marked = (last == '+') | (last == '#') | (last == '!') | (last == '?');
    if (!(marked | (first == 'P') | (first == '0'))) {
      append_move_text(line_moves, text);
      return;
    }
  }
  store_marked_move(text, before, move, index, line_moves, line_nags);
}

void MovetextLines::store_marked_move(std::string_view text, const chess::Position& before, chess::Move move,
                                      std::uint16_t index, std::vector<std::string>& line_moves,
                                      std::vector<game::Nag>& line_nags) {
  // Most moves carry no annotation mark and are stored as written: taken
  // without building the intermediate strings of the general path.
  bool marked = false;
  for (std::size_t end = text.size(); end > 0; --end) {
    const char c = text[end - 1];
    if (c == '!' || c == '?') marked = true;
    else if (c != '+' && c != '#') break;
  }
  if (!marked && !text.empty() && text.front() != 'P' && text.front() != '0') {
    line_moves.emplace_back(text);
    return;
  }
  const game::MoveGlyph split = game::split_move_glyph(text);
  line_moves.push_back(stored_text(split.move, before, move));
  if (split.glyph) line_nags.push_back({index, *split.glyph});
}

MovetextLines::MoveResult MovetextLines::san(std::string_view text) {
  if (overflow_depth_ > 0) return {};
  if (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.cut) return {};
    if (frame.move_count == kMaxLineMoves) {
      frame.cut = true;
      warn(ImportWarningKind::VariationCut, line_too_long_message() + ": the side line is cut there");
      return {};
    }
    chess::Move move = chess::read_plain_san(frame.position, text);
    if (move == chess::Move{}) {
      auto parsed = parse_move(frame.position, text);
      if (!parsed) {
        frame.cut = true;
        warn(ImportWarningKind::VariationCut,
             "Illegal move '" + std::string(text) + "' in a side line at move " +
                 game::move_number_label(frame.start_ply + frame.move_count) + ": " + parsed.error().display() +
                 "; the side line is cut there");
        return {};
      }
      move = *parsed;
    }
    store_move(text, frame.position, move, frame.move_count, frame.variation.moves, frame.variation.nags);
    frame.last.move = move;
    frame.position.play(move, frame.last.undo);
    ++frame.move_count;
    return {MoveOutcome::SideLine, std::nullopt};
  }
  if (move_count_ == kMaxLineMoves) {
    if (!line_too_long_) refusals.push_back(line_too_long_message());
    line_too_long_ = true;
    return {};
  }
  // Nearly every move is written plainly and read without building a result.
  chess::Move move = chess::read_plain_san(position_, text);
  if (move == chess::Move{}) {
    auto parsed = parse_move(position_, text);
    if (!parsed) return {MoveOutcome::Illegal, std::move(parsed.error())};
    move = *parsed;
  }
  store_move(text, position_, move, move_count_, moves, nags);
  last_.move = move;
  position_.play(move, last_.undo);
  ++move_count_;
  return {MoveOutcome::MainLine, std::nullopt};
}

void MovetextLines::nag(std::uint8_t value) {
  if (overflow_depth_ > 0) return;
  if (frames_.empty()) {
    // A glyph annotates the line's last move; one before any move is dropped.
    if (move_count_ > 0) nags.push_back({static_cast<std::uint16_t>(move_count_ - 1), value});
    return;
  }
  Frame& frame = frames_.back();
  if (!frame.cut && frame.move_count > 0) {
    frame.variation.nags.push_back({static_cast<std::uint16_t>(frame.move_count - 1), value});
  }
}

void MovetextLines::comment(std::string_view text) {
  if (overflow_depth_ > 0) return;
  // A comment stands after the moves of its line read so far (0: before the first).
  game::Comment c;
  util::append_utf8_lossy(c.text, trim_comment(text));
  if (frames_.empty()) {
    c.move_number = move_count_;
    comments.push_back(std::move(c));
    return;
  }
  Frame& frame = frames_.back();
  if (frame.cut) return;  // it would stand after a move that is not there
  c.move_number = frame.move_count;
  frame.variation.comments.push_back(std::move(c));
}

void MovetextLines::begin_variation() {
  if (overflow_depth_ > 0 || frames_.size() >= static_cast<std::size_t>(game::kMaxVariationDepth)) {
    if (overflow_depth_++ == 0) refusals.push_back(variation_too_deep_message());
    return;
  }
  Frame frame;
  if (frames_.empty()) {
    frame.variation.start_move = move_count_ > 0 ? static_cast<std::uint16_t>(move_count_ - 1) : 0;
    frame.position = move_count_ > 0 ? previous_position() : position_;
    frame.start_ply = move_count_ > 0 ? start_ply_ + move_count_ - 1 : start_ply_;
  } else {
    const int parent_index = static_cast<int>(frames_.size()) - 1;
    const Frame& parent = frames_.back();
    if (parent.cut) {
      // Opened after a move that could not be played: it goes with the rest.
      frame.cut = true;
      frame.owner = parent_index;
    } else if (parent.move_count > 0) {
      frame.variation.start_move = static_cast<std::uint16_t>(parent.move_count - 1);
      frame.position = parent.last.before(parent.position);
      frame.start_ply = parent.start_ply + parent.move_count - 1;
      frame.owner = parent_index;
    } else {
      // "((": the inner line has no move of the outer one to replace. Its
      // moves are played from the outer line's start, so it is one more
      // alternative to the move the outer line replaces and is filed beside
      // it. (As a side line at index 0 of the outer line it would replace the
      // outer line's own first move, which a game tree cannot show.)
      frame.variation.start_move = parent.variation.start_move;
      frame.position = parent.position;
      frame.start_ply = parent.start_ply;
      frame.owner = parent.owner;
    }
  }
  frames_.push_back(std::move(frame));
}

void MovetextLines::close_frame(bool at_game_end) {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  game::Variation& v = frame.variation;
  if (v.moves.empty()) {
    // Nothing to replay: its comments stay where the "(" stood, in the line
    // that held it.
    if (!frame.cut && !at_game_end) warn(ImportWarningKind::EmptyVariation, "'( )' without a move dropped");
    const bool main = frame.owner < 0;
    std::uint16_t at = main ? move_count_ : frames_[static_cast<std::size_t>(frame.owner)].move_count;
    auto& list = main ? comments : frames_[static_cast<std::size_t>(frame.owner)].variation.comments;
    if (!main && frames_[static_cast<std::size_t>(frame.owner)].cut) return;
    for (game::Comment& c : v.comments) list.push_back({at, std::move(c.text)});
    return;
  }
  if (frame.owner < 0) {
    variations.push_back(std::move(v));
  } else {
    frames_[static_cast<std::size_t>(frame.owner)].variation.sub_variations.push_back(std::move(v));
  }
}

void MovetextLines::end_variation() {
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (frames_.empty()) {
    warn(ImportWarningKind::StrayVariationEnd, "')' without an open '(' dropped");
    return;
  }
  close_frame(false);
}

void MovetextLines::finish() {
  overflow_depth_ = 0;
  if (frames_.empty()) return;
  warn(ImportWarningKind::UnclosedVariation, std::to_string(frames_.size()) +
                                                 (frames_.size() == 1 ? " '(' was" : " '(' were") +
                                                 " not closed: closed at the end of the game");
  while (!frames_.empty()) close_frame(true);
}

}  // namespace morvex::pgn
