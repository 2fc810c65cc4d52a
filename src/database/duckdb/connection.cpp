/*
 * Wraps the DuckDB C API in owning C++ types that report failures as values. A database gives
 * connections; a connection gives results, prepared statements and appenders; results are read
 * chunk by chunk into typed values. The wrappers free their C handle when destroyed and take over
 * the other's handle on move assignment, while a result, being a plain struct, tracks ownership
 * with a flag. Program data is offered to SQL through a table function: a source is stored under a
 * number, looked up when a statement binds, and then read by one thread or in ranges claimed by
 * several.
 */
#include "database/duckdb/connection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace morvex::database::duckdb {
namespace {

// The C API may give a null message, from which a std::string must not be built; the fallback
// stands in for it.
std::string text_of(const char* message, const char* fallback) {
  return message ? std::string(message) : std::string(fallback);
}

// Copies the message, because the text belongs to the result and goes away when that is destroyed.
DuckError result_error(duckdb_result& result) {
  return DuckError{text_of(duckdb_result_error(&result), "unknown DuckDB error"), duckdb_result_error_type(&result)};
}

// Takes a pointer to the element in place because short strings are held inside the
// duckdb_string_t itself; a view into a local copy would dangle. The view lasts only as long as
// the chunk.
std::string_view string_at(duckdb_string_t* value) {
  return {duckdb_string_t_data(value), duckdb_string_t_length(*value)};
}

// Decimal as exact text: the scaled integer with the point put back.
std::string decimal_text(__int128 scaled, std::uint8_t scale) {
  bool negative = scaled < 0;
  // Negating after the cast to unsigned also works for the smallest 128-bit value, whose magnitude
  // has no signed counterpart.
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(scaled) : scaled;
  std::string digits;
  // The body runs at least once, so zero gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  // Zeros are added until a digit stands before the point. For scaled -5 and scale 2, "5" grows to
  // "005", becomes "0.05" and ends as "-0.05".
  if (scale > 0) {
    while (digits.size() <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
  }
  return negative ? "-" + digits : digits;
}

SqlValue decimal_value(duckdb_vector vector, duckdb_logical_type type, std::size_t row) {
  std::uint8_t scale = duckdb_decimal_scale(type);
  void* data = duckdb_vector_get_data(vector);
  __int128 scaled = 0;
  // DuckDB stores a decimal in the smallest integer that holds its declared width, so the element
  // size must come from the internal type; reading with another width would land on the wrong row.
  switch (duckdb_decimal_internal_type(type)) {
    case DUCKDB_TYPE_SMALLINT: scaled = static_cast<std::int16_t*>(data)[row]; break;
    case DUCKDB_TYPE_INTEGER: scaled = static_cast<std::int32_t*>(data)[row]; break;
    case DUCKDB_TYPE_BIGINT: scaled = static_cast<std::int64_t*>(data)[row]; break;
    default: {
      auto h = static_cast<duckdb_hugeint*>(data)[row];
      // The upper half carries the sign and the lower half is unsigned: upper -1 with all lower
      // bits set gives -1.
      scaled = (static_cast<__int128>(h.upper) << 64) | h.lower;
    }
  }
  SqlValue value;
  value.kind = SqlValue::Kind::Decimal;
  value.text = decimal_text(scaled, scale);
  // The text is exact; the double beside it is only the nearest value.
  value.d = std::strtod(value.text.c_str(), nullptr);
  return value;
}

}  // namespace

// ---- LogicalType ----

LogicalType& LogicalType::operator=(LogicalType&& other) noexcept {
  // Without this test a self-move would destroy the handle it is about to keep. The other move
  // assignments here follow the same pattern.
  if (this != &other) {
    if (handle_) duckdb_destroy_logical_type(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

LogicalType::~LogicalType() {
  if (handle_) duckdb_destroy_logical_type(&handle_);
}

// ---- DataChunk ----

DataChunk DataChunk::with_types(std::span<const duckdb_type> types) {
  // The C call wants a plain array of handles. `raw` only borrows them, while `owned` keeps them
  // alive through the call and frees them on return; the chunk has its own copy of the types.
  std::vector<LogicalType> owned;
  std::vector<duckdb_logical_type> raw;
  owned.reserve(types.size());
  for (duckdb_type type : types) {
    owned.emplace_back(type);
    raw.push_back(owned.back().handle());
  }
  return DataChunk(duckdb_create_data_chunk(raw.data(), raw.size()));
}

DataChunk& DataChunk::operator=(DataChunk&& other) noexcept {
  if (this != &other) {
    if (handle_) duckdb_destroy_data_chunk(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

DataChunk::~DataChunk() {
  if (handle_) duckdb_destroy_data_chunk(&handle_);
}

void DataChunk::set_text(std::size_t col, std::size_t row, std::string_view text) {
  // The bytes are copied into the vector, so `text` need not outlive the call.
  duckdb_vector_assign_string_element_len(column(col), row, text.data(), text.size());
}

void DataChunk::set_null(std::size_t col, std::size_t row) {
  duckdb_vector vector = column(col);
  // A vector without nulls may have no validity mask at all. The mask must be made first and
  // fetched afterwards, or the pointer could be null.
  duckdb_vector_ensure_validity_writable(vector);
  duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vector), row);
}

// Reads one cell into a value that owns its data, so it can outlive the chunk. `col` and `row` are
// not checked against the chunk's size.
SqlValue DataChunk::value(std::size_t col, std::size_t row) const {
  using Kind = SqlValue::Kind;
  duckdb_vector vector = column(col);
  std::uint64_t* validity = duckdb_vector_get_validity(vector);
  // No mask means that every row is valid. The test comes before the data is read, because the
  // storage behind a null cell has no defined content.
  if (validity && !duckdb_validity_row_is_valid(validity, row)) return SqlValue::null();
  duckdb_logical_type type = duckdb_vector_get_column_type(vector);
  // The type handle belongs to the caller, and the switch below returns from many places; the
  // guard frees it on each of them.
  struct TypeGuard {
    duckdb_logical_type t;
    ~TypeGuard() { duckdb_destroy_logical_type(&t); }
  } guard{type};
  void* data = duckdb_vector_get_data(vector);
  switch (duckdb_get_type_id(type)) {
    case DUCKDB_TYPE_BOOLEAN: return SqlValue::boolean(static_cast<bool*>(data)[row]);
    case DUCKDB_TYPE_TINYINT: return SqlValue::make_signed(Kind::TinyInt, static_cast<std::int8_t*>(data)[row]);
    case DUCKDB_TYPE_SMALLINT: return SqlValue::make_signed(Kind::SmallInt, static_cast<std::int16_t*>(data)[row]);
    case DUCKDB_TYPE_INTEGER: return SqlValue::make_signed(Kind::Int, static_cast<std::int32_t*>(data)[row]);
    case DUCKDB_TYPE_BIGINT: return SqlValue::make_signed(Kind::BigInt, static_cast<std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_HUGEINT: {
      auto h = static_cast<duckdb_hugeint*>(data)[row];
      return SqlValue::huge(h.lower, h.upper);
    }
    case DUCKDB_TYPE_UTINYINT: return SqlValue::make_unsigned(Kind::UTinyInt, static_cast<std::uint8_t*>(data)[row]);
    case DUCKDB_TYPE_USMALLINT:
      return SqlValue::make_unsigned(Kind::USmallInt, static_cast<std::uint16_t*>(data)[row]);
    case DUCKDB_TYPE_UINTEGER: return SqlValue::make_unsigned(Kind::UInt, static_cast<std::uint32_t*>(data)[row]);
    case DUCKDB_TYPE_UBIGINT: return SqlValue::make_unsigned(Kind::UBigInt, static_cast<std::uint64_t*>(data)[row]);
    case DUCKDB_TYPE_FLOAT: return SqlValue::floating(Kind::Float, static_cast<float*>(data)[row]);
    case DUCKDB_TYPE_DOUBLE: return SqlValue::floating(Kind::Double, static_cast<double*>(data)[row]);
    case DUCKDB_TYPE_DECIMAL: return decimal_value(vector, type, row);
    // Both kinds hold microseconds since 1970-01-01 and give the same Kind, so the result no
    // longer tells whether the column had a time zone.
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return SqlValue::make_signed(Kind::Timestamp, static_cast<duckdb_timestamp*>(data)[row].micros);
    // Counts days since 1970-01-01, negative before it.
    case DUCKDB_TYPE_DATE: return SqlValue::make_signed(Kind::Date, static_cast<duckdb_date*>(data)[row].days);
    case DUCKDB_TYPE_VARCHAR: return SqlValue::make_text(std::string(string_at(&static_cast<duckdb_string_t*>(data)[row])));
    case DUCKDB_TYPE_BLOB: {
      SqlValue value;
      value.kind = Kind::Blob;
      // The length comes from the element, not from a terminator, so zero bytes inside a blob are
      // kept.
      value.text = std::string(string_at(&static_cast<duckdb_string_t*>(data)[row]));
      return value;
    }
    // A type without its own case, such as a list, does not fail: the value is marked Other and
    // its text names the numeric type id.
    default: {
      SqlValue value;
      value.kind = Kind::Other;
      value.text = "type " + std::to_string(static_cast<int>(duckdb_get_type_id(type)));
      return value;
    }
  }
}

// ---- Result ----

Result::Result(Result&& other) noexcept : result_(other.result_), owned_(std::exchange(other.owned_, false)) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (owned_) duckdb_destroy_result(&result_);
    // The struct is copied as it stands, so both objects refer to the same data for a moment;
    // handing over the flag leaves one of them to free it.
    result_ = other.result_;
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

Result::~Result() {
  if (owned_) duckdb_destroy_result(&result_);
}

std::size_t Result::column_count() { return duckdb_column_count(&result_); }

std::string Result::column_name(std::size_t col) { return text_of(duckdb_column_name(&result_, col), ""); }

duckdb_type Result::column_type(std::size_t col) { return duckdb_column_type(&result_, col); }

std::uint64_t Result::rows_changed() { return duckdb_rows_changed(&result_); }

// Null marks the end of the rows but also a failure while fetching, so a caller that must tell
// them apart asks error() afterwards. A returned chunk is owned by the DataChunk.
std::optional<DataChunk> Result::next_chunk() {
  duckdb_data_chunk chunk = duckdb_fetch_chunk(result_);
  if (!chunk) return std::nullopt;
  return DataChunk(chunk);
}

std::optional<DuckError> Result::error() {
  if (duckdb_result_error(&result_) == nullptr) return std::nullopt;
  return result_error(result_);
}

// Uses up the result: chunks fetched here, or earlier through next_chunk, are not delivered again.
// The whole result is held in memory, so large ones are better read by chunk.
std::vector<SqlRow> Result::rows() {
  std::vector<SqlRow> rows;
  std::size_t columns = column_count();
  while (auto chunk = next_chunk()) {
    std::size_t count = chunk->size();
    // An empty chunk is taken as the end, like a missing one.
    if (count == 0) break;
    for (std::size_t r = 0; r < count; ++r) {
      SqlRow row;
      row.reserve(columns);
      for (std::size_t c = 0; c < columns; ++c) row.push_back(chunk->value(c, r));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// ---- PreparedStatement ----

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
  if (this != &other) {
    if (handle_) duckdb_destroy_prepare(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

PreparedStatement::~PreparedStatement() {
  if (handle_) duckdb_destroy_prepare(&handle_);
}

Expected<void> PreparedStatement::bind(std::size_t index, const SqlParam& value) {
  // Picks the bind call from the exact alternative held, so a bool is not bound as a number and
  // unsigned values keep their width. The last branch takes whatever is left as text, passed by
  // length; a new alternative in SqlParam needs its own branch unless it is text.
  duckdb_state state = std::visit(
      [&](const auto& v) -> duckdb_state {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return duckdb_bind_null(handle_, index);
        else if constexpr (std::is_same_v<T, bool>) return duckdb_bind_boolean(handle_, index, v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return duckdb_bind_int64(handle_, index, v);
        else if constexpr (std::is_same_v<T, std::uint64_t>) return duckdb_bind_uint64(handle_, index, v);
        else if constexpr (std::is_same_v<T, std::uint32_t>) return duckdb_bind_uint32(handle_, index, v);
        else if constexpr (std::is_same_v<T, std::uint16_t>) return duckdb_bind_uint16(handle_, index, v);
        else if constexpr (std::is_same_v<T, double>) return duckdb_bind_double(handle_, index, v);
        else return duckdb_bind_varchar_length(handle_, index, v.data(), v.size());
      },
      value);
  if (state == DuckDBSuccess) return {};
  const char* message = duckdb_prepare_error(handle_);
  return std::unexpected(DuckError{message ? std::string(message)
                                           : "could not bind parameter " + std::to_string(index),
                                   DUCKDB_ERROR_INVALID});
}

Expected<void> PreparedStatement::bind_all(std::span<const SqlParam> values) {
  std::size_t expected = parameter_count();
  // Checked before anything is bound, so a wrong count leaves the earlier bindings as they were.
  if (values.size() != expected) {
    return std::unexpected(DuckError{"expected " + std::to_string(expected) + " parameters, got " +
                                         std::to_string(values.size()),
                                     DUCKDB_ERROR_INVALID_INPUT});
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // DuckDB numbers parameters from 1: values[0] goes to parameter 1. The first failure stops the
    // loop, and the parameters before it stay bound.
    if (auto bound = bind(i + 1, values[i]); !bound) return bound;
  }
  return {};
}

Expected<void> PreparedStatement::clear_bindings() {
  // Bindings last from one execution to the next until they are replaced or cleared here.
  if (duckdb_clear_bindings(handle_) == DuckDBSuccess) return {};
  return std::unexpected(DuckError{"could not clear bindings", DUCKDB_ERROR_INVALID});
}

Expected<Result> PreparedStatement::execute() {
  Result result;
  duckdb_state state = duckdb_execute_prepared(handle_, &result.result_);
  // Set before the state is looked at, because a failed call also fills the result, with its
  // error, and that must be freed too. The message is copied out before `result` is destroyed.
  result.owned_ = true;
  if (state != DuckDBSuccess) return std::unexpected(result_error(result.result_));
  return result;
}

// Runs the statement so that rows are produced as chunks are fetched instead of being collected
// first. This suits results too large to hold in memory.
Expected<Result> PreparedStatement::execute_streaming() {
  duckdb_pending_result pending = nullptr;
  if (duckdb_pending_prepared_streaming(handle_, &pending) != DuckDBSuccess) {
    // The message belongs to the pending result, so it is copied before the destroy below. The
    // pending handle must be destroyed after a failure as well.
    DuckError error{text_of(duckdb_pending_error(pending), "streaming execution failed"), DUCKDB_ERROR_INVALID};
    duckdb_destroy_pending(&pending);
    return std::unexpected(error);
  }
  Result result;
  duckdb_state state = duckdb_execute_pending(pending, &result.result_);
  // Once executed, the result stands on its own and the pending handle is no longer needed,
  // whatever the state says.
  duckdb_destroy_pending(&pending);
  result.owned_ = true;
  if (state != DuckDBSuccess) return std::unexpected(result_error(result.result_));
  return result;
}

// ---- Appender ----

Appender& Appender::operator=(Appender&& other) noexcept {
  if (this != &other) {
    if (handle_) duckdb_appender_destroy(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Appender::~Appender() {
  if (handle_) duckdb_appender_destroy(&handle_);
}

DuckError Appender::error() const {
  return DuckError{text_of(duckdb_appender_error(handle_), "appender failed"), DUCKDB_ERROR_INVALID};
}

Expected<void> Appender::append(const DataChunk& chunk) {
  // The chunk stays the caller's. Success does not yet mean that the rows are in the table, since
  // the appender buffers them.
  if (duckdb_append_data_chunk(handle_, chunk.handle()) == DuckDBSuccess) return {};
  return std::unexpected(error());
}

// Flushes the buffered rows, so a broken constraint may show up only here. Call it and check its
// result before the appender is destroyed, because the destructor has no way to report a failure.
Expected<void> Appender::close() {
  if (duckdb_appender_close(handle_) == DuckDBSuccess) return {};
  return std::unexpected(error());
}

// ---- Connection ----

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (handle_) duckdb_disconnect(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (handle_) duckdb_disconnect(&handle_);
}

// The text may hold several statements, in which case the result is that of the last one.
// Ownership is taken before the state check, as in PreparedStatement::execute.
Expected<Result> Connection::query(const std::string& sql) {
  Result result;
  duckdb_state state = duckdb_query(handle_, sql.c_str(), &result.result_);
  result.owned_ = true;
  if (state != DuckDBSuccess) return std::unexpected(result_error(result.result_));
  return result;
}

std::optional<double> Connection::query_progress() const {
  const duckdb_query_progress_type progress = duckdb_query_progress(handle_);
  // DuckDB reports a negative percentage when it has no progress to give. The negated form also
  // turns NaN into no value, which a plain "< 0" would let through.
  if (!(progress.percentage >= 0.0)) return std::nullopt;
  return progress.percentage;
}

// Meant to be called from another thread while a query runs on this connection; that query then
// ends with an error.
void Connection::interrupt() const { duckdb_interrupt(handle_); }

// For statements whose rows do not matter: the result is freed on return and only the error is
// passed on.
Expected<void> Connection::execute(const std::string& sql) {
  auto result = query(sql);
  if (!result) return std::unexpected(result.error());
  return {};
}

Expected<PreparedStatement> Connection::prepare(const std::string& sql) {
  duckdb_prepared_statement handle = nullptr;
  duckdb_state state = duckdb_prepare(handle_, sql.c_str(), &handle);
  PreparedStatement statement(handle);  // destroys the handle on every path
  if (state != DuckDBSuccess) {
    // A failed prepare still gives a handle that carries the message. `handle` stays valid here
    // because `statement` is destroyed only after the error has been built.
    return std::unexpected(DuckError{text_of(duckdb_prepare_error(handle), "prepare failed"), DUCKDB_ERROR_INVALID});
  }
  return statement;
}

Expected<void> Connection::register_scalar_function(const std::string& name,
                                                    std::span<const duckdb_type> parameters, duckdb_type result,
                                                    duckdb_scalar_function_t function) {
  duckdb_scalar_function scalar = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(scalar, name.c_str());
  for (duckdb_type type : parameters) {
    // The function copies the type, so the wrapper may free it at the end of each turn.
    LogicalType logical(type);
    duckdb_scalar_function_add_parameter(scalar, logical.handle());
  }
  LogicalType returned(result);
  duckdb_scalar_function_set_return_type(scalar, returned.handle());
  duckdb_scalar_function_set_function(scalar, function);
  duckdb_state state = duckdb_register_scalar_function(handle_, scalar);
  // The builder handle is freed whether or not registration worked; a registered function lives on
  // in the catalog without it.
  duckdb_destroy_scalar_function(&scalar);
  if (state != DuckDBSuccess) {
    return std::unexpected(DuckError{"Failed to register the function " + name, DUCKDB_ERROR_INVALID});
  }
  return {};
}

// ---- TableSources ----

std::uint64_t TableSources::add(Fill fill) { return add_source(Source{std::move(fill), {}, 0, 0}); }

std::uint64_t TableSources::add_range(std::uint64_t rows, std::uint64_t claim_rows, RangeFill fill) {
  // A claim of zero rows would divide by zero in table_source_init and would never move the scan
  // forward, so it is raised to 1.
  return add_source(Source{{}, std::move(fill), rows, std::max<std::uint64_t>(claim_rows, 1)});
}

std::uint64_t TableSources::add_source(Source source) {
  std::lock_guard lock(mutex_);
  // Numbers are given out under the lock and the counter only goes up here, so an id that was
  // removed is not handed to a later source.
  const std::uint64_t id = next_id_++;
  sources_.emplace(id, std::make_shared<const Source>(std::move(source)));
  return id;
}

// Drops only the registry's reference. A statement that has already bound the source shares
// ownership and can finish; a later bind with this id fails.
void TableSources::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  sources_.erase(id);
}

// The shared pointer is copied under the lock, so the source stays alive for the caller even if
// another thread removes it right afterwards. An unknown id gives null.
std::shared_ptr<const TableSources::Source> TableSources::find(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto found = sources_.find(id);
  return found == sources_.end() ? nullptr : found->second;
}

namespace {

// Held by the registered function for as long as that exists. `sources` is a plain pointer, so the
// TableSources object must outlive every use of the function.
struct TableSourceFunction {
  TableSources* sources = nullptr;
  std::vector<std::string> names;
  std::vector<duckdb_type> types;
};

struct TableSourceBind {
  std::shared_ptr<const TableSources::Source> source;
};

// The statement's state: a single-thread source's cursor, or the next claim
// of a range source.
struct TableSourceScan {
  std::uint64_t cursor = 0;
  // Several threads take claims at once, hence the atomic; `cursor` is plain because a source that
  // uses it is limited to one thread.
  std::atomic<std::uint64_t> next_claim{0};
};

// One thread's claim of a range source: rows [next, end) still to give.
struct TableSourceClaim {
  std::uint64_t next = 0;
  std::uint64_t end = 0;
};

// Runs while a statement is planned: it resolves the id argument to a source and declares the
// columns. An unknown id becomes an error of that statement.
void table_source_bind(duckdb_bind_info info) {
  auto* function = static_cast<TableSourceFunction*>(duckdb_bind_get_extra_info(info));
  duckdb_value id_value = duckdb_bind_get_parameter(info, 0);
  const std::uint64_t id = duckdb_get_uint64(id_value);
  duckdb_destroy_value(&id_value);
  auto source = function->sources->find(id);
  if (!source) {
    duckdb_bind_set_error(info, ("no table source " + std::to_string(id)).c_str());
    return;
  }
  for (std::size_t c = 0; c < function->names.size(); ++c) {
    LogicalType type(function->types[c]);
    duckdb_bind_add_result_column(info, function->names[c].c_str(), type.handle());
  }
  // DuckDB owns the bind data from here on and calls the deleter when it is done with it, which
  // releases the statement's share of the source.
  duckdb_bind_set_bind_data(info, new TableSourceBind{std::move(source)},
                            [](void* data) { delete static_cast<TableSourceBind*>(data); });
}

void table_source_init(duckdb_init_info info) {
  const auto* bind = static_cast<const TableSourceBind*>(duckdb_init_get_bind_data(info));
  duckdb_init_set_init_data(info, new TableSourceScan{}, [](void* data) { delete static_cast<TableSourceScan*>(data); });
  const TableSources::Source& source = *bind->source;
  // DuckDB runs no more threads than it has; a range source asks for one per claim.
  const std::uint64_t threads = source.range_fill ? (source.rows + source.claim_rows - 1) / source.claim_rows : 1;
  // The division rounds up: 100000 rows in claims of 30000 ask for 4 threads. A range source
  // without rows would ask for 0, so at least one is set.
  duckdb_init_set_max_threads(info, std::max<std::uint64_t>(threads, 1));
}

// Runs once per scanning thread. The claim starts with next equal to end, so the thread's first
// scan call fetches a real one.
void table_source_local_init(duckdb_init_info info) {
  duckdb_init_set_init_data(info, new TableSourceClaim{},
                            [](void* data) { delete static_cast<TableSourceClaim*>(data); });
}

// Called again and again, each time to fill one output chunk; a size of 0 tells DuckDB that this
// thread has no more rows.
void table_source_scan(duckdb_function_info info, duckdb_data_chunk output) {
  auto* bind = static_cast<TableSourceBind*>(duckdb_function_get_bind_data(info));
  auto* scan = static_cast<TableSourceScan*>(duckdb_function_get_init_data(info));
  const TableSources::Source& source = *bind->source;
  if (!source.range_fill) {
    // The source writes the rows itself, keeps its place in `cursor` between calls and returns how
    // many rows it wrote.
    duckdb_data_chunk_set_size(output, source.fill(output, scan->cursor));
    return;
  }
  auto* claim = static_cast<TableSourceClaim*>(duckdb_function_get_local_init_data(info));
  if (claim->next == claim->end) {
    // Each fetch_add gives a different claim number, so no two threads get the same rows. With
    // 100000 rows in claims of 30000, claim 3 covers 90000 to 100000 and claim 4 starts at 120000,
    // past the end.
    const std::uint64_t first = scan->next_claim.fetch_add(1) * source.claim_rows;
    if (first >= source.rows) {
      duckdb_data_chunk_set_size(output, 0);
      return;
    }
    claim->next = first;
    claim->end = std::min(source.rows, first + source.claim_rows);
  }
  // A chunk holds at most one vector of rows and does not cross the end of the claim. With a
  // vector size of 2048, a claim of 5000 goes out as 2048, 2048 and 904.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(duckdb_vector_size(), claim->end - claim->next));
  source.range_fill(output, claim->next, count);
  claim->next += count;
  duckdb_data_chunk_set_size(output, count);
}

}  // namespace

Expected<void> Connection::register_table_source(const std::string& name, std::span<const char* const> column_names,
                                                 std::span<const duckdb_type> column_types, TableSources& sources) {
  // table_source_bind walks the names and indexes the types with the same counter, so the two
  // lists must be equally long.
  if (column_names.size() != column_types.size()) {
    return std::unexpected(DuckError{"column names and types differ in number for " + name, DUCKDB_ERROR_INVALID});
  }
  // Names and types are copied, so the caller's arrays may go after the call. Ownership passes to
  // DuckDB with the extra info set below, whose deleter frees the object.
  auto* function = new TableSourceFunction{&sources, {column_names.begin(), column_names.end()},
                                           {column_types.begin(), column_types.end()}};
  duckdb_table_function table = duckdb_create_table_function();
  duckdb_table_function_set_name(table, name.c_str());
  LogicalType id_type(DUCKDB_TYPE_UBIGINT);
  duckdb_table_function_add_parameter(table, id_type.handle());
  duckdb_table_function_set_extra_info(table, function,
                                       [](void* data) { delete static_cast<TableSourceFunction*>(data); });
  duckdb_table_function_set_bind(table, table_source_bind);
  duckdb_table_function_set_init(table, table_source_init);
  duckdb_table_function_set_local_init(table, table_source_local_init);
  duckdb_table_function_set_function(table, table_source_scan);
  duckdb_state state = duckdb_register_table_function(handle_, table);
  duckdb_destroy_table_function(&table);
  if (state != DuckDBSuccess) {
    return std::unexpected(DuckError{"Failed to register the table function " + name, DUCKDB_ERROR_INVALID});
  }
  return {};
}

Expected<Appender> Connection::appender(const std::string& table) {
  duckdb_appender handle = nullptr;
  duckdb_state state = duckdb_appender_create(handle_, nullptr, table.c_str(), &handle);
  // As with prepare, a failed creation can still leave a handle that carries the message, so it is
  // wrapped before the state is checked and is freed on both paths.
  Appender appender(handle);
  if (state != DuckDBSuccess) return std::unexpected(appender.error());
  return appender;
}

// ---- Database ----

Expected<Database> Database::open(const std::string& path,
                                  std::span<const std::pair<std::string, std::string>> options) {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) != DuckDBSuccess) {
    return std::unexpected(DuckError{"could not create configuration", DUCKDB_ERROR_INVALID});
  }
  // Frees the configuration on every return, the successful one included; an opened database does
  // not need it any longer.
  struct ConfigGuard {
    duckdb_config c;
    ~ConfigGuard() { duckdb_destroy_config(&c); }
  } guard{config};
  for (const auto& [name, value] : options) {
    if (duckdb_set_config(config, name.c_str(), value.c_str()) != DuckDBSuccess) {
      return std::unexpected(DuckError{"invalid configuration option " + name + " = " + value,
                                       DUCKDB_ERROR_INVALID_INPUT});
    }
  }
  duckdb_database handle = nullptr;
  char* error = nullptr;
  // A null path asks DuckDB for a database in memory, so an empty path and ":memory:" mean the
  // same.
  const char* open_path = path.empty() || path == ":memory:" ? nullptr : path.c_str();
  if (duckdb_open_ext(open_path, &handle, config, &error) != DuckDBSuccess) {
    DuckError failure{text_of(error, "could not open database"), DUCKDB_ERROR_IO};
    // DuckDB allocated this message, so it must be released with duckdb_free, and only after
    // `failure` has copied it.
    if (error) duckdb_free(error);
    return std::unexpected(std::move(failure));
  }
  return Database(handle);
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (handle_) duckdb_close(&handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (handle_) duckdb_close(&handle_);
}

// Connections of one database share its data, but each has its own transaction.
Expected<Connection> Database::connect() {
  duckdb_connection handle = nullptr;
  if (duckdb_connect(handle_, &handle) != DuckDBSuccess) {
    return std::unexpected(DuckError{"could not connect to the database", DUCKDB_ERROR_CONNECTION});
  }
  return Connection(handle);
}

}  // namespace morvex::database::duckdb
