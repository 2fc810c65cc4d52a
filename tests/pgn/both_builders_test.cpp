// Layouts of PGN files written by other programs, read by both game
// builders: blank lines inside the movetext, set-up positions, comments and
// tag values left open, variations left open at the game's end. Each case
// gives the exact games, moves and messages both builders must produce.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chess/position_hashes.h"
#include "chess/zobrist.h"
#include "pgn/game_record_builder.h"
#include "pgn/game_row_builder.h"

namespace morvex::pgn {
namespace {

using game::Comment;
using game::Variation;
using testing::ElementsAre;

// What both builders agree on for one game of the input: its moves and
// main-line comments, or the message that refused it.
struct Outcome {
  std::vector<std::string> moves;
  std::vector<Comment> comments;
  std::string refusal;  // empty: accepted
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (!o.refusal.empty()) {
    *os << "refused: " << o.refusal;
    return;
  }
  *os << "moves:";
  for (const auto& m : o.moves) *os << ' ' << m;
  for (const auto& c : o.comments) *os << " {" << c.move_number << ':' << c.text << '}';
}

Outcome accepted(std::vector<std::string> moves, std::vector<Comment> comments = {}) {
  return Outcome{std::move(moves), std::move(comments), {}};
}
Outcome refused(std::string message) { return Outcome{{}, {}, std::move(message)}; }

// The games of `text` in input order as the record builder reads them.
std::vector<Outcome> record_outcomes(const std::string& text) {
  GameRecordBuilder builder(1);
  read_pgn(text, builder);
  ParsedPgn parsed = std::move(builder).finish();
  std::vector<Outcome> out(parsed.games.size() + parsed.rejected.size());
  std::vector<bool> filled(out.size(), false);
  for (const auto& r : parsed.rejected) {
    out.at(r.game_number - 1) = refused(r.message);
    filled.at(r.game_number - 1) = true;
  }
  std::size_t next = 0;
  for (auto& g : parsed.games) {
    while (filled.at(next)) ++next;
    out[next++] = accepted(g.moves, g.comments);
  }
  return out;
}

std::vector<Outcome> row_outcomes(const std::string& text) {
  GameRowBuilder builder(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
  read_pgn(text, builder);
  std::vector<Outcome> out;
  for (auto& item : builder.take_items()) {
    out.push_back(item ? accepted(item->moves, item->comments) : refused(item.error()));
  }
  return out;
}

// The one game of `text` as the row builder reads it, positions hashed with
// the standard keys; none (with a failure) when it is refused.
std::optional<ParsedPgnGame> one_row(const std::string& text) {
  GameRowBuilder builder(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
  builder.hash_positions(chess::ZobristKeys::standard());
  read_pgn(text, builder);
  auto items = builder.take_items();
  EXPECT_EQ(items.size(), 1u);
  if (items.size() != 1) return std::nullopt;
  EXPECT_TRUE(items[0].has_value()) << items[0].error();
  return items[0] ? std::optional<ParsedPgnGame>(std::move(*items[0])) : std::nullopt;
}

const std::string kAB = "[White \"A\"]\n[Black \"B\"]\n";
const std::string kCD = "[White \"C\"]\n[Black \"D\"]\n";

struct LayoutCase {
  const char* name;
  std::string text;
  std::vector<Outcome> games;
};

class BothBuilders : public testing::TestWithParam<LayoutCase> {};

TEST_P(BothBuilders, ReadTheSameGames) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(record_outcomes(c.text), c.games) << "record builder";
  EXPECT_EQ(row_outcomes(c.text), c.games) << "row builder";
}

const LayoutCase kLayouts[] = {
    {"blank_lines_after_comment_and_between_moves",
     "[Event \"x\"]\n" + kAB + "[Result \"1-0\"]\n\n{ A long introduction. }\n\n1. e4 e5 2. Nf3 Nc6\n\n3. Bb5 a6 1-0\n",
     {accepted({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}, {Comment{0, "A long introduction."}})}},
    {"blank_line_then_next_game_without_result",
     kAB + "\n1. e4 e5\n\n" + kCD + "\n1. d4 d5 *\n",
     {accepted({"e4", "e5"}), accepted({"d4", "d5"})}},
    {"blank_lines_before_the_end_of_input", kAB + "\n1. e4\n\n{ end }\n\n", {accepted({"e4"}, {Comment{1, "end"}})}},
    {"unclosed_comment_refuses_its_game_only",
     kAB + "\n1. e4 { never closed\n2. d4\n\n" + kCD + "\n1. d4 d5 *\n",
     {refused("Unterminated comment starting at line 4"), accepted({"d4", "d5"})}},
    {"unclosed_comment_before_a_later_closed_one",
     kAB + "\n1. e4 {open\n\n" + kCD + "\n1. d4 {fine} d5 *\n\n" + kAB + "\n1. c4 *\n",
     {refused("Unterminated comment starting at line 4"), accepted({"d4", "d5"}, {Comment{1, "fine"}}),
      accepted({"c4"})}},
    {"unclosed_comment_at_the_end_of_input", kAB + "\n1. e4 e5 {\n", {refused("Unterminated comment starting at line 4")}},
    {"comment_with_blank_line_but_no_tags_is_closed",
     kAB + "\n1. e4 {first\n\n[%cal Ge2e4] second} e5 *\n",
     {accepted({"e4", "e5"}, {Comment{1, "first\n\n[%cal Ge2e4] second"}})}},
    {"unclosed_tag_value_refuses_its_game_only",
     "[White \"A]\n[Black \"B\"]\n\n1. e4 *\n\n" + kCD + "\n1. d4 *\n",
     {refused("Unterminated tag value at line 1"), accepted({"d4"})}},
    {"unclosed_tag_value_line_numbers_count_crlf_once",
     "[White \"A\"]\r\n[Black \"B\"]\r\n\r\n1. e4 *\r\n\r\n[White \"C]\r\n[Black \"D\"]\r\n\r\n1. d4 *\r\n",
     {accepted({"e4"}), refused("Unterminated tag value at line 6")}},
    {"value_ending_in_a_backslash_before_its_quote",
     "[White \"C:\\\"]\n[Black \"B\"]\n\n1. e4 *\n", {accepted({"e4"})}},
    {"set_up_position_black_to_move_castling_en_passant",
     kAB + "[SetUp \"1\"]\n[FEN \"r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1\"]\n\n1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *\n",
     {accepted({"dxe3", "O-O", "O-O-O", "Ra8+", "Kb7"})}},
    {"unreadable_fen", kAB + "[FEN \"8/8/8/8 w\"]\n\n1. e4 *\n\n" + kCD + "\n1. d4 *\n",
     {refused("Invalid FEN: expected at least 4 fields, got 2"), accepted({"d4"})}},
};
INSTANTIATE_TEST_SUITE_P(Layouts, BothBuilders, testing::ValuesIn(kLayouts),
                         [](const auto& i) { return i.param.name; });

// The two builders word an illegal move apart (the record builder names the
// move as PGN numbers it, the row builder the ply from White's first move).
TEST(BothBuildersSetUp, MovesOfTheStandardStartAreIllegalFromTheSetUpPosition) {
  const std::string text = kAB + "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. e4 *\n";
  const auto records = record_outcomes(text);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].refusal, "Invalid move 'e4' at move 1.: invalid SAN 'e4': no legal move matches this SAN");
  const auto rows = row_outcomes(text);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].refusal, "Illegal move 'e4' at ply 1: invalid SAN 'e4': no legal move matches this SAN");
}

TEST(BothBuildersSetUp, RecordKeepsTheTagAndRowTheStart) {
  const std::string fen = "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1";
  const std::string text = kAB + "[SetUp \"1\"]\n[FEN \"" + fen + "\"]\n\n1... dxe3 2. O-O *\n";
  std::uint64_t next_id = 1;
  ParsedPgn parsed = parse_pgn_text(text, next_id);
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_EQ(parsed.games[0].metadata.extra_tags.at("FEN"), fen);

  const auto row = one_row(text);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->start_fen, fen);
  // The positions are those of the set-up game, its start included.
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  EXPECT_EQ(row->position_hashes, chess::game_position_hashes(row->moves, keys, fen));
  EXPECT_NE(row->position_hashes.front(), chess::game_position_hashes({}, keys).front());
}

TEST(BothBuildersSetUp, MovesLegalFromBothStartsArePlayedFromTheTag) {
  // After 1. d4 d5 as a set-up position, 2. Nf3 Nf6 would be legal from the
  // standard start too; its positions must be the set-up game's.
  const std::string fen = "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 2";
  const std::string text = kAB + "[FEN \"" + fen + "\"]\n\n2. Nf3 Nf6 *\n";
  const auto row = one_row(text);
  ASSERT_TRUE(row);
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  EXPECT_EQ(row->position_hashes, chess::game_position_hashes(row->moves, keys, fen));
  EXPECT_NE(row->position_hashes, chess::game_position_hashes(row->moves, keys));
}

TEST(BothBuildersSetUp, MoveNumberZeroIsReadAsOneAndTheStartKeptAsRead) {
  // Puzzle files often number the first move 0; the start both builders
  // keep is the position's own FEN, which every later reader reads back.
  const std::string text = kAB + "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 0\"]\n\n1. Rh2 *\n";
  std::uint64_t next_id = 1;
  ParsedPgn parsed = parse_pgn_text(text, next_id);
  ASSERT_EQ(parsed.games.size(), 1u) << parsed.rejected.at(0).message;
  EXPECT_EQ(parsed.games[0].metadata.extra_tags.at("FEN"), "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  const auto row = one_row(text);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->start_fen, "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
}

TEST(BothBuildersSetUp, StandardStartWrittenAsFenIsNoSetUp) {
  const std::string text = kAB + "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n1. e4 *\n";
  const auto row = one_row(text);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->start_fen, std::nullopt);
  EXPECT_EQ(row->position_hashes.front(), chess::game_position_hashes({}, chess::ZobristKeys::standard()).front());
}

TEST(BothBuildersVariations, OpenAtTheGamesEndAreClosedAndKept) {
  const std::string text = kAB + "\n1. e4 e5 (1... c5 2. Nf3 (2. c3 d5 *\n";
  std::uint64_t next_id = 1;
  ParsedPgn parsed = parse_pgn_text(text, next_id);
  ASSERT_EQ(parsed.games.size(), 1u) << (parsed.rejected.empty() ? "" : parsed.rejected[0].message);
  GameRowBuilder builder(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
  read_pgn(text, builder);
  auto items = builder.take_items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0].has_value());
  for (const auto* variations : {&parsed.games[0].variations, &items[0]->variations}) {
    ASSERT_EQ(variations->size(), 1u);
    const Variation& v = (*variations)[0];
    EXPECT_EQ(v.start_move, 1);
    EXPECT_THAT(v.moves, ElementsAre("c5", "Nf3"));
    ASSERT_EQ(v.sub_variations.size(), 1u);
    EXPECT_EQ(v.sub_variations[0].start_move, 1);
    EXPECT_THAT(v.sub_variations[0].moves, ElementsAre("c3", "d5"));
  }
  EXPECT_THAT(parsed.games[0].moves, ElementsAre("e4", "e5"));
  EXPECT_THAT(items[0]->moves, ElementsAre("e4", "e5"));
}

TEST(BothBuildersLines, MessagesNameTheLineOfTheWholeFile) {
  // A reader over a part of a file (the import reads blocks) is told where
  // the part begins.
  const std::string text = kAB + "\n1. e4 {open\n";
  GameRecordBuilder records(1);
  read_pgn(text, records, 1000);
  ASSERT_EQ(records.rejected().size(), 1u);
  EXPECT_EQ(records.rejected()[0].message, "Unterminated comment starting at line 1003");
  GameRowBuilder rows(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
  read_pgn(text, rows, 1000);
  ASSERT_EQ(rows.items().size(), 1u);
  EXPECT_EQ(rows.items()[0].error(), "Unterminated comment starting at line 1003");
}

}  // namespace
}  // namespace morvex::pgn
