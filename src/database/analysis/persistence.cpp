/*
 * Keeps game review records in one Parquet file, using an in-memory DuckDB database as the Parquet
 * reader and writer. Reading checks the schema first, then runs a SELECT whose fourteen columns
 * sit at fixed positions, whatever the file lacks. Writing fills a temporary table and copies it
 * out in insertion order. Loading and saving a single game both go through the whole file: a save
 * reads all rows, swaps one, writes a temporary file and renames it over the old one. Evaluation
 * lists cross the DuckDB boundary as text in both directions.
 */
#include "database/analysis/persistence.h"

#include <charconv>
#include <map>
#include <string>
#include <system_error>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"

namespace morvex::database {
namespace {

namespace dk = morvex::database::duckdb;

// Column types as DESCRIBE names them.
constexpr const char* kRequiredU32[] = {"total_moves", "normal_moves", "one_point_swings", "two_point_swings",
                                        "three_plus_swings"};
// The order matters: the SELECT in read_game_reviews takes entries 0 to 2 before
// preparation_coverage and entries 3 and 4 after it, and the rows are then read by position.
// Reordering the names would put values into the wrong fields.
constexpr const char* kOptionalU32[] = {"total_plies_analyzed", "recognized_positions", "divergence_count",
                                        "transposition_count", "in_preparation_segments"};

std::expected<dk::Connection, DbError> open_engine(dk::Database& db) {
  auto con = db.connect();
  if (!con) return std::unexpected(DbError::database("Failed to open DuckDB: " + con.error().message));
  return std::move(*con);
}

// read_parquet treats its argument as a glob pattern, so characters such as * in a path are
// escaped first; the result is then quoted as an SQL literal.
std::string parquet_source(const std::filesystem::path& file) {
  return "read_parquet(" + dk::quote_literal(dk::escape_glob(file.string())) + ")";
}

// "[1, -2, 3]" as DuckDB writes an INTEGER[] as text.
std::optional<std::vector<std::int32_t>> parse_int_list(const std::string& text) {
  std::vector<std::int32_t> values;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  const char* p = text.data() + 1;
  // Points at the closing bracket, so the loop sees only what lies between the brackets. For "[]"
  // it equals p at once and the list comes out empty.
  const char* end = text.data() + text.size() - 1;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == ',')) ++p;
    // Only separators were left, so there is no further number to read.
    if (p >= end) break;
    std::int32_t v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    // from_chars skips no blanks itself, which is why the separators are consumed above. An
    // element that is not a number, such as NULL, or that does not fit 32 bits rejects the whole
    // list instead of being dropped, since a dropped element would shift the later plies.
    if (ec != std::errc()) return std::nullopt;
    values.push_back(v);
    p = next;
  }
  return values;
}

// Builds the text that the INSERT casts to INTEGER[]: the values 1 and -2 give "[1,-2]", and no
// values give "[]", which keeps the NOT NULL column satisfied.
std::string int_list_text(const std::vector<std::int32_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  return text + "]";
}

}  // namespace

std::expected<std::vector<GameReviewRecord>, DbError> read_game_reviews(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return std::vector<GameReviewRecord>{};

  // The database holds no data of its own; it lives only for this call and gives access to
  // read_parquet.
  auto db = dk::Database::open(":memory:");
  if (!db) return std::unexpected(DbError::database("Failed to open DuckDB: " + db.error().message));
  auto con = open_engine(*db);
  if (!con) return std::unexpected(con.error());

  auto described = con->query("DESCRIBE SELECT * FROM " + parquet_source(file));
  if (!described) {
    return std::unexpected(DbError::database("Failed to open Parquet file: " + described.error().message));
  }
  // The schema is looked up before any data is read, so a missing or mistyped column gives an
  // error that names it rather than a general query failure.
  std::map<std::string, std::string> types;  // column name -> DuckDB type text
  for (const auto& row : described->rows()) {
    if (row.size() >= 2) types[row[0].text] = row[1].text;
  }
  auto has = [&](const char* name, const char* type) {
    auto it = types.find(name);
    return it != types.end() && it->second == type;
  };
  // Tells an absent column from one of the wrong type, with a separate message for each. The type
  // must match exactly: a UBIGINT total_moves is refused, not narrowed.
  auto require = [&](const char* name, const char* type) -> std::expected<void, DbError> {
    if (!types.contains(name)) return std::unexpected(DbError::database(std::string("Missing required column: ") + name));
    if (!has(name, type)) return std::unexpected(DbError::database(std::string("Failed to read ") + name + " column"));
    return {};
  };
  if (auto r = require("game_id", "UBIGINT"); !r) return std::unexpected(r.error());
  for (const char* name : kRequiredU32) {
    if (auto r = require(name, "UINTEGER"); !r) return std::unexpected(r.error());
  }
  if (!types.contains("per_move_evals")) {
    return std::unexpected(DbError::database("Missing required column: per_move_evals"));
  }
  const std::string& evals_type = types["per_move_evals"];
  // A column that is no list at all fails here; a list of another element type, such as BIGINT[],
  // passes this test and fails the next one with its own message.
  if (!evals_type.ends_with("[]")) return std::unexpected(DbError::database("Failed to read per_move_evals column"));
  if (evals_type != "INTEGER[]") return std::unexpected(DbError::database("Failed to read per_move_evals values"));

  // Optional columns read as their defaults when missing or of another type.
  auto optional_column = [&](const char* name, const char* type, const char* fallback) {
    // A column that cannot be used is replaced by its default as an SQL literal, so the SELECT has
    // the same number of columns for each file and the positions used below hold.
    return has(name, type) ? std::string("\"") + name + "\"" : std::string(fallback);
  };
  // The list is cast to VARCHAR so that it arrives as text for parse_int_list. Positions count
  // from 0: game_id is 0, per_move_evals 6, analysis_side 7.
  std::string sql = "SELECT game_id, total_moves, normal_moves, one_point_swings, two_point_swings, "
                    "three_plus_swings, per_move_evals::VARCHAR, " +
                    optional_column("analysis_side", "UTINYINT", "255") + ", ";
  for (int i = 0; i < 3; ++i) sql += optional_column(kOptionalU32[i], "UINTEGER", "0") + ", ";
  // Position 11, between the two groups of counters; NaN matches the default of the record's
  // field.
  sql += optional_column("preparation_coverage", "DOUBLE", "'NaN'::DOUBLE") + ", ";
  sql += optional_column(kOptionalU32[3], "UINTEGER", "0") + ", " + optional_column(kOptionalU32[4], "UINTEGER", "0");
  sql += " FROM " + parquet_source(file);

  auto result = con->query(sql);
  if (!result) return std::unexpected(DbError::database("Failed to read Parquet batch: " + result.error().message));

  std::vector<GameReviewRecord> records;
  while (auto chunk = result->next_chunk()) {
    for (std::size_t r = 0; r < chunk->size(); ++r) {
      GameReviewRecord rec;
      // Reads the unsigned member of a cell. Narrowing to 32 bits loses nothing, because those
      // columns were checked to be UINTEGER or replaced by the literal 0.
      auto u = [&](std::size_t col) { return chunk->value(col, r).u; };
      rec.game_id = u(0);
      rec.total_moves = static_cast<std::uint32_t>(u(1));
      rec.normal_moves = static_cast<std::uint32_t>(u(2));
      rec.one_point_swings = static_cast<std::uint32_t>(u(3));
      rec.two_point_swings = static_cast<std::uint32_t>(u(4));
      rec.three_plus_swings = static_cast<std::uint32_t>(u(5));
      auto evals = chunk->value(6, r);
      // A null list leaves the record's vector empty, while text that cannot be parsed fails the
      // whole read.
      if (!evals.is_null()) {
        auto list = parse_int_list(evals.text);
        if (!list) return std::unexpected(DbError::database("Failed to read per_move_evals values"));
        rec.per_move_evals = std::move(*list);
      }
      auto side = chunk->value(7, r);
      rec.analysis_side = static_cast<std::uint8_t>(side.is_integer() ? (side.u ? side.u : side.i) : 255);
      rec.total_plies_analyzed = static_cast<std::uint32_t>(u(8));
      rec.recognized_positions = static_cast<std::uint32_t>(u(9));
      rec.divergence_count = static_cast<std::uint32_t>(u(10));
      rec.preparation_coverage = chunk->value(11, r).d;
      rec.transposition_count = static_cast<std::uint32_t>(u(12));
      rec.in_preparation_segments = static_cast<std::uint32_t>(u(13));
      records.push_back(std::move(rec));
    }
  }
  return records;
}

std::expected<void, DbError> write_game_reviews(const std::filesystem::path& file,
                                                    const std::vector<GameReviewRecord>& records) {
  auto db = dk::Database::open(":memory:");
  if (!db) return std::unexpected(DbError::database("Failed to create Parquet writer: " + db.error().message));
  auto con = open_engine(*db);
  if (!con) return std::unexpected(con.error());

  auto fail = [](const char* what, const dk::DuckError& e) {
    return std::unexpected(DbError::database(std::string(what) + e.message));
  };
  // The seq column exists only to keep the order of the records: the COPY sorts by it but does not
  // select it, so the file has fourteen columns and the table fifteen.
  if (auto r = con->execute(
          "CREATE TEMP TABLE reviews (seq UBIGINT, game_id UBIGINT NOT NULL, total_moves UINTEGER NOT NULL, "
          "normal_moves UINTEGER NOT NULL, one_point_swings UINTEGER NOT NULL, two_point_swings UINTEGER NOT NULL, "
          "three_plus_swings UINTEGER NOT NULL, per_move_evals INTEGER[] NOT NULL, analysis_side UTINYINT NOT NULL, "
          "total_plies_analyzed UINTEGER NOT NULL, recognized_positions UINTEGER NOT NULL, "
          "divergence_count UINTEGER NOT NULL, preparation_coverage DOUBLE NOT NULL, "
          "transposition_count UINTEGER NOT NULL, in_preparation_segments UINTEGER NOT NULL)");
      !r) {
    return fail("Failed to create Parquet writer: ", r.error());
  }
  // The INSERT names no columns, so the parameters must follow the table's order, with seq first.
  // The casts turn the list text into INTEGER[] and the side, bound as a 32-bit number, into
  // UTINYINT.
  auto insert = con->prepare("INSERT INTO reviews VALUES (?, ?, ?, ?, ?, ?, ?, ?::INTEGER[], ?::UTINYINT, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail("Failed to create RecordBatch: ", insert.error());
  std::uint64_t seq = 0;
  for (const auto& rec : records) {
    std::vector<dk::SqlParam> params{
        seq++, rec.game_id, rec.total_moves, rec.normal_moves, rec.one_point_swings, rec.two_point_swings,
        rec.three_plus_swings, int_list_text(rec.per_move_evals), static_cast<std::uint32_t>(rec.analysis_side),
        rec.total_plies_analyzed, rec.recognized_positions, rec.divergence_count, rec.preparation_coverage,
        rec.transposition_count, rec.in_preparation_segments};
    if (auto b = insert->bind_all(params); !b) return fail("Failed to create RecordBatch: ", b.error());
    // The first failing row ends the write before the COPY runs, so nothing has been written at
    // the target path by then.
    if (auto e = insert->execute(); !e) return fail("Failed to create RecordBatch: ", e.error());
  }
  // Written uncompressed with the writer's default row groups; the file holds
  // one small row per reviewed game.
  std::string copy =
      "COPY (SELECT game_id, total_moves, normal_moves, one_point_swings, two_point_swings, three_plus_swings, "
      "per_move_evals, analysis_side, total_plies_analyzed, recognized_positions, divergence_count, "
      "preparation_coverage, transposition_count, in_preparation_segments FROM reviews ORDER BY seq) TO " +
      dk::quote_literal(file.string()) + " (FORMAT PARQUET, COMPRESSION UNCOMPRESSED)";
  // Only this statement touches the target path. With no records it still runs, over an empty
  // table.
  if (auto r = con->execute(copy); !r) return fail("Failed to write Parquet batch: ", r.error());
  return {};
}

std::expected<std::optional<GameReviewRecord>, DbError> load_game_review(const std::filesystem::path& store_dir,
                                                                           std::uint64_t game_id) {
  auto records = read_game_reviews(store_dir / kReviewFolder / kReviewFile);
  if (!records) return std::unexpected(records.error());
  for (auto& rec : *records) {
    // The scan stops at the first match. Moving the record out is fine because the list is local
    // and is dropped on return.
    if (rec.game_id == game_id) return std::optional<GameReviewRecord>(std::move(rec));
  }
  return std::optional<GameReviewRecord>{};
}

std::expected<void, DbError> save_game_review(const std::filesystem::path& store_dir,
                                                  const GameReviewRecord& record) {
  auto folder = store_dir / kReviewFolder;
  std::error_code ec;
  // An existing folder is not an error, so the first save and later ones take the same path.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(DbError::io(ec));

  auto final_path = folder / kReviewFile;
  auto records = read_game_reviews(final_path);
  // Stopping here matters: going on with an empty list after a failed read would replace the
  // stored reviews with this one record.
  if (!records) return std::unexpected(records.error());
  // Removes each row with this id, not just the first. With ids 7, 9, 7 in the file, saving game 7
  // leaves 9, 7.
  std::erase_if(*records, [&](const GameReviewRecord& r) { return r.game_id == record.game_id; });
  records->push_back(record);

  // The temporary file sits in the same folder, so the rename stays within one directory and need
  // not copy data between file systems.
  auto tmp_path = folder / (std::string(kReviewFile) + ".tmp");
  // If writing fails, the function returns before the rename and the previous review file stays as
  // it was.
  if (auto w = write_game_reviews(tmp_path, *records); !w) return w;
  std::filesystem::rename(tmp_path, final_path, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  return {};
}

}  // namespace morvex::database
