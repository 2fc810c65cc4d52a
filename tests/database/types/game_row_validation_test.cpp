/*
 * Checks validate_game_row by damaging a valid row in one small way per case and comparing the
 * outcome with the expected field and reason. The cases pin down the limits from both sides and
 * the order of the checks, since only the first failure is reported. A last test covers the text
 * that the error shows.
 */
#include "database/types/game_row_validation.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvex::database {
namespace {

// The starting point of the cases. It passes as it stands, so a failure can only come from the
// change a case makes.
GameRow valid_row() {
  GameRow row;
  row.game_id = 1;
  row.white = "?";
  row.black = "?";
  row.result = "*";
  return row;
}

struct ValidationCase {
  const char* name;
  // Edits a fresh valid row, so no case sees the changes of another.
  std::function<void(GameRow&)> change;
  const char* field;  // nullptr: the row passes
  std::string reason;
};

class ValidateGameRow : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateGameRow, FirstFailureDecides) {
  GameRow row = valid_row();
  GetParam().change(row);
  auto result = validate_game_row(row);
  if (GetParam().field == nullptr) {
    EXPECT_TRUE(result.has_value()) << result.error().display();
    return;
  }
  // Stops here when the row passed, because error() may only be read on a failed result.
  ASSERT_FALSE(result.has_value());
  // Compares the whole error, so a right field with a wrong reason also fails.
  EXPECT_EQ(result.error(), StoreError::validation(GetParam().field, GetParam().reason));
}

const ValidationCase kCases[] = {
    {"question_mark_names_pass", [](auto&) {}, nullptr, ""},
    {"id_zero_checked_before_names",
     [](auto& r) {
       // Breaks two rules at once; the id must win.
       r.game_id = 0;
       r.white = "";
     },
     "game_id", "game_id must be greater than 0"},
    {"white_empty", [](auto& r) { r.white = ""; }, "white", "white player name must not be empty"},
    {"white_200_bytes_pass", [](auto& r) { r.white = std::string(200, 'a'); }, nullptr, ""},
    {"white_201_bytes", [](auto& r) { r.white = std::string(201, 'a'); }, "white",
     "white player name exceeds 200 characters (got 201)"},
    {"white_counts_bytes",
     [](auto& r) {
       // The "?" of the valid row has to go first. Then 200 letters of two bytes each make 400
       // bytes, over the limit of 200 although the letter count is not.
       r.white.clear();
       for (int i = 0; i < 200; ++i) r.white += "\xC3\xA9";
     },
     "white", "white player name exceeds 200 characters (got 400)"},
    {"black_empty", [](auto& r) { r.black = ""; }, "black", "black player name must not be empty"},
    {"black_too_long", [](auto& r) { r.black = std::string(1000, 'b'); }, "black",
     "black player name exceeds 200 characters (got 1000)"},
    {"white_checked_before_black",
     [](auto& r) {
       // Both names are empty, and only the white one is reported.
       r.white = "";
       r.black = "";
     },
     "white", "white player name must not be empty"},
    {"result_leading_space", [](auto& r) { r.result = " 1-0"; }, "result",
     "result must be one of [\"1-0\", \"0-1\", \"1/2-1/2\", \"*\"], got ' 1-0'"},
    {"result_trailing_space", [](auto& r) { r.result = "1-0 "; }, "result",
     "result must be one of [\"1-0\", \"0-1\", \"1/2-1/2\", \"*\"], got '1-0 '"},
    {"result_empty", [](auto& r) { r.result = ""; }, "result",
     "result must be one of [\"1-0\", \"0-1\", \"1/2-1/2\", \"*\"], got ''"},
    {"result_draw_passes", [](auto& r) { r.result = "1/2-1/2"; }, nullptr, ""},
    {"result_black_passes", [](auto& r) { r.result = "0-1"; }, nullptr, ""},
    {"moves_10000_pass", [](auto& r) { r.moves = std::string(10000, 'e'); }, nullptr, ""},
    {"moves_10001", [](auto& r) { r.moves = std::string(10001, 'e'); }, "moves",
     "moves string exceeds 10000 characters (got 10001)"},
    {"result_checked_before_moves",
     [](auto& r) {
       // Both fields are bad, and the result is reported before the length of the moves.
       r.result = "x";
       r.moves = std::string(20000, 'e');
     },
     "result", "result must be one of [\"1-0\", \"0-1\", \"1/2-1/2\", \"*\"], got 'x'"},
};
// The case names become test names, so they must be unique and hold only letters, digits and
// underscores. The prefix makes this suite Table/ValidateGameRow, apart from the plain
// ValidateGameRow test below.
INSTANTIATE_TEST_SUITE_P(Table, ValidateGameRow, testing::ValuesIn(kCases), [](const auto& i) { return i.param.name; });

TEST(ValidateGameRow, DisplayText) {
  GameRow row = valid_row();
  row.game_id = 0;
  EXPECT_EQ(validate_game_row(row).error().display(),
            "Validation error: field 'game_id' - game_id must be greater than 0");
}

}  // namespace
}  // namespace morvex::database
