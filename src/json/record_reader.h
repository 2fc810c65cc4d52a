#pragma once
// The strict reader of persisted records, shared by every settings, metadata
// and statistics file of the program.
//
// A record is read from a JSON object or from an array:
// - Object form: members in any order; a member whose name is a field of the
//   record is read by that field's type; a field met twice is the fault
//   "duplicate field `key`"; any other member is skipped with its value; at the
//   closing brace the first required field not met, in table order, is the
//   fault "missing field `key`"; other fields keep the defaults the caller put
//   in the record before reading.
// - Array form: the fields in table order, one element each; fewer elements
//   than the record's least count, or more than it has fields, is the fault
//   "invalid length <n>, expected struct <Name> with <fields> element(s)";
//   fields after the end keep their defaults.
// - Anything else: "invalid type: <found>, expected struct <Name>".
// Every fault carries the line and column where it was found, and a fault in a
// nested record or list fails the whole document: readers never give part of
// a record.
//
// How a record type uses it:
//
//   static constexpr json::Field kFields[] = {{"path"}, {"designation"}, {"search_enabled"}};
//   static constexpr json::RecordShape kShape{"DatabaseEntry", kFields, 3};
//
//   std::expected<DatabaseEntry, json::Error> DatabaseEntry::deserialize(const json::Value& v) {
//     DatabaseEntry out;  // defaults of the optional fields
//     auto status = json::read_record(v, kShape, [&](std::size_t field, const json::Value& x) -> json::Status {
//       switch (field) {
//         case 0: return json::read_into(x, out.path);
//         case 1: return read_designation_into(x, out.designation);  // the record's own enum reader
//         default: return json::read_into(x, out.search_enabled);
//       }
//     });
//     if (!status) return std::unexpected(status.error());
//     return out;
//   }
//
// and for a whole file: `json::read_document<DatabaseEntry>(text)` (parse,
// then T::deserialize of the top-level value).

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "json/error.h"
#include "json/instant.h"
#include "json/parser.h"
#include "json/value.h"

namespace morvex::json {

using Status = std::expected<void, Error>;

// One field of a record, in the order of the record's table.
struct Field {
  std::string_view key;
  bool required = true;  // object form: a missing key is a fault
};

struct RecordShape {
  std::string_view name;           // "EngineConfig"
  std::span<const Field> fields;   // table order = array-form order
  std::size_t min_array_elements;  // least elements of the array form

  std::string description() const;         // "struct EngineConfig"
  std::string length_description() const;  // "struct EngineConfig with 14 elements"
};

using FieldReader = std::function<Status(std::size_t field_index, const Value& value)>;

// Walks `v` by the rules above, calling `read_field` for every field present:
// in document order for the object form, in table order for the array form.
// The first fault `read_field` gives ends the walk and is returned.
[[nodiscard]] Status read_record(const Value& v, const RecordShape& shape, const FieldReader& read_field);

// Fault "invalid type: <describe(v)>, expected <expected>" at v.
Error invalid_type(const Value& v, std::string_view expected);
// Fault "invalid value: <describe(v)>, expected <expected>" at v.
Error invalid_value(const Value& v, std::string_view expected);

// ---- values of the field types ---------------------------------------------

[[nodiscard]] Status read_into(const Value& v, std::string& out);                   // string
[[nodiscard]] Status read_into(const Value& v, std::optional<std::string>& out);    // string or null
[[nodiscard]] Status read_into(const Value& v, std::filesystem::path& out);         // string
[[nodiscard]] Status read_into(const Value& v, std::optional<std::filesystem::path>& out);
[[nodiscard]] Status read_into(const Value& v, bool& out);                          // true or false
[[nodiscard]] Status read_into(const Value& v, float& out);                         // any number
[[nodiscard]] Status read_into(const Value& v, double& out);                        // any number
[[nodiscard]] Status read_into(const Value& v, Instant& out);                       // RFC 3339 string, any offset
[[nodiscard]] Status read_into(const Value& v, std::optional<Instant>& out);        // the same, or null

// Unsigned integer of `bits` bits: a JSON integer without fraction or
// exponent from 0 to 2^bits - 1 ("-0" reads as 0).
[[nodiscard]] std::expected<std::uint64_t, Error> read_unsigned(const Value& v, unsigned bits);

template <typename T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
[[nodiscard]] Status read_into(const Value& v, T& out) {
  auto n = read_unsigned(v, sizeof(T) * 8);
  if (!n) return std::unexpected(n.error());
  out = static_cast<T>(*n);
  return {};
}

// Signed integer of `bits` bits without fraction or exponent.
[[nodiscard]] std::expected<std::int64_t, Error> read_signed(const Value& v, unsigned bits);

template <typename T>
  requires(std::signed_integral<T>)
[[nodiscard]] Status read_into(const Value& v, T& out) {
  auto n = read_signed(v, sizeof(T) * 8);
  if (!n) return std::unexpected(n.error());
  out = static_cast<T>(*n);
  return {};
}

// Object of strings; a later member of the same name replaces an earlier one.
[[nodiscard]] Status read_into(const Value& v, std::map<std::string, std::string>& out);
[[nodiscard]] Status read_into(const Value& v, std::unordered_map<std::string, std::string>& out);

// Exactly N numbers: "invalid length <n>, expected an array of length N".
[[nodiscard]] Status read_float_array(const Value& v, std::span<float> out);

template <std::size_t N>
[[nodiscard]] Status read_into(const Value& v, std::array<float, N>& out) {
  return read_float_array(v, std::span<float>(out));
}

// A nested record: any type with `static std::expected<T, Error> deserialize(const Value&)`.
template <typename T>
concept Record = requires(const Value& v) {
  { T::deserialize(v) } -> std::same_as<std::expected<T, Error>>;
};

template <Record T>
[[nodiscard]] Status read_into(const Value& v, T& out) {
  auto r = T::deserialize(v);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

// Object of records by name; a later member of the same name replaces an
// earlier one.
template <Record T>
[[nodiscard]] Status read_into(const Value& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, T> result;
  for (const Member& m : v.members()) {
    auto r = T::deserialize(m.value);
    if (!r) return std::unexpected(r.error());
    result.insert_or_assign(m.key, std::move(*r));
  }
  out = std::move(result);
  return {};
}

// A list: an array whose elements are read by read_into of T.
template <typename T>
[[nodiscard]] Status read_into(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> items;
  items.reserve(v.items().size());
  for (const Value& item : v.items()) {
    T element{};
    if (auto r = read_into(item, element); !r) return r;
    items.push_back(std::move(element));
  }
  out = std::move(items);
  return {};
}

// Any other optional field: null is none, anything else is read as T.
template <typename T>
[[nodiscard]] Status read_into(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read_into(v, value); !r) return r;
  out = std::move(value);
  return {};
}

// ---- enumerations -----------------------------------------------------------

struct VariantName {
  std::string name;
  Location where;
};

// Reads an enumeration value in either form: a string holding the variant
// name, or an object with exactly one member whose name is the variant name
// and whose value is null. Anything else is
// "invalid type: <found>, expected enum <enum_name>" (a non-null member value:
// "invalid type: <found>, expected unit variant").
[[nodiscard]] std::expected<VariantName, Error> read_variant_name(const Value& v, std::string_view enum_name);

// Fault "unknown variant `<name>`, expected one of `A`, `B`, ..." at the name.
Error unknown_variant(const VariantName& name, std::span<const std::string_view> names);

// ---- whole files ------------------------------------------------------------

// Parses `text` strictly (parser.h) and reads a T from its top-level value.
template <Record T>
[[nodiscard]] std::expected<T, Error> read_document(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  return T::deserialize(static_cast<const Value&>(*doc));
}

}  // namespace morvex::json
