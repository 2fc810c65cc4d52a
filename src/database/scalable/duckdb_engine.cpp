/*
 * Runs an in-memory DuckDB over a store folder and answers queries through two views, `games` and
 * `positions`, that read its Parquet files directly. The text of the views depends on which main,
 * delta and deletions files are on disk, so create() and the refresh methods go through
 * build_views(). Several results are kept in memory: the header table with its index, the id
 * ranges of the games files, the last position looked up and the statistics table. A change of
 * files drops the ranges and the position and either marks the headers stale or patches them by
 * one game; attaching or detaching drops the position and the statistics.
 */
#include "database/scalable/duckdb_engine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

#include "database/duckdb/sql_text.h"
#include "database/scalable/search.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// The two texts are joined as they are, so `context` has to end with its own separator, as in
// "Failed to set threads: ".
StoreError duck_failure(const std::string& context, const duckdb::DuckError& error) {
  return StoreError::duckdb(context + error.message);
}

// An error while looking counts as "not there", so callers need no error path of their own.
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// A select of no rows that carries only names and types. Joined to the files with UNION ALL BY
// NAME, it makes a column that the files lack appear in the view as NULL. Keep it in step with the
// column list of the empty view in games_view_sql.
constexpr const char* kGamesUnionTypes =
    "SELECT NULL::UBIGINT AS game_id, NULL::VARCHAR AS white, NULL::VARCHAR AS black, "
    "NULL::USMALLINT AS white_elo, NULL::USMALLINT AS black_elo, NULL::VARCHAR AS date, "
    "NULL::VARCHAR AS event, NULL::VARCHAR AS site, NULL::VARCHAR AS round, NULL::VARCHAR AS eco, "
    "NULL::VARCHAR AS result, NULL::VARCHAR AS moves, NULL::VARCHAR AS comments, NULL::VARCHAR AS nags, "
    "NULL::VARCHAR AS variations, NULL::VARCHAR AS opening_tags WHERE false";

// Stands in for a view that has no files to read: WHERE false yields no rows, yet queries naming
// the columns still bind. Each entry of `columns` is a whole select item such as "NULL::VARCHAR AS
// white".
std::string empty_view(const char* name, std::initializer_list<const char*> columns) {
  std::string sql = std::string("CREATE OR REPLACE VIEW ") + name + " AS\n" + std::string(21, ' ') + "SELECT\n";
  std::size_t index = 0;
  for (const char* column : columns) {
    sql += std::string(25, ' ') + column;
    // The index is raised before the comparison, so the last item gets no comma: with 6 columns
    // the sixth gives 6 < 6, which is false.
    sql += ++index < columns.size() ? ",\n" : "\n";
  }
  sql += std::string(21, ' ') + "WHERE false";
  return sql;
}

// The caller must know that deletions.parquet exists, since read_parquet fails on a missing file.
// The file may hold no NULL id: in SQL, NOT IN over a list with a NULL is true for no row, and the
// view would come out empty.
std::string deletions_filter(const fs::path& store_dir) {
  return std::string(17, ' ') + "WHERE game_id NOT IN (SELECT game_id FROM read_parquet(" +
         file_literal(store_dir / "deletions.parquet") + "))";
}

}  // namespace

// For statements that take a path as it stands, such as ATTACH. Wildcard characters are not
// escaped here; use file_literal() for read_parquet, which expands them.
std::string path_literal(const fs::path& path) { return duckdb::quote_literal(path.string()); }

std::string pattern_literal(const fs::path& dir, std::string_view file_pattern) {
  std::string text = duckdb::escape_glob(dir.string());
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(file_pattern);
  return duckdb::quote_literal(text);
}

std::string file_literal(const fs::path& file) { return duckdb::quote_literal(duckdb::escape_glob(file.string())); }

// Understands a single star: the text before it must start the file name and the text after it
// must end it. A second star would be compared as an ordinary character, and a pattern without a
// star matches nothing. A missing folder gives an empty list, not an error.
std::vector<fs::path> matching_files(const fs::path& dir, std::string_view file_pattern) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  if (!duckdb::is_valid_utf8(file_pattern)) return files;
  auto star = file_pattern.find('*');
  if (star == std::string_view::npos) return files;
  std::string_view prefix = file_pattern.substr(0, star);
  std::string_view suffix = file_pattern.substr(star + 1);
  fs::directory_iterator it(dir, ec);
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    std::string name = it->path().filename().string();
    // The paths found here are put into SQL text, which DuckDB takes as UTF-8.
    if (!duckdb::is_valid_utf8(name)) continue;
    if (name.starts_with(prefix) && name.ends_with(suffix)) files.push_back(it->path());
  }
  // A folder is listed in no particular order, so sorting makes the result repeatable. The order
  // is that of the text: a number without padding puts "_10" before "_2".
  std::sort(files.begin(), files.end());
  return files;
}

bool has_matching_files(const fs::path& dir, std::string_view file_pattern) {
  return !matching_files(dir, file_pattern).empty();
}

// Main files come first, then deltas, each group sorted by itself. Tombstones are not applied, so
// rows of deleted games can still be in these files; deleted_games_filter() gives the condition
// that drops them.
std::vector<fs::path> positions_files(const fs::path& store_dir) {
  std::vector<fs::path> files = matching_files(store_dir / "positions", "*.parquet");
  for (fs::path& delta : matching_files(store_dir / "delta", "positions_delta_*.parquet")) {
    files.push_back(std::move(delta));
  }
  return files;
}

// Empty when there is no deletions file, so the result can be appended to a query either way.
// Otherwise it brings its own WHERE, and the query must not have one already.
std::string deleted_games_filter(const fs::path& store_dir) {
  if (!exists_quietly(store_dir / "deletions.parquet")) return {};
  return "WHERE game_id NOT IN (SELECT game_id FROM read_parquet(" + file_literal(store_dir / "deletions.parquet") +
         "))";
}

// A snapshot of the folder at the time of the call. A view built from it does not notice a kind of
// file that appears later, for example the first deletions file.
ViewSources games_view_sources(const fs::path& store_dir) {
  return ViewSources{has_matching_files(store_dir / "games", "*.parquet"),
                     has_matching_files(store_dir / "delta", "games_delta_*.parquet"),
                     exists_quietly(store_dir / "deletions.parquet")};
}

ViewSources positions_view_sources(const fs::path& store_dir) {
  return ViewSources{has_matching_files(store_dir / "positions", "*.parquet"),
                     has_matching_files(store_dir / "delta", "positions_delta_*.parquet"),
                     exists_quietly(store_dir / "deletions.parquet")};
}

// Built from the inside out: the Parquet files, then the typed select of no rows, then the
// tombstone filter if there is one.
std::string games_view_sql(const fs::path& store_dir, ViewSources sources) {
  // read_parquet fails on a pattern that matches no file, so a store without files gets the empty
  // view, and below each pattern is added only when its kind of file was found.
  if (!sources.main && !sources.delta) {
    return empty_view("games", {"NULL::UBIGINT AS game_id", "NULL::VARCHAR AS white", "NULL::VARCHAR AS black",
                                "NULL::USMALLINT AS white_elo", "NULL::USMALLINT AS black_elo",
                                "NULL::VARCHAR AS date", "NULL::VARCHAR AS event", "NULL::VARCHAR AS site",
                                "NULL::VARCHAR AS round", "NULL::VARCHAR AS eco", "NULL::VARCHAR AS result",
                                "NULL::VARCHAR AS moves", "NULL::VARCHAR AS comments", "NULL::VARCHAR AS nags",
                                "NULL::VARCHAR AS variations", "NULL::VARCHAR AS opening_tags"});
  }
  std::string list;
  if (sources.main) list = pattern_literal(store_dir / "games", "*.parquet");
  if (sources.delta) {
    if (!list.empty()) list += ", ";
    list += pattern_literal(store_dir / "delta", "games_delta_*.parquet");
  }
  // union_by_name pairs the columns of the files by name, so files with different sets or orders
  // of columns can be read together; a column missing from one file reads as NULL there.
  std::string parquet = "SELECT * FROM read_parquet([" + list + "], union_by_name=true)";
  std::string typed = "SELECT * FROM (SELECT * FROM (" + parquet + ") AS parquet_data UNION ALL BY NAME " +
                      kGamesUnionTypes + ") AS unified";
  if (!sources.deletions) return "CREATE OR REPLACE VIEW games AS " + typed;
  return "CREATE OR REPLACE VIEW games AS\n" + std::string(17, ' ') + "SELECT * FROM (" + typed +
         ") AS all_games\n" + deletions_filter(store_dir);
}

// Unlike the games view, this one joins main and delta rows with a plain UNION ALL, which pairs
// columns by place. Both kinds of positions file must therefore have the same columns in the same
// order.
std::string positions_view_sql(const fs::path& store_dir, ViewSources sources) {
  if (!sources.main && !sources.delta) {
    return empty_view("positions", {"NULL::UBIGINT AS game_id", "NULL::USMALLINT AS move_number",
                                    "NULL::UBIGINT AS position_hash", "NULL::UBIGINT AS pawn_structure_hash",
                                    "NULL::VARCHAR AS next_move", "NULL::VARCHAR AS game_result"});
  }
  std::string joined;
  if (sources.main) joined = "SELECT * FROM read_parquet(" + pattern_literal(store_dir / "positions", "*.parquet") + ")";
  if (sources.delta) {
    if (!joined.empty()) joined += " UNION ALL ";
    joined += "SELECT * FROM read_parquet(" + pattern_literal(store_dir / "delta", "positions_delta_*.parquet") + ")";
  }
  if (!sources.deletions) return "CREATE OR REPLACE VIEW positions AS " + joined;
  return "CREATE OR REPLACE VIEW positions AS\n" + std::string(17, ' ') + "SELECT * FROM (" + joined +
         ") AS all_positions\n" + deletions_filter(store_dir);
}

// ---- SpillFolder ----

SpillFolder SpillFolder::under(const fs::path& dir) {
  // Shared by all engines of the process, while the process id keeps processes apart. Two engines
  // of process 4711 on one store spill to "4711-1" and "4711-2", so neither removes the other's
  // files.
  static std::atomic<std::uint64_t> counter{0};
  SpillFolder folder;
  folder.path_ = dir / kSpillFolderName / (std::to_string(::getpid()) + "-" + std::to_string(++counter));
  // Made now, not when DuckDB first spills: DuckDB makes only the last folder
  // of the path, and another database's close may have removed the parent.
  std::error_code ec;
  fs::create_directories(folder.path_, ec);
  return folder;
}

// The folder owned so far is deleted before the new one is taken over. The source is left with an
// empty path, for which remove() does nothing, so the folder keeps a single owner.
SpillFolder& SpillFolder::operator=(SpillFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

// Can be called more than once: clearing the path turns later calls into no-ops. Errors are
// dropped, and removing the parent simply fails while another folder is still in it.
void SpillFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::remove(path_.parent_path(), ec);  // only when no other database spills there
  path_.clear();
}

// ---- DuckDbEngine ----

DuckDbEngine& DuckDbEngine::operator=(DuckDbEngine&& other) noexcept {
  if (this != &other) {
    // The order matters: the old connection is closed before its database, and the old database
    // before its spill folder goes.
    connection_ = std::move(other.connection_);
    database_ = std::move(other.database_);
    spill_ = std::move(other.spill_);  // after the old database closed
    dir_ = std::move(other.dir_);
    index_attached = other.index_attached;
    memory_limit_mb_ = other.memory_limit_mb_;
    headers_current_ = std::exchange(other.headers_current_, false);
    // A moved-from optional still counts as filled, so the source's kept results are set to
    // nullopt explicitly; otherwise it would go on offering emptied ones.
    header_index_ = std::exchange(other.header_index_, std::nullopt);
    games_files_ = std::exchange(other.games_files_, std::nullopt);
    position_games_ = std::exchange(other.position_games_, std::nullopt);
    stats_table_ = std::exchange(other.stats_table_, std::nullopt);
  }
  return *this;
}

std::expected<DuckDbEngine, StoreError> DuckDbEngine::create(const fs::path& store_dir,
                                                             std::uint32_t memory_limit_mb) {
  // Made before the database because its path is an option of the open call. Being declared first,
  // it is also destroyed last on an early return, after the connection and the database that use
  // it.
  SpillFolder spill = SpillFolder::under(store_dir);
  const std::pair<std::string, std::string> options[] = {{"temp_directory", spill.path().string()}};
  auto database = duckdb::Database::open(":memory:", options);
  if (!database) return std::unexpected(duck_failure("Failed to open in-memory DuckDB: ", database.error()));
  auto connection = database->connect();
  if (!connection) return std::unexpected(duck_failure("Failed to open in-memory DuckDB: ", connection.error()));
  if (auto set = connection->execute("SET memory_limit = '" + std::to_string(memory_limit_mb) + "MB'"); !set) {
    return std::unexpected(duck_failure("Failed to set memory_limit: ", set.error()));
  }
  unsigned threads = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the number is unknown, and DuckDB needs at least one
  // thread.
  if (threads == 0) threads = 1;
  if (auto set = connection->execute("SET threads TO " + std::to_string(threads)); !set) {
    return std::unexpected(duck_failure("Failed to set threads: ", set.error()));
  }
  // Each statement over the views opens every Parquet file's footer; kept
  // between statements they cut a search page by a fifth. DuckDB reads a
  // footer again when its file changed after (or up to 10 s before) it was kept.
  if (auto set = connection->execute("SET parquet_metadata_cache = true"); !set) {
    return std::unexpected(duck_failure("Failed to set parquet_metadata_cache: ", set.error()));
  }
  DuckDbEngine engine(store_dir, std::move(spill), std::move(*database), std::move(*connection));
  engine.memory_limit_mb_ = memory_limit_mb;
  // Only the views are built here. The header table, which has to read the games themselves, waits
  // for load_headers().
  if (auto refreshed = engine.build_views(); !refreshed) return std::unexpected(refreshed.error());
  return engine;
}

// Both connections share the one in-memory database, so the new one sees the views and the same
// memory limit. It does not see the header table, since a TEMP table belongs to the connection
// that made it.
std::expected<duckdb::Connection, StoreError> DuckDbEngine::second_connection() {
  auto connection = database_.connect();
  if (!connection) return std::unexpected(duck_failure("Failed to open a second connection: ", connection.error()));
  return std::move(*connection);
}

std::expected<void, StoreError> DuckDbEngine::refresh_views() {
  headers_current_ = false;  // the files changed: the header table waits for load_headers()
  return build_views();
}

// Fills the table from the `games` view, so deleted games are already left out. The flag is
// cleared first and set only at the end: if the table cannot be built, the headers stay marked as
// stale.
std::expected<void, StoreError> DuckDbEngine::load_headers() {
  headers_current_ = false;
  std::string sql = std::string("CREATE OR REPLACE TEMP TABLE ") + kHeaderTable + " AS SELECT " + kHeaderColumns +
                    ", " + kHeaderKeys + " FROM games";
  if (auto done = connection_.execute(sql); !done) {
    return std::unexpected(duck_failure("Failed to load the game headers: ", done.error()));
  }
  // Without the program's copy searches still run, on the table.
  auto index = HeaderIndex::load(connection_, kHeaderTable);
  if (index) header_index_.emplace(std::move(*index));
  else header_index_.reset();
  headers_current_ = true;
  return {};
}

// Spares a full reload of the headers after one added game. The new delta file must be in the
// folder before the call, as the row is read back through the view. Failing to patch the headers
// is not an error: they stay stale and the call succeeds.
std::expected<void, StoreError> DuckDbEngine::refresh_views_after_add(std::uint64_t game_id) {
  // Remembered before the flag is cleared: a table that was already stale lacks more than this
  // game, and adding one row must not mark it current.
  bool was_current = headers_current_;
  headers_current_ = false;
  if (auto built = build_views(); !built) return built;
  if (!was_current) return {};
  // Ids are numbers written in decimal: nothing from outside enters the text.
  std::string id = std::to_string(game_id);
  // The NOT IN part makes a repeated call harmless for the table: if id 42 is already there, the
  // statement inserts nothing.
  std::string sql = std::string("INSERT INTO ") + kHeaderTable + " SELECT " + kHeaderColumns + ", " +
                    kHeaderKeys + " FROM games WHERE game_id = " + id + " AND game_id NOT IN (SELECT game_id FROM " + kHeaderTable +
                    " WHERE game_id = " + id + ")";
  if (connection_.execute(sql)) {
    headers_current_ = true;  // else loaded again before the next search
    if (header_index_) {
      auto added = HeaderIndex::load(connection_, kHeaderTable, " WHERE game_id = " + id);
      // The index must match the table row for row, so it is given up when it cannot take the new
      // game. The table stays current, and searches run on that.
      if (!added || !header_index_->append(std::move(*added))) header_index_.reset();
    }
  }
  return {};
}

// The counterpart for one deleted game. Write deletions.parquet before the call: the view gets its
// filter only if the file exists when the view is built, which matters most for a store's first
// deletion.
std::expected<void, StoreError> DuckDbEngine::refresh_views_after_delete(std::uint64_t game_id) {
  bool was_current = headers_current_;
  headers_current_ = false;
  if (auto built = build_views(); !built) return built;
  if (!was_current) return {};
  std::string sql = std::string("DELETE FROM ") + kHeaderTable + " WHERE game_id = " + std::to_string(game_id);
  if (connection_.execute(sql)) {
    headers_current_ = true;
    if (header_index_) header_index_->remove(game_id);
  }
  return {};
}

// Gives the lowest and highest game id of each games file, so that a lookup can pass over files
// that cannot hold an id. They are read from the Parquet footers, not from the rows. The pointer
// is good until build_views() drops the list.
std::expected<const std::vector<GamesFileRange>*, StoreError> DuckDbEngine::games_file_ranges() {
  if (games_files_) return &*games_files_;
  std::vector<GamesFileRange> ranges;
  std::vector<fs::path> files = matching_files(dir_ / "games", "*.parquet");
  for (fs::path& delta : matching_files(dir_ / "delta", "games_delta_*.parquet")) files.push_back(std::move(delta));
  if (!files.empty()) {
    std::string list;
    for (const fs::path& file : files) {
      if (!list.empty()) list += ", ";
      list += file_literal(file);
      // Starts as the range of all ids, which rules out no file. It is narrowed below only when
      // the statistics allow it.
      ranges.push_back(GamesFileRange{file, 0, std::numeric_limits<std::uint64_t>::max()});
    }
    // A file whose groups all carry statistics gets their range; any other
    // keeps the whole range, so it is always read.
    auto rows = query_rows(
        "SELECT file_name, MIN(TRY_CAST(stats_min_value AS UBIGINT)), MAX(TRY_CAST(stats_max_value AS UBIGINT)), "
        "COUNT(*) FILTER (WHERE TRY_CAST(stats_min_value AS UBIGINT) IS NULL OR TRY_CAST(stats_max_value AS UBIGINT) "
        "IS NULL) FROM parquet_metadata([" + list + "]) WHERE path_in_schema = 'game_id' GROUP BY file_name");
    if (!rows) return std::unexpected(rows.error());
    // There is one row per file, taken over all its row groups: groups with ids 1 to 500 and 501
    // to 1000 give 1 to 1000. MIN and MAX pass over NULL, so a group without usable statistics
    // would go unnoticed; that is why the query counts such groups too.
    for (const SqlRow& row : *rows) {
      if (row.size() < 4 || row[0].kind != SqlValue::Kind::Text || row[1].is_null() || row[2].is_null() ||
          row[3].u != 0) {
        continue;
      }
      for (GamesFileRange& range : ranges) {
        // Names are compared as text. A file whose name comes back spelled differently keeps the
        // full range, which costs a needless read but loses no game.
        if (range.path.string() == row[0].text) {
          range.min_id = row[1].u;
          range.max_id = row[2].u;
        }
      }
    }
  }
  // An empty list is kept as well, so a store without games files is not searched again on each
  // call.
  games_files_ = std::move(ranges);
  return &*games_files_;
}

// Drops what was derived from the old files before touching the views, so a failure half way
// leaves no outdated ranges or ids. The two views are replaced one after the other: if the second
// fails, the first is already new.
std::expected<void, StoreError> DuckDbEngine::build_views() {
  games_files_.reset();
  position_games_.reset();
  ViewSources games = games_view_sources(dir_);
  // Only chooses the wording of the error message.
  bool games_empty = !games.main && !games.delta;
  if (auto done = connection_.execute(games_view_sql(dir_, games)); !done) {
    return std::unexpected(duck_failure(
        games_empty ? "Failed to create empty games view: " : "Failed to create games view: ", done.error()));
  }
  ViewSources positions = positions_view_sources(dir_);
  bool positions_empty = !positions.main && !positions.delta;
  if (auto done = connection_.execute(positions_view_sql(dir_, positions)); !done) {
    return std::unexpected(duck_failure(positions_empty ? "Failed to create empty positions view: "
                                                        : "Failed to create positions view: ",
                                        done.error()));
  }
  return {};
}

// Takes the first column of the first row. Any integer type is accepted, since the type depends on
// the aggregate: DuckDB's SUM over integers, for one, gives a HUGEINT. NULL and values that are
// not integers count as 0.
std::expected<std::int64_t, StoreError> DuckDbEngine::query_count(const std::string& sql) {
  auto statement = connection_.prepare(sql);
  if (!statement) return std::unexpected(duck_failure("Failed to prepare count query: ", statement.error()));
  auto result = statement->execute();
  if (!result) return std::unexpected(duck_failure("Count query failed: ", result.error()));
  auto chunk = result->next_chunk();
  // An aggregate without GROUP BY returns a row even over an empty table, so no row at all is
  // treated as a failure and not as a count of 0.
  if (!chunk || chunk->size() == 0 || chunk->column_count() == 0) {
    return std::unexpected(StoreError::duckdb("Count query failed: the query returned no rows"));
  }
  SqlValue value = chunk->value(0, 0);
  using Kind = SqlValue::Kind;
  switch (value.kind) {
    case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt:
      return value.i;
    case Kind::UTinyInt: case Kind::USmallInt: case Kind::UInt: case Kind::UBigInt: case Kind::HugeInt:
      return static_cast<std::int64_t>(value.u);
    default:
      return 0;
  }
}

// Prepares, binds and runs in one go and returns all rows at once, so it suits results that fit in
// memory. position_games() reads chunks itself for this reason.
std::expected<std::vector<SqlRow>, StoreError> DuckDbEngine::query_rows(const std::string& sql,
                                                                        std::span<const SqlParam> params) {
  auto statement = connection_.prepare(sql);
  if (!statement) return std::unexpected(duck_failure("Failed to prepare query: ", statement.error()));
  if (auto bound = statement->bind_all(params); !bound) {
    return std::unexpected(duck_failure("Query execution failed: ", bound.error()));
  }
  auto result = statement->execute();
  if (!result) return std::unexpected(duck_failure("Query execution failed: ", result.error()));
  return result->rows();
}

// Passes on DuckDB's message without a prefix; a caller that wants context adds its own.
std::expected<void, StoreError> DuckDbEngine::execute(const std::string& sql) {
  if (auto done = connection_.execute(sql); !done) return std::unexpected(StoreError::duckdb(done.error().message));
  return {};
}

std::expected<duckdb::PreparedStatement, StoreError> DuckDbEngine::prepare(const std::string& sql) {
  auto statement = connection_.prepare(sql);
  if (!statement) return std::unexpected(StoreError::duckdb(statement.error().message));
  return std::move(*statement);
}

// Binds all parameters anew on each run, so one statement from prepare() can serve many calls with
// different values and is parsed only once.
std::expected<std::vector<SqlRow>, StoreError> DuckDbEngine::run_prepared(duckdb::PreparedStatement& statement,
                                                                          std::span<const SqlParam> params) {
  if (auto bound = statement.bind_all(params); !bound) return std::unexpected(StoreError::duckdb(bound.error().message));
  auto result = statement.execute();
  if (!result) return std::unexpected(StoreError::duckdb(result.error().message));
  return result->rows();
}

// Deleted ids count as used: if a new game took such an id, its tombstone would hide it at once.
// With 11 as the highest id in the view and 12 in the deletions file the answer is 12. An empty
// store gives 0.
std::expected<std::uint64_t, StoreError> DuckDbEngine::query_highest_used_game_id() {
  std::string sql = "SELECT COALESCE(MAX(game_id), 0) FROM games";
  if (exists_quietly(dir_ / "deletions.parquet")) {
    sql = "SELECT GREATEST((" + sql + "), (SELECT COALESCE(MAX(game_id), 0) FROM read_parquet(" +
          file_literal(dir_ / "deletions.parquet") + ")))";
  }
  auto rows = query_rows(sql);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty() || rows->front().empty()) return std::uint64_t{0};
  const SqlValue& value = rows->front().front();
  return value.kind == SqlValue::Kind::UBigInt ? value.u : static_cast<std::uint64_t>(value.i);
}

// The alias goes into the statement without quotes, so it must be a plain identifier; the file
// path is quoted instead. `index_attached` is not changed here or in detach(), though
// stats_table() depends on it.
std::expected<void, StoreError> DuckDbEngine::attach(const fs::path& file, const std::string& alias) {
  std::string context = "Failed to attach database '" + file.string() + "' as '" + alias + "': ";
  if (!duckdb::is_plain_identifier(alias)) {
    return std::unexpected(StoreError::duckdb(context + "the alias is not a plain identifier"));
  }
  // Both may have been read from an attached database. They are dropped before the statement runs,
  // so even a failed attempt costs no more than reading them again.
  position_games_.reset();
  stats_table_.reset();
  if (auto done = connection_.execute("ATTACH " + path_literal(file) + " AS " + alias); !done) {
    return std::unexpected(duck_failure(context, done.error()));
  }
  return {};
}

std::expected<void, StoreError> DuckDbEngine::detach(const std::string& alias) {
  position_games_.reset();
  stats_table_.reset();
  std::string context = "Failed to detach database '" + alias + "': ";
  if (!duckdb::is_plain_identifier(alias)) {
    return std::unexpected(StoreError::duckdb(context + "the alias is not a plain identifier"));
  }
  if (auto done = connection_.execute("DETACH " + alias); !done) return std::unexpected(duck_failure(context, done.error()));
  return {};
}

// Keeps the answer for one position only, the last one asked for. The pointer is good until a call
// with another hash, a rebuild of the views, or an attach or detach.
std::expected<const DuckDbEngine::PositionGames*, StoreError> DuckDbEngine::position_games(
    std::uint64_t position_hash) {
  if (position_games_ && position_games_->position_hash == position_hash) return &*position_games_;
  position_games_.reset();
  // The hash is a number written in decimal: nothing from outside enters the text.
  auto result = connection_.query("SELECT game_id FROM " + position_rows_source() +
                                  " WHERE position_hash = " + std::to_string(position_hash));
  if (!result) return std::unexpected(duck_failure("Position search failed: ", result.error()));
  PositionGames games;
  games.position_hash = position_hash;
  // Read straight from the chunks: the start position alone is in every game.
  while (auto chunk = result->next_chunk()) {
    const std::size_t rows = chunk->size();
    // The column's memory is read with no conversion, so `game_id` must be a UBIGINT in whatever
    // source is queried.
    const auto* ids = static_cast<const std::uint64_t*>(duckdb_vector_get_data(chunk->column(0)));
    const std::uint64_t* validity = duckdb_vector_get_validity(chunk->column(0));
    for (std::size_t r = 0; r < rows; ++r) {
      // DuckDB gives no validity mask when a chunk holds no NULL. The cast is needed because the C
      // function takes a non-const pointer, though it only reads.
      if (validity == nullptr || duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(validity), r)) {
        games.ids.push_back(ids[r]);
      }
    }
  }
  // Counted before duplicates go, because a position can occur several times in one game: rows 7,
  // 3, 7 give 3 occurrences and the ids 3, 7.
  games.occurrences = games.ids.size();
  // The index keeps the files' order, which is mostly the ids' already.
  if (!std::is_sorted(games.ids.begin(), games.ids.end())) std::sort(games.ids.begin(), games.ids.end());
  // unique() drops only equal neighbours, so it relies on the sort above.
  games.ids.erase(std::unique(games.ids.begin(), games.ids.end()), games.ids.end());
  position_games_ = std::move(games);
  return &*position_games_;
}

// A binary search, so `hashes` must be in ascending order. The index it returns also applies to
// `games`, and the position's moves run from first[i] up to, but not including, first[i + 1].
std::optional<std::size_t> DuckDbEngine::StatsTable::find(std::uint64_t position_hash) const {
  const auto at = std::lower_bound(hashes.begin(), hashes.end(), position_hash);
  if (at == hashes.end() || *at != position_hash) return std::nullopt;
  return static_cast<std::size_t>(at - hashes.begin());
}

// The kept value has three states: outer optional empty means not looked yet, inner one empty
// means the index has no such table, both filled means loaded. A null pointer is a normal answer
// and means there are no statistics to use. The index must be attached under the alias `idx`.
std::expected<const DuckDbEngine::StatsTable*, StoreError> DuckDbEngine::stats_table() {
  if (!index_attached) return nullptr;
  if (stats_table_) return *stats_table_ ? &**stats_table_ : nullptr;
  auto present = query_count(
      "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = 'idx' AND table_name = 'position_stats'");
  if (!present) return std::unexpected(present.error());
  if (*present == 0) {
    // Fills the outer optional with an empty inner one, which remembers that the table is absent.
    // Assigning nullopt would clear the outer one, and the next call would ask again.
    stats_table_.emplace(std::nullopt);
    return nullptr;
  }
  // The row with no move sorts first within its position.
  auto rows = query_rows(
      "SELECT position_hash, san, count, white_wins, draws, black_wins FROM idx.position_stats ORDER BY "
      "position_hash, san != '', count DESC, san");
  if (!rows) return std::unexpected(rows.error());
  // The value sits in a different field for signed and unsigned types, so the kind decides which
  // one to read.
  auto number = [](const SqlValue& value) -> std::uint64_t {
    return value.kind == SqlValue::Kind::UBigInt || value.kind == SqlValue::Kind::UInt ||
                   value.kind == SqlValue::Kind::USmallInt || value.kind == SqlValue::Kind::UTinyInt ||
                   value.kind == SqlValue::Kind::HugeInt
               ? value.u
               : static_cast<std::uint64_t>(value.i);
  };
  // Rows (5, "", 10), (5, "e4", 6), (5, "d4", 4), (9, "c5", 2), given as hash, move and count,
  // become hashes 5, 9; first 0, 2, 3; games 10, kNotCounted; and moves e4, d4, c5.
  StatsTable table;
  for (const SqlRow& row : *rows) {
    if (row.size() < 6 || !row[0].is_integer() || row[1].kind != SqlValue::Kind::Text) continue;
    const std::uint64_t hash = number(row[0]);
    // Comparing with the last hash alone is enough because the query sorts by position; unsorted
    // rows would enter a hash twice and break find().
    if (table.hashes.empty() || table.hashes.back() != hash) {
      table.hashes.push_back(hash);
      table.first.push_back(static_cast<std::uint32_t>(table.moves.size()));
      table.games.push_back(StatsTable::kNotCounted);
    }
    if (row[1].text.empty()) {
      table.games.back() = number(row[2]);
    } else {
      table.moves.push_back(MoveStat{row[1].text, number(row[2]), number(row[3]), number(row[4]), number(row[5])});
    }
  }
  // A closing offset, so the moves of the last position end at first[i + 1] like those of the
  // others.
  table.first.push_back(static_cast<std::uint32_t>(table.moves.size()));
  stats_table_.emplace(std::move(table));
  return &**stats_table_;
}

// Null means the search has to run on the header table instead. The order for a sort column is
// loaded from that table when it is first asked for and then stays with the index, so only the
// first search sorted by that column pays for it.
const HeaderIndex* DuckDbEngine::header_index_for(const std::optional<SortSpec>& sort) {
  if (!header_index()) return nullptr;
  if (sort && HeaderIndex::needs_order(sort->column) && !header_index_->has_order(sort->column)) {
    if (!header_index_->load_order(connection_, kHeaderTable, sort->column)) return nullptr;
  }
  return &*header_index_;
}

}  // namespace morvex::database
