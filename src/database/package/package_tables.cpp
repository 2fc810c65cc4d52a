/*
 * Builds the bytes of a package's Parquet tables, one function for puzzles and one for repertoire
 * lines. Each build opens its own in-memory DuckDB, fills staging tables through append_rows, and
 * has a COPY query write an ordered file into a scratch folder, which is read back into a string
 * and then removed. The idx column carries the input position through staging, because a table by
 * itself promises no row order; it is not exported. Staging failures come back as Arrow errors,
 * session and COPY failures as Parquet errors, and scratch folder or read failures as Io.
 */
#include "database/package/package_tables.h"

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace morvex::database::package {

namespace fs = std::filesystem;

namespace {

PackageExportError arrow_error(std::string text) { return {PackageExportError::Kind::Arrow, std::move(text)}; }
PackageExportError parquet_error(std::string text) { return {PackageExportError::Kind::Parquet, std::move(text)}; }

// A private folder under the system temporary folder for the one file DuckDB
// writes, removed with its content when the value goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "morvex-package-XXXXXX").string();
    // mkdtemp replaces the X characters in `pattern` with a unique ending and creates the folder
    // for this user only. `ec` is tested first, since without a temporary folder the pattern would
    // be a relative name. On either failure path_ stays empty, which is how copy_to_parquet learns
    // of it.
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;  // owns the folder on disk
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps a file system error from being thrown out of the destructor; a
    // folder that cannot be removed is left behind.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One in-memory DuckDB of one thread: the tables are small and a package is
// written beside whatever else the program runs.
struct Session {
  // Declared before the connection because members are destroyed in reverse order: the connection
  // closes first, while its database still exists.
  duckdb::Database database;
  duckdb::Connection connection;
};

std::expected<Session, PackageExportError> open_session() {
  const std::pair<std::string, std::string> options[] = {{"threads", "1"}};
  auto database = duckdb::Database::open(":memory:", options);
  if (!database) return std::unexpected(parquet_error(database.error().message));
  auto connection = database->connect();
  if (!connection) return std::unexpected(parquet_error(connection.error().message));
  return Session{std::move(*database), std::move(*connection)};
}

// Appends `count` rows to `table`, one chunk of at most duckdb_vector_size()
// rows at a time; `fill` writes row `index` of the input into chunk row `r`.
std::expected<void, PackageExportError> append_rows(
    duckdb::Connection& con, const std::string& table, std::span<const duckdb_type> types, std::size_t count,
    const std::function<void(duckdb::DataChunk&, std::size_t r, std::size_t index)>& fill) {
  auto appender = con.appender(table);
  if (!appender) return std::unexpected(arrow_error(appender.error().message));
  const std::size_t capacity = duckdb_vector_size();
  // `r` restarts at 0 in each chunk while `first + r` runs through the whole input. With a vector
  // size of 2048, 5000 rows go out as 2048, 2048 and 904, and row 0 of the third chunk is input
  // row 4096. A count of 0 appends nothing and still closes the appender.
  for (std::size_t first = 0; first < count; first += capacity) {
    duckdb::DataChunk chunk = duckdb::DataChunk::with_types(types);
    const std::size_t rows = std::min(capacity, count - first);
    for (std::size_t r = 0; r < rows; ++r) fill(chunk, r, first + r);
    // The chunk has room for a full vector, so its size must be set before appending or DuckDB
    // would not know how many rows were filled.
    chunk.set_size(rows);
    if (auto appended = appender->append(chunk); !appended) return std::unexpected(arrow_error(appended.error().message));
  }
  // The appender buffers rows, so closing it is what makes the last ones visible to the later
  // query, and an error in them may surface only here.
  if (auto closed = appender->close(); !closed) return std::unexpected(arrow_error(closed.error().message));
  return {};
}

void set_text(duckdb::DataChunk& chunk, std::size_t col, std::size_t row, std::string_view text) {
  // DuckDB text must be valid UTF-8. Other bytes go through utf8_lossy, so such a text may be
  // stored altered instead of failing the whole table.
  if (util::is_valid_utf8(text)) {
    chunk.set_text(col, row, text);
  } else {
    chunk.set_text(col, row, util::utf8_lossy(text));
  }
}

// Runs `select` into a Parquet file with the package settings and returns its bytes.
std::expected<std::string, PackageExportError> copy_to_parquet(duckdb::Connection& con, const std::string& select,
                                                               std::string_view type) {
  // Lives until the function returns, so the file is still there when it is read back, and the
  // folder is removed on the error paths as well.
  const ScratchFolder scratch;
  if (scratch.path().empty()) {
    return std::unexpected(PackageExportError{PackageExportError::Kind::Io, "cannot create a temporary folder"});
  }
  const fs::path file = scratch.path() / "table.parquet";
  // `select` is placed inside the parentheses as it stands, so it must be a single query without a
  // closing semicolon. The path and `type` are quoted because they become SQL literals; `type`
  // ends up in the file's key-value metadata, where it tells the two tables apart.
  const std::string copy = "COPY (" + select + ") TO " + duckdb::quote_literal(file.string()) +
                           " (FORMAT PARQUET, COMPRESSION SNAPPY, DICTIONARY_SIZE_LIMIT 0, ROW_GROUP_SIZE " +
                           std::to_string(kPackageRowGroupRows) + ", KV_METADATA {type: " +
                           duckdb::quote_literal(type) + "})";
  if (auto copied = con.execute(copy); !copied) return std::unexpected(parquet_error(copied.error().message));
  auto bytes = util::read_whole_file(file);
  if (!bytes) return std::unexpected(PackageExportError{PackageExportError::Kind::Io, bytes.error().code.message()});
  return std::move(*bytes);
}

}  // namespace

// No puzzle is filtered out here: one without moves still gets its row, with an empty list.
std::expected<std::string, PackageExportError> build_puzzles_batch(std::span<const PackagePuzzle> puzzles) {
  auto session = open_session();
  if (!session) return std::unexpected(session.error());
  duckdb::Connection& con = session->connection;
  // The solution lists are staged one move per row and gathered by position,
  // so any text survives as one list element.
  if (auto made = con.execute("CREATE TABLE puzzle_rows (idx BIGINT NOT NULL, fen VARCHAR NOT NULL, "
                              "rating INTEGER NOT NULL);"
                              "CREATE TABLE puzzle_moves (idx BIGINT NOT NULL, ord INTEGER NOT NULL, "
                              "move VARCHAR NOT NULL)");
      !made) {
    return std::unexpected(arrow_error(made.error().message));
  }
  // The types must follow the column order of CREATE TABLE, and the column numbers used in the
  // fill function refer to that same order.
  static constexpr duckdb_type kRowTypes[] = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_INTEGER};
  auto rows = append_rows(con, "puzzle_rows", kRowTypes, puzzles.size(),
                          [&](duckdb::DataChunk& chunk, std::size_t r, std::size_t index) {
                            chunk.set_value<std::int64_t>(0, r, static_cast<std::int64_t>(index));
                            set_text(chunk, 1, r, puzzles[index].fen);
                            chunk.set_value<std::int32_t>(2, r, puzzles[index].difficulty_rating);
                          });
  if (!rows) return std::unexpected(rows.error());

  // Flattening the nested lists lets append_rows reach any move by one index, even when a chunk
  // ends in the middle of a puzzle. Two puzzles with two moves and one move give (0,0), (0,1),
  // (1,0).
  std::vector<std::pair<std::size_t, std::size_t>> moves;  // (puzzle, move) in order
  for (std::size_t p = 0; p < puzzles.size(); ++p) {
    for (std::size_t m = 0; m < puzzles[p].solution_moves.size(); ++m) moves.emplace_back(p, m);
  }
  static constexpr duckdb_type kMoveTypes[] = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_INTEGER, DUCKDB_TYPE_VARCHAR};
  auto staged = append_rows(con, "puzzle_moves", kMoveTypes, moves.size(),
                            [&](duckdb::DataChunk& chunk, std::size_t r, std::size_t index) {
                              const auto [p, m] = moves[index];
                              chunk.set_value<std::int64_t>(0, r, static_cast<std::int64_t>(p));
                              chunk.set_value<std::int32_t>(1, r, static_cast<std::int32_t>(m));
                              set_text(chunk, 2, r, puzzles[p].solution_moves[m]);
                            });
  if (!staged) return std::unexpected(staged.error());

  // The LEFT JOIN keeps a puzzle without moves as one row whose move is null. The filter drops
  // that null, the list over nothing is then null itself, and coalesce turns it into an empty
  // list. Ordering by `ord` inside the list restores the move order, which a join does not
  // promise. Grouping by idx keeps two puzzles with the same FEN and rating apart; fen and rating
  // are in the grouping only so that they can be selected.
  return copy_to_parquet(con,
                         "SELECT p.fen AS fen, "
                         "coalesce(list(m.move ORDER BY m.ord) FILTER (WHERE m.move IS NOT NULL), []::VARCHAR[]) "
                         "AS solution_moves, p.rating AS difficulty_rating "
                         "FROM puzzle_rows p LEFT JOIN puzzle_moves m ON m.idx = p.idx "
                         "GROUP BY p.idx, p.fen, p.rating ORDER BY p.idx",
                         "puzzle");
}

// Every column is plain text, so one staging table is enough and no join is needed. The lines are
// written as given, duplicates included.
std::expected<std::string, PackageExportError> build_repertoire_batch(std::span<const RepertoireLine> lines) {
  auto session = open_session();
  if (!session) return std::unexpected(session.error());
  duckdb::Connection& con = session->connection;
  if (auto made = con.execute("CREATE TABLE repertoire_rows (idx BIGINT NOT NULL, move_sequence VARCHAR NOT NULL, "
                              "parent_fen VARCHAR NOT NULL, resulting_fen VARCHAR NOT NULL, "
                              "line_name VARCHAR NOT NULL)");
      !made) {
    return std::unexpected(arrow_error(made.error().message));
  }
  static constexpr duckdb_type kTypes[] = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR,
                                           DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR};
  auto rows = append_rows(con, "repertoire_rows", kTypes, lines.size(),
                          [&](duckdb::DataChunk& chunk, std::size_t r, std::size_t index) {
                            const RepertoireLine& line = lines[index];
                            chunk.set_value<std::int64_t>(0, r, static_cast<std::int64_t>(index));
                            set_text(chunk, 1, r, line.move_sequence);
                            set_text(chunk, 2, r, line.parent_fen);
                            set_text(chunk, 3, r, line.resulting_fen);
                            set_text(chunk, 4, r, line.line_name);
                          });
  if (!rows) return std::unexpected(rows.error());
  // idx sorts the rows without being selected, so the file has only the four text columns, in
  // input order.
  return copy_to_parquet(con,
                         "SELECT move_sequence, parent_fen, resulting_fen, line_name FROM repertoire_rows ORDER BY idx",
                         "repertoire");
}

}  // namespace morvex::database::package
