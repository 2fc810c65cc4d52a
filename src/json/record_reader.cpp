/*
 * Moves a parsed document into typed fields. read_record matches a value against a RecordShape and
 * calls the given FieldReader with a field index and value; the read_into overloads and integer
 * readers convert single values. Each converter tests the kind first and the content second, which
 * is what separates "invalid type" from "invalid value". The first fault ends the read and carries
 * its place in the text, but fields that were filled before it keep their new values.
 */
#include "json/record_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace morvex::json {

namespace {

std::string quoted_key(std::string_view key) { return "`" + std::string(key) + "`"; }

std::string unsigned_name(unsigned bits) { return "u" + std::to_string(bits); }

Error error_at(std::string message, Location where) { return Error{std::move(message), where}; }

}  // namespace

std::string RecordShape::description() const { return "struct " + std::string(name); }

// Takes the count from the shape, so the message names the full length even when shorter arrays
// are accepted.
std::string RecordShape::length_description() const {
  return description() + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
}

// For a value of the wrong kind; invalid_value is for the right kind with content that cannot be
// held, such as 300 for a u8.
Error invalid_type(const Value& v, std::string_view expected) {
  return error_at("invalid type: " + describe(v) + ", expected " + std::string(expected), v.begin());
}

Error invalid_value(const Value& v, std::string_view expected) {
  return error_at("invalid value: " + describe(v) + ", expected " + std::string(expected), v.begin());
}

// Accepts a record in two forms: an array whose positions follow shape.fields, or an object
// matched by key. `read_field` gets the index into shape.fields in both cases, so the order of
// that list is part of the format.
Status read_record(const Value& v, const RecordShape& shape, const FieldReader& read_field) {
  if (v.is_array()) {
    const std::size_t n = v.items().size();
    // Trailing fields may be left out of an array. With three fields and a minimum of two, lengths
    // 2 and 3 pass, and read_field is not called for an omitted one, so its target keeps the value
    // it had.
    if (n < shape.min_array_elements || n > shape.fields.size()) {
      return std::unexpected(
          error_at("invalid length " + std::to_string(n) + ", expected " + shape.length_description(), v.end()));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (auto r = read_field(i, v.items()[i]); !r) return r;
    }
    return {};
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, shape.description()));

  // Records have a handful of fields: a linear search beats hashing here.
  std::vector<bool> met(shape.fields.size(), false);
  // Members are read in the order of the text, not of the shape, so the earliest fault in the text
  // is the one reported.
  for (const Member& m : v.members()) {
    std::size_t index = shape.fields.size();
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].key == m.key) {
        index = i;
        break;
      }
    }
    if (index == shape.fields.size()) continue;  // unknown member: skipped
    // Tested before the value is read, so a second occurrence cannot overwrite the first.
    if (met[index]) return std::unexpected(error_at("duplicate field " + quoted_key(m.key), m.key_location));
    met[index] = true;
    if (auto r = read_field(index, m.value); !r) return r;
  }
  // Runs only after every member has been seen. The first missing field in shape order is reported
  // at the end of the object; absent optional fields are passed over without a call.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!met[i] && shape.fields[i].required) {
      return std::unexpected(error_at("missing field " + quoted_key(shape.fields[i].key), v.end()));
    }
  }
  return {};
}

Status read_into(const Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.text();
  return {};
}

Status read_into(const Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a local first, so a fault leaves `out` as it was.
  std::string text;
  if (auto r = read_into(v, text); !r) return r;
  out = std::move(text);
  return {};
}

Status read_into(const Value& v, std::filesystem::path& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "path string"));
  out = std::filesystem::path(v.text());
  return {};
}

Status read_into(const Value& v, std::optional<std::filesystem::path>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::filesystem::path p;
  if (auto r = read_into(v, p); !r) return r;
  out = std::move(p);
  return {};
}

Status read_into(const Value& v, bool& out) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.as_bool();
  return {};
}

Status read_into(const Value& v, double& out) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  const std::string& t = v.text();
  double d = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  (void)p;  // the whole text was checked as a number already; only the error code matters
  if (ec == std::errc::result_out_of_range) {
    if (!number_text_below_one(t)) return std::unexpected(invalid_value(v, "f64"));
    // from_chars leaves its target unchanged when out of range, so the zero is set by hand,
    // keeping the sign: -1e-400 becomes -0.0.
    d = v.number_is_negative() ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return std::unexpected(invalid_value(v, "f64"));
  }
  out = d;
  return {};
}

Status read_into(const Value& v, float& out) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  const std::string& t = v.text();
  // Parsed directly as float, so the range check is that of float: 1e39 would fit a double but is
  // refused here.
  float f = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
  (void)p;  // the whole text was checked as a number already; only the error code matters
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest float: zero. Beyond the largest: refused, since the
    // writer could only put it back as null.
    if (!number_text_below_one(t)) return std::unexpected(invalid_value(v, "f32"));
    f = v.number_is_negative() ? -0.0f : 0.0f;
  } else if (ec != std::errc()) {
    return std::unexpected(invalid_value(v, "f32"));
  }
  out = f;
  return {};
}

Status read_into(const Value& v, Instant& out) {
  // One wording serves both faults: a number here is an invalid type, while a string that
  // parse_rfc3339 rejects is an invalid value.
  constexpr std::string_view kExpected = "an RFC 3339 date and time";
  if (!v.is_string()) return std::unexpected(invalid_type(v, kExpected));
  auto t = parse_rfc3339(v.text());
  if (!t) return std::unexpected(invalid_value(v, kExpected));
  out = *t;
  return {};
}

Status read_into(const Value& v, std::optional<Instant>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Instant t{};
  if (auto r = read_into(v, t); !r) return r;
  out = t;
  return {};
}

// Reads an integer of the given width and returns it in 64 bits, so the caller can narrow it
// without loss.
std::expected<std::uint64_t, Error> read_unsigned(const Value& v, unsigned bits) {
  const std::string expected = unsigned_name(bits);
  if (!v.is_number() || !v.number_is_integer()) return std::unexpected(invalid_type(v, expected));
  const std::string& t = v.text();
  // Must come before the sign test, which would refuse it; from_chars does not accept a minus sign
  // for unsigned types either.
  if (t == "-0") return 0;
  if (v.number_is_negative()) return std::unexpected(invalid_value(v, expected));
  std::uint64_t n = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size()) return std::unexpected(invalid_value(v, expected));
  // For 8 bits this is 256 - 1 = 255. Width 64 is handled apart because shifting a 64-bit value by
  // 64 is undefined.
  const std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  if (n > max) return std::unexpected(invalid_value(v, expected));
  return n;
}

std::expected<std::int64_t, Error> read_signed(const Value& v, unsigned bits) {
  const std::string expected = "i" + std::to_string(bits);
  if (!v.is_number() || !v.number_is_integer()) return std::unexpected(invalid_type(v, expected));
  const std::string& t = v.text();
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size()) return std::unexpected(invalid_value(v, expected));
  // For 8 bits `max` is 127 and the lower bound -127 - 1 = -128. At 64 bits from_chars has already
  // checked the range.
  if (bits < 64) {
    const std::int64_t max = (std::int64_t{1} << (bits - 1)) - 1;
    if (n > max || n < -max - 1) return std::unexpected(invalid_value(v, expected));
  }
  return n;
}

namespace {

// Shared by the ordered and unordered maps. The result is built aside and moved in at the end, so
// a fault leaves `out` untouched and a success replaces its old entries.
template <typename Map>
Status read_string_map(const Value& v, Map& out) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  Map result;
  for (const Member& m : v.members()) {
    std::string value;
    if (auto r = read_into(m.value, value); !r) return r;
    result.insert_or_assign(m.key, std::move(value));  // the later member wins
  }
  out = std::move(result);
  return {};
}

}  // namespace

Status read_into(const Value& v, std::map<std::string, std::string>& out) { return read_string_map(v, out); }

Status read_into(const Value& v, std::unordered_map<std::string, std::string>& out) {
  return read_string_map(v, out);
}

Status read_float_array(const Value& v, std::span<float> out) {
  const std::string expected = "an array of length " + std::to_string(out.size());
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  if (v.items().size() != out.size()) {
    return std::unexpected(
        error_at("invalid length " + std::to_string(v.items().size()) + ", expected " + expected, v.end()));
  }
  // Filled completely before anything is copied, so a bad element never leaves the caller's array
  // half overwritten.
  std::vector<float> values(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (auto r = read_into(v.items()[i], values[i]); !r) return r;
  }
  std::copy(values.begin(), values.end(), out.begin());
  return {};
}

// Accepts a variant as a plain string or as an object with one member whose value is null, so "a"
// and {"a": null} give the same name. The name is not checked against a list here.
std::expected<VariantName, Error> read_variant_name(const Value& v, std::string_view enum_name) {
  const std::string expected = "enum " + std::string(enum_name);
  if (v.is_string()) return VariantName{v.text(), v.begin()};
  if (v.is_object() && v.members().size() == 1) {
    const Member& m = v.members().front();
    if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit variant"));
    // The key's place is kept so that unknown_variant points at the name and not at the brace.
    return VariantName{m.key, m.key_location};
  }
  return std::unexpected(invalid_type(v, expected));
}

Error unknown_variant(const VariantName& name, std::span<const std::string_view> names) {
  std::string message = "unknown variant `" + name.name + "`, expected ";
  if (names.empty()) {
    message += "no variants";
  } else {
    // Opens the first backtick; the loop closes and reopens it between names and the last append
    // closes it. Names a and b give "one of `a`, `b`".
    message += names.size() == 1 ? "`" : "one of `";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) message += "`, `";
      message += names[i];
    }
    message += "`";
  }
  return error_at(std::move(message), name.where);
}

}  // namespace morvex::json
