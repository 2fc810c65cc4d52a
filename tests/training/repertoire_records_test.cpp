/*
 * Checks the game records built from repertoire lines for study and preparedness, and the label
 * later read back from them. The builders differ in player names and in how they treat a missing
 * name, which in turn decides whether a label comes from the event or falls through to the id.
 */
#include "training/repertoire_records.h"

#include <gtest/gtest.h>

namespace morvex::training {
namespace {

using game::LineSide;

// An empty string counts as missing, just like an absent value, at both steps. Id 0 is an ordinary
// id and gives "line_0".
TEST(LineLabel, FallsBackFromEventToEcoToId) {
  struct Row {
    std::optional<std::string> event, eco;
    std::uint64_t id;
    std::string label;
  } rows[] = {
      {"Sicilian", "B20", 4, "Sicilian"},
      {"", "B20", 4, "B20"},
      {std::nullopt, "B20", 4, "B20"},
      {"", "", 7, "line_7"},
      {std::nullopt, std::nullopt, 0, "line_0"},
  };
  for (const Row& row : rows) {
    game::GameRecord r;
    r.id = row.id;
    r.metadata.event = row.event;
    r.metadata.eco = row.eco;
    EXPECT_EQ(line_label(r), row.label);
  }
}

TEST(StudyRecord, NamesAndSide) {
  const game::GameRecord named = study_record({"e4", "e5"}, "King's Pawn", 12, LineSide::Black);
  EXPECT_EQ(named.id, 12u);
  EXPECT_EQ(named.metadata.white, "Repertoire");
  EXPECT_EQ(named.metadata.black, "Repertoire");
  EXPECT_EQ(named.metadata.event, "King's Pawn");
  EXPECT_EQ(named.metadata.extra_tags.at("LineDesignation"), "Black");
  EXPECT_EQ(named.moves, (std::vector<std::string>{"e4", "e5"}));
  EXPECT_EQ(named.metadata.result, game::GameResult::Unknown);
  // The optionals are tested for presence, so even one holding an empty string or a zero would
  // fail here.
  EXPECT_FALSE(named.metadata.site || named.metadata.round || named.metadata.eco || named.metadata.date ||
               named.metadata.white_elo || named.metadata.black_elo || named.metadata.ply_count);
  EXPECT_TRUE(named.comments.empty() && named.nags.empty() && named.variations.empty());

  // An empty name is kept as it is and not replaced by the default; with no eco either, the label
  // falls through to the id. Only an absent name, below, becomes "Opening Repertoire".
  const game::GameRecord empty_name = study_record({"d4"}, std::string(), 9, LineSide::White);
  EXPECT_EQ(empty_name.metadata.event, "");
  EXPECT_EQ(line_label(empty_name), "line_9");

  const game::GameRecord unnamed = study_record({}, std::nullopt, 3, LineSide::Both);
  EXPECT_EQ(unnamed.metadata.event, "Opening Repertoire");
  EXPECT_EQ(line_label(unnamed), "Opening Repertoire");
  EXPECT_TRUE(unnamed.moves.empty());
}

// Unlike a study record, an absent name leaves the event absent, and no side designation is
// stored. The player names are present but empty.
TEST(PreparednessRecord, EmptyPlayersAndOptionalEvent) {
  const game::GameRecord unnamed = preparedness_record({"e4"}, std::nullopt, 5);
  EXPECT_EQ(unnamed.metadata.white, "");
  EXPECT_EQ(unnamed.metadata.black, "");
  EXPECT_FALSE(unnamed.metadata.event.has_value());
  EXPECT_TRUE(unnamed.metadata.extra_tags.empty());
  EXPECT_EQ(preparedness_record({"e4"}, "Name", 5).metadata.event, "Name");
}

TEST(ActiveLinesToStudyRecords, SideFilterAndMissingSides) {
  const std::vector<std::vector<std::string>> moves = {{"e4"}, {"d4"}, {"c4"}, {"Nf3"}, {"g3"}};
  const std::vector<LineSide> sides = {LineSide::White, LineSide::Black, LineSide::Both};
  struct Row {
    LineSide chosen;
    std::vector<std::uint64_t> ids;
  } rows[] = {{LineSide::White, {0, 2, 3, 4}}, {LineSide::Black, {1, 2, 3, 4}}};
  for (const Row& row : rows) {
    const auto records = active_lines_to_study_records(moves, sides, row.chosen);
    std::vector<std::uint64_t> ids;
    for (const auto& r : records) {
      ids.push_back(r.id);
      EXPECT_EQ(r.metadata.white, "White");
      EXPECT_EQ(r.metadata.black, "Black");
      EXPECT_EQ(line_label(r), "Opening Repertoire");
    }
    EXPECT_EQ(ids, row.ids);
    // Lines beyond the sides are designated Both.
    EXPECT_EQ(records.back().metadata.extra_tags.at("LineDesignation"), "Both");
    EXPECT_EQ(records.back().moves, (std::vector<std::string>{"g3"}));
  }
}

}  // namespace
}  // namespace morvex::training
