#pragma once
// Values of a `.morvex` package: its two tables' records, the export choices,
// progress, outcome and the errors of export and import with their texts.
//
// A package is a ZIP archive with "puzzles.parquet", "repertoire.parquet" or
// both, in that order, at the archive root (package_zip.h writes it).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/san.h"
#include "database/scalable/search.h"

namespace morvex::database::package {

inline constexpr std::string_view kPuzzlesMember = "puzzles.parquet";
inline constexpr std::string_view kRepertoireMember = "repertoire.parquet";
inline constexpr std::string_view kPackageExtension = "morvex";

// One row of the puzzles table.
struct PackagePuzzle {
  std::string fen;                          // the puzzle's starting position
  std::vector<std::string> solution_moves;  // SAN, in playing order; never empty once exported
  std::int32_t difficulty_rating = 0;
  bool operator==(const PackagePuzzle&) const = default;
};

// One row of the repertoire table (built by chess::build_repertoire_line).
using RepertoireLine = chess::RepertoireLine;

// Which puzzles go out: all, or the 0-based positions start..end inclusive.
struct PuzzleSelection {
  enum class Kind : std::uint8_t { All, Range };
  Kind kind = Kind::All;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  static PuzzleSelection all() { return {}; }
  static PuzzleSelection range(std::uint64_t first, std::uint64_t last) { return {Kind::Range, first, last}; }
  bool operator==(const PuzzleSelection&) const = default;
};

// The side a repertoire line is played for (kept in the `round` column).
using database::RepertoireSide;

enum class RepertoireSideFilter : std::uint8_t { All, White, Black };
// "All lines", "White lines only", "Black lines only".
std::string_view side_filter_label(RepertoireSideFilter filter);
// All keeps every line; White and Black keep the lines of exactly that side.
bool side_filter_keeps(RepertoireSideFilter filter, RepertoireSide side);

// What the export thread is handed: absent choices leave that table out.
struct PackageExportOptions {
  std::optional<PuzzleSelection> puzzles;
  std::filesystem::path output_path;  // as entered; the extension rule applies later
  std::optional<RepertoireSideFilter> repertoire;
};

enum class PackageExportStage : std::uint8_t { WritingPuzzles, WritingRepertoire, AssemblingArchive };
// "Writing puzzles...", "Writing repertoire...", "Assembling archive...".
std::string_view stage_text(PackageExportStage stage);

struct PackageExportProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  PackageExportStage stage = PackageExportStage::WritingPuzzles;
  bool operator==(const PackageExportProgress&) const = default;
};

struct PackageExportResult {
  std::filesystem::path output_path;  // the path actually written
  std::optional<std::string> error;
  std::uint64_t size_bytes = 0;
  std::uint64_t puzzles_excluded = 0;  // puzzles dropped for an empty solution
  bool success = false;
  bool operator==(const PackageExportResult&) const = default;
};

struct PackageExportError {
  // Variant order is the numbering.
  enum class Kind : std::uint8_t { NoData, Io, Parquet, Zip, Arrow };
  Kind kind = Kind::NoData;
  std::string detail;  // the system's, Parquet writer's, ZIP writer's or Arrow text

  // "No valid data available for export", "I/O error: {}", "Parquet write
  // error: {}", "ZIP archive error: {}", "Arrow error: {}".
  std::string display() const;
  // The failed result the dialog shows: empty path, this text, counts 0.
  PackageExportResult as_result() const;
  bool operator==(const PackageExportError&) const = default;
};

struct PackageImportError {
  // Variant order is the numbering; the kinds after Zip come after the four
  // kinds every caller knows.
  enum class Kind : std::uint8_t { InvalidArchive, NoParquet, Io, Zip, TooLarge, Cancelled, Table, Store };
  Kind kind = Kind::InvalidArchive;
  std::string detail;        // the reader's or system's text; TooLarge: the member name;
                             // NoParquet: what was skipped, shown in parentheses;
                             // Table: "<member>: <reader's text>"; Store: the store's text
  std::uint64_t limit = 0;   // TooLarge: the size limit in bytes

  // "Not a valid ZIP archive: {}", "Archive contains no Parquet files",
  // "I/O error during extraction: {}", "ZIP read error: {}", "Package member
  // '{}' is larger than the import limit of {}", "Import cancelled",
  // "Package table cannot be read: {}", "The package's games could not be
  // stored: {}".
  std::string display() const;
  bool operator==(const PackageImportError&) const = default;
};

// "2 GiB", "512 MiB", "16 KiB" for whole multiples, else "<n> bytes".
std::string format_byte_limit(std::uint64_t bytes);

}  // namespace morvex::database::package
