/*
 * Turns package export choices, stages and errors into the texts a user reads, and decides which
 * repertoire lines pass a side filter. An error text joins a prefix chosen by kind with the stored
 * detail, and the limit of an oversized member goes through the byte formatter on the way. Nothing
 * here keeps state.
 */
#include "database/package/package_types.h"

#include <array>
#include <utility>

namespace morvex::database::package {

std::string_view side_filter_label(RepertoireSideFilter filter) {
  switch (filter) {
    case RepertoireSideFilter::All: return "All lines";
    case RepertoireSideFilter::White: return "White lines only";
    case RepertoireSideFilter::Black: return "Black lines only";
  }
  // Reached only by a value outside the enumerators, which a cast can produce; it then counts as
  // All, as in side_filter_keeps.
  return "All lines";
}

bool side_filter_keeps(RepertoireSideFilter filter, RepertoireSide side) {
  switch (filter) {
    case RepertoireSideFilter::All: return true;
    case RepertoireSideFilter::White: return side == RepertoireSide::White;
    case RepertoireSideFilter::Black: return side == RepertoireSide::Black;
  }
  return true;
}

std::string_view stage_text(PackageExportStage stage) {
  switch (stage) {
    case PackageExportStage::WritingPuzzles: return "Writing puzzles...";
    case PackageExportStage::WritingRepertoire: return "Writing repertoire...";
    case PackageExportStage::AssemblingArchive: return "Assembling archive...";
  }
  return "";
}

std::string PackageExportError::display() const {
  switch (kind) {
    case Kind::NoData: return "No valid data available for export";
    case Kind::Io: return "I/O error: " + detail;
    case Kind::Parquet: return "Parquet write error: " + detail;
    case Kind::Zip: return "ZIP archive error: " + detail;
    case Kind::Arrow: return "Arrow error: " + detail;
  }
  return detail;
}

PackageExportResult PackageExportError::as_result() const {
  PackageExportResult result;
  // Only the text is set: success stays false through its member initialiser, so changing that
  // default would turn failures into successes.
  result.error = display();
  return result;
}

std::string PackageImportError::display() const {
  switch (kind) {
    case Kind::InvalidArchive: return "Not a valid ZIP archive: " + detail;
    case Kind::NoParquet:
      return detail.empty() ? "Archive contains no Parquet files" : "Archive contains no Parquet files (" + detail + ")";
    case Kind::Io: return "I/O error during extraction: " + detail;
    case Kind::Zip: return "ZIP read error: " + detail;
    case Kind::TooLarge:
      return "Package member '" + detail + "' is larger than the import limit of " + format_byte_limit(limit);
    case Kind::Cancelled: return "Import cancelled";
    case Kind::Table: return "Package table cannot be read: " + detail;
    case Kind::Store: return "The package's games could not be stored: " + detail;
  }
  return detail;
}

std::string format_byte_limit(std::uint64_t bytes) {
  static constexpr std::array<std::pair<std::uint64_t, const char*>, 3> kUnits{
      {{1ULL << 30, " GiB"}, {1ULL << 20, " MiB"}, {1ULL << 10, " KiB"}}};
  for (const auto& [unit, name] : kUnits) {
    // Units run from largest to smallest, so 2 GiB is not shown as 2048 MiB. 1,610,612,736 bytes
    // is no whole GiB and becomes "1536 MiB"; 1536 bytes matches no unit and stays "1536 bytes",
    // and 0 fails the first test and gives "0 bytes".
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + name;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace morvex::database::package
