#pragma once
// One table per persisted record type: each field's key, whether it must be
// present, and the member it lives in, written once and used both to read and
// to write the record. Reading binds a value to its member by the field's
// key (the table's order only matters for the array form and for the order
// members are written in), so reordering or inserting a row cannot send a
// value into the wrong member.
//
//   constexpr auto kProfileTable = json::record_table<EngineProfile>(
//       "EngineProfile", 4,
//       json::field<&EngineProfile::name>("name"),
//       json::field<&EngineProfile::multi_pv>("multi_pv"),
//       json::optional_field<&EngineProfile::note>("note"));
//
//   json::read_fields(v, kProfileTable, out);   // into a record holding the defaults
//   json::write_fields(profile, kProfileTable);  // members in table order
//
// A field whose JSON form is not the plain form of its member type (an
// enumeration by name, a text kept in another shape) gives its own reader and
// writer with `custom_field`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "json/instant.h"
#include "json/record_reader.h"
#include "json/value.h"

namespace morvex::json {

// ---- plain JSON form of the member types ---------------------------------
// The counterpart of each read_into of record_reader.h.

inline Value to_value(const std::string& s) { return Value::string(s); }
inline Value to_value(const std::filesystem::path& p) { return Value::string(p.string()); }
inline Value to_value(bool b) { return Value::boolean(b); }
inline Value to_value(float f) { return Value::float32(f); }
inline Value to_value(double d) { return Value::float64(d); }
inline Value to_value(const Instant& t) { return Value::string(format_rfc3339(t)); }

template <typename T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
Value to_value(T n) {
  return Value::unsigned_integer(n);
}

template <typename T>
  requires(std::signed_integral<T>)
Value to_value(T n) {
  return Value::signed_integer(n);
}

template <std::size_t N>
Value to_value(const std::array<float, N>& numbers) {
  Value out = Value::array();
  for (float f : numbers) out.push_back(Value::float32(f));
  return out;
}

// A nested record: any type with `Value to_json() const`.
template <typename T>
concept Writable = requires(const T& t) {
  { t.to_json() } -> std::same_as<Value>;
};

template <Writable T>
Value to_value(const T& record) {
  return record.to_json();
}

// Objects by name are written in the map's own order.
template <typename T>
Value to_value(const std::map<std::string, T>& m) {
  Value out = Value::object();
  for (const auto& [key, value] : m) out.add(key, to_value(value));
  return out;
}

template <typename T>
Value to_value(const std::vector<T>& items) {
  Value out = Value::array();
  for (const T& item : items) out.push_back(to_value(item));
  return out;
}

// None is null.
template <typename T>
Value to_value(const std::optional<T>& value) {
  return value ? to_value(*value) : Value::null();
}

// ---- tables ---------------------------------------------------------------

template <typename R>
struct FieldBinding {
  std::string_view key;
  bool required = true;  // object form: a missing key is a fault
  Status (*read)(const Value& value, R& record) = nullptr;
  Value (*write)(const R& record) = nullptr;
};

namespace detail {
template <typename>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};
}  // namespace detail

// A field read with read_into and written with to_value of its member's type.
template <auto Member>
constexpr FieldBinding<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view key,
                                                                                 bool required = true) {
  using R = typename detail::MemberOf<decltype(Member)>::Record;
  return {key, required, [](const Value& v, R& r) -> Status { return read_into(v, r.*Member); },
          [](const R& r) -> Value { return to_value(r.*Member); }};
}

// The same for a field the object form may leave out (its member keeps the
// default the record was made with).
template <auto Member>
constexpr auto optional_field(std::string_view key) {
  return field<Member>(key, false);
}

// A field whose member is read and written by the given functions
// (`Status read(const Value&, T&)`, `Value write(const T&)` for the member's
// type T): nested records of types that do not read themselves.
template <auto Member, auto Read, auto Write>
constexpr FieldBinding<typename detail::MemberOf<decltype(Member)>::Record> field_with(std::string_view key,
                                                                                      bool required = true) {
  using R = typename detail::MemberOf<decltype(Member)>::Record;
  return {key, required, [](const Value& v, R& r) -> Status { return Read(v, r.*Member); },
          [](const R& r) -> Value { return Write(r.*Member); }};
}

// A field read and written by functions of the whole record (an enumeration
// kept by name, a member shaped apart from its JSON form).
template <typename R>
constexpr FieldBinding<R> custom_field(std::string_view key, bool required, Status (*read)(const Value&, R&),
                                       Value (*write)(const R&)) {
  return {key, required, read, write};
}

template <typename R, std::size_t N>
struct RecordTable {
  std::string_view name;
  std::size_t min_array_elements;
  std::array<FieldBinding<R>, N> fields;
};

// `min_array_elements`: the least number of elements of the array form.
template <typename R, typename... Bindings>
constexpr RecordTable<R, sizeof...(Bindings)> record_table(std::string_view name, std::size_t min_array_elements,
                                                           Bindings... bindings) {
  return {name, min_array_elements, {FieldBinding<R>(bindings)...}};
}

// Reads `v` into `out` by the rules of read_record; fields not present keep
// what `out` held.
template <typename R, std::size_t N>
[[nodiscard]] Status read_fields(const Value& v, const RecordTable<R, N>& table, R& out) {
  std::array<Field, N> keys;
  for (std::size_t i = 0; i < N; ++i) keys[i] = Field{table.fields[i].key, table.fields[i].required};
  const RecordShape shape{table.name, keys, table.min_array_elements};
  return read_record(v, shape, [&](std::size_t i, const Value& x) { return table.fields[i].read(x, out); });
}

// A record read from `v`, starting from a default-made record.
template <typename R, std::size_t N>
[[nodiscard]] std::expected<R, Error> read_fields(const Value& v, const RecordTable<R, N>& table) {
  R out{};
  if (auto status = read_fields(v, table, out); !status) return std::unexpected(status.error());
  return out;
}

// The object form of `record`: every field of the table, in table order.
template <typename R, std::size_t N>
Value write_fields(const R& record, const RecordTable<R, N>& table) {
  Value out = Value::object();
  for (const FieldBinding<R>& f : table.fields) out.add(std::string(f.key), f.write(record));
  return out;
}

}  // namespace morvex::json
