/*
 * Converts the two lists of column widths to and from JSON and loads and saves them as one
 * settings file. Both directions go through kTable, so a field is named once for reading and
 * writing. Loaded widths pass through at_least_minimum before callers see them, while saving
 * writes the widths as they are, apart from non-finite ones.
 */
#include "settings/column_widths.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "json/record_table.h"
#include "json/writer.h"
#include "settings/settings_file.h"

namespace morvex::settings {

namespace {

constexpr std::string_view kPrefix = "[column widths]";

// A width that is not finite is written as 0 rather than null, which no later
// load would accept.
json::Value widths(std::span<const float> values) {
  json::Value list = json::Value::array();
  for (float w : values) list.push_back(json::Value::float32(std::isfinite(w) ? w : 0.0f));
  return list;
}

// The member pointer is a template argument, so each instantiation is a plain function that the
// constexpr table can hold.
template <auto Member>
json::Status read_widths(const json::Value& v, ColumnWidthState& state) {
  return json::read_into(v, state.*Member);
}

template <auto Member>
json::Value write_widths(const ColumnWidthState& state) {
  return widths(state.*Member);
}

constexpr auto kTable = json::record_table<ColumnWidthState>(
    "ColumnWidthState", 2,
    json::custom_field<ColumnWidthState>("openings", true, read_widths<&ColumnWidthState::openings>,
                                         write_widths<&ColumnWidthState::openings>),
    json::custom_field<ColumnWidthState>("standard", true, read_widths<&ColumnWidthState::standard>,
                                         write_widths<&ColumnWidthState::standard>));

}  // namespace

std::expected<ColumnWidthState, json::Error> ColumnWidthState::deserialize(std::string_view text) {
  return json::read_document<ColumnWidthState>(text);
}

std::expected<ColumnWidthState, json::Error> ColumnWidthState::deserialize(const json::Value& v) {
  return json::read_fields(v, kTable);
}

json::Value ColumnWidthState::to_json() const { return json::write_fields(*this, kTable); }

std::string ColumnWidthState::serialize() const { return json::to_pretty_json(to_json()); }

ColumnWidthState ColumnWidthState::at_least_minimum() const {
  ColumnWidthState out = *this;
  // The finite test is needed because std::max(NaN, minimum) returns NaN, its first argument.
  // Infinity also becomes the minimum, not a huge column.
  for (float& w : out.openings) w = std::isfinite(w) ? std::max(w, kMinColumnWidth) : kMinColumnWidth;
  for (float& w : out.standard) w = std::isfinite(w) ? std::max(w, kMinColumnWidth) : kMinColumnWidth;
  return out;
}

ColumnWidthState load_column_widths(const std::optional<std::filesystem::path>& settings_dir,
                                    std::ostream& diagnostics) {
  if (!settings_dir) return {};
  auto loaded = load_settings_record<ColumnWidthState>(*settings_dir / kColumnWidthsFileName, kPrefix, diagnostics);
  // A record that could not be loaded falls back to the default widths, which are raised to the
  // minimum as well.
  return loaded.value_or(ColumnWidthState{}).at_least_minimum();
}

void save_column_widths(const std::optional<std::filesystem::path>& settings_dir, const ColumnWidthState& widths,
                        std::ostream& diagnostics) {
  if (!settings_dir) return;
  // The result is dropped on purpose: callers get no failure back, and diagnostics is the only
  // channel handed to the writer.
  static_cast<void>(
      write_settings_file(*settings_dir / kColumnWidthsFileName, widths.serialize(), kPrefix, diagnostics));
}

}  // namespace morvex::settings
