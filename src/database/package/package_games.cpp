/*
 * Turns the tables of an unpacked package into games and stores them. For each table present,
 * store_package_games reads the rows through an in-memory DuckDB, converts each to a GameRow and
 * passes the rows that convert to fill_database, which writes them unless the folder must be kept
 * as it is. Both converters go through replay_as_san, so a row with a move that does not resolve
 * is dropped and counted as skipped. Puzzles come first, and their table's presence decides where
 * the lines go. The first error ends the call, and databases written before it stay on disk.
 */
#include "database/package/package_games.h"

#include <string_view>
#include <system_error>
#include <utility>

#include "chess/position.h"
#include "chess/san.h"
#include "chess/uci_move.h"
#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "database/scalable/import_batch_writer.h"
#include "database/scalable/scalable_database.h"
#include "util/unicode.h"

namespace morvex::database::package {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPuzzlePlayer = "Puzzle";
constexpr std::string_view kRepertoirePlayer = "Repertoire";
constexpr std::string_view kBothSides = "Both";
// Only compared against in split_line_name; no row is given this name here.
constexpr std::string_view kUnknownOpening = "Unknown Opening";

PackageImportError table_error(std::string_view member, const std::string& text) {
  return {PackageImportError::Kind::Table, std::string(member) + ": " + text, 0};
}

PackageImportError store_error(const StoreError& error) {
  return {PackageImportError::Kind::Store, error.display(), 0};
}

// A move as SAN, or else as coordinates, that is legal in `position`.
std::optional<chess::ChessMove> resolve_move(const chess::Position& position, std::string_view text) {
  // A text that could be read both ways is taken as SAN.
  if (auto san = chess::parse_san(position, text)) return *san;
  auto coordinates = chess::parse_uci_move(text);
  // The coordinate parser sees only the text, not the position, so legality is decided by a trial
  // move whose resulting position is thrown away.
  if (!coordinates || !chess::apply_checked_move(position, *coordinates)) return std::nullopt;
  return *coordinates;
}

// Plays `moves` from `position`; their SAN joined by blanks, or nothing when
// one does not resolve.
std::optional<std::string> replay_as_san(chess::Position position, const std::vector<std::string>& moves) {
  std::string sans;
  // An empty list gives an empty string rather than nothing, so both callers reject empty lists
  // themselves.
  for (const std::string& text : moves) {
    const auto move = resolve_move(position, text);
    if (!move) return std::nullopt;
    if (!sans.empty()) sans.push_back(' ');
    // The SAN has to be written before the position advances, because it describes the move from
    // the position it is played in. From the standard start, "e2e4" and "e7e5" give "e4 e5".
    sans += chess::move_to_san(position, *move);
    auto next = chess::apply_checked_move(position, *move);
    if (!next) return std::nullopt;
    position = std::move(*next);
  }
  return sans;
}

// One in-memory DuckDB reading one table.
std::expected<std::vector<duckdb::SqlRow>, PackageImportError> read_rows(const fs::path& file, std::string_view member,
                                                                         const std::string& select) {
  const std::pair<std::string, std::string> options[] = {{"threads", "1"}};
  auto database = duckdb::Database::open(":memory:", options);
  if (!database) return std::unexpected(table_error(member, database.error().message));
  auto connection = database->connect();
  if (!connection) return std::unexpected(table_error(member, connection.error().message));
  // The path is quoted as an SQL literal so that a quote character in a folder name cannot end the
  // string early. The file_row_number option adds the column that the query sorts by.
  const std::string source = "read_parquet(" + duckdb::quote_literal(file.string()) + ", file_row_number = true)";
  // SQL promises no row order without ORDER BY. The callers' select lists do not name the sort
  // column, so it does not shift the positions they read.
  auto result = connection->query(select + " FROM " + source + " ORDER BY file_row_number");
  if (!result) return std::unexpected(table_error(member, result.error().message));
  return result->rows();
}

// A NULL or a value of another kind reads as an empty string. An empty move sequence or solution
// then makes the converter drop the row.
std::string text_of(const duckdb::SqlValue& value) { return value.kind == duckdb::SqlValue::Kind::Text ? value.text : ""; }

// What a folder holds for an import: nothing yet (a new store is made), an
// empty store (filled), or a store with games or one that does not open
// here (kept as it is; the program may hold it open).
std::expected<std::optional<ScalableDatabase>, PackageImportError> store_to_fill(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(PackageImportError{PackageImportError::Kind::Io, ec.message(), 0});
  // Creating is tried first, and opening only when that is refused. The error result is kept for a
  // folder that cannot be made.
  auto created = ScalableDatabase::create(folder);
  if (created) return std::optional<ScalableDatabase>(std::move(*created));
  auto opened = ScalableDatabase::open(folder);
  // The empty optional is a normal answer here, which fill_database reports as kept_existing. The
  // count is read only when the store did open.
  if (!opened || opened->metadata().total_game_count > 0) return std::optional<ScalableDatabase>();
  return std::optional<ScalableDatabase>(std::move(*opened));
}

// Writes `rows` as the games of `store` in one pass and closes it.
std::expected<void, PackageImportError> write_games(ScalableDatabase store, std::vector<GameRow> rows) {
  {
    // The inner block ends the writer's life before the store is refreshed and closed.
    auto writer = ImportBatchWriter::create(store.dir());
    if (!writer) return std::unexpected(store_error(writer.error()));
    const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
    for (GameRow& row : rows) {
      // The id is set before the positions are derived from the row, and both steps come before
      // the row is moved into the writer.
      row.game_id = store.take_next_game_id();
      const std::vector<PositionRow> positions = derive_row_positions(keys, row);
      if (auto added = (*writer)->add_game(std::move(row), positions); !added)
        return std::unexpected(store_error(added.error()));
    }
    // Submitting and waiting each report their own failure, and the store is refreshed only when
    // both have succeeded. With no rows the same steps still run, so a table without usable rows
    // leaves an empty database.
    if (auto submitted = (*writer)->submit_batch(); !submitted) return std::unexpected(store_error(submitted.error()));
    if (auto written = (*writer)->wait(); !written) return std::unexpected(store_error(written.error()));
  }
  if (auto refreshed = store.refresh_after_import(); !refreshed) return std::unexpected(store_error(refreshed.error()));
  // Closed explicitly so that a failure can be returned to the caller.
  if (auto closed = std::move(store).close(); !closed) return std::unexpected(store_error(closed.error()));
  return {};
}

// The games of one table into the database at `folder`.
std::expected<ImportedDatabase, PackageImportError> fill_database(const fs::path& folder, PackageContent content,
                                                                  std::vector<GameRow> rows, std::uint64_t skipped) {
  ImportedDatabase database{folder, content, 0, skipped, false};
  auto store = store_to_fill(folder);
  if (!store) return std::unexpected(store.error());
  if (!*store) {
    database.kept_existing = true;
    // No row was tried against this database, so the rows that failed to convert are not reported
    // for it either.
    database.skipped = 0;
    return database;
  }
  // The count is taken before the rows are moved away. If the write then fails, only the error is
  // returned and this number is never seen.
  database.stored = rows.size();
  if (auto written = write_games(std::move(**store), std::move(rows)); !written) return std::unexpected(written.error());
  return database;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  // The status is that of the entry itself, so a link under a table's name does not count as a
  // table. A path that is missing or cannot be examined gives false too.
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

std::optional<GameRow> puzzle_game_row(const PackagePuzzle& puzzle) {
  // Needed before the replay, which would accept an empty solution and return an empty move text.
  if (puzzle.solution_moves.empty()) return std::nullopt;
  auto start = chess::Position::from_fen(puzzle.fen);
  if (!start) return std::nullopt;
  auto moves = replay_as_san(*start, puzzle.solution_moves);
  if (!moves) return std::nullopt;
  GameRow row;
  row.white = std::string(kPuzzlePlayer);
  row.black = std::string(kPuzzlePlayer);
  row.result = "*";
  row.moves = std::move(*moves);
  // The range is checked before narrowing to 16 bits, where 65536 would turn into 0. A rating
  // outside it leaves white_elo unset.
  if (puzzle.difficulty_rating > 0 && puzzle.difficulty_rating <= 0xFFFF)
    row.white_elo = static_cast<std::uint16_t>(puzzle.difficulty_rating);
  OpeningFields fields;
  // The replay worked on a copy, so start is still the puzzle's first position. Its FEN is
  // compared in the form to_fen writes, and a puzzle from the standard start stores no start_fen.
  const std::string fen = start->to_fen();
  if (fen != chess::Position::starting().to_fen()) fields.start_fen = fen;
  row.opening_tags = fields.to_json();
  return row;
}

std::optional<GameRow> repertoire_game_row(const RepertoireLine& line) {
  std::vector<std::string> moves;
  for (std::string_view move : util::split_white_space(line.move_sequence)) moves.emplace_back(move);
  // Tested after splitting, so a sequence of blanks alone counts as empty as well.
  if (moves.empty()) return std::nullopt;
  // The line's parent_fen and resulting_fen take no part in this; the moves alone make the game.
  auto sans = replay_as_san(chess::Position::starting(), moves);
  if (!sans) return std::nullopt;
  GameRow row;
  row.white = std::string(kRepertoirePlayer);
  row.black = std::string(kRepertoirePlayer);
  // No event: a line without names would be named after it when exported
  // again, and the package's name must come back as it was.
  // The package keeps no side: the line serves both colours.
  row.round = std::string(kBothSides);
  row.result = "*";
  row.moves = std::move(*sans);
  OpeningFields fields;
  std::tie(fields.opening, fields.variation, fields.sub_variation) = split_line_name(line.line_name);
  row.opening_tags = fields.to_json();
  return row;
}

std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>> split_line_name(
    const std::string& name) {
  using Parts = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;
  // A line without names was exported under this one: it has none again.
  if (name.empty() || name == kUnknownOpening) return Parts{};
  // "Sicilian: Najdorf - English Attack" has its colon at 8, so the rest starts at 10 as "Najdorf
  // - English Attack". There the dash is at 7 and the last part starts at 10.
  const std::size_t colon = name.find(": ");
  // A separator at the very start or end would leave an empty part, so the whole name stays the
  // opening: "Sicilian: " is not cut.
  if (colon == std::string::npos || colon == 0 || colon + 2 == name.size()) return Parts{name, std::nullopt, std::nullopt};
  std::string opening = name.substr(0, colon);
  std::string rest = name.substr(colon + 2);
  // Searched only after the colon, so a dash in the opening does not cut it: "A - B: C" gives "A -
  // B" and "C".
  const std::size_t dash = rest.find(" - ");
  if (dash == std::string::npos || dash == 0 || dash + 3 == rest.size()) return Parts{opening, rest, std::nullopt};
  return Parts{opening, rest.substr(0, dash), rest.substr(dash + 3)};
}

std::expected<std::vector<PackagePuzzle>, PackageImportError> read_package_puzzles(const fs::path& file) {
  // The solution list as one text: a move holds no blank, so the blanks
  // between them split it again.
  auto rows = read_rows(file, kPuzzlesMember,
                        "SELECT fen, array_to_string(solution_moves, ' '), CAST(difficulty_rating AS BIGINT)");
  if (!rows) return std::unexpected(rows.error());
  std::vector<PackagePuzzle> puzzles;
  puzzles.reserve(rows->size());
  for (const duckdb::SqlRow& row : *rows) {
    PackagePuzzle puzzle;
    puzzle.fen = text_of(row[0]);
    for (std::string_view move : util::split_white_space(text_of(row[1]))) puzzle.solution_moves.emplace_back(move);
    // The query casts the rating to BIGINT, so this is the kind a present value has. A NULL leaves
    // the field at its default.
    if (row[2].kind == duckdb::SqlValue::Kind::BigInt) puzzle.difficulty_rating = static_cast<std::int32_t>(row[2].i);
    puzzles.push_back(std::move(puzzle));
  }
  return puzzles;
}

std::expected<std::vector<RepertoireLine>, PackageImportError> read_package_lines(const fs::path& file) {
  auto rows = read_rows(file, kRepertoireMember, "SELECT move_sequence, parent_fen, resulting_fen, line_name");
  if (!rows) return std::unexpected(rows.error());
  std::vector<RepertoireLine> lines;
  lines.reserve(rows->size());
  // Columns are read by position, so the select list above and the field order of RepertoireLine
  // have to change together.
  for (const duckdb::SqlRow& row : *rows)
    lines.push_back(RepertoireLine{text_of(row[0]), text_of(row[1]), text_of(row[2]), text_of(row[3])});
  return lines;
}

fs::path repertoire_database_folder(const fs::path& folder, bool with_puzzles) {
  if (!with_puzzles) return folder;
  // A folder "club" with puzzles gives "club/club repertoire".
  return folder / (folder.filename().string() + " repertoire");
}

std::expected<std::vector<ImportedDatabase>, PackageImportError> store_package_games(const fs::path& folder) {
  std::vector<ImportedDatabase> databases;
  // Decided by the file being there, not by how many puzzles convert, so the lines go to the same
  // folder even when no puzzle replays.
  const bool with_puzzles = is_file(folder / kPuzzlesMember);
  if (with_puzzles) {
    auto puzzles = read_package_puzzles(folder / kPuzzlesMember);
    if (!puzzles) return std::unexpected(puzzles.error());
    std::vector<GameRow> rows;
    for (const PackagePuzzle& puzzle : *puzzles)
      if (auto row = puzzle_game_row(puzzle)) rows.push_back(std::move(*row));
    // Taken before the rows are moved: 5 puzzles read and 3 converted give 2 skipped.
    const std::uint64_t skipped = puzzles->size() - rows.size();
    auto filled = fill_database(folder, PackageContent::Puzzles, std::move(rows), skipped);
    if (!filled) return std::unexpected(filled.error());
    databases.push_back(std::move(*filled));
  }
  if (is_file(folder / kRepertoireMember)) {
    auto lines = read_package_lines(folder / kRepertoireMember);
    if (!lines) return std::unexpected(lines.error());
    std::vector<GameRow> rows;
    for (const RepertoireLine& line : *lines)
      if (auto row = repertoire_game_row(line)) rows.push_back(std::move(*row));
    const std::uint64_t skipped = lines->size() - rows.size();
    auto filled =
        fill_database(repertoire_database_folder(folder, with_puzzles), PackageContent::Repertoire, std::move(rows), skipped);
    if (!filled) return std::unexpected(filled.error());
    databases.push_back(std::move(*filled));
  }
  // A folder with neither table gives an empty list, not an error.
  return databases;
}

}  // namespace morvex::database::package
