// The stores' error types keep their own variants, but a failure that means
// the same reads the same in each of them.

#include "database/types/error_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "database/types/db_error.h"
#include "database/types/store_error.h"

namespace morvex::database {
namespace {

struct SharedTextCase {
  const char* name;
  std::string store;
  std::string key_value;
  std::string expected;
};

TEST(StoreErrorTexts, TheSameFailureReadsTheSameInEachStore) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const SharedTextCase cases[] = {
      {"io_from_system_error", StoreError::io(denied).display(), DbError::io(denied).display(),
       "I/O error: " + denied.message()},
      {"io_from_text", StoreError::io("disk full").display(), DbError::io("disk full").display(),
       "I/O error: disk full"},
      {"io_empty_text", StoreError::io(std::string()).display(), DbError::io(std::string()).display(),
       "I/O error: "},
      {"game_not_found", StoreError::game_not_found(42).display(), DbError::game_not_found(42).display(),
       "Game not found: 42"},
      {"game_not_found_largest_id", StoreError::game_not_found(UINT64_MAX).display(),
       DbError::game_not_found(UINT64_MAX).display(), "Game not found: 18446744073709551615"},
  };
  for (const SharedTextCase& c : cases) {
    EXPECT_EQ(c.store, c.expected) << c.name;
    EXPECT_EQ(c.key_value, c.expected) << c.name;
  }
  EXPECT_EQ(StorageError::game_not_found(7).display(), "Game not found: 7");
}

TEST(StoreErrorTexts, TextsThatDifferStayApart) {
  // The key-value store's Database kinds and the columnar store's DuckDb
  // kind name different failures and keep their own words.
  EXPECT_EQ(DbError::database("x").display(), "Database error: x");
  EXPECT_EQ(StoreError::duckdb("x").display(), "DuckDB query error: x");
  EXPECT_EQ(StorageError::corruption("x").display(), "Data corruption detected: x");
}

}  // namespace
}  // namespace morvex::database
