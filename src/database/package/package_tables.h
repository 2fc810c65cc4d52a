#pragma once
// The two Parquet tables of a package, each built whole in memory.
//
// Both are written by DuckDB's Parquet writer with Snappy compression, PLAIN
// encoding (no dictionaries), one row group up to 1,048,576 rows and the
// key-value entry `type` = "puzzle" or "repertoire". Columns:
//   puzzles:    fen VARCHAR, solution_moves VARCHAR[], difficulty_rating INTEGER
//   repertoire: move_sequence, parent_fen, resulting_fen, line_name VARCHAR
// No value is ever NULL. Texts that are not well-formed UTF-8 are written
// with each bad sequence replaced by U+FFFD (the writer refuses them).
//
// Safe on any thread: each call has its own in-memory DuckDB and scratch
// folder.

#include <expected>
#include <span>
#include <string>

#include "database/package/package_types.h"

namespace morvex::database::package {

inline constexpr std::uint64_t kPackageRowGroupRows = 1'048'576;

// The bytes of "puzzles.parquet" for the puzzles in order. Arrow errors for
// rows that cannot be staged, Parquet errors for the writer's failures.
[[nodiscard]] std::expected<std::string, PackageExportError> build_puzzles_batch(std::span<const PackagePuzzle> puzzles);

// The bytes of "repertoire.parquet" for the lines in order.
[[nodiscard]] std::expected<std::string, PackageExportError> build_repertoire_batch(std::span<const RepertoireLine> lines);

}  // namespace morvex::database::package
