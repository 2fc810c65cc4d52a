#pragma once
// column_widths.json: the widths of the game browser's result-table columns,
// one set for the database designated for openings and one for the others.

#include <array>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace morvex::settings {

inline constexpr std::string_view kColumnWidthsFileName = "column_widths.json";

// No column is narrower than this, as read from the file or dragged.
inline constexpr float kMinColumnWidth = 30.0f;

// Widths in GUI points. The last column of each table (Moves, Event) takes the
// remaining width and has no entry.
struct ColumnWidthState {
  std::array<float, 4> openings{50.0f, 150.0f, 150.0f, 150.0f};        // Side, Opening, Variation, Sub-Variation
  std::array<float, 5> standard{120.0f, 120.0f, 60.0f, 90.0f, 50.0f};  // White, Black, Result, Date, ECO

  bool operator==(const ColumnWidthState&) const = default;

  // Both keys required, each an array of exactly 4 or 5 numbers (integers
  // accepted); the array form holds exactly 2 elements.
  [[nodiscard]] static std::expected<ColumnWidthState, json::Error> deserialize(std::string_view text);
  [[nodiscard]] static std::expected<ColumnWidthState, json::Error> deserialize(const json::Value& v);
  // Widths in their shortest 32-bit form; a width that is not finite is
  // written as 0.0 (null could not be read back).
  json::Value to_json() const;
  std::string serialize() const;

  // Every width raised to at least kMinColumnWidth.
  ColumnWidthState at_least_minimum() const;
};

// The widths saved in `settings_dir`, raised to the minimum; the defaults
// without a folder, without a file or when the file does not read (then
// reported on `diagnostics` and kept as .bak, so the exit's save does not
// overwrite what the user had).
ColumnWidthState load_column_widths(const std::optional<std::filesystem::path>& settings_dir,
                                    std::ostream& diagnostics);
// Writes the widths into `settings_dir` (nothing without a folder); a
// failure is reported on `diagnostics` and leaves the old file.
void save_column_widths(const std::optional<std::filesystem::path>& settings_dir, const ColumnWidthState& widths,
                        std::ostream& diagnostics);

}  // namespace morvex::settings
