// The RAII layer against a real in-memory DuckDB.
#include "database/duckdb/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace morvex::database::duckdb {
namespace {

using Kind = SqlValue::Kind;

// Gives each test a fresh in-memory database and one connection to it, so tables and functions
// created in one test never show up in another.
class DuckDbLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::open(":memory:");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use con_
    // without checking it.
    ASSERT_TRUE(db) << db.error().message;
    db_.emplace(std::move(*db));
    auto con = db_->connect();
    ASSERT_TRUE(con) << con.error().message;
    con_.emplace(std::move(*con));
  }
  // The connection is closed before the database it belongs to.
  void TearDown() override {
    con_.reset();
    db_.reset();
  }
  // Runs a query that is expected to succeed. A failure is recorded and gives an empty vector,
  // because ASSERT_ macros can't be used in a function that returns a value. Callers that index
  // the result should therefore check its size first.
  std::vector<SqlRow> rows(const std::string& sql) {
    auto result = con_->query(sql);
    EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().message);
    if (!result) return {};
    return result->rows();
  }
  // Declared first so that it is destroyed last, since members are destroyed in reverse order.
  TableSources sources_;  // outlives the database, which reads it
  std::optional<Database> db_;
  std::optional<Connection> con_;
};

TEST_F(DuckDbLayer, ValuesOfEveryReadKind) {
  // Each case states all value members, so a value landing in the wrong one is caught too: signed
  // kinds and booleans fill i, unsigned kinds fill u, and the rest stay 0. A HugeInt is split,
  // upper half in i and lower half in u, so 2 * 2^64 + 7 reads as 2 and 7. Decimals come as text
  // padded to their scale, so -0.05 with scale 3 is "-0.050". A timestamp counts microseconds
  // since 1970, so one second is 1000000.
  struct Case {
    std::string expr;
    Kind kind;
    std::int64_t i;
    std::uint64_t u;
    std::string text;
  } cases[] = {
      {"NULL::INTEGER", Kind::Null, 0, 0, ""},
      {"true", Kind::Boolean, 1, 0, ""},
      {"(-5)::TINYINT", Kind::TinyInt, -5, 0, ""},
      {"(-300)::SMALLINT", Kind::SmallInt, -300, 0, ""},
      {"70000::INTEGER", Kind::Int, 70000, 0, ""},
      {"(-9000000000)::BIGINT", Kind::BigInt, -9000000000, 0, ""},
      {"200::UTINYINT", Kind::UTinyInt, 0, 200, ""},
      {"65535::USMALLINT", Kind::USmallInt, 0, 65535, ""},
      {"4000000000::UINTEGER", Kind::UInt, 0, 4000000000u, ""},
      {"18446744073709551615::UBIGINT", Kind::UBigInt, 0, 18446744073709551615ull, ""},
      {"(2::HUGEINT << 64) + 7", Kind::HugeInt, 2, 7, ""},
      {"'h''i'", Kind::Text, 0, 0, "h'i"},
      {"'a string longer than twelve bytes'", Kind::Text, 0, 0, "a string longer than twelve bytes"},
      {"12.50::DECIMAL(6,2)", Kind::Decimal, 0, 0, "12.50"},
      {"(-0.05)::DECIMAL(20,3)", Kind::Decimal, 0, 0, "-0.050"},
      {"TIMESTAMP '1970-01-01 00:00:01'", Kind::Timestamp, 1000000, 0, ""},
  };
  for (const auto& c : cases) {
    auto result = rows("SELECT " + c.expr);
    // Stops before the indexing below when the query failed and gave no rows.
    ASSERT_EQ(result.size(), 1u) << c.expr;
    const SqlValue& v = result[0][0];
    EXPECT_EQ(v.kind, c.kind) << c.expr << " -> " << v.debug();
    EXPECT_EQ(v.i, c.i) << c.expr;
    EXPECT_EQ(v.u, c.u) << c.expr;
    EXPECT_EQ(v.text, c.text) << c.expr;
  }
  // Both numbers are exact in binary, so they can be compared for equality, also after FLOAT is
  // widened to double.
  auto d = rows("SELECT 1.5::DOUBLE, 0.25::FLOAT");
  EXPECT_EQ(d[0][0].kind, Kind::Double);
  EXPECT_EQ(d[0][0].d, 1.5);
  EXPECT_EQ(d[0][1].kind, Kind::Float);
  EXPECT_EQ(d[0][1].d, 0.25);
}

TEST_F(DuckDbLayer, ResultsComeChunkByChunkWithNullsAndNames) {
  // The ORDER BY lets the row's position stand in for its value in the checks below.
  auto result = con_->query("SELECT range AS n, CASE WHEN range % 3 = 0 THEN NULL ELSE 'v' || range END AS t "
                            "FROM range(5000) ORDER BY n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->column_count(), 2u);
  EXPECT_EQ(result->column_name(0), "n");
  EXPECT_EQ(result->column_name(1), "t");
  EXPECT_EQ(result->column_type(0), DUCKDB_TYPE_BIGINT);
  EXPECT_EQ(result->column_type(1), DUCKDB_TYPE_VARCHAR);
  auto all = result->rows();
  ASSERT_EQ(all.size(), 5000u);  // more than one 2,048-row chunk
  for (std::size_t k = 0; k < all.size(); ++k) {
    ASSERT_EQ(all[k][0].i, static_cast<std::int64_t>(k));
    // Rows 0, 3, 6 and so on are NULL. The pattern runs across chunk borders, so a NULL mask read
    // at the wrong offset in a later chunk would show up.
    if (k % 3 == 0) ASSERT_TRUE(all[k][1].is_null()) << k;
    else ASSERT_EQ(all[k][1].text, "v" + std::to_string(k));
  }
}

TEST_F(DuckDbLayer, StreamedResultsGiveEveryRowOrTheirFailure) {
  // A large table read chunk by chunk as it is made: every row, in order,
  // with bound parameters, and no error at the end.
  ASSERT_TRUE(con_->execute("CREATE TABLE numbers AS SELECT range AS n, 'v' || range AS t FROM range(20000)"));
  auto statement = con_->prepare("SELECT n, t FROM numbers WHERE n >= ? ORDER BY n");
  ASSERT_TRUE(statement);
  // Parameters count from 1, while the columns read below count from 0.
  ASSERT_TRUE(statement->bind(1, SqlParam(std::int64_t{3})));
  auto streamed = statement->execute_streaming();
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(streamed->column_type(1), DUCKDB_TYPE_VARCHAR);
  // Carried across chunks rather than reset, so a lost, repeated or reordered row breaks the next
  // comparison. It starts at the bound value 3 and must end at 20000, one past the last row.
  std::int64_t expected = 3;
  while (auto chunk = streamed->next_chunk()) {
    for (std::size_t r = 0; r < chunk->size(); ++r, ++expected) {
      ASSERT_EQ(chunk->value(0, r).i, expected);
      ASSERT_EQ(chunk->value(1, r).text, "v" + std::to_string(expected));
    }
  }
  EXPECT_EQ(expected, 20000);
  // next_chunk gives nothing both at the end and after a failure, so only this check tells a
  // complete read from a broken one.
  EXPECT_FALSE(streamed->error());

  // A row that fails part of the way through never passes for the end of
  // the rows: either the statement fails or the chunks stop with the error.
  auto failing = con_->prepare("SELECT (CASE WHEN n < 15000 THEN n::VARCHAR ELSE 'x' || n END)::INTEGER FROM numbers");
  ASSERT_TRUE(failing);
  auto broken = failing->execute_streaming();
  // DuckDB may hit the bad row while starting the statement or later while handing out chunks, so
  // both outcomes are accepted as long as the message names the value.
  if (broken) {
    std::size_t rows = 0;
    while (auto chunk = broken->next_chunk()) rows += chunk->size();
    // The loop must have ended early, as the full table would have given 20000 rows.
    EXPECT_LT(rows, 20000u);
    auto error = broken->error();
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("x15000"), std::string::npos) << error->message;
  } else {
    EXPECT_NE(broken.error().message.find("x15000"), std::string::npos) << broken.error().message;
  }
}

TEST_F(DuckDbLayer, ErrorsKeepDuckDbsMessageAndType) {
  auto missing = con_->query("SELECT * FROM no_such_table");
  ASSERT_FALSE(missing);
  // Looks only for the table's name, so that the test does not depend on DuckDB's full wording.
  EXPECT_NE(missing.error().message.find("no_such_table"), std::string::npos) << missing.error().message;
  EXPECT_EQ(missing.error().type, DUCKDB_ERROR_CATALOG);

  auto syntax = con_->execute("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().type, DUCKDB_ERROR_PARSER);

  // Tables are looked up when a statement is prepared, so this fails before any parameter is
  // bound.
  auto prepared = con_->prepare("SELECT * FROM nowhere WHERE x = ?");
  ASSERT_FALSE(prepared);
  EXPECT_NE(prepared.error().message.find("nowhere"), std::string::npos);
}

TEST_F(DuckDbLayer, PreparedStatementsBindTypedParameters) {
  // The casts fix each column's type, which decides the member of the result value to look at: u
  // for unsigned columns, i for signed ones and the boolean, d for the double.
  auto statement = con_->prepare(
      "SELECT ?::UBIGINT, ?::BIGINT, ?::UINTEGER, ?::USMALLINT, ?::VARCHAR, ?::BOOLEAN, ?::DOUBLE, ?::VARCHAR");
  ASSERT_TRUE(statement) << statement.error().message;
  EXPECT_EQ(statement->parameter_count(), 8u);
  // Each entry names its exact type so that the intended parameter alternative is chosen. The
  // unsigned values are the largest or near the largest of their types, where a detour through a
  // signed type would show, and std::monostate binds NULL.
  const SqlParam params[] = {std::uint64_t{18446744073709551615ull},
                             std::int64_t{-42},
                             std::uint32_t{4000000000u},
                             std::uint16_t{65535},
                             std::string("it's'; DROP TABLE x; --"),
                             true,
                             2.5,
                             std::monostate{}};
  ASSERT_TRUE(statement->bind_all(params));
  auto result = statement->execute();
  ASSERT_TRUE(result) << result.error().message;
  auto row = result->rows().at(0);
  EXPECT_EQ(row[0].u, 18446744073709551615ull);
  EXPECT_EQ(row[1].i, -42);
  EXPECT_EQ(row[2].u, 4000000000u);
  EXPECT_EQ(row[3].u, 65535u);
  EXPECT_EQ(row[4].text, "it's'; DROP TABLE x; --");  // bound text reaches DuckDB unchanged
  EXPECT_EQ(row[5].i, 1);
  EXPECT_EQ(row[6].d, 2.5);
  EXPECT_TRUE(row[7].is_null());

  // Reuse with new values.
  ASSERT_TRUE(statement->clear_bindings());
  // The last parameter was NULL in the first run and is "y" now, so a binding left over from
  // before would be noticed.
  const SqlParam again[] = {std::uint64_t{1}, std::int64_t{2}, std::uint32_t{3}, std::uint16_t{4},
                            std::string("x"), false, 0.0, std::string("y")};
  ASSERT_TRUE(statement->bind_all(again));
  auto second = statement->execute();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->rows().at(0)[7].text, "y");
}

TEST_F(DuckDbLayer, WrongParameterCountFailsBeforeRunning) {
  ASSERT_TRUE(con_->execute("CREATE TABLE t (a INTEGER)"));
  auto statement = con_->prepare("INSERT INTO t VALUES (?)");
  ASSERT_TRUE(statement);
  // One value too many for the single placeholder; the empty list further down is the opposite
  // case. The table must still be empty after both.
  const SqlParam two[] = {std::int64_t{1}, std::int64_t{2}};
  auto bound = statement->bind_all(two);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message, "expected 1 parameters, got 2");
  auto bound_none = statement->bind_all({});
  ASSERT_FALSE(bound_none);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t")[0][0].i, 0);
}

TEST_F(DuckDbLayer, AppenderTakesWholeChunks) {
  ASSERT_TRUE(con_->execute("CREATE TABLE t (id UBIGINT, name VARCHAR, elo USMALLINT)"));
  auto appender = con_->appender("t");
  ASSERT_TRUE(appender) << appender.error().message;
  const duckdb_type types[] = {DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_USMALLINT};
  // More rows than one vector holds: with DuckDB's usual 2048 the loop appends a chunk of 2048 and
  // then one of 952.
  const std::size_t total = 3000;
  for (std::size_t start = 0; start < total; start += duckdb_vector_size()) {
    auto chunk = DataChunk::with_types(types);
    std::size_t n = std::min<std::size_t>(duckdb_vector_size(), total - start);
    for (std::size_t r = 0; r < n; ++r) {
      std::size_t id = start + r;
      chunk.set_value<std::uint64_t>(0, r, id);
      chunk.set_text(1, r, "player " + std::to_string(id) + " with a long name");
      // Odd ids get a NULL rating and even ids their own number, which stays below 3000 and so
      // fits the 16-bit column. Later, row 1 checks the NULL and row 2 the value.
      if (id % 2) chunk.set_null(2, r);
      else chunk.set_value<std::uint16_t>(2, r, static_cast<std::uint16_t>(id));
    }
    // Sets how many rows count. Without it the short last chunk would not be told apart from a
    // full one.
    chunk.set_size(n);
    ASSERT_TRUE(appender->append(chunk));
  }
  // The appender buffers its rows; closing it flushes them, so this has to come before the SELECT.
  ASSERT_TRUE(appender->close());
  auto all = rows("SELECT id, name, elo FROM t ORDER BY id");
  ASSERT_EQ(all.size(), total);
  EXPECT_EQ(all[2999][1].text, "player 2999 with a long name");
  EXPECT_TRUE(all[1][2].is_null());
  EXPECT_EQ(all[2][2].u, 2u);
}

TEST_F(DuckDbLayer, AppenderReportsAMissingTable) {
  // The table is looked up when the appender is made, so the error comes here and not at the first
  // append.
  auto appender = con_->appender("absent");
  ASSERT_FALSE(appender);
  EXPECT_FALSE(appender.error().message.empty());
}

// Doubles a BIGINT, counting the rows it saw (from several threads).
std::atomic<std::uint64_t> doubled_rows{0};
// Called by DuckDB once per chunk, with column 0 read as a plain array. It never looks at the NULL
// mask: the test below checks that NULL input still gives NULL, without help from this code. The
// counter is raised once per chunk, not per row.
void double_it(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t rows = duckdb_data_chunk_get_size(input);
  const auto* in = static_cast<const std::int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 0)));
  auto* out = static_cast<std::int64_t*>(duckdb_vector_get_data(output));
  for (idx_t r = 0; r < rows; ++r) out[r] = in[r] * 2;
  doubled_rows += rows;
}

TEST_F(DuckDbLayer, ScalarFunctionsRunOverWholeColumnsAndRegisterOnce) {
  const duckdb_type parameters[] = {DUCKDB_TYPE_BIGINT};
  ASSERT_TRUE(con_->register_scalar_function("twice", parameters, DUCKDB_TYPE_BIGINT, double_it));
  // The counter is global, so it is cleared before the query that is measured.
  doubled_rows = 0;
  auto sums = rows("SELECT SUM(twice(i)), COUNT(twice(i)) FROM range(100000) t(i)");
  ASSERT_EQ(sums.size(), 1u);
  // Twice the sum of 0 to 99999 is 2 * (99999 * 100000 / 2) = 9999900000, which fits in the low 64
  // bits.
  EXPECT_EQ(sums[0][0].u, 99999ull * 100000ull);  // a HugeInt: its low bits
  EXPECT_EQ(sums[0][1].i, 100000);
  // A lower bound only: the query names twice(i) two times, and DuckDB is free to compute it once
  // or for each use.
  EXPECT_GE(doubled_rows.load(), 100000u);
  auto nulls = rows("SELECT twice(NULL::BIGINT), twice(21)");
  ASSERT_EQ(nulls.size(), 1u);
  EXPECT_TRUE(nulls[0][0].is_null());
  EXPECT_EQ(nulls[0][1].i, 42);
  // A second registration under the same name must be refused rather than replace the first.
  auto again = con_->register_scalar_function("twice", parameters, DUCKDB_TYPE_BIGINT, double_it);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("twice"), std::string::npos);
}

// Rows handed to DuckDB by the program through a table function.
TEST_F(DuckDbLayer, TableSourcesGiveTheirRowsToEachStatement) {
  // Paired with the types by position: column 0 is n, column 1 is label.
  const char* names[] = {"n", "label"};
  const duckdb_type types[] = {DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_VARCHAR};
  ASSERT_TRUE(con_->register_table_source("numbers", names, types, sources_));
  // 5,000 rows: more than two chunks; a label longer than DuckDB's inline
  // texts on every tenth row.
  constexpr std::uint64_t kRows = 5'000;
  // The cursor holds the next row to give and begins at 0 for each statement. With vectors of 2048
  // rows, the calls fill 2048, 2048 and 904 rows, and the one after that returns 0.
  const std::uint64_t id = sources_.add([](duckdb_data_chunk out, std::uint64_t& cursor) -> std::size_t {
    // The subtraction can't wrap, since the cursor advances only by what was filled and so never
    // passes kRows.
    const std::size_t rows = std::min<std::uint64_t>(duckdb_vector_size(), kRows - cursor);
    auto* n = static_cast<std::uint64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(out, 0)));
    duckdb_vector labels = duckdb_data_chunk_get_vector(out, 1);
    for (std::size_t r = 0; r < rows; ++r) {
      n[r] = cursor + r;
      std::string label = (cursor + r) % 10 == 0 ? "a label of some length " + std::to_string(cursor + r) : "x";
      // DuckDB copies the bytes into the vector, so label may go out of scope after each row.
      duckdb_vector_assign_string_element_len(labels, r, label.data(), label.size());
    }
    cursor += rows;
    return rows;
  });
  // The id is how the SQL names its source; the cast gives the literal the unsigned type of the
  // id.
  const std::string call = "numbers(" + std::to_string(id) + "::UBIGINT)";
  // Each statement starts from the first row.
  for (int run = 0; run < 2; ++run) {
    auto sums = rows("SELECT COUNT(*), SUM(n), MAX(label) FROM " + call);
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0][0].i, static_cast<std::int64_t>(kRows));
    // The sum of 0 to 4999 is 5000 * 4999 / 2 = 12497500. The largest label is "x", because the
    // long ones start with "a".
    EXPECT_EQ(sums[0][1].u, kRows * (kRows - 1) / 2);
    EXPECT_EQ(sums[0][2].text, "x");
  }
  // With 2048-row vectors the three rows come from three different chunks. 0 and 2050 are
  // multiples of ten and carry long labels.
  auto ordered = rows("SELECT n, label FROM " + call + " WHERE n IN (0, 4999, 2050)");
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0][1].text, "a label of some length 0");
  EXPECT_EQ(ordered[1][1].text, "a label of some length 2050");
  EXPECT_EQ(ordered[2][0].u, 4999u);

  // A source no longer there, or never added, is an error of the statement.
  sources_.remove(id);
  auto gone = con_->query("SELECT COUNT(*) FROM " + call);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("no table source"), std::string::npos);
  // Names and types must pair up.
  const duckdb_type one_type[] = {DUCKDB_TYPE_UBIGINT};
  // Two names against one type.
  EXPECT_FALSE(con_->register_table_source("uneven", names, one_type, sources_));
}

// A range source read by several threads: every row comes once, in chunks
// that never cross from one claim into the next.
TEST(DuckDbTableSources, RangeSourcesGiveEachRowOnceInChunksInsideAClaim) {
  struct Case {
    std::uint64_t rows, claim_rows;
  };
  // The cases cover no rows at all, one row short of a claim, exactly one claim, 25 claims plus a
  // single row, and claims of 3000 rows, which are larger than a 2048-row vector and so need more
  // than one chunk each.
  const Case cases[] = {{0, 1'000}, {999, 1'000}, {1'000, 1'000}, {25'001, 1'000}, {10'000, 3'000}};
  TableSources sources;  // outlives the database, which reads it
  // Several threads are asked for so that claims can be taken side by side; this is why the test
  // opens its own database instead of using the fixture.
  const std::pair<std::string, std::string> options[] = {{"threads", "4"}};
  auto db = Database::open(":memory:", options);
  ASSERT_TRUE(db);
  auto con = db->connect();
  ASSERT_TRUE(con);
  const char* names[] = {"n"};
  const duckdb_type types[] = {DUCKDB_TYPE_UBIGINT};
  ASSERT_TRUE(con->register_table_source("ranges", names, types, sources));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows in claims of " + std::to_string(c.claim_rows));
    // May run on several threads at once. It writes only to the chunk it was given and only reads
    // c, which stays alive because the source is removed before the loop moves on.
    const std::uint64_t id = sources.add_range(c.rows, c.claim_rows, [&c](duckdb_data_chunk out, std::uint64_t first,
                                                                          std::size_t count) {
      auto* n = static_cast<std::uint64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(out, 0)));
      for (std::size_t r = 0; r < count; ++r) n[r] = first + r;
      EXPECT_LE(count, duckdb_vector_size());
      // The first and last row of a chunk must fall in the same claim: with claims of 1000, rows
      // 2000 to 2999 both divide to 2, while a chunk from 2500 to 3499 would give 2 and 3.
      EXPECT_EQ(first / c.claim_rows, (first + count - 1) / c.claim_rows);
    });
    const std::string call = "ranges(" + std::to_string(id) + "::UBIGINT)";
    for (int run = 0; run < 2; ++run) {
      // Equal total and distinct counts rule out lost and repeated rows, and the sum pins the
      // values themselves. SUM over no rows is NULL, so COALESCE turns it into 0 for the empty
      // case, and the cast puts it in the unsigned member.
      auto result = con->query("SELECT COUNT(*), COUNT(DISTINCT n), COALESCE(SUM(n), 0)::UBIGINT FROM " + call);
      ASSERT_TRUE(result) << result.error().message;
      auto rows = result->rows();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].i, static_cast<std::int64_t>(c.rows));
      EXPECT_EQ(rows[0][1].i, static_cast<std::int64_t>(c.rows));
      EXPECT_EQ(rows[0][2].u, c.rows == 0 ? 0 : c.rows * (c.rows - 1) / 2);
    }
    // Done before the next case, since the callback refers to this iteration's c.
    sources.remove(id);
  }
}

TEST(DuckDbDatabase, OptionsAreAppliedAndBadOnesRefused) {
  const std::pair<std::string, std::string> good[] = {{"threads", "2"}};
  auto db = Database::open(":memory:", good);
  ASSERT_TRUE(db) << db.error().message;
  auto con = db->connect();
  ASSERT_TRUE(con);
  // Reads the setting back from DuckDB, so the test sees that the option took effect and not just
  // that it was accepted.
  auto threads = con->query("SELECT current_setting('threads')");
  ASSERT_TRUE(threads);
  EXPECT_EQ(threads->rows().at(0)[0].i, 2);

  const std::pair<std::string, std::string> bad[] = {{"no_such_option", "1"}};
  // An unknown option fails the open itself, so no database with only part of its options applied
  // is handed out.
  auto refused = Database::open(":memory:", bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("no_such_option"), std::string::npos);
}

// Moves the database, the connection and the result once each. The emptied objects and their new
// owners are all destroyed at the end of the test, so a handle still held by both would be
// released twice there.
TEST(DuckDbDatabase, HandlesMoveWithoutDoubleRelease) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db);
  Database moved = std::move(*db);
  auto con = moved.connect();
  ASSERT_TRUE(con);
  Connection other = std::move(*con);
  auto result = other.query("SELECT 41 + 1");
  ASSERT_TRUE(result);
  Result kept = std::move(*result);
  EXPECT_EQ(kept.rows().at(0)[0].i, 42);
}

}  // namespace
}  // namespace morvex::database::duckdb
