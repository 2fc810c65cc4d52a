// Proves the DuckDB dependency: version, JSON functions and a Parquet round trip.
#include <duckdb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class DuckDbSmoke : public ::testing::Test {
 protected:
  // A null path opens an in-memory database. If an ASSERT fails here, gtest skips the test body
  // but still calls TearDown.
  void SetUp() override {
    ASSERT_EQ(duckdb_open(nullptr, &db_), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(db_, &con_), DuckDBSuccess);
  }
  void TearDown() override {
    // The connection belongs to the database, so it is closed first.
    duckdb_disconnect(&con_);
    duckdb_close(&db_);
  }
  // Returns the first column of the first row as text, with a null value read as "". The text is
  // copied before duckdb_free releases DuckDB's buffer.
  std::string scalar(const std::string& sql) {
    duckdb_result result;
    EXPECT_EQ(duckdb_query(con_, sql.c_str(), &result), DuckDBSuccess) << duckdb_result_error(&result);
    char* value = duckdb_value_varchar(&result, 0, 0);
    std::string text = value ? value : "";
    duckdb_free(value);
    duckdb_destroy_result(&result);
    return text;
  }
  duckdb_database db_{};
  duckdb_connection con_{};
};

TEST_F(DuckDbSmoke, VersionJsonAndParquet) {
  EXPECT_EQ(scalar("SELECT version()"), "v1.2.2");
  EXPECT_EQ(scalar(R"(SELECT json_extract_string('{"Opening":"Sicilian"}', '$.Opening'))"), "Sicilian");

  auto dir = std::filesystem::temp_directory_path() / "morvex_duckdb_smoke";
  std::filesystem::create_directories(dir);
  auto file = (dir / "t.parquet").string();
  scalar("COPY (SELECT range AS id, 'g' || range AS name FROM range(5)) TO '" + file +
         "' (FORMAT PARQUET, COMPRESSION ZSTD)");
  // range(5) yields 0 to 4, so five rows come back and the greatest name is g4.
  EXPECT_EQ(scalar("SELECT count(*) || ':' || max(name) FROM read_parquet('" + file + "')"), "5:g4");
  std::filesystem::remove_all(dir);
}

}  // namespace
