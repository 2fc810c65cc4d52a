#include "settings/column_widths.h"

#include <cmath>
#include <span>

#include "json/record_reader.h"
#include "json/writer.h"

namespace morvex::settings {

namespace {

constexpr json::Field kFields[] = {{"openings"}, {"standard"}};
constexpr json::RecordShape kShape{"ColumnWidthState", kFields, 2};

json::Value widths(std::span<const float> values) {
  json::Value list = json::Value::array();
  for (float w : values) list.push_back(json::Value::float32(std::isfinite(w) ? w : 0.0f));
  return list;
}

}  // namespace

std::expected<ColumnWidthState, json::Error> ColumnWidthState::deserialize(std::string_view text) {
  return json::read_document<ColumnWidthState>(text);
}

std::expected<ColumnWidthState, json::Error> ColumnWidthState::deserialize(const json::Value& v) {
  ColumnWidthState out;
  auto status = json::read_record(v, kShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    return field == 0 ? json::read_into(x, out.openings) : json::read_into(x, out.standard);
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value ColumnWidthState::to_json() const {
  json::Value v = json::Value::object();
  v.add("openings", widths(openings));
  v.add("standard", widths(standard));
  return v;
}

std::string ColumnWidthState::serialize() const { return json::to_pretty_json(to_json()); }

}  // namespace morvex::settings
