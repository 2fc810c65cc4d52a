/*
 * Feeds short PGN texts to a GameRowBuilder through read_pgn and checks the rows it leaves: header
 * values, moves, annotations, warnings, error entries, progress reports and position hashes. Most
 * tests call one_row, which takes its single accepted game from read_rows; texts with refused
 * games call read_rows or use a builder directly. A refused game keeps its place in the items as
 * an error entry, so an item's index is the game's index in the text. The tests for progress,
 * hashing and stream errors make their own builder, because they need a channel, a clock or a call
 * made before reading.
 */
#include "pgn/game_row_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pgn/game_record_builder.h"

namespace morvex::pgn {
namespace {

using game::Comment;
using game::Nag;
using testing::ElementsAre;
using testing::StartsWith;
using Clock = GameRowBuilder::Clock;

std::vector<ParsedPgnItem> read_rows(std::string_view text) {
  // No estimate and no channel are given, so these reads report no progress.
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  read_pgn(text, builder);
  // The count covers refused games as well as accepted ones. It is compared here because
  // take_items hands the items over.
  EXPECT_EQ(builder.games_read(), builder.items().size());
  return builder.take_items();
}

ParsedPgnGame one_row(std::string_view text) {
  auto items = read_rows(text);
  EXPECT_EQ(items.size(), 1u);
  // EXPECT_EQ lets the function run on after a failure, so an empty list has to leave before
  // items[0] is touched.
  if (items.empty()) return {};
  EXPECT_TRUE(items[0].has_value()) << (items[0].has_value() ? "" : items[0].error());
  // A refused game comes back as an empty row, so the caller's own checks still run and fail one
  // by one.
  return items[0].value_or(ParsedPgnGame{});
}

TEST(GameRowBuilder, GameWithoutTagsGetsNewGameValues) {
  auto g = one_row("1. e4 e5");
  EXPECT_EQ(g.white, "?");
  EXPECT_EQ(g.black, "?");
  EXPECT_EQ(g.result, "*");
  // These fields are optionals, and the test asks whether they hold a value: even a rating of 0
  // would count as set here.
  EXPECT_FALSE(g.date || g.event || g.site || g.round || g.eco || g.white_elo || g.black_elo);
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5"));
}

TEST(GameRowBuilder, HeaderTags) {
  auto g = one_row(
      "[Event \"Open\"]\n[Site \"?\"]\n[Date \"2023.02.30\"]\n[Round \"?\"]\n[White \"A \\\"x\\\"\"]\n"
      "[Black \"M\xFCller\"]\n[Result \"*\"]\n[WhiteElo \"?\"]\n[BlackElo \"+2700\"]\n[ECO \"B01\"]\n"
      "[PlyCount \"junk\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n1. e4 1-0");
  EXPECT_EQ(g.event, "Open");
  EXPECT_EQ(g.site, std::nullopt);
  EXPECT_EQ(g.date, "2023.02.30");  // no such day: kept as written
  EXPECT_EQ(g.round, std::nullopt);
  EXPECT_EQ(g.white, "A \"x\"");
  // The lone byte FC is not valid UTF-8. It is replaced by U+FFFD, the three bytes EF BF BD, and
  // the rest of the name is kept.
  EXPECT_EQ(g.black, "M\xEF\xBF\xBDller");
  EXPECT_EQ(g.result, "1-0");  // the token overrides the tag
  EXPECT_EQ(g.white_elo, std::nullopt);
  // A leading plus sign is accepted in a rating.
  EXPECT_EQ(g.black_elo, 2700);
  EXPECT_EQ(g.eco, "B01");
  EXPECT_EQ(g.start_fen, std::nullopt);  // the standard start written as FEN
  // The list is exact and in tag order, so it also shows that the "?" values, the rating "+2700"
  // and the standard FEN raise no warning.
  EXPECT_THAT(g.warnings,
              ElementsAre(ImportWarning{0, ImportWarningKind::HeaderValueNotRead,
                                        "Date '2023.02.30' does not read: kept as written"},
                          ImportWarning{0, ImportWarningKind::HeaderValueNotRead, "PlyCount 'junk' does not read: dropped"}));
}

TEST(GameRowBuilder, DatesAreStoredInTheFormSearchesCompare) {
  EXPECT_EQ(one_row("[Date \"1993.5.3\"]\n\n1. e4 *").date, "1993.05.03");
  EXPECT_EQ(one_row("[Date \"1993.??.??\"]\n\n1. e4 *").date, "1993.??.??");
  EXPECT_EQ(one_row("[Date \"1993.05.00\"]\n\n1. e4 *").date, "1993.05.??");
  EXPECT_EQ(one_row("[Date \"-\"]\n\n1. e4 *").date, std::nullopt);
}

TEST(GameRowBuilder, QuestionMarkKeepsEarlierValue) {
  // An unknown value in a repeated tag does not erase a known one, neither as "?" nor as a date
  // made of question marks.
  auto g = one_row("[Event \"E\"]\n[Event \"?\"]\n[Date \"2020.01.01\"]\n[Date \"????.??.??\"]\n\n1. e4 *");
  EXPECT_EQ(g.event, "E");
  EXPECT_EQ(g.date, "2020.01.01");
}

TEST(GameRowBuilder, TagNameThatIsNotUtf8IsIgnored) {
  auto g = one_row("[White\xFF \"x\"]\n[White \"y\"]\n[Black\xC3 \"z\"]\n\n1. e4 *");
  EXPECT_EQ(g.white, "y");
  // No valid Black tag follows, so the default shows that the damaged name was not read as Black.
  EXPECT_EQ(g.black, "?");
}

TEST(GameRowBuilder, VariationMovesAreChecked) {
  // As the record builder does: the side line is cut at its illegal move
  // (here its first, so nothing of it is left), and the game is kept.
  auto g = one_row("1. e4 (1. Ke8 $2 {odd} (1. Qh5)) e5 $1 {fine} *");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5"));
  // The two indices count differently. The glyph names its move by zero-based index, 1 for e5; the
  // comment holds the number of moves before it, 2 after e4 e5.
  EXPECT_THAT(g.nags, ElementsAre(Nag{1, 1}));
  EXPECT_THAT(g.comments, ElementsAre(Comment{2, "fine"}));
  EXPECT_TRUE(g.variations.empty());
  // Qh5 in the nested line is illegal too, but it goes with the line that holds it and adds no
  // second warning.
  ASSERT_EQ(g.warnings.size(), 1u);
  EXPECT_EQ(g.warnings[0].kind, ImportWarningKind::VariationCut);
  EXPECT_THAT(g.warnings[0].text, StartsWith("Illegal move 'Ke8' in a side line at move 1.: "));
}

TEST(GameRowBuilder, IndicesOnTwoVariationsOfTheFirstMove) {
  auto g = one_row("1. e4 (1. d4) (1. c4 c5) e5 *");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5"));
  ASSERT_EQ(g.variations.size(), 2u);
  // Both lines replace e4, the move at index 0. Closing the first one must not move the start of
  // the second.
  EXPECT_EQ(g.variations[0].start_move, 0);
  EXPECT_EQ(g.variations[1].start_move, 0);
  EXPECT_THAT(g.variations[1].moves, ElementsAre("c4", "c5"));
}

TEST(GameRowBuilder, IllegalMainLineMoveGivesErrorEntry) {
  auto items = read_rows("1. e4 e5 2. Nf3 Nc6 3. Ke3 d6 (3... a6) *\n\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. Rh2 *");
  ASSERT_EQ(items.size(), 2u);
  ASSERT_FALSE(items[0].has_value());
  // Plies count from 1 over both sides: e4, e5, Nf3, Nc6 are 1 to 4, so Ke3 is 5. The moves and
  // the side line after it add no further item.
  EXPECT_THAT(items[0].error(), StartsWith("Illegal move 'Ke3' at ply 5: invalid SAN 'Ke3'"));
  // Played from its set-up position, where Rh2 is legal.
  ASSERT_TRUE(items[1].has_value());
  EXPECT_THAT(items[1]->moves, ElementsAre("Rh2"));
  EXPECT_EQ(items[1]->start_fen, "4k3/8/8/8/8/8/8/4K2R w K - 0 1");
}

TEST(GameRowBuilder, TooDeepNestingGivesErrorEntry) {
  std::string text = "1. e4 ";
  // The loop opens one level more than the limit. Each d4 replaces the first move of the level
  // around it, so it is legal at any depth and only the nesting can refuse the game.
  for (int i = 0; i <= game::kMaxVariationDepth; ++i) text += "( d4 ";
  text += "*\n\n1. d4 *";
  auto items = read_rows(text);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_FALSE(items[0].has_value());
  EXPECT_EQ(items[0].error(), variation_too_deep_message());
  EXPECT_TRUE(items[1].has_value());
}

TEST(GameRowBuilder, SideLineLongerThanIndicesAllowIsCut) {
  // The four knight moves lead back to the same placement, so the line can be repeated to any
  // length without an illegal move.
  static const char* const kCycle[4] = {"Nf3 ", "Nf6 ", "Ng1 ", "Ng8 "};
  std::string text = "1. e4 (";
  // Counting up to and including kMaxLineMoves writes one move too many, and just that one is cut.
  for (int i = 0; i <= kMaxLineMoves; ++i) text += kCycle[i % 4];
  text += ") *";
  const ParsedPgnGame g = one_row(text);
  ASSERT_EQ(g.variations.size(), 1u);
  EXPECT_EQ(g.variations[0].moves.size(), kMaxLineMoves);
  ASSERT_EQ(g.warnings.size(), 1u);
  EXPECT_EQ(g.warnings[0].text, "More than 65535 moves in one line: the side line is cut there");
}

TEST(GameRowBuilder, ProgressAtMostEvery500ms) {
  auto [tx, rx] = util::make_channel<ImportProgress>();
  const Clock::time_point start{};
  Clock::time_point now = start;
  // The builder reads the time through this function, so the test sets it by changing now and
  // never has to wait.
  GameRowBuilder builder(1000, tx, start, [&] { return now; });
  auto game = [&](std::chrono::milliseconds at) {
    now = start + at;
    read_pgn("1. e4 *", builder);
  };
  game(std::chrono::milliseconds(100));  // too early
  EXPECT_EQ(rx.try_recv().error(), util::RecvError::Empty);
  game(std::chrono::milliseconds(500));  // 500 ms after the start: sent
  auto item = rx.try_recv();
  ASSERT_TRUE(item.has_value());
  ImportProgress expected;
  expected.total_estimate = 1000;
  // The game at 100 ms sent no report of its own but is counted in this one.
  expected.games_imported = 2;
  EXPECT_EQ(*item, expected);
  game(std::chrono::milliseconds(999));  // 499 ms after the last report
  // The wait runs from the last report at 500 ms, not from the start, so the next one is due at
  // 1000 ms.
  EXPECT_EQ(rx.try_recv().error(), util::RecvError::Empty);
  game(std::chrono::milliseconds(1000));
  item = rx.try_recv();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->games_imported, 4u);
}

TEST(GameRowBuilder, FastReadSendsNoProgress) {
  auto [tx, rx] = util::make_channel<ImportProgress>();
  GameRowBuilder builder(std::nullopt, tx, Clock::now());
  // Two tiny games take far less than the 500 ms between reports, so the real clock will do here.
  read_pgn("1. e4 *\n\n1. d4 *", builder);
  EXPECT_EQ(builder.games_read(), 2u);
  EXPECT_EQ(rx.try_recv().error(), util::RecvError::Empty);
}

TEST(GameRowBuilder, HashesTakenWhileCheckingEqualAReplay) {
  // Castling both ways, en passant, promotion with capture and check, a
  // game without moves, a refused game between accepted ones, and the
  // variations left out of the main line's hashes.
  const std::string text =
      "[White \"a\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O d6 5. d4 exd4 6. c3 dxc3 7. Nxc3 (7. bxc3) Be6 8. Bxe6 "
      "fxe6 9. Qb3 Qd7 10. Qxb7 Qc8 11. Qxc6+ Qd7 12. Qxd7+ Kxd7 *\n\n"
      "[White \"b\"]\n\n*\n\n"
      "[White \"c\"]\n\n1. e4 e5 2. Ke3 *\n\n"
      "[White \"d\"]\n\n1. e4 d5 2. e5 f5 3. exf6 Nc6 4. fxg7 Bd7 5. gxh8=Q *\n\n"
      "[White \"e\"]\n\n1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. O-O-O O-O-O 6. e4 dxe4 7. d5 e5 8. dxe6 Qxd2+ "
      "9. Rxd2 Rxd2 10. Kxd2 *\n";
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  // Hashing has to be asked for before the games are read, since the hashes are taken while the
  // moves are checked.
  builder.hash_positions(keys);
  read_pgn(text, builder);
  const auto items = builder.take_items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[2].has_value());
  // Item 2 is left out: it is the game refused at Ke3 and has no row.
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(items[i].has_value()) << items[i].error();
    const ParsedPgnGame& game = *items[i];
    // The starting position is hashed too, so the game without moves has one hash.
    EXPECT_EQ(game.position_hashes.size(), game.moves.size() + 1);
    EXPECT_EQ(game.position_hashes, chess::game_position_hashes(game.moves, keys));
  }
  // Without the request no hashes are taken.
  EXPECT_TRUE(one_row("1. e4 e5").position_hashes.empty());
}

TEST(GameRowBuilder, ReadErrorIsReturned) {
  std::istringstream in("1. e4 *");
  in.setstate(std::ios::badbit);
  GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
  EXPECT_FALSE(read_pgn_file_rows(in, builder).has_value());
  EXPECT_EQ(builder.games_read(), 0u);
  std::istringstream good("1. e4 *");
  // The builder that met the failed stream is used again: the failure added no game and does not
  // block later reading.
  EXPECT_TRUE(read_pgn_file_rows(good, builder).has_value());
  EXPECT_EQ(builder.games_read(), 1u);
}

}  // namespace
}  // namespace morvex::pgn
