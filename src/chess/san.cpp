// SAN reading (lenient, resolved against the legal moves) and writing
// (strict, minimal disambiguation).
#include "chess/san.h"

#include <array>
#include <cstdint>

#include "chess/bitboard.h"
#include "chess/king_safety.h"
#include "chess/uci_move.h"
#include "util/unicode.h"

namespace morvex::chess {

namespace {

constexpr char kPieceLetters[6] = {'P', 'N', 'B', 'R', 'Q', 'K'};

// By byte: 1 + the piece kind a SAN letter names, 0 for other bytes. A
// table, as a switch's jump is mispredicted on nearly every move read.
constexpr std::array<std::uint8_t, 256> kLetterPieces = [] {
  std::array<std::uint8_t, 256> pieces{};
  pieces['N'] = 1 + static_cast<int>(PieceKind::Knight);
  pieces['B'] = 1 + static_cast<int>(PieceKind::Bishop);
  pieces['R'] = 1 + static_cast<int>(PieceKind::Rook);
  pieces['Q'] = 1 + static_cast<int>(PieceKind::Queen);
  pieces['K'] = 1 + static_cast<int>(PieceKind::King);
  return pieces;
}();

std::optional<PieceKind> piece_of_letter(char c) {
  const std::uint8_t code = kLetterPieces[static_cast<unsigned char>(c)];
  if (code == 0) return std::nullopt;
  return static_cast<PieceKind>(code - 1);
}

bool is_file(char c) { return static_cast<unsigned char>(c - 'a') < 8; }
bool is_rank(char c) { return static_cast<unsigned char>(c - '1') < 8; }
// Check and annotation marks glued to a move.
bool is_mark(char c) { return c == '+' || c == '#' || c == '!' || c == '?'; }

std::unexpected<SanError> san_error(std::string_view san, std::string reason) {
  return std::unexpected(SanError{std::string(san), std::move(reason)});
}

// The moves of one piece kind to one square. There are at most nine, in any
// position FEN can describe: the first piece on each of eight rays, eight
// knight jumps, or eight king steps and the castling; two pawn captures. A
// list this small costs nothing to set up, where a MoveList is 2 KB of stack.
class Candidates {
 public:
  void push(Move move) { moves_[size_++] = move; }
  const Move* begin() const { return moves_; }
  const Move* end() const { return moves_ + size_; }

 private:
  Move moves_[16];
  std::size_t size_ = 0;
};

// Moves of a piece of `kind` (side to move) that reach `to` by the piece
// rules, before the king-safety test; the castling king step is included
// for the king. `promotion` is the piece a pawn becomes, or Pawn for none
// (a plain value: an optional built byte by byte stalls the load of it).
// Appends to `out`, never allocates.
[[gnu::always_inline]] inline void candidates(const Position& position, PieceKind kind, Square to, PieceKind promotion,
                                              Candidates& out) {
  const Color us = position.side_to_move();
  const Color them = opposite(us);
  const Bitboard ours = position.pieces(us);
  const Bitboard occupancy = position.occupied();
  const Bitboard to_bit = square_bit(to);
  if (ours & to_bit) return;
  const Bitboard movers = position.pieces(us, kind);

  if (kind == PieceKind::Pawn) {
    const bool last_rank = square_rank(to) == (us == Color::White ? 7 : 0);
    const bool promotes = promotion != PieceKind::Pawn;
    if (last_rank != promotes) return;
    const Move::Kind plain = promotes ? Move::promotion_kind(promotion) : Move::Normal;
    const int up = us == Color::White ? 8 : -8;
    const auto en_passant = position.en_passant_square();
    const bool capture_target =
        ((position.pieces(them) & to_bit) != 0) | (en_passant.has_value() & (en_passant.value_or(0) + up == to));
    if (capture_target) {
      Bitboard from = pawn_attacks(them, to) & movers;
      const Move::Kind kind_of_move = (position.pieces(them) & to_bit) ? plain : Move::EnPassant;
      while (from) out.push(Move(pop_lowest(from), to, kind_of_move));
    } else if (!(occupancy & to_bit)) {
      const int one = to - up;
      if (one >= 0 && one < 64) {
        if (movers & square_bit(one)) {
          out.push(Move(one, to, plain));
        } else if (!(occupancy & square_bit(one)) && square_rank(to) == (us == Color::White ? 3 : 4) &&
                   (movers & square_bit(one - up))) {
          out.push(Move(one - up, to, Move::DoublePush));
        }
      }
    }
    return;
  }
  if (promotion != PieceKind::Pawn) return;

  // No switch on the kind, which is as good as random from one move to the
  // next: each kind's squares are masked in or out. Sliders are found among
  // the few of their kind on a line to `to` with nothing between, cheaper
  // than the slider's magic attack lookup from `to`.
  const auto only = [kind](PieceKind k) { return Bitboard{0} - static_cast<Bitboard>(kind == k); };
  Bitboard from = (knight_attacks(to) & only(PieceKind::Knight)) | (king_attacks(to) & only(PieceKind::King));
  Bitboard on_line = ((bishop_rays(to) & (only(PieceKind::Bishop) | only(PieceKind::Queen))) |
                      (rook_rays(to) & (only(PieceKind::Rook) | only(PieceKind::Queen)))) &
                     movers;
  while (on_line) {
    const int square = pop_lowest(on_line);
    if (line_is_clear(square, to, occupancy)) from |= square_bit(square);
  }
  if (kind == PieceKind::King) {
    const int base = us == Color::White ? 0 : 56;
    if ((to == base + 6 || to == base + 2) && (movers & square_bit(base + 4)) && position.can_castle(to == base + 6)) {
      out.push(Move(base + 4, to, Move::Castling));
    }
  }
  from &= movers;
  while (from) out.push(Move(pop_lowest(from), to));
}

// Number of characters (code points, an invalid byte counting as one).
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += util::decode_utf8_at(text, pos).length) ++count;
  return count;
}

// Whether a byte is ASCII and not white space: a text that begins and ends
// with one has nothing to trim (the usual case; trimming decodes UTF-8).
inline bool ascii_non_space(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x80;
}

// The one move among `moves` that matches the hints (-1: none) and leaves
// the king safe; Move{} when there is none, and `matches` counts them.
Move matching_move(const Position& position, const Candidates& moves, int file_hint, int rank_hint,
                   std::size_t& matches) {
  Move found{};
  matches = 0;
  for (const Move move : moves) {
    if (file_hint >= 0 && square_file(move.from()) != file_hint) continue;
    if (rank_hint >= 0 && square_rank(move.from()) != rank_hint) continue;
    if (move.kind() != Move::Castling && !king_safe_after(position, move)) continue;
    found = move;
    ++matches;
  }
  return found;
}

}  // namespace

// The usual forms read in one pass. Move{} is from a1 to a1, never a move.
// (A plain value, as an optional built byte by byte stalls the load of it.)
Move read_plain_san(const Position& position, std::string_view san) {
  // Written with few branches: whether a move is a pawn's, takes, or names
  // its piece's file is as good as random from one move to the next, and
  // every mispredicted test costs more than the few operations it spares.
  const char* s = san.data();
  std::size_t end = san.size();
  while (end > 0 && is_mark(s[end - 1])) --end;
  if (end < 2) return Move{};
  const std::uint8_t letter = kLetterPieces[static_cast<unsigned char>(s[0])];
  if ((static_cast<unsigned>(letter) | static_cast<unsigned>(is_file(s[0]))) == 0) return Move{};
  const bool piece = letter != 0;
  const auto kind = static_cast<PieceKind>(letter - static_cast<std::uint8_t>(piece));
  std::size_t at = piece ? 1 : 0;
  PieceKind promotion = PieceKind::Pawn;
  if (s[end - 2] == '=') {
    if (piece || end < 4) return Move{};
    const auto promoted = piece_of_letter(s[end - 1]);
    if (!promoted || *promoted == PieceKind::King) return Move{};
    promotion = *promoted;
    end -= 2;
  }
  if ((end < at + 2) | !is_file(s[end - 2]) | !is_rank(s[end - 1])) return Move{};
  // At most a file and a rank of the piece's square, then "x": each taken
  // when it is there (s[at] is readable: at never passes the destination).
  const std::size_t destination = end - 2;
  const bool has_file = (at < destination) & is_file(s[at]);
  const int file_hint = has_file ? s[at] - 'a' : -1;
  at += has_file;
  const bool has_rank = (at < destination) & is_rank(s[at]);
  const int rank_hint = has_rank ? s[at] - '1' : -1;
  at += has_rank;
  at += (at < destination) & (s[at] == 'x');
  if (at != destination) return Move{};

  Candidates moves;
  candidates(position, kind, make_square(s[end - 2] - 'a', s[end - 1] - '1'), promotion, moves);
  std::size_t matches = 0;
  const Move found = matching_move(position, moves, file_hint, rank_hint, matches);
  return matches == 1 ? found : Move{};
}

std::expected<Move, SanError> parse_san_move(const Position& position, std::string_view san) {
  if (const Move plain = read_plain_san(position, san); plain != Move{}) return plain;
  std::string_view text =
      !san.empty() && ascii_non_space(san.front()) && ascii_non_space(san.back()) ? san : util::trim_white_space(san);
  if (text.empty()) return san_error(san, "empty SAN string");
  while (!text.empty()) {
    const char last = text.back();
    if (last != '+' && last != '#' && last != '!' && last != '?') break;
    text.remove_suffix(1);
  }
  if (text.empty()) return san_error(san, "empty SAN after stripping indicators");

  if (text == "O-O" || text == "0-0" || text == "O-O-O" || text == "0-0-0") {
    const CastlingSide side = text.size() == 3 ? CastlingSide::KingSide : CastlingSide::QueenSide;
    const auto castling = resolve_castling(position, side);
    if (!castling) return std::unexpected(castling.error());
    return position.to_move(*castling);
  }

  PieceKind kind = PieceKind::Pawn;
  std::size_t body_start = 0;
  if (const auto piece = piece_of_letter(text.front())) {
    kind = *piece;
    body_start = 1;
  } else if (!is_file(text.front())) {
    return san_error(san, "unexpected character '" + std::string(util::char_at(text, 0)) + "'");
  }

  std::optional<PieceKind> promotion;
  std::string_view move_part = text;
  // A short scan: find() calls memchr, which costs more than the few bytes.
  std::size_t equals = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      equals = i;
      break;
    }
  }
  if (equals != std::string_view::npos) {
    if (equals + 1 == text.size()) return san_error(san, "promotion marker '=' without piece");
    const auto piece = piece_of_letter(text[equals + 1]);
    if (!piece || *piece == PieceKind::King) {
      return san_error(san, "invalid promotion piece '" + std::string(util::char_at(text, equals + 1)) + "'");
    }
    promotion = piece;
    move_part = text.substr(0, equals);
  }

  const std::string_view body = move_part.substr(std::min(body_start, move_part.size()));
  std::string_view destination;
  std::size_t destination_start = 0;
  const bool ascii_end = body.size() >= 2 && static_cast<unsigned char>(body[body.size() - 1]) < 0x80 &&
                         static_cast<unsigned char>(body[body.size() - 2]) < 0x80;
  if (ascii_end) {
    destination_start = body.size() - 2;
  } else {
    // Characters outside ASCII count and are quoted whole.
    if (char_count(body) < 2) return san_error(san, "SAN too short to contain destination square");
    destination_start = util::previous_char_start(body, util::previous_char_start(body, body.size()));
  }
  destination = body.substr(destination_start);
  if (destination.size() != 2 || !is_file(destination[0]) || !is_rank(destination[1])) {
    return san_error(san, "invalid destination square '" + std::string(destination) + "'");
  }
  const Square to = make_square(destination[0] - 'a', destination[1] - '1');

  // Hints: the first file letter and the first rank digit before the
  // destination; capture marks, dashes and anything else are ignored.
  int file_hint = -1;
  int rank_hint = -1;
  for (const char c : body.substr(0, destination_start)) {
    if (file_hint < 0 && is_file(c)) file_hint = c - 'a';
    if (rank_hint < 0 && is_rank(c)) rank_hint = c - '1';
  }

  Candidates moves;
  candidates(position, kind, to, promotion.value_or(PieceKind::Pawn), moves);
  std::size_t matches = 0;
  const Move found = matching_move(position, moves, file_hint, rank_hint, matches);
  if (matches == 0) return san_error(san, "no legal move matches this SAN");
  if (matches > 1) return san_error(san, "ambiguous SAN: " + std::to_string(matches) + " legal moves match");
  return found;
}

std::expected<ChessMove, SanError> parse_san(const Position& position, std::string_view san) {
  const auto move = parse_san_move(position, san);
  if (!move) return std::unexpected(move.error());
  return move->to_chess_move();
}

std::expected<ChessMove, SanError> resolve_castling(const Position& position, CastlingSide side) {
  const bool king_side = side == CastlingSide::KingSide;
  if (!position.can_castle(king_side)) {
    return std::unexpected(SanError{king_side ? "O-O" : "O-O-O", "castling is not legal in this position"});
  }
  const Square base = position.side_to_move() == Color::White ? 0 : 56;
  return ChessMove{static_cast<Square>(base + 4), static_cast<Square>(base + (king_side ? 6 : 2)), std::nullopt};
}

std::string move_to_san(const Position& position, Move move) {
  std::string san;
  const Square from = move.from();
  const Square to = move.to();
  const auto piece = position.piece_at(from);
  const PieceKind kind = piece ? piece->kind : PieceKind::Pawn;

  const int file_step = square_file(to) - square_file(from);
  if (kind == PieceKind::King && square_file(from) == 4 && (file_step == 2 || file_step == -2)) {
    san = file_step == 2 ? "O-O" : "O-O-O";
  } else {
    const bool capture = position.piece_at(to).has_value() || move.kind() == Move::EnPassant ||
                         (kind == PieceKind::Pawn && file_step != 0);
    if (kind == PieceKind::Pawn) {
      if (capture) {
        san.push_back(static_cast<char>('a' + square_file(from)));
        san.push_back('x');
      }
    } else {
      san.push_back(kPieceLetters[static_cast<int>(kind)]);
      Candidates rivals;
      candidates(position, kind, to, PieceKind::Pawn, rivals);
      bool any = false;
      bool same_file = false;
      bool same_rank = false;
      for (const Move rival : rivals) {
        if (rival.from() == from || rival.kind() == Move::Castling || !position.leaves_king_safe(rival)) continue;
        any = true;
        same_file |= square_file(rival.from()) == square_file(from);
        same_rank |= square_rank(rival.from()) == square_rank(from);
      }
      if (any) {
        if (!same_file) {
          san.push_back(static_cast<char>('a' + square_file(from)));
        } else if (!same_rank) {
          san.push_back(static_cast<char>('1' + square_rank(from)));
        } else {
          san.push_back(static_cast<char>('a' + square_file(from)));
          san.push_back(static_cast<char>('1' + square_rank(from)));
        }
      }
      if (capture) san.push_back('x');
    }
    san += square_name(to);
    if (move.is_promotion()) {
      san.push_back('=');
      san.push_back(kPieceLetters[static_cast<int>(move.promotion_piece())]);
    }
  }

  Position after = position;
  after.play(move);
  if (after.in_check()) san.push_back(after.has_legal_move() ? '+' : '#');
  return san;
}

std::string move_to_san(const Position& position, const ChessMove& move) {
  return move_to_san(position, position.to_move(move));
}

std::expected<Position, std::string> apply_checked_move(const Position& position, const ChessMove& move) {
  MoveList legal;
  position.generate_legal(legal);
  for (const Move candidate : legal) {
    const ChessMove as_chess_move = candidate.to_chess_move();
    if (as_chess_move == move) {
      Position next = position;
      next.play(candidate);
      return next;
    }
  }
  std::string text = "move " + square_name(move.from) + square_name(move.to);
  if (move.promotion) text.push_back("pnbrqk"[static_cast<int>(*move.promotion) % 6]);
  return std::unexpected(text + " is not legal in this position");
}

std::optional<RepertoireLine> build_repertoire_line(const std::vector<std::string>& uci_moves,
                                                    std::string_view line_name) {
  if (uci_moves.empty()) return std::nullopt;
  Position position = Position::starting();
  RepertoireLine line;
  for (std::size_t i = 0; i < uci_moves.size(); ++i) {
    if (i + 1 == uci_moves.size()) line.parent_fen = position.to_fen();
    const auto move = parse_uci_move(uci_moves[i]);
    if (!move) return std::nullopt;
    auto next = apply_checked_move(position, *move);
    if (!next) return std::nullopt;
    position = *next;
    if (i) line.move_sequence.push_back(' ');
    line.move_sequence += uci_moves[i];
  }
  line.resulting_fen = position.to_fen();
  line.line_name = std::string(line_name);
  return line;
}

}  // namespace morvex::chess
