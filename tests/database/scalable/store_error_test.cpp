// Display texts of the store's errors: users read them in status lines.
#include "database/types/store_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace morvex::database {
namespace {

// Each table row builds an error through its factory and compares the complete display() string,
// so a change of one word or punctuation mark in a message fails here and has to be made in both
// places.
TEST(StoreErrorText, DisplayTable) {
  using namespace std::chrono_literals;
  // The expected text stands beside the error that produces it; a new kind of error needs one more
  // row. The rows include two edge values: an empty message, which keeps the prefix and its
  // trailing space, and the largest 64-bit game id, which must print unsigned.
  struct Case {
    StoreError error;
    std::string display;
  } cases[] = {
      {StoreError::io("No such file or directory"), "I/O error: No such file or directory"},
      {StoreError::parquet_write("cannot write empty games batch"),
       "Parquet write error: cannot write empty games batch"},
      {StoreError::duckdb("Count query failed: x"), "DuckDB query error: Count query failed: x"},
      {StoreError::duckdb(""), "DuckDB query error: "},
      {StoreError::validation("white", "white player name must not be empty"),
       "Validation error: field 'white' - white player name must not be empty"},
      {StoreError::game_not_found(18446744073709551615ull), "Game not found: 18446744073709551615"},
      {StoreError::corrupted_file("/s/summary.json", "Invalid JSON in summary file: EOF"),
       "Corrupted file: /s/summary.json - Invalid JSON in summary file: EOF"},
      {StoreError::import_aborted(3, 0, "R"), "Import aborted at batch 3: R"},
      {StoreError::migration("Migration not yet implemented"), "Migration error: Migration not yet implemented"},
      {StoreError::directory_not_found("/nowhere"), "Database directory not found: /nowhere"},
      {StoreError::cancelled(), "Operation cancelled by user"},
      {StoreError::index_corrupted("x"), "Index corrupted: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
  // Only the prefix is compared, so the form in which the 1500 ms are printed is left open.
  EXPECT_TRUE(StoreError::query_timeout(1500ms).display().starts_with("Query timeout after "));
  // debug() also shows the 77 games written and quotes the reason, while the display text of the
  // same kind of error in the table gives just batch and reason.
  EXPECT_EQ(StoreError::import_aborted(3, 77, "R").debug(),
            "ImportAborted { batch_number: 3, games_written: 77, reason: \"R\" }");
}

}  // namespace
}  // namespace morvex::database
