// What a package export draws on, read from real stores: the Puzzle
// database's puzzles page by page, read again when the database changes,
// the cached lines in the package's form, and the designation an opened
// package's databases take when it is free.

#include "app/database/export_sources.h"

#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace morvex::app {
namespace {

using testing::board_record;
using testing::ManagerTest;

class ExportSourcesTest : public ManagerTest {
 protected:
  // Steps the gatherer until it has read everything there is.
  void read_all() {
    gatherer.step(manager_);
    pump_until([&] {
      gatherer.step(manager_);
      return !gatherer.reading();
    });
  }
  // A puzzle as the board's clip makes it: a set-up start and its solution.
  static game::GameRecord puzzle(const std::string& fen, std::vector<std::string> solution, std::uint16_t rating) {
    game::GameRecord record = board_record("Puzzle", std::move(solution));
    record.metadata.black = "Puzzle";
    record.metadata.white_elo = rating;
    record.metadata.extra_tags["FEN"] = fen;
    return record;
  }

  PuzzleGatherer gatherer;
};

constexpr const char* kBackRank = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";

TEST_F(ExportSourcesTest, PuzzlesAreReadInIdOrderAndAgainAfterAChange) {
  const std::size_t games = open("games");
  const std::size_t tactics = open("tactics");
  save_games(games, {"Not a puzzle"});
  manager_.selected = tactics;
  for (std::uint16_t i = 0; i < 3; ++i)
    ASSERT_TRUE(manager_.save_game(puzzle(kBackRank, {"Rd8#"}, static_cast<std::uint16_t>(1000 + i))));
  settle();

  // No Puzzle database: nothing is read.
  read_all();
  EXPECT_TRUE(gatherer.puzzles().empty());
  EXPECT_FALSE(gatherer.reading());

  manager_.set_designation(tactics, DatabaseDesignation::Puzzle);
  read_all();
  ASSERT_EQ(gatherer.puzzles().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gatherer.puzzles()[i],
              (database::package::PackagePuzzle{kBackRank, {"Rd8#"}, static_cast<std::int32_t>(1000 + i)}));
  }
  EXPECT_FALSE(gatherer.error());

  // A puzzle added: the reading starts again and takes it in.
  ASSERT_TRUE(manager_.save_game(puzzle(kBackRank, {"Rd8#"}, 1500)));
  pump_until([&] {
    gatherer.step(manager_);
    return gatherer.puzzles().size() == 4 && !gatherer.reading();
  });
  EXPECT_EQ(gatherer.puzzles().back().difficulty_rating, 1500);

  // Another database takes the designation: its games are the puzzles now.
  manager_.set_designation(games, DatabaseDesignation::Puzzle);
  read_all();
  ASSERT_EQ(gatherer.puzzles().size(), 1u);

  // Forgotten when the dialog closes; a closed database leaves nothing.
  gatherer.reset(manager_);
  EXPECT_TRUE(gatherer.puzzles().empty());
  manager_.close_database(games);
  read_all();
  EXPECT_TRUE(gatherer.puzzles().empty());
}

TEST_F(ExportSourcesTest, CachedLinesInThePackagesForm) {
  CachedRepertoireLine white{{"e4", "e5"}, "Open Game", std::nullopt, std::nullopt, 3, game::LineSide::White};
  CachedRepertoireLine both{{"d4"}, std::nullopt, "Var", "Sub", 7, game::LineSide::Both};
  const auto lines = package_repertoire_lines(std::vector{white, both});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (database::package::CachedRepertoireLine{{"e4", "e5"}, "Open Game", std::nullopt, std::nullopt,
                                                               3, database::package::RepertoireSide::White}));
  EXPECT_EQ(lines[1].side, database::package::RepertoireSide::Both);
  EXPECT_EQ(lines[1].sub_variation, "Sub");
}

TEST_F(ExportSourcesTest, AnOpenedPackageTakesOnlyAFreeDesignation) {
  // Nobody holds Puzzle: the first folder takes it; the second asks for it
  // too and stays general; Openings is free for the third.
  ASSERT_TRUE(manager_.open_or_create(folder("first"), DatabaseDesignation::Puzzle));
  ASSERT_TRUE(manager_.open_or_create(folder("second"), DatabaseDesignation::Puzzle));
  ASSERT_TRUE(manager_.open_or_create(folder("third"), DatabaseDesignation::Openings));
  pump_until([&] { return manager_.tabs.size() == 3; });
  EXPECT_EQ(manager_.tabs[0].designation, DatabaseDesignation::Puzzle);
  EXPECT_EQ(manager_.tabs[1].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(manager_.tabs[2].designation, DatabaseDesignation::Openings);
  // Kept in the configuration like any designation.
  const auto entries = manager_.configuration();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].designation, DatabaseDesignation::Puzzle);
  EXPECT_EQ(entries[2].designation, DatabaseDesignation::Openings);
  // An open folder asked for again keeps its designation.
  ASSERT_TRUE(manager_.open_or_create(folder("second"), DatabaseDesignation::Openings));
  frame();
  EXPECT_EQ(manager_.tabs[1].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(manager_.selected, 1u);
}

}  // namespace
}  // namespace morvex::app
