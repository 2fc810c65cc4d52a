#pragma once
// RAII layer over the DuckDB C API. Each C handle is wrapped here and nowhere
// else: a database, a connection, a prepared statement, a result, a data
// chunk, a logical type and an appender. Failures come back as DuckError
// values holding DuckDB's own message and error type.
//
// Lifetimes: a Connection must not outlive its Database, and a Result,
// PreparedStatement or Appender must not outlive its Connection; owners keep
// them in that order (declare the Database first). All handles are move-only
// because each owns one C handle that must be destroyed exactly once.
// A Connection and everything made from it is used by one thread at a time.

#include <duckdb.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "database/duckdb/sql_value.h"

namespace morvex::database::duckdb {

struct DuckError {
  std::string message;                            // DuckDB's own text
  duckdb_error_type type = DUCKDB_ERROR_INVALID;  // DUCKDB_ERROR_INVALID when DuckDB gives none
};

template <class T>
using Expected = std::expected<T, DuckError>;

// A value for a "?" placeholder. monostate binds NULL.
using SqlParam = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::uint32_t,
                              std::uint16_t, double, std::string>;

class LogicalType {
 public:
  explicit LogicalType(duckdb_type type) : handle_(duckdb_create_logical_type(type)) {}
  LogicalType(LogicalType&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  LogicalType& operator=(LogicalType&& other) noexcept;
  LogicalType(const LogicalType&) = delete;
  LogicalType& operator=(const LogicalType&) = delete;
  ~LogicalType();
  duckdb_logical_type handle() const { return handle_; }

 private:
  duckdb_logical_type handle_ = nullptr;
};

// A chunk of at most duckdb_vector_size() rows: read from a result, or
// filled column by column and handed to an Appender.
class DataChunk {
 public:
  explicit DataChunk(duckdb_data_chunk handle) : handle_(handle) {}
  // An empty chunk with the given column types, for appending.
  static DataChunk with_types(std::span<const duckdb_type> types);
  DataChunk(DataChunk&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  DataChunk& operator=(DataChunk&& other) noexcept;
  DataChunk(const DataChunk&) = delete;
  DataChunk& operator=(const DataChunk&) = delete;
  ~DataChunk();

  std::size_t size() const { return duckdb_data_chunk_get_size(handle_); }
  void set_size(std::size_t rows) { duckdb_data_chunk_set_size(handle_, rows); }
  void reset() { duckdb_data_chunk_reset(handle_); }
  std::size_t column_count() const { return duckdb_data_chunk_get_column_count(handle_); }
  duckdb_vector column(std::size_t index) const { return duckdb_data_chunk_get_vector(handle_, index); }
  duckdb_data_chunk handle() const { return handle_; }

  // Writers for appending; `row` < duckdb_vector_size().
  template <class T>
  void set_value(std::size_t col, std::size_t row, T value) {
    static_cast<T*>(duckdb_vector_get_data(column(col)))[row] = value;
  }
  void set_text(std::size_t col, std::size_t row, std::string_view text);
  void set_null(std::size_t col, std::size_t row);

  // Reads one cell as a SqlValue; NULL cells give Null whatever the type.
  SqlValue value(std::size_t col, std::size_t row) const;

 private:
  duckdb_data_chunk handle_ = nullptr;
};

class Result {
 public:
  Result() = default;
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  std::size_t column_count();
  std::string column_name(std::size_t col);
  duckdb_type column_type(std::size_t col);
  std::uint64_t rows_changed();

  // The next chunk of rows, or none at the end of the result.
  std::optional<DataChunk> next_chunk();
  // All remaining rows, read chunk by chunk; every row holds every column.
  std::vector<SqlRow> rows();
  // The failure that ended a streamed result's chunks, if any.
  std::optional<DuckError> error();

 private:
  friend class Connection;
  friend class PreparedStatement;
  duckdb_result result_{};
  bool owned_ = false;
};

class PreparedStatement {
 public:
  PreparedStatement(PreparedStatement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  PreparedStatement& operator=(PreparedStatement&& other) noexcept;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement();

  std::size_t parameter_count() const { return duckdb_nparams(handle_); }
  // Binds one parameter; `index` counts from 1 as the placeholders do.
  [[nodiscard]] Expected<void> bind(std::size_t index, const SqlParam& value);
  // Binds every placeholder in order. A count that differs from the
  // statement's placeholders fails before anything is bound.
  [[nodiscard]] Expected<void> bind_all(std::span<const SqlParam> values);
  [[nodiscard]] Expected<void> clear_bindings();
  [[nodiscard]] Expected<Result> execute();
  // Runs the statement and gives its rows chunk by chunk as they are made,
  // never holding the whole result: for reading a large table once. The
  // connection runs nothing else until the result is read to its end or
  // destroyed; a failure while reading ends the chunks early and is then
  // given by Result::error().
  [[nodiscard]] Expected<Result> execute_streaming();

 private:
  friend class Connection;
  explicit PreparedStatement(duckdb_prepared_statement handle) : handle_(handle) {}
  duckdb_prepared_statement handle_ = nullptr;
};

class Appender {
 public:
  Appender(Appender&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Appender& operator=(Appender&& other) noexcept;
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender();

  [[nodiscard]] Expected<void> append(const DataChunk& chunk);
  // Flushes the rows into the table and ends the appender.
  [[nodiscard]] Expected<void> close();

 private:
  friend class Connection;
  explicit Appender(duckdb_appender handle) : handle_(handle) {}
  DuckError error() const;
  duckdb_appender handle_ = nullptr;
};

// Rows the program hands to DuckDB without copying them into a table first:
// a table function `name(id UBIGINT)` reads the source added here under
// `id`. A source fills the typed output chunk with at most
// duckdb_vector_size() rows starting at `cursor` (0 at the start of each
// statement), advances the cursor and returns the rows written; 0 ends the
// table. A source runs on the thread of the statement reading it, one chunk
// after another, and must stay added until that statement is done. The
// registry is thread-safe.
//
// A range source is read on several threads at once: its `rows` rows are
// handed out in claims of `claim_rows` consecutive rows, each claim read
// whole, in order, by the one thread that took it (claims are taken in
// order; the threads' outputs interleave). Its fill writes `count` rows
// (at most duckdb_vector_size()) from row `first` into the output, and runs
// on several threads at once.
class TableSources {
 public:
  using Fill = std::function<std::size_t(duckdb_data_chunk output, std::uint64_t& cursor)>;
  using RangeFill = std::function<void(duckdb_data_chunk output, std::uint64_t first, std::size_t count)>;

  struct Source {
    Fill fill;             // a source read on one thread
    RangeFill range_fill;  // or a range source
    std::uint64_t rows = 0;
    std::uint64_t claim_rows = 0;
  };

  std::uint64_t add(Fill fill);
  std::uint64_t add_range(std::uint64_t rows, std::uint64_t claim_rows, RangeFill fill);
  void remove(std::uint64_t id);
  std::shared_ptr<const Source> find(std::uint64_t id) const;

 private:
  std::uint64_t add_source(Source source);

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<const Source>> sources_;
};

class Connection {
 public:
  Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a statement and materialises its result.
  [[nodiscard]] Expected<Result> query(const std::string& sql);
  // Runs a statement whose rows are not needed.
  [[nodiscard]] Expected<void> execute(const std::string& sql);
  // How far the statement running on this connection has come, in percent
  // of DuckDB's own estimate; none while it cannot tell. Safe to call from
  // another thread while the statement runs; DuckDB tracks it only while
  // "enable_progress_bar" is set.
  std::optional<double> query_progress() const;
  // Asks the statement running on this connection to stop; it then fails
  // with DuckDB's interruption error. Safe to call from another thread.
  void interrupt() const;
  [[nodiscard]] Expected<PreparedStatement> prepare(const std::string& sql);
  // An appender for `table` in the connection's default schema.
  [[nodiscard]] Expected<Appender> appender(const std::string& table);
  // Registers `name(parameters...)` returning `result`, computed by
  // `function` on DuckDB's worker threads, so it must be safe to run
  // concurrently. A NULL argument gives NULL without a call. Registering a
  // name this connection already has fails.
  [[nodiscard]] Expected<void> register_scalar_function(const std::string& name, std::span<const duckdb_type> parameters,
                                          duckdb_type result, duckdb_scalar_function_t function);
  // Registers the table function `name(id UBIGINT)` with the given columns,
  // reading the sources of `sources` (which must outlive the database).
  [[nodiscard]] Expected<void> register_table_source(const std::string& name, std::span<const char* const> column_names,
                                       std::span<const duckdb_type> column_types, TableSources& sources);

 private:
  friend class Database;
  explicit Connection(duckdb_connection handle) : handle_(handle) {}
  duckdb_connection handle_ = nullptr;
};

class Database {
 public:
  // Opens `path` (":memory:" or "" for an in-memory database) with the given
  // configuration options (name, value), e.g. {"threads", "4"}.
  [[nodiscard]] static Expected<Database> open(const std::string& path,
                                 std::span<const std::pair<std::string, std::string>> options = {});
  Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  [[nodiscard]] Expected<Connection> connect();

 private:
  explicit Database(duckdb_database handle) : handle_(handle) {}
  duckdb_database handle_ = nullptr;
};

}  // namespace morvex::database::duckdb
