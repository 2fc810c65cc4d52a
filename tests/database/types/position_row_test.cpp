/*
 * Checks the two ways of replaying a game into position hashes: game_position_hashes, which gives
 * pairs, and derive_position_rows, which gives full rows. Both start with the position before the
 * first move and stop at the first move that does not resolve, so n resolved moves give n + 1
 * entries. The results are compared with each other, with fixed values and with hashes computed
 * afresh for each position. The last test covers the hash changes between two positions on their
 * own.
 */
#include "database/types/position_row.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chess/position_hashes.h"
#include "chess/san.h"
#include "game/game_record.h"
#include "util/unicode.h"

namespace morvex::database {
using namespace chess;
namespace {

// Both sides of a comparison must use the same keys, or equal positions would hash differently.
const ZobristKeys& keys() { return ZobristKeys::standard(); }

// Copies each piece into a string of its own, so the result does not depend on the text it was
// split from.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string_view piece : util::split_white_space(text)) out.emplace_back(piece);
  return out;
}

// Pairs computed position by position, the slow way.
std::vector<PositionHashPair> expected_pairs(Position position, const std::vector<std::string>& sans) {
  // The start position has a pair before any move is tried, so even an empty or unplayable game
  // gives one.
  std::vector<PositionHashPair> pairs = {{zobrist_hash(keys(), position), pawn_structure_hash(keys(), position)}};
  for (const std::string& san : sans) {
    const auto move = parse_san(position, san);
    // The failed move adds no pair and the moves after it are not tried, as they would be read
    // against the wrong position.
    if (!move) break;
    position = position.apply_move(*move);
    pairs.emplace_back(zobrist_hash(keys(), position), pawn_structure_hash(keys(), position));
  }
  return pairs;
}

// Two kings and a white pawn on e2. Kd2 is legal here but not from the standard start, where a
// white pawn stands on d2, so the move shows which start a replay used.
constexpr const char* kSetUp = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";

TEST(GamePositionHashes, PairCounts) {
  struct Case {
    const char* name;
    std::string moves;
    std::optional<std::string> start_fen;
    std::size_t pairs;
  };
  // For "e4 e5 Ke3 Nc6" the king on e1 cannot reach e3, so the start and two moves give 3 pairs
  // and Nc6 is not tried.
  const std::vector<Case> cases = {
      {"no moves", "", std::nullopt, 1},
      {"all resolve", "e4 e5 Nf3 Nc6 Bb5", std::nullopt, 6},
      {"third move fails", "e4 e5 Ke3 Nc6", std::nullopt, 3},
      {"first move fails", "Nf6", std::nullopt, 1},
      {"set-up game from the standard start", "Kd2 Kd7 e4", std::nullopt, 1},
      {"set-up game from its FEN", "Kd2 Kd7 e4", kSetUp, 4},
      {"unreadable start FEN falls back to the standard start", "e4 e5", "not a fen", 3},
  };
  for (const Case& c : cases) {
    game::GameRecord record;
    record.moves = words(c.moves);
    const auto pairs = game_position_hashes(std::span<const std::string>(record.moves), keys(), c.start_fen);
    EXPECT_EQ(pairs.size(), c.pairs) << c.name;
    // Repeats the rule under test: a missing or unreadable FEN means the standard start.
    const Position start = c.start_fen && Position::from_fen(*c.start_fen) ? *Position::from_fen(*c.start_fen)
                                                                           : Position::starting();
    EXPECT_EQ(pairs, expected_pairs(start, record.moves)) << c.name;
  }
}

// The FEN tag describes a position where Kd2 is legal. One pair instead of two proves that the
// replay began from the standard start; a caller who wants another start has to pass its FEN.
TEST(GamePositionHashes, StartPairAndTheFenTagIsNotConsulted) {
  game::GameRecord record;
  record.metadata.extra_tags["FEN"] = kSetUp;
  record.moves = {"Kd2"};
  const auto pairs = game_position_hashes(std::span<const std::string>(record.moves), keys());
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], PositionHashPair(0x9e998267619d5ddeULL, 0x7bc6fcd60b94e766ULL));
}

TEST(DerivePositionRows, RowsOfAGameThatResolves) {
  const std::vector<std::string> sans = {"e4", "Nf6", "e5", "d5"};
  const auto rows = derive_position_rows(keys(), 42, sans, "1-0");
  ASSERT_EQ(rows.size(), 5u);
  // Places 0, 1 and 4 hold fixed values. Places 2 and 3 take the row's own hash, so that the list
  // has an entry for each row and one loop can go over all of them.
  const std::vector<std::uint64_t> hashes = {0x9e998267619d5ddeULL, 0x5ce8e422fd0ed0a3ULL, rows[2].position_hash,
                                             rows[3].position_hash, 0xeac3091dfbc7f736ULL};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].game_id, 42u);
    EXPECT_EQ(rows[i].move_number, i);
    EXPECT_EQ(rows[i].position_hash, hashes[i]) << i;
    // Row i is the position before move i, so it names that move. The last of the five rows
    // follows all four moves and has none left to name.
    EXPECT_EQ(rows[i].next_move, i < sans.size() ? sans[i] : "") << i;
    EXPECT_EQ(rows[i].game_result, "1-0");
  }
  EXPECT_EQ(rows[0].pawn_structure_hash, 0x7bc6fcd60b94e766ULL);
  EXPECT_EQ(rows[1].pawn_structure_hash, 0x4a1a5f4fa7823cb4ULL);
}

// A replay that breaks off still records the text it could not play as the next move of its last
// row. For "e4 e5 Bxf7 Nc6" that gives 3 rows, the last with "Bxf7", and Nc6 appears nowhere.
TEST(DerivePositionRows, RowCountsAndNextMoveAtTheFirstIllegalSan) {
  struct Case {
    const char* name;
    std::string moves;
    std::optional<std::string> start_fen;
    std::size_t rows;
    std::string last_next_move;
  };
  const std::vector<Case> cases = {
      {"no moves", "", std::nullopt, 1, ""},
      {"n moves give n + 1 rows", "d4 d5 c4 e6 Nc3 Nf6", std::nullopt, 7, ""},
      {"fails at place 0", "e5 e4", std::nullopt, 1, "e5"},
      {"fails at place 2", "e4 e5 Bxf7 Nc6", std::nullopt, 3, "Bxf7"},
      {"nonsense text", "e4 e5 ??? Nf3", std::nullopt, 3, "???"},
      {"set-up game without its FEN", "Kd2 Kd7", std::nullopt, 1, "Kd2"},
      {"set-up game with its FEN", "Kd2 Kd7 e4", kSetUp, 4, ""},
      {"set-up game failing later", "Kd2 Kd7 e5", kSetUp, 3, "e5"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> sans = words(c.moves);
    const auto rows = derive_position_rows(keys(), 7, sans, "*", c.start_fen);
    ASSERT_EQ(rows.size(), c.rows) << c.name;
    EXPECT_EQ(rows.back().next_move, c.last_next_move) << c.name;
    // Leaves out the last row, which was checked above. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i].next_move, sans[i]) << c.name;

    // The moves-text form and the record replay agree row for row.
    EXPECT_EQ(derive_position_rows(keys(), 7, std::string_view(c.moves), "*", c.start_fen), rows) << c.name;
    game::GameRecord record;
    record.moves = sans;
    const auto pairs = game_position_hashes(std::span<const std::string>(record.moves), keys(), c.start_fen);
    // Equal sizes are needed before the loop indexes both lists with the same i.
    ASSERT_EQ(pairs.size(), rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(pairs[i], PositionHashPair(rows[i].position_hash, rows[i].pawn_structure_hash)) << c.name;
    }
  }
}

TEST(DerivePositionRows, MovesTextSplitsAtAnyWhiteSpace) {
  // Mixes single-byte and multi-byte white space, in runs and at both ends. Runs count as one
  // separator and the ends give no empty words, so four moves remain and make five rows.
  const auto spaced = derive_position_rows(keys(), 1, std::string_view(" e4\t\te5\n\r Nf3\xc2\xa0Nc6\xe3\x80\x80 "), "*");
  const std::vector<std::string> sans = {"e4", "e5", "Nf3", "Nc6"};
  EXPECT_EQ(spaced, derive_position_rows(keys(), 1, sans, "*"));
  EXPECT_EQ(spaced.size(), 5u);
}

TEST(DerivePositionRows, MovesTextSeparators) {
  struct Case {
    std::string text;
    std::size_t rows;
  };
  // The literals are cut after the escapes because a hex escape takes in every hex digit that
  // follows: the "e5" after \x85 would otherwise become part of it. The six moves of the third
  // case give 7 rows.
  const std::vector<Case> cases = {
      {"", 1},
      {" \t\n\v\f\r", 1},
      {"e4\xc2\x85" "e5\xe1\x9a\x80" "Nf3\xe2\x80\x8a" "Nc6\xe2\x80\xa8" "Bb5\xe2\x81\x9f" "a6", 7},
      // Zero-width space and an em dash are not white space: the move does not resolve.
      {"e4 e5\xe2\x80\x8b" "Nf3", 2},
      {"e4\xe2\x80\x94" "e5", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derive_position_rows(keys(), 1, std::string_view(c.text), "*").size(), c.rows) << c.text;
  }
}

// Move numbers end at 65535, so a game gets at most 65,536 rows, numbered from 0. The 65,540 plies
// here would otherwise make 65,541.
TEST(DerivePositionRows, EndsAtTheLargestMoveNumber) {
  // 65,540 plies of knights going out and back.
  const std::vector<std::string> cycle = {"Nf3", "Nf6", "Ng1", "Ng8"};
  std::vector<std::string> sans;
  for (int i = 0; i < 16385; ++i) sans.insert(sans.end(), cycle.begin(), cycle.end());
  const auto rows = derive_position_rows(keys(), 3, sans, "1/2-1/2");
  ASSERT_EQ(rows.size(), 65536u);
  EXPECT_EQ(rows.back().move_number, 65535u);
  // The last row still names the move played from it, although the position after that move gets
  // no row.
  EXPECT_EQ(rows.back().next_move, sans[65535]);
  // 65532 is 4 times 16383, so all knights are back home. The hash equals that of the start
  // although thousands of moves have passed, so the move counters do not enter into it.
  EXPECT_EQ(rows[65532].position_hash, rows[0].position_hash);
}

// Replays keep their hashes up to date move by move; every value must still
// equal the full hash of its position, through captures, castling, en
// passant and promotions.
TEST(DerivePositionRows, RunningHashesEqualFullHashesOverRandomGames) {
  // The fixed seed makes std::mt19937 give the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(77);
  int castles = 0, en_passants = 0, promotions = 0, captures = 0;
  for (int game = 0; game < 200; ++game) {
    Position position = Position::starting();
    std::vector<std::string> sans;
    std::vector<PositionHashPair> full = {{zobrist_hash(keys(), position), pawn_structure_hash(keys(), position)}};
    for (int ply = 0; ply < 160; ++ply) {
      const std::vector<ChessMove> moves = position.legal_moves();
      // Mate or stalemate ends a game before the 160 plies are used up.
      if (moves.empty()) break;
      // Favour pawn moves and captures so that promotions and en passant occur.
      std::vector<ChessMove> favoured;
      for (const ChessMove& m : moves) {
        const auto piece = position.piece_at(m.from);
        if ((piece && piece->kind == PieceKind::Pawn) || position.piece_at(m.to)) favoured.push_back(m);
      }
      // Takes the favoured moves about two times in three when there are any. With none, the left
      // side of the test fails first and no random number is drawn for it.
      const auto& pool = (!favoured.empty() && random() % 3 != 0) ? favoured : moves;
      const ChessMove move = pool[random() % pool.size()];
      // This and the counts below read the board before the move, so they must come before
      // apply_move.
      const auto piece = position.piece_at(move.from);
      // Only castling moves a king two squares; the two sums cover both directions.
      if (piece->kind == PieceKind::King && (move.to == move.from + 2 || move.from == move.to + 2)) ++castles;
      // A pawn that changes file captures, and only en passant does so onto an empty square. Such
      // a move is therefore not counted under captures below, which looks for a piece on the
      // target square.
      if (piece->kind == PieceKind::Pawn && square_file(move.from) != square_file(move.to) && !position.piece_at(move.to)) {
        ++en_passants;
      }
      if (move.promotion) ++promotions;
      if (position.piece_at(move.to)) ++captures;
      // The text of a move depends on the position it is played from, so it is made before the
      // position advances.
      sans.push_back(move_to_san(position, move));
      position = position.apply_move(move);
      full.emplace_back(zobrist_hash(keys(), position), pawn_structure_hash(keys(), position));
    }
    const auto rows = derive_position_rows(keys(), 1, sans, "*");
    ASSERT_EQ(rows.size(), full.size()) << game;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(PositionHashPair(rows[i].position_hash, rows[i].pawn_structure_hash), full[i]) << game << " ply " << i;
    }
    game::GameRecord record;
    record.moves = sans;
    ASSERT_EQ(game_position_hashes(std::span<const std::string>(record.moves), keys()), full) << game;
  }
  // Without these checks, a changed seed or move choice could leave a special move out and the
  // test would still pass.
  EXPECT_GT(castles, 0);
  EXPECT_GT(en_passants, 0);
  EXPECT_GT(promotions, 0);
  EXPECT_GT(captures, 0);
}

// Tries all 16 ordered pairs, including each position with itself, where the change must be 0. The
// positions need not be one move apart.
TEST(ZobristParts, ChangeBetweenAnyTwoPositions) {
  const std::vector<std::string> fens = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "4k3/8/8/8/8/8/8/4K3 b - - 0 1",
      "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
      "r3k2r/pP6/8/8/8/8/6p1/R3K2R b KQkq - 0 1",
  };
  for (const std::string& a : fens) {
    for (const std::string& b : fens) {
      const Position pa = *Position::from_fen(a);
      const Position pb = *Position::from_fen(b);
      // XOR with the state part cancels it out of the full hash and leaves the part for the
      // pieces, which is what zobrist_placement_change works on.
      const std::uint64_t placement_a = zobrist_hash(keys(), pa) ^ zobrist_state_hash(keys(), pa);
      const std::uint64_t placement_b = zobrist_hash(keys(), pb) ^ zobrist_state_hash(keys(), pb);
      EXPECT_EQ(placement_a ^ zobrist_placement_change(keys(), pa, pb), placement_b) << a << " -> " << b;
      // The pawn hash is used as it is, with no state part to take out first.
      EXPECT_EQ(pawn_structure_hash(keys(), pa) ^ pawn_structure_change(keys(), pa, pb), pawn_structure_hash(keys(), pb));
    }
  }
}

}  // namespace
}  // namespace morvex::database
