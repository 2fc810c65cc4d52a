#pragma once
// What an opened package holds, made games of a database, so that the
// folder an import unpacks into opens as a database that shows them.
//
// A puzzle becomes a game from its position (White and Black "Puzzle", its
// solution as the moves, its rating as White's rating), a repertoire line a
// game from the standard start (White and Black "Repertoire", side "Both",
// its name split back into opening, variation and sub-variation) — the
// forms the puzzle and repertoire features store and read. Each kind goes
// into a database of its own, since a database serves one of those roles:
// the puzzles into the import's folder, the lines into the same folder when
// the package holds no puzzles, else into a folder inside it.
//
// Runs on the import's thread; the stores are written and closed before the
// application opens them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database/package/package_types.h"
#include "database/types/store_row.h"

namespace morvex::database::package {

enum class PackageContent : std::uint8_t { Puzzles, Repertoire };

// One database an import made or found for a table of the package.
struct ImportedDatabase {
  std::filesystem::path folder;
  PackageContent content = PackageContent::Puzzles;
  std::uint64_t stored = 0;   // games this import wrote
  std::uint64_t skipped = 0;  // rows that do not replay (a move that is not legal, a FEN that does not read)
  // The folder already held a database with games (an earlier import of the
  // package, perhaps edited since): it is kept as it is.
  bool kept_existing = false;
  bool operator==(const ImportedDatabase&) const = default;
};

// The game of a puzzle: its FEN read and written again, each solution move
// as SAN or coordinate notation resolved in turn (and stored as SAN), the
// rating as White's rating when it fits (1 to 65535). Nothing for a FEN that
// does not read, an empty solution or a move that does not resolve.
std::optional<GameRow> puzzle_game_row(const PackagePuzzle& puzzle);

// The game of a repertoire line: its coordinate moves replayed from the
// standard start and stored as SAN. Nothing for an empty line or a move that
// does not resolve.
std::optional<GameRow> repertoire_game_row(const RepertoireLine& line);

// A line's display name back in its parts: "{opening}: {variation} - {sub}"
// and "{opening}: {variation}" are cut at the first ": " and the first
// " - " after it; any other name (with an empty part too) is the opening
// alone. Joining the parts again (repertoire_line_name) gives the name back.
std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>> split_line_name(
    const std::string& name);

// The rows of the two tables, in file order. `Table` errors name the member
// and DuckDB's text (a file that is not Parquet, a column missing).
[[nodiscard]] std::expected<std::vector<PackagePuzzle>, PackageImportError> read_package_puzzles(
    const std::filesystem::path& file);
[[nodiscard]] std::expected<std::vector<RepertoireLine>, PackageImportError> read_package_lines(
    const std::filesystem::path& file);

// The folder of the database of each kind, for a package whose tables
// "puzzles.parquet" and "repertoire.parquet" were unpacked into `folder`.
std::filesystem::path repertoire_database_folder(const std::filesystem::path& folder, bool with_puzzles);

// Writes the games of the tables found at the root of `folder` into their
// databases (creating them), and closes them. A folder that already holds a
// database with games is left as it is (kept_existing); a database the
// program has open is not touched either. `Table` when a table does not
// read, `Store` when a database cannot be written.
[[nodiscard]] std::expected<std::vector<ImportedDatabase>, PackageImportError> store_package_games(
    const std::filesystem::path& folder);

}  // namespace morvex::database::package
