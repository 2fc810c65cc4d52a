// Game record <-> stored row, and the position rows that go with a row.

#include "app/database/game_conversion.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"
#include "chess/zobrist.h"
#include "database/columns/opening_fields.h"
#include "game/game_state.h"

namespace morvex::app {
namespace {

using database::GameRow;
using game::GameRecord;
using game::GameResult;

// Fills only the id, names, result and moves. The other columns stay unset, so a date, tag or
// annotation found after conversion comes from something the test set itself. The id 42 is nonzero
// so that the reading table can see it carried over.
GameRow stored_row(std::string moves) {
  GameRow row;
  row.game_id = 42;
  row.white = "White";
  row.black = "Black";
  row.result = "1-0";
  row.moves = std::move(moves);
  return row;
}

TEST(GameToStoreRecord, FieldByField) {
  GameRecord record;
  record.id = 7;
  record.metadata.white = "Carlsen";
  record.metadata.black = "Nepo";
  record.metadata.white_elo = 2850;
  record.metadata.event = "WCh";
  record.metadata.site = "Dubai";
  record.metadata.round = "6";
  record.metadata.eco = "D02";
  record.metadata.date = game::CalendarDate{2023, 1, 5};
  record.metadata.result = GameResult::Draw;
  record.metadata.ply_count = 2;
  record.metadata.extra_tags = {{"Annotator", "me"}};
  record.moves = {"e4", "e5"};
  const GameRow row = game_to_store_record(record);
  EXPECT_EQ(row.game_id, 7u);
  EXPECT_EQ(row.white, "Carlsen");
  EXPECT_EQ(row.black, "Nepo");
  EXPECT_EQ(row.white_elo, 2850);
  EXPECT_EQ(row.black_elo, std::nullopt);
  // Month 1 and day 5 are padded to two digits, which keeps the text in the fixed year.month.day
  // shape.
  EXPECT_EQ(row.date, "2023.01.05");
  EXPECT_EQ(row.event, "WCh");
  EXPECT_EQ(row.site, "Dubai");
  EXPECT_EQ(row.round, "6");
  EXPECT_EQ(row.eco, "D02");
  EXPECT_EQ(row.result, "1/2-1/2");
  EXPECT_EQ(row.moves, "e4 e5");
  EXPECT_EQ(row.comments, std::nullopt);
  EXPECT_EQ(row.nags, std::nullopt);
  EXPECT_EQ(row.variations, std::nullopt);
  // The Annotator tag set above leaves no trace here. Only a start position is written to this
  // column, and without one it stays null instead of holding an empty object.
  EXPECT_EQ(row.opening_tags, std::nullopt);  // no set-up start
}

// A record with nothing but a result still converts: the moves become an empty string, while the
// missing date becomes null.
TEST(GameToStoreRecord, ResultsAndEmptyGame) {
  const std::pair<GameResult, const char*> cases[] = {
      {GameResult::WhiteWins, "1-0"}, {GameResult::BlackWins, "0-1"},
      {GameResult::Draw, "1/2-1/2"}, {GameResult::Unknown, "*"}};
  for (const auto& [result, text] : cases) {
    GameRecord record;
    record.metadata.result = result;
    const GameRow row = game_to_store_record(record);
    EXPECT_EQ(row.result, text);
    EXPECT_EQ(row.moves, "");
    EXPECT_EQ(row.date, std::nullopt);
  }
}

TEST(StoreRecordToGame, ReadingTable) {
  struct Case {
    const char* name;
    std::optional<std::string> date;
    std::string result;
    std::string moves;
    std::optional<game::CalendarDate> expected_date;
    GameResult expected_result;
    std::vector<std::string> expected_moves;
    // Defaults to nothing, so only the cases whose date text cannot become a calendar date have to
    // name it.
    std::optional<std::string> kept_date = std::nullopt;  // a date text kept as written
  };
  constexpr std::uint8_t kUnknown = game::kUnknownDatePart;
  const std::vector<Case> cases = {
      {"plain", "2023.01.05", "1/2-1/2", "e4 e5", game::CalendarDate{2023, 1, 5}, GameResult::Draw, {"e4", "e5"}},
      // Unknown parts stay unknown: no invented 1 January.
      {"unknown month and day", "2023.??.??", "0-1", "d4", game::CalendarDate{2023, kUnknown, kUnknown},
       GameResult::BlackWins, {"d4"}},
      {"unknown day", "1999.12.??", "*", "", game::CalendarDate{1999, 12, kUnknown}, GameResult::Unknown, {}},
      {"unknown date", "????.??.??", "*", "", std::nullopt, GameResult::Unknown, {}},
      // Texts that name no day are kept as written, for the board to write back.
      {"no such day", "2023.02.30", "1-0", "e4", std::nullopt, GameResult::WhiteWins, {"e4"}, "2023.02.30"},
      {"unknown year", "????.05.06", "1-0", "e4", std::nullopt, GameResult::WhiteWins, {"e4"}, "????.05.06"},
      {"month 13", "2023.13.01", "1-0", "e4", std::nullopt, GameResult::WhiteWins, {"e4"}, "2023.13.01"},
      {"not a date", "yesterday", "1-0", "e4", std::nullopt, GameResult::WhiteWins, {"e4"}, "yesterday"},
      {"no date", std::nullopt, "1-0", "e4", std::nullopt, GameResult::WhiteWins, {"e4"}},
      {"result with a blank after it", "2020.02.29", "1-0 ", "e4", game::CalendarDate{2020, 2, 29},
       GameResult::WhiteWins, {"e4"}},
      {"result that is a word", std::nullopt, "abandoned", "e4", std::nullopt, GameResult::Unknown, {"e4"}},
      {"moves between runs of white space", std::nullopt, "1-0", "  e4  e5\tNf3\n", std::nullopt,
       GameResult::WhiteWins, {"e4", "e5", "Nf3"}},
      {"no-break space separates moves", std::nullopt, "1-0", "e4\xC2\xA0" "e5", std::nullopt, GameResult::WhiteWins,
       {"e4", "e5"}},
  };
  // Each case runs in both directions: the row is read into a record, then the record is written
  // back to see what becomes of the date column.
  for (const Case& c : cases) {
    GameRow row = stored_row(c.moves);
    row.date = c.date;
    row.result = c.result;
    const GameRecord record = store_record_to_game(row);
    EXPECT_EQ(record.metadata.date, c.expected_date) << c.name;
    EXPECT_EQ(record.metadata.result, c.expected_result) << c.name;
    EXPECT_EQ(record.moves, c.expected_moves) << c.name;
    EXPECT_EQ(record.id, 42u) << c.name;
    if (c.kept_date) {
      // The whole map is compared, so the kept date must be the only tag. For "2023.02.30" the
      // date field is empty and the tags are exactly Date = "2023.02.30"; the write back below
      // needs that tag to restore the column.
      EXPECT_EQ(record.metadata.extra_tags, (std::map<std::string, std::string>{{"Date", *c.kept_date}})) << c.name;
    } else {
      EXPECT_TRUE(record.metadata.extra_tags.empty()) << c.name;
    }
    // The count is not worked out from the moves: it stays absent even for the first case, which
    // has two.
    EXPECT_EQ(record.metadata.ply_count, std::nullopt) << c.name;
    // Written back, the stored date text is what it was.
    EXPECT_EQ(game_to_store_record(record).date, c.date == "????.??.??" ? std::nullopt : c.date) << c.name;
  }
  // Writing back: an unknown result is stored as "*".
  GameRow word = stored_row("e4");
  // Unlike an odd date, an odd result text is not preserved: "abandoned" is read as Unknown, and
  // Unknown is written as the asterisk.
  word.result = "abandoned";
  EXPECT_EQ(game_to_store_record(store_record_to_game(word)).result, "*");
}

// Annotations that do not parse must not cost the reader the game. The conversion still returns a
// record, leaves the list empty and names the column on stderr.
TEST(StoreRecordToGame, UnreadableAnnotationsGiveEmptyListsWithAWarning) {
  GameRow row = stored_row("e4");
  row.comments = "not json";
  ::testing::internal::CaptureStderr();
  // The conversion has to run between the start and the end of the capture, because the warning is
  // written while the row is being read.
  const GameRecord record = store_record_to_game(row);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(record.comments.empty());
  EXPECT_NE(err.find("comments"), std::string::npos) << err;
}

// Sets every field that a row carries, annotations included, so that comparing whole records shows
// a lost field without a check of its own. The id stays at its default on both sides.
TEST(GameConversion, RoundTripKeepsTheGame) {
  GameRecord record;
  record.metadata.white = "Anand";
  record.metadata.black = "Kramnik";
  record.metadata.white_elo = 2800;
  record.metadata.black_elo = 2790;
  record.metadata.event = "Bonn";
  record.metadata.site = "Bonn GER";
  record.metadata.round = "3";
  record.metadata.eco = "D49";
  record.metadata.date = game::CalendarDate{2008, 10, 17};
  record.metadata.result = GameResult::WhiteWins;
  record.moves = {"d4", "d5", "c4", "c6"};
  record.comments = {{2, "Queen's Gambit"}};
  record.nags = {{1, 1}};
  // The variation has a comment of its own, so the nested lists have to survive as well as the
  // outer one.
  record.variations = {game::Variation{1, {"e5"}, {{0, "Albin"}}, {}, {}}};
  const GameRecord back = store_record_to_game(game_to_store_record(record));
  EXPECT_EQ(back, record);

  // What is not carried: ply_count and the extra tags other than a set-up start.
  record.metadata.ply_count = 4;
  // The result is compared with the record read back earlier, not with the changed one: the two
  // additions must vanish and leave everything else as it was.
  record.metadata.extra_tags = {{"Annotator", "X"}};
  EXPECT_EQ(store_record_to_game(game_to_store_record(record)), back);
}

// The start is chosen so that the moves depend on its state fields. "exd6" is an en passant
// capture, possible only because the FEN names d6, and the two castling moves need the rights
// KQkq. A conversion that kept the pieces but lost those fields could not replay this game.
TEST(GameConversion, SetUpStartTravelsInTheOpeningTags) {
  const std::string fen = "r3k2r/pppq1ppp/8/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 12";
  GameRecord record;
  record.metadata.white = "Study";
  record.metadata.black = "?";
  record.metadata.extra_tags = {{"FEN", fen}};
  record.moves = {"exd6", "O-O-O", "O-O"};
  const GameRow row = game_to_store_record(record);
  EXPECT_EQ(database::OpeningFields::from_json(row.opening_tags).start_fen, fen);
  EXPECT_NE(row.opening_tags->find("\"SetUp\":\"1\""), std::string::npos) << *row.opening_tags;

  const GameRecord back = store_record_to_game(row);
  // Only the FEN comes back as a tag. The SetUp entry exists in the stored JSON alone and is not
  // handed to the record.
  EXPECT_EQ(back.metadata.extra_tags, (std::map<std::string, std::string>{{"FEN", fen}}));
  EXPECT_EQ(back.moves, record.moves);

  // The position rows start at the set-up position and follow every move.
  const auto rows = position_rows_for_moves(row);
  // One row for the start and one after each of the three moves.
  ASSERT_EQ(rows.size(), 4u);
  const auto& keys = chess::ZobristKeys::standard();
  chess::Position position = *chess::Position::from_fen(fen);
  EXPECT_EQ(rows[0].position_hash, chess::zobrist_hash(keys, position));
  EXPECT_EQ(rows[0].next_move, "exd6");
  // Replays the game independently of the code under test. The row at i + 1 holds the position
  // after move i: row 1 is the board after "exd6", row 3 the board after White castles.
  for (std::size_t i = 0; i < record.moves.size(); ++i) {
    position = position.apply_move(*chess::parse_san(position, record.moves[i]));
    EXPECT_EQ(rows[i + 1].position_hash, chess::zobrist_hash(keys, position)) << i;
    EXPECT_EQ(rows[i + 1].move_number, i + 1);
  }

  // The standard start as a "FEN" tag is no set-up start.
  record.metadata.extra_tags = {{"FEN", std::string(game::kStandardStartFen)}};
  // Games from the usual start therefore look the same in the store whether or not they came with
  // the tag.
  EXPECT_EQ(game_to_store_record(record).opening_tags, std::nullopt);
}

// Black moves first here and the move counter starts at 50, so a conversion that assumed White to
// move, or numbered from 1, would fail the FEN comparison. The game goes from the editor to a row
// and back onto a second board, whose own record must list the same moves.
TEST(GameConversion, AGameFromThePositionEditorComesBackWhole) {
  game::GameState editor;
  editor.reset_to_position(*chess::Position::from_fen("8/5k2/8/8/8/8/4PK2/8 b - - 0 50"));
  for (const char* san : {"Ke6", "Ke3", "Kd5", "Kd3", "Ke5", "e4"}) ASSERT_TRUE(game::play_san_move(editor, san));
  auto record = editor.to_record();
  ASSERT_TRUE(record) << record.error();

  const GameRecord back = store_record_to_game(game_to_store_record(*record));
  game::GameState loaded;
  ASSERT_TRUE(loaded.load_record(back));
  EXPECT_EQ(loaded.root.position.to_fen(), "8/5k2/8/8/8/8/4PK2/8 b - - 0 50");
  EXPECT_EQ(loaded.main_line_length(), 6u);
  auto again = loaded.to_record();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->moves, record->moves);
}

TEST(GameConversion, SecondPartOfASplitLoadsFromItsStart) {
  // A split's second part carries its start in `event` (as the store keeps
  // it); loading it onto the board needs that start.
  chess::Position position = chess::Position::starting();
  for (const char* san : {"e4", "e5"}) position = position.apply_move(*chess::parse_san(position, san));
  GameRow part = stored_row("Nf3 Nc6");
  part.event = position.to_fen();
  const GameRecord record = store_record_to_game(part);
  // "Nf3 Nc6" could also be played from the standard start, so loading alone would not show which
  // start was used. Comparing the tag does.
  EXPECT_EQ(record.metadata.extra_tags.at("FEN"), position.to_fen());
  game::GameState loaded;
  EXPECT_TRUE(loaded.load_record(record));
  EXPECT_EQ(loaded.main_line_length(), 2u);
}

// A game of n readable moves gives n + 1 rows, numbered from ply 0, and an empty game still gives
// its start. Reading stops at the first move that cannot be played: in "e4 e5 xyz d4" the rows end
// at ply 2, and "d4" is not tried.
TEST(PositionRowsForMoves, Table) {
  struct Case {
    const char* moves;
    std::vector<std::uint16_t> plies;
  };
  const std::vector<Case> cases = {
      {"e4 e5 Nf3", {0, 1, 2, 3}},
      {"e4 e5 xyz d4", {0, 1, 2}},
      {"", {0}},
  };
  for (const Case& c : cases) {
    GameRow row = stored_row(c.moves);
    // An id of 0 stands for a game not stored yet. The rows take over whatever id the row has, and
    // its result too.
    row.game_id = 0;
    const auto rows = position_rows_for_moves(row);
    std::vector<std::uint16_t> plies;
    for (const auto& r : rows) {
      plies.push_back(r.move_number);
      EXPECT_EQ(r.game_id, 0u);
      EXPECT_EQ(r.game_result, "1-0");
    }
    EXPECT_EQ(plies, c.plies) << c.moves;
  }
  // Each row names the move played from it, so saved games count in the
  // move statistics.
  const auto rows = position_rows_for_moves(stored_row("e4 e5"));
  EXPECT_EQ(rows[0].next_move, "e4");
  EXPECT_EQ(rows[1].next_move, "e5");
  // Nothing is played from the last position, so its row has an empty move instead of being left
  // out.
  EXPECT_EQ(rows[2].next_move, "");
  EXPECT_EQ(rows[0].position_hash, chess::zobrist_hash(chess::ZobristKeys::standard(), chess::Position::starting()));
}

}  // namespace
}  // namespace morvex::app
