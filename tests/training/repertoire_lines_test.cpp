/*
 * Checks how played moves are matched against stored repertoire lines, and how lines get into and
 * out of that store. The lists are parallel: one index gives a line's moves, name, side and id,
 * and placement results refer to lines by that index. Moves are compared as SAN text from the
 * first ply on, and the parity of the ply together with the line's side decides whose turn it is.
 * Later tests turn a path in the game tree into line data and then a record, and drive the request
 * throttle with made-up times, so nothing waits on a real clock.
 */
#include "training/repertoire_lines.h"

#include <gtest/gtest.h>

namespace morvex::training {
namespace {

using namespace std::chrono_literals;
using game::LineSide;
using Moves = std::vector<std::string>;

// Each line gets the same name and a final 0, so the tests tell lines apart by moves, side and
// position alone. The order given here is the index that place_new_line reports.
RepertoireLineLists lists(std::vector<std::pair<Moves, LineSide>> lines) {
  RepertoireLineLists out;
  for (auto& [moves, side] : lines) out.append(moves, "Opening Repertoire", side, 0);
  return out;
}

// The expected values hold the opponent's replies, the own move, and whether the position is still
// inside some line. For a White line even plies are own moves: after "e4" it is ply 1, so both
// replies are gathered, in line order. For a Black line this is reversed, and a line for both
// sides gives an own move even at ply 1.
TEST(RepertoireContinuations, Table) {
  const RepertoireLineLists white = lists({{{"e4", "e5", "Nf3"}, LineSide::White}, {{"e4", "c5", "Nf3"}, LineSide::White}});
  const RepertoireLineLists both = lists({{{"d4", "d5", "c4"}, LineSide::Both}});
  const RepertoireLineLists black = lists({{{"e4", "c5"}, LineSide::Black}, {{"d4", "Nf6"}, LineSide::Black}});
  struct Row {
    const char* name;
    const RepertoireLineLists* lines;
    Moves moves;
    RepertoireContinuations expected;
  } rows[] = {
      {"start of White lines: own move", &white, {}, {{}, "e4", true}},
      {"after e4: opponent replies", &white, {"e4"}, {{"e5", "c5"}, std::nullopt, true}},
      {"after e4 e5: own move", &white, {"e4", "e5"}, {{}, "Nf3", true}},
      {"line's end is still inside", &white, {"e4", "e5", "Nf3"}, {{}, std::nullopt, true}},
      {"outside", &white, {"d4"}, {{}, std::nullopt, false}},
      {"check marks count", &white, {"e4", "e5+"}, {{}, std::nullopt, false}},
      {"Both: only own moves", &both, {"d4"}, {{}, "d5", true}},
      {"Black at the start: opponent", &black, {}, {{"e4", "d4"}, std::nullopt, true}},
      {"Black after e4: own", &black, {"e4"}, {{}, "c5", true}},
  };
  for (const Row& row : rows) EXPECT_EQ(repertoire_continuations(*row.lines, row.moves), row.expected) << row.name;
  EXPECT_EQ(repertoire_continuations(RepertoireLineLists{}, {"e4"}), RepertoireContinuations{});
}

// The number is a zero-based ply. On a deviation it is the first move that fits no line, so e4 c5
// gives 1; otherwise it is the last move played, or 0 when there is none. Playing on past a line's
// end counts as deviating: e4 e5 Nf3 gives 2.
TEST(RepertoireDeviation, Table) {
  const RepertoireLineLists l = lists({{{"e4", "e5"}, LineSide::White}, {{"d4", "d5"}, LineSide::White}});
  struct Row {
    Moves moves;
    std::pair<bool, std::uint64_t> expected;
  } rows[] = {
      {{"e4", "c5"}, {true, 1}},
      {{"e4"}, {false, 0}},
      {{"c4"}, {true, 0}},
      {{"e4", "e5", "Nf3"}, {true, 2}},
      {{"d4", "d5"}, {false, 1}},
      {{}, {false, 0}},
  };
  for (const Row& row : rows) EXPECT_EQ(repertoire_deviation_ply(l, row.moves), row.expected);
  // With no lines stored there is nothing to deviate from, so even a played move gives false.
  EXPECT_EQ(repertoire_deviation_ply(RepertoireLineLists{}, {"e4"}), (std::pair<bool, std::uint64_t>{false, 0}));
}

// A new line extends a stored one when the stored moves are its proper prefix, and the index names
// that stored line. The reverse doesn't hold: "e4" alone is shorter than the stored e4 e5 and
// counts as New, with index 0 carrying no meaning.
TEST(PlaceNewLine, InPlaceNewOrDuplicate) {
  const RepertoireLineLists l = lists({{{"d4"}, LineSide::White}, {{"e4", "e5"}, LineSide::White}});
  struct Row {
    Moves moves;
    LinePlacement expected;
  } rows[] = {
      {{"e4", "e5", "Nf3"}, {LinePlacement::Kind::Extends, 1}},
      {{"e4", "e5"}, {LinePlacement::Kind::Duplicate, 1}},
      {{"e4"}, {LinePlacement::Kind::New, 0}},
      {{"c4", "e5"}, {LinePlacement::Kind::New, 0}},
      {{"d4", "d5"}, {LinePlacement::Kind::Extends, 0}},
  };
  for (const Row& row : rows) EXPECT_EQ(place_new_line(l, row.moves), row.expected);
  // An empty line is a prefix of everything, so the first real line fills it in place.
  RepertoireLineLists with_empty = lists({{{}, LineSide::Both}});
  EXPECT_EQ(place_new_line(with_empty, {"c4"}), (LinePlacement{LinePlacement::Kind::Extends, 0}));
}

TEST(RepertoireLineLists, FromRecords) {
  std::vector<game::GameRecord> records(3);
  records[0].id = 4;
  records[0].moves = {"e4"};
  records[0].metadata.event = "Italian";
  records[0].metadata.extra_tags["LineDesignation"] = "White";
  records[1].id = 5;
  records[1].metadata.eco = "B20";
  // The designation is matched with its exact case: "black" is not recognised and falls back to
  // Both, while "Black" below is.
  records[1].metadata.extra_tags["LineDesignation"] = "black";
  records[2].id = 6;
  records[2].metadata.extra_tags["LineDesignation"] = "Black";
  RepertoireLineLists l;
  l.replace_with_records(records);
  EXPECT_EQ(l.line_names, (std::vector<std::string>{"Italian", "B20", "line_6"}));
  EXPECT_EQ(l.line_sides, (std::vector<LineSide>{LineSide::White, LineSide::Both, LineSide::Black}));
  EXPECT_EQ(l.line_ids, (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(l.line_moves[0], Moves{"e4"});
}

TEST(PathLineData, MovesAnnotationsAndRecord) {
  game::GameState g;
  ASSERT_TRUE(game::play_san_move(g, "e4"));
  // current_node() is the node of the move just played, so annotations must be set before the next
  // move is played. These belong to e4, ply 1.
  g.current_node().comments = {"best by test", ""};
  g.current_node().nags = {1, 146};
  // Squares count from a1 = 0 along each rank: 12 is 8 + 4, e2, and 28 is e4. The letter before
  // the squares in the arrow text is the colour, so the R in "Rg1f3" means red, not rook.
  g.current_node().shapes = {{game::ShapeColor::Green, 12, 28}};
  ASSERT_TRUE(game::play_san_move(g, "e5"));
  ASSERT_TRUE(game::play_san_move(g, "Nf3"));
  g.current_node().shapes = {{game::ShapeColor::Red, 6, 21}};
  const game::NodePath path = g.current_path;

  const PathLineData data = path_line_data(g.root, path);
  EXPECT_EQ(data.moves, (Moves{"e4", "e5", "Nf3"}));
  EXPECT_EQ(data.nags, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "$1"}, {1, "$146"}}));
  EXPECT_EQ(data.arrows, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "[%cal Ge2e4]"}, {3, "[%cal Rg1f3]"}}));
  EXPECT_EQ(path_san_list(g.root, {0, 0, 5}), (Moves{"e4", "e5"})) << "a missing index ends the walk";
  EXPECT_TRUE(path_san_list(g.root, {}).empty());

  const game::GameRecord r = build_repertoire_line_record(data, LineSide::Black);
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(r.metadata.white, "?");
  EXPECT_EQ(r.metadata.event, "Opening Repertoire");
  EXPECT_EQ(r.metadata.ply_count, 3);
  EXPECT_EQ(r.metadata.extra_tags.at("LineDesignation"), "Black");
  EXPECT_EQ(r.moves, (Moves{"e4", "e5", "Nf3"}));
  // The empty comment is gone by now, and arrows have become comments under the same one-based
  // ply. Nags in the record count from zero instead, so ply 1 becomes 0.
  EXPECT_EQ(r.comments, (std::vector<game::Comment>{{1, "best by test"}, {1, "[%cal Ge2e4]"}, {3, "[%cal Rg1f3]"}}));
  EXPECT_EQ(r.nags, (std::vector<game::Nag>{{0, 1}, {0, 146}}));
}

// A send needs a key other than the last one sent and at least 300 ms since that send. Refused
// calls leave both untouched: B, refused at 100 and 299 ms, goes out at 300 ms, measured from A.
TEST(PositionStatsThrottle, SameKeyOnceAnd300MsRule) {
  PositionStatsThrottle t;
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  EXPECT_TRUE(t.should_send("A", t0));
  EXPECT_FALSE(t.should_send("A", t0 + 16ms)) << "same key in the next frame";
  EXPECT_FALSE(t.should_send("B", t0 + 100ms)) << "new key within 300 ms";
  EXPECT_FALSE(t.should_send("B", t0 + 299ms));
  EXPECT_TRUE(t.should_send("B", t0 + 300ms)) << "sent once 300 ms have passed";
  EXPECT_FALSE(t.should_send("B", t0 + 900ms));
  EXPECT_TRUE(t.should_send("A", t0 + 1s)) << "another key after the pause";
  EXPECT_FALSE(t.should_send("A", t0 + 2s)) << "back to the last key sent: none";
  // Forgets the last key, so A may be sent again at the very instant it was just refused.
  t.reset();
  EXPECT_TRUE(t.should_send("A", t0 + 2s));
}

}  // namespace
}  // namespace morvex::training
