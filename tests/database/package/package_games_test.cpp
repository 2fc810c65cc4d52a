// A package's tables made games of databases: the rows each puzzle and line
// becomes, the names split back, and the databases written in the folder of
// an import (and left alone by the next one).

#include "database/package/package_games.h"

#include <gtest/gtest.h>

#include "database/columns/opening_fields.h"
#include "database/package/package_rows.h"
#include "database/package/package_tables.h"
#include "database/scalable/scalable_database.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::package {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;
using Names = std::optional<std::string>;

// Black's king on g8 is shut in by its own pawns on f7, g7 and h7, so the rook's move to d8 is
// mate. A row built from plain coordinates therefore has to work out the mate sign itself: d1d8
// carries none, and the stored text is "Rd8#".
constexpr const char* kBackRank = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
constexpr const char* kPawnEnding = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";

// Each case goes through puzzle_game_row once. A missing `moves` means the whole puzzle must be
// refused, while a missing `elo` only means the row has no rating; a bad rating never costs the
// puzzle its game.
TEST(PuzzleGameRow, SolutionsInEitherNotationAndWhatIsRefused) {
  struct Case {
    const char* fen;
    std::vector<std::string> solution;
    std::int32_t rating;
    // An empty optional stands for a refused puzzle and not for a row with empty text, so `elo` is
    // not looked at in those cases.
    std::optional<std::string> moves;  // none: no game
    std::optional<std::uint16_t> elo;
  };
  // The rating cases sit at the edges of a 16-bit unsigned column: 65535 is its largest value and
  // is kept, while 70000 would wrap to 4464 if it were simply cast, so it must come out as no
  // rating. Zero and negative ratings count as none as well.
  const Case cases[] = {
      {kBackRank, {"Rd8#"}, 1200, "Rd8#", 1200},
      {kBackRank, {"d1d8"}, 1200, "Rd8#", 1200},             // coordinates become SAN
      {kPawnEnding, {"e2e4", "Kd7", "e5"}, 900, "e4 Kd7 e5", 900},  // mixed
      {kPawnEnding, {"e4"}, 0, "e4", std::nullopt},         // no rating
      {kPawnEnding, {"e4"}, -20, "e4", std::nullopt},
      {kPawnEnding, {"e4"}, 70000, "e4", std::nullopt},     // does not fit a rating column
      {kPawnEnding, {"e4"}, 65535, "e4", 65535},
      {kPawnEnding, {}, 900, std::nullopt, std::nullopt},   // no solution
      {kPawnEnding, {"e4", "e5"}, 900, std::nullopt, std::nullopt},  // e5 is not Black's
      {kPawnEnding, {"e2e5"}, 900, std::nullopt, std::nullopt},
      {"not a fen", {"e4"}, 900, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto row = puzzle_game_row(PackagePuzzle{c.fen, c.solution, c.rating});
    // Both sides must agree on whether there is a row. The assertion is fatal, so past the check
    // below it both `row` and `c.moves` can be dereferenced.
    ASSERT_EQ(row.has_value(), c.moves.has_value()) << c.fen << " " << c.solution.size();
    if (!row) continue;
    EXPECT_EQ(row->moves, *c.moves);
    EXPECT_EQ(row->white_elo, c.elo) << c.rating;
    EXPECT_EQ(row->white, "Puzzle");
    EXPECT_EQ(row->black, "Puzzle");
    // The start travels with the row, so the export reads it back.
    EXPECT_EQ(package_puzzle_from_row(*row).fen, c.fen);
  }
  // A puzzle from the standard start carries no start of its own.
  const auto opening = puzzle_game_row(
      PackagePuzzle{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {"e4"}, 100});
  ASSERT_TRUE(opening);
  // Here the start is implied, so with no opening names either nothing is left to put in the tags
  // and the column stays empty. The two constant positions above need their FEN in the row.
  EXPECT_FALSE(opening->opening_tags.has_value());
}

TEST(RepertoireGameRow, CoordinatesReplayedAsSanWithTheNames) {
  // The moves come as one space-separated string of coordinates and the name is the last field.
  // The line ends with e1g1 because castling is written as a king move in coordinates and has to
  // become "O-O".
  const auto row = repertoire_game_row(RepertoireLine{"e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1", "", "",
                                                      "Ruy Lopez: Berlin - Rio de Janeiro"});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->moves, "e4 e5 Nf3 Nc6 Bb5 Nf6 O-O");
  EXPECT_EQ(row->white, "Repertoire");
  EXPECT_EQ(row->round, "Both");
  // The three names are stored as JSON in one column, so they are checked by parsing it back. The
  // name is cut at ": " and then at " - ", which gives "Ruy Lopez", "Berlin" and "Rio de Janeiro".
  const OpeningFields fields = OpeningFields::from_json(row->opening_tags);
  EXPECT_EQ(fields.opening, "Ruy Lopez");
  EXPECT_EQ(fields.variation, "Berlin");
  EXPECT_EQ(fields.sub_variation, "Rio de Janeiro");
  // A repertoire line is replayed from the standard start, so no start position is recorded,
  // unlike in a puzzle's row.
  EXPECT_FALSE(fields.start_fen);

  EXPECT_FALSE(repertoire_game_row(RepertoireLine{"", "", "", "Empty"}));
  // The first move is legal and the second is not, since e2 is empty by then and Black is to move.
  // The whole line must be refused instead of being stored up to its last good move.
  EXPECT_FALSE(repertoire_game_row(RepertoireLine{"e2e4 e2e4", "", "", "Twice"}));
  EXPECT_FALSE(repertoire_game_row(RepertoireLine{"e2e4 zz", "", "", "Garbage"}));
  // A line without names was exported as "Unknown Opening" and has none again.
  const auto unnamed = repertoire_game_row(RepertoireLine{"d2d4", "", "", "Unknown Opening"});
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->opening_tags.has_value());
}

// The cut is made at the first ": " and then at the first " - " after it, and only where text
// remains on both sides.
TEST(SplitLineName, PartsAndTheNameJoinedAgain) {
  struct Case {
    const char* name;
    Names opening, variation, sub;
  };
  // In the fifth case the second " - " stays inside the last part, giving "English Attack - 9.f3".
  // Without a colon a dash separates nothing, so "Najdorf - English Attack" is one opening name.
  // Where a separator has nothing on one side, as in "Sicilian: " or ": Najdorf", it stays in the
  // text so that joining the parts loses nothing.
  const Case cases[] = {
      {"Sicilian: Najdorf - English Attack", "Sicilian", "Najdorf", "English Attack"},
      {"Sicilian: Najdorf", "Sicilian", "Najdorf", std::nullopt},
      {"Sicilian", "Sicilian", std::nullopt, std::nullopt},
      {"Najdorf - English Attack", "Najdorf - English Attack", std::nullopt, std::nullopt},
      {"Sicilian: Najdorf - English Attack - 9.f3", "Sicilian", "Najdorf", "English Attack - 9.f3"},
      {"Sicilian: Najdorf - ", "Sicilian", "Najdorf - ", std::nullopt},
      {"Sicilian: ", "Sicilian: ", std::nullopt, std::nullopt},
      {": Najdorf", ": Najdorf", std::nullopt, std::nullopt},
      {"Unknown Opening", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [opening, variation, sub] = split_line_name(c.name);
    EXPECT_EQ(opening, c.opening) << c.name;
    EXPECT_EQ(variation, c.variation) << c.name;
    EXPECT_EQ(sub, c.sub) << c.name;
    // The export names the line as it was named in the package.
    const std::string again = repertoire_line_name(opening, variation, sub);
    // The empty name is the one case that does not come back as it was: it has no parts, and a
    // line without parts is named "Unknown Opening".
    EXPECT_EQ(again, *c.name == '\0' ? "Unknown Opening" : std::string(c.name));
  }
}

// The games of a store, in id order.
std::vector<GameRow> stored_games(const fs::path& folder) {
  auto db = ScalableDatabase::open(folder);
  // A function that returns a value cannot use the fatal ASSERT macros, so a failed open is
  // reported here and the check after it returns an empty list before `db` is used.
  EXPECT_TRUE(db) << db.error().display();
  if (!db) return {};
  auto page = db->search(SearchFilter{}, std::nullopt, 0, 1000, OpeningFilter{});
  EXPECT_TRUE(page) << page.error().display();
  // The store is closed before the rows are handed back, so that a test can import into the same
  // folder or open the store again afterwards.
  EXPECT_TRUE(std::move(*db).close());
  return page ? page->rows : std::vector<GameRow>{};
}

// Puts tables into a folder as an unpacked package would have them. An empty span writes no file
// at all, which is how a test gets a package with only one of the two tables. A fatal assertion in
// here ends only this helper, not the test that called it.
void write_tables(const fs::path& folder, std::span<const PackagePuzzle> puzzles,
                  std::span<const RepertoireLine> lines) {
  fs::create_directories(folder);
  if (!puzzles.empty()) {
    auto bytes = build_puzzles_batch(puzzles);
    ASSERT_TRUE(bytes) << bytes.error().display();
    morvex::testing::write_file(folder / "puzzles.parquet", *bytes);
  }
  if (!lines.empty()) {
    auto bytes = build_repertoire_batch(lines);
    ASSERT_TRUE(bytes) << bytes.error().display();
    morvex::testing::write_file(folder / "repertoire.parquet", *bytes);
  }
}

TEST(StorePackageGames, EachTableBecomesADatabaseOfItsOwn) {
  TempDir tmp;
  const fs::path folder = tmp / "course";
  // The third puzzle cannot be played: Ke2 moves the king onto its own pawn. It is there to be
  // counted as refused while the two before it are stored.
  const std::vector<PackagePuzzle> puzzles = {
      {kBackRank, {"Rd8#"}, 1200}, {kPawnEnding, {"e2e4", "Kd7"}, 900}, {kPawnEnding, {"Ke2", "Ke7", "Kd8"}, 1000}};
  const std::vector<RepertoireLine> lines = {
      {"e2e4 c7c5", "", "", "Sicilian"}, {"d2d4 d7d5 c2c4", "", "", "Queen's Gambit: Main"}};
  write_tables(folder, puzzles, lines);

  auto stored = store_package_games(folder);
  ASSERT_TRUE(stored) << stored.error().display();
  const fs::path repertoire = folder / "course repertoire";
  // Puzzles take the package's folder itself and the lines a subfolder named after it. The numbers
  // are the games stored and the entries refused: 2 and 1 for the puzzles, 2 and 0 for the lines.
  EXPECT_EQ(*stored, (std::vector<ImportedDatabase>{{folder, PackageContent::Puzzles, 2, 1, false},
                                                    {repertoire, PackageContent::Repertoire, 2, 0, false}}));
  const auto puzzle_games = stored_games(folder);
  ASSERT_EQ(puzzle_games.size(), 2u);
  EXPECT_EQ(package_puzzle_from_row(puzzle_games[0]), puzzles[0]);
  // The second puzzle was written with e2e4 and comes back as "e4", because the row keeps SAN.
  // Only the first one, already in SAN, can be compared with its input directly.
  EXPECT_EQ(package_puzzle_from_row(puzzle_games[1]), (PackagePuzzle{kPawnEnding, {"e4", "Kd7"}, 900}));
  const auto line_games = stored_games(repertoire);
  ASSERT_EQ(line_games.size(), 2u);
  EXPECT_EQ(line_games[1].moves, "d4 d5 c4");
  EXPECT_EQ(repertoire_lines_for_export(std::vector{cached_repertoire_line_from_row(line_games[0]),
                                                    cached_repertoire_line_from_row(line_games[1])}),
            (std::vector<RepertoireLine>{*chess::build_repertoire_line({"e2e4", "c7c5"}, "Sicilian"),
                                         *chess::build_repertoire_line({"d2d4", "d7d5", "c2c4"},
                                                                       "Queen's Gambit: Main")}));

  // The next import of the package finds its databases and leaves them (the
  // user may have worked in them since).
  auto again = store_package_games(folder);
  ASSERT_TRUE(again) << again.error().display();
  // Both counts are zero because nothing was written this time, and the last field marks a
  // database that was already there.
  EXPECT_EQ(*again, (std::vector<ImportedDatabase>{{folder, PackageContent::Puzzles, 0, 0, true},
                                                   {repertoire, PackageContent::Repertoire, 0, 0, true}}));
  // Storing the table again would have made this four games.
  EXPECT_EQ(stored_games(folder).size(), 2u);

  // A database the program holds open is not written either.
  auto held = ScalableDatabase::open(repertoire);
  ASSERT_TRUE(held);
  // `held` stays open until the end of the test, so this call meets a database in use. The lines
  // are the second entry of the result, hence index 1.
  again = store_package_games(folder);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(again->at(1).kept_existing);
}

TEST(StorePackageGames, LinesAloneGoIntoTheFolderAndBadTablesAreRefused) {
  TempDir tmp;
  write_tables(tmp / "lines", {}, std::vector<RepertoireLine>{{"c2c4", "", "", "English"}});
  auto stored = store_package_games(tmp / "lines");
  ASSERT_TRUE(stored) << stored.error().display();
  // With no puzzles to claim it, the folder itself becomes the repertoire database and no "lines
  // repertoire" subfolder appears.
  EXPECT_EQ(*stored, (std::vector<ImportedDatabase>{{tmp / "lines", PackageContent::Repertoire, 1, 0, false}}));
  EXPECT_EQ(stored_games(tmp / "lines").size(), 1u);

  // No table at the root: nothing to store.
  fs::create_directories(tmp / "other" / "data");
  // These bytes are not Parquet and would fail as the broken table below does. The empty success
  // shows that only the root of the folder is searched for tables.
  morvex::testing::write_file(tmp / "other" / "data" / "puzzles.parquet", "not read");
  stored = store_package_games(tmp / "other");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());

  // A table that is no Parquet file, or lacks a column, stops the import.
  fs::create_directories(tmp / "broken");
  // The text has Parquet's magic bytes at both ends, so a check of those alone would accept it;
  // the failure has to come from reading what lies between.
  morvex::testing::write_file(tmp / "broken" / "puzzles.parquet", "PAR1 not really PAR1");
  stored = store_package_games(tmp / "broken");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, PackageImportError::Kind::Table);
  // Only the start of the message is compared, up to the file's name; the cause after it is left
  // open.
  EXPECT_TRUE(stored.error().display().starts_with("Package table cannot be read: puzzles.parquet: "))
      << stored.error().display();
  write_tables(tmp / "wrong", {}, std::vector<RepertoireLine>{{"c2c4", "", "", "English"}});
  // A well-formed Parquet file under the wrong name: it opens, but its columns are those of a
  // repertoire.
  fs::rename(tmp / "wrong" / "repertoire.parquet", tmp / "wrong" / "puzzles.parquet");
  stored = store_package_games(tmp / "wrong");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, PackageImportError::Kind::Table);
}

}  // namespace
}  // namespace morvex::database::package
