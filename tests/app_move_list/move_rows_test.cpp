/*
 * Checks how a game tree becomes the move list: build_move_rows flattens it to rows,
 * group_display_lines cuts the rows into lines by variation and depth, and move_cell_look and
 * collapse_marker decide how a move is shown. A path lists the child index taken at each node, so
 * 0 follows the main continuation and a higher index opens a side line. Expected rows are compared
 * as short texts made by describe.
 */
#include "app/move_list/move_rows.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "app_move_list/game_builder.h"

namespace morvex::app::move_list {
namespace {

using testing::play_line;
using testing::worked_example;
using R = MoveListRow;

// Rows written compactly: "1." "1..." a move's SAN with its glyphs and path,
// "(" ")", "{text}" ("{^text}" for text before the move), "…[path]"; each
// with "@depth" appended.
std::vector<std::string> describe(const std::vector<MoveListRow>& rows) {
  std::vector<std::string> out;
  for (const MoveListRow& row : rows) {
    std::string text;
    if (const auto* number = row.get_if<R::MoveNumber>()) text = move_number_text(*number);
    if (const auto* move = row.get_if<R::Move>()) {
      text = move->san;
      for (const auto& glyph : move->nag_texts) text += glyph;
      text += game::format_node_path(move->path);
      if (move->is_current) text += "*";
    }
    if (const auto* comment = row.get_if<R::Comment>()) {
      // The std::string makes the first + a string concatenation; two plain character pointers
      // cannot be added.
      text = "{" + std::string(comment->leading ? "^" : "") + comment->text + "}" + game::format_node_path(comment->path);
    }
    if (row.is<R::VariationStart>()) text = "(";
    if (row.is<R::VariationEnd>()) text = ")";
    if (const auto* collapsed = row.get_if<R::Collapsed>()) text = "\u2026" + game::format_node_path(collapsed->path);
    out.push_back(text + "@" + std::to_string(row.depth));
  }
  return out;
}

using Lines = std::vector<std::string>;

// The side line stands right after e5, the move it replaces, and before 2. Nf3. e5 has no number
// because e4 comes directly before it, but c5 opens a variation and needs its own "1...".
TEST(MoveRowLayout, WorkedExampleWithASideLineAtBlacksFirstMove) {
  const game::GameState game = worked_example();
  EXPECT_EQ(describe(build_move_rows(game.root, true, {0, 1}, {})),
            (Lines{"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "1...@1", "c5[0, 1]*@1", "2.@1", "Nf3[0, 1, 0]@1", ")@1",
                   "2.@0", "Nf3[0, 0, 0]@0"}));
}

// White's alternative d4 stands between e4 and the reply, so e5 needs "1..." again.
TEST(MoveRowLayout, WorkedExampleWithASideLineAtWhitesFirstMove) {
  game::GameState game;
  play_line(game, {}, {"e4", "e5"});
  play_line(game, {}, {"d4"});
  EXPECT_EQ(describe(build_move_rows(game.root, true, {}, {})),
            (Lines{"1.@0", "e4[0]@0", "(@1", "1.@1", "d4[1]@1", ")@1", "1...@0", "e5[0, 0]@0"}));
}

TEST(MoveRowLayout, CommentsGlyphsAndMoveNumbers) {
  game::GameState game;
  play_line(game, {}, {"e4", "e5", "Nf3", "Nc6"});
  // Empty texts are treated in two ways: the one before the first move is dropped, while the one
  // after Nf3 keeps its row. A comment row after a White move, even an empty one, makes Black's
  // next move repeat its number.
  game.root.comments = {"", "before"};
  node_at(game.root, {0})->comments = {"after White"};
  node_at(game.root, {0, 0})->nags = {1, 14};
  node_at(game.root, {0, 0, 0})->comments = {""};
  EXPECT_EQ(describe(build_move_rows(game.root, true, {}, {})),
            (Lines{"{before}[]@0", "1.@0", "e4[0]@0", "{after White}[0]@0", "1...@0", "e5!$14[0, 0]@0", "2.@0",
                   "Nf3[0, 0, 0]@0", "{}[0, 0, 0]@0", "2...@0", "Nc6[0, 0, 0, 0]@0"}));
}

TEST(MoveRowLayout, EmptyGames) {
  game::GameState game;
  EXPECT_TRUE(build_move_rows(game.root, true, {}, {}).empty());
  EXPECT_TRUE(build_move_rows(game.root, false, {}, {}).empty());
  game.root.comments = {"", "only"};
  EXPECT_EQ(describe(build_move_rows(game.root, true, {}, {})), (Lines{"{only}[]@0"}));
}

TEST(MoveRowLayout, CollapseRules) {
  game::GameState game;
  play_line(game, {}, {"e4", "e5", "Nf3"});
  play_line(game, {0}, {"c5", "Nf3", "d6"});    // [0, 1]: three moves
  play_line(game, {0, 1}, {"Nc3"});             // [0, 1, 1]: nested inside [0, 1]
  play_line(game, {0}, {"e6"});                 // [0, 2]: a single move
  node_at(game.root, {0, 1})->comments = {"hidden when collapsed"};
  struct Case {
    const char* name;
    // Keyed by the path of a side line's first move; true collapses it, and false or no entry
    // leaves it open.
    CollapseMap map;
    Lines rows;
  };
  // Collapsing [0, 1] leaves c5 and the marker between the brackets, so its comment, its later
  // moves and the nested line go, while the sibling [0, 2] is untouched. The third case expects
  // the same rows as the first, since e6 has no further move to hide.
  const Case cases[] = {
      {"expanded",
       {},
       {"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "1...@1", "c5[0, 1]@1", "{hidden when collapsed}[0, 1]@1", "2.@1",
        "Nf3[0, 1, 0]@1", "(@2", "2.@2", "Nc3[0, 1, 1]@2", ")@2", "2...@1", "d6[0, 1, 0, 0]@1", ")@1", "(@1", "1...@1",
        "e6[0, 2]@1", ")@1", "2.@0", "Nf3[0, 0, 0]@0"}},
      {"collapsed keeps the first move, hides comments and nested lines",
       {{{0, 1}, true}, {{0, 1, 1}, false}},
       {"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "1...@1", "c5[0, 1]@1", "\u2026[0, 1]@1", ")@1", "(@1", "1...@1",
        "e6[0, 2]@1", ")@1", "2.@0", "Nf3[0, 0, 0]@0"}},
      {"a one-move variation never collapses",
       {{{0, 2}, true}, {{0, 1}, false}},
       {"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "1...@1", "c5[0, 1]@1", "{hidden when collapsed}[0, 1]@1", "2.@1",
        "Nf3[0, 1, 0]@1", "(@2", "2.@2", "Nc3[0, 1, 1]@2", ")@2", "2...@1", "d6[0, 1, 0, 0]@1", ")@1", "(@1", "1...@1",
        "e6[0, 2]@1", ")@1", "2.@0", "Nf3[0, 0, 0]@0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(build_move_rows(game.root, true, {}, c.map)), c.rows) << c.name;
}

TEST(MoveRowLayout, MainLineOnlyMarksOnlyAMainLineCurrentMove) {
  game::GameState game = worked_example();
  node_at(game.root, {0})->nags = {1};
  node_at(game.root, {0})->comments = {"no comments here"};
  // With the second argument false the rows hold numbers and moves alone, so the glyph, the
  // comment and the collapse entry have no effect.
  EXPECT_EQ(describe(build_move_rows(game.root, false, {0, 0}, {{{0, 1}, true}})),
            (Lines{"1.@0", "e4[0]@0", "e5[0, 0]*@0", "2.@0", "Nf3[0, 0, 0]@0"}));
  EXPECT_EQ(describe(build_move_rows(game.root, false, {0, 1}, {})),
            (Lines{"1.@0", "e4[0]@0", "e5[0, 0]@0", "2.@0", "Nf3[0, 0, 0]@0"}));
}

TEST(MoveRowLayout, NumbersCountFromThePositionsOwnMoveNumber) {
  // A set-up position with Black to move (position editor, a FEN game, a
  // puzzle): the first move is Black's, numbered "N...".
  game::GameState game;
  game.reset_to_position(*chess::Position::from_fen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"));
  play_line(game, {}, {"Kd7", "e4"});
  // Kd7 is Black's half of move 1, so White's e4 is already move 2 although it is the game's
  // second ply.
  EXPECT_EQ(describe(build_move_rows(game.root, true, {}, {})), (Lines{"1...@0", "Kd7[0]@0", "2.@0", "e4[0, 0]@0"}));
  EXPECT_EQ(describe(build_move_rows(game.root, false, {}, {})), (Lines{"1...@0", "Kd7[0]@0", "2.@0", "e4[0, 0]@0"}));

  game::GameState late;
  late.reset_to_position(*chess::Position::from_fen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 30"));
  play_line(late, {}, {"Kd7", "Kd2", "Ke6"});
  play_line(late, {}, {"Ke7"});
  play_line(late, {0}, {"e4"});
  // Ke6 has "31..." because the side line e4 comes in between; in the main-line rows below it
  // follows Kd2 directly and has no number.
  EXPECT_EQ(describe(build_move_rows(late.root, true, {}, {})),
            (Lines{"30...@0", "Kd7[0]@0", "(@1", "30...@1", "Ke7[1]@1", ")@1", "31.@0", "Kd2[0, 0]@0", "(@1", "31.@1",
                   "e4[0, 1]@1", ")@1", "31...@0", "Ke6[0, 0, 0]@0"}));
  EXPECT_EQ(describe(build_move_rows(late.root, false, {}, {})),
            (Lines{"30...@0", "Kd7[0]@0", "31.@0", "Kd2[0, 0]@0", "Ke6[0, 0, 0]@0"}));
}

TEST(MoveRowLayout, TextBeforeASideLinesFirstMoveStandsInFront) {
  game::GameState game = worked_example();
  node_at(game.root, {0, 1})->leading_comments = {"More active is"};
  node_at(game.root, {0, 1})->comments = {"after c5"};
  EXPECT_EQ(describe(build_move_rows(game.root, true, {}, {})),
            (Lines{"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "{^More active is}[0, 1]@1", "1...@1", "c5[0, 1]@1",
                   "{after c5}[0, 1]@1", "2.@1", "Nf3[0, 1, 0]@1", ")@1", "2.@0", "Nf3[0, 0, 0]@0"}));
  // Collapsed, it still shows before the first move; the marker finds the move.
  const auto rows = build_move_rows(game.root, true, {}, {{{0, 1}, true}});
  EXPECT_EQ(describe(rows), (Lines{"1.@0", "e4[0]@0", "e5[0, 0]@0", "(@1", "{^More active is}[0, 1]@1", "1...@1",
                                   "c5[0, 1]@1", "\u2026[0, 1]@1", ")@1", "2.@0", "Nf3[0, 0, 0]@0"}));
  // Rows 3 to 6 are the bracket, the leading text, "1..." and c5, so the text must not hide that
  // c5 is the line's first move.
  EXPECT_EQ(collapse_marker(rows, 3, 6, game.root, {{{0, 1}, true}}), std::optional<bool>(true));
}

TEST(MoveRowLayout, CollectAllPathsAndHasVariations) {
  game::GameState plain;
  play_line(plain, {}, {"e4", "e5"});
  std::vector<game::NodePath> paths;
  collect_all_paths(plain.root, {}, paths);
  EXPECT_TRUE(paths.empty());
  EXPECT_FALSE(has_variations(plain.root));

  game::GameState game = worked_example();
  collect_all_paths(game.root, {}, paths);
  EXPECT_EQ(paths, (std::vector<game::NodePath>{{0, 1}}));
  EXPECT_TRUE(has_variations(game.root));

  play_line(game, {0, 1}, {"Nc3"});  // nested [0, 1, 1]
  play_line(game, {}, {"d4"});      // [1]
  paths.clear();
  collect_all_paths(game.root, {}, paths);
  // The order is depth first: [0, 1] and its nested [0, 1, 1] lie below e4 and come before e4's
  // sibling [1].
  EXPECT_EQ(paths, (std::vector<game::NodePath>{{0, 1}, {0, 1, 1}, {1}}));
}

// A long game with nested side lines every few moves, laid out on a thread
// with a small stack: a layout that recursed along the line would overflow it.
TEST(MoveRowLayout, DeepGamesLayOutWithoutRecursion) {
  game::GameState game;
  game.analysis_mode = true;
  // Both knights go out and back, so the pieces stand as at the start after every four plies and
  // the same moves stay legal for all 2000.
  const char* cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  for (int ply = 0; ply < 2000; ++ply) ASSERT_TRUE(game::play_san_move(game, cycle[ply % 4]).has_value());
  game::NodePath path;
  // At ply 3, 103 and so on up to 1803 the path length is a multiple of four, so the pieces are on
  // their starting squares with White to move, and Nc3 opens a side line beside Nf3. d6 then
  // becomes a second reply to Nc3 beside Nc6. That gives 19 places.
  for (int ply = 0; ply < 1900; ++ply) {
    path.push_back(0);
    if (ply % 100 == 3) {  // a side line with a nested side line, after Black's Ng8
      play_line(game, path, {"Nc3", "Nc6"});
      play_line(game, game::child_path(path, 1), {"d6"});
    }
  }
  struct Job {
    const game::GameState* game;
    std::size_t rows = 0;
    std::size_t paths = 0;
    bool variations = false;
  } job{&game};
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // input and results travel through Job.
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->rows = build_move_rows(j->game->root, true, {}, {}).size();
    std::vector<game::NodePath> paths;
    collect_all_paths(j->game->root, {}, paths);
    j->paths = paths.size();
    j->variations = has_variations(j->game->root);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 128 KiB over 2000 plies leaves about 65 bytes for each, too little for a recursive walk with a
  // stack frame per ply.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  // The thread writes into job, which lives on this stack, so the results are read only after the
  // join.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.paths, 38u);  // 19 side lines, each with one nested
  EXPECT_TRUE(job.variations);
  // The main line alone gives 2000 moves and 1000 White numbers, so more than 3000 rows shows that
  // side lines were laid out too.
  EXPECT_GT(job.rows, 3000u);
}

TEST(DisplayLines, GroupingFollowsVariationsAndDepth) {
  const game::GameState game = worked_example();
  const auto rows = build_move_rows(game.root, true, {}, {});
  // 1. e4 e5 | ( 1... c5 2. Nf3 ) | 2. Nf3
  EXPECT_EQ(group_display_lines(rows),
            (std::vector<DisplayLine>{{0, 0, 3}, {1, 3, 9}, {0, 9, 11}}));

  // Comments before the first move join the first line; a row of another
  // depth after a variation's end starts a line of its own.
  std::vector<MoveListRow> handmade = {
      {R::Comment{"c", {}}, 0},    {R::MoveNumber{1, false}, 0}, {R::VariationStart{}, 1}, {R::VariationStart{}, 2},
      {R::VariationEnd{}, 2},      {R::MoveNumber{1, true}, 1},  {R::VariationEnd{}, 1},   {R::MoveNumber{2, false}, 0},
  };
  // Entries are depth, first row and the row after the last. Row 2 opens depth 1 and row 3 depth
  // 2, so the outer bracket is a line by itself; rows 5 and 6 are back at depth 1 and end with its
  // closing bracket.
  EXPECT_EQ(group_display_lines(handmade),
            (std::vector<DisplayLine>{{0, 0, 2}, {1, 2, 3}, {2, 3, 5}, {1, 5, 7}, {0, 7, 8}}));
  EXPECT_FLOAT_EQ(line_indent(0), 0.0f);
  EXPECT_FLOAT_EQ(line_indent(3), 48.0f);
}

TEST(MoveCellLooks, CurrentBeforeDeviationBeforeLineEndDimming) {
  auto move = [](game::NodePath path, bool current) { return R::Move{"x", {}, std::move(path), current}; };
  struct Case {
    const char* name;
    R::Move move;
    std::optional<std::size_t> deviation;
    std::optional<std::uint32_t> line_end;
    MoveCellLook look;
  };
  // The two positions count differently. The deviation is an index from 0, so 1 fits [0, 0], the
  // second ply; the line end is compared with the path length, so 3 dims [0, 0, 0] but not [0, 0].
  // A path with a nonzero index is a side line and gets neither look. The flag in the look stays
  // set for a deviation even when the move is current.
  const Case cases[] = {
      {"plain", move({0, 0}, false), std::nullopt, std::nullopt, {MoveLook::Plain, false}},
      {"current", move({0, 0}, true), std::nullopt, std::nullopt, {MoveLook::Current, false}},
      {"current past the line end", move({0, 0, 0}, true), std::nullopt, 3, {MoveLook::CurrentDimmed, false}},
      {"current deviation keeps the hover", move({0, 0}, true), 1, std::nullopt, {MoveLook::Current, true}},
      {"deviation", move({0, 0}, false), 1, std::nullopt, {MoveLook::Deviation, true}},
      {"deviation past the line end is not dimmed", move({0, 0, 0}, false), 2, 1, {MoveLook::Deviation, true}},
      {"past the line end", move({0, 0, 0}, false), std::nullopt, 3, {MoveLook::Dimmed, false}},
      {"before the line end", move({0, 0}, false), std::nullopt, 3, {MoveLook::Plain, false}},
      {"side lines are never dimmed", move({0, 1, 0, 0}, false), std::nullopt, 1, {MoveLook::Plain, false}},
      {"a side-line move is no deviation", move({1, 0}, false), 1, std::nullopt, {MoveLook::Plain, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(move_cell_look(c.move, c.deviation, c.line_end), c.look) << c.name;
  EXPECT_EQ(compact_move_look(move({0, 0, 0}, false), 3), MoveLook::Dimmed);
  EXPECT_EQ(compact_move_look(move({0, 0}, true), 3), MoveLook::Current);
  EXPECT_EQ(compact_move_look(move({0, 0, 0}, true), 3), MoveLook::CurrentDimmed);
}

TEST(CollapseMarkers, OnlyBeforeASideLinesFirstMoveThatGoesOn) {
  game::GameState game = worked_example();
  play_line(game, {0}, {"e6"});  // [0, 2], a single move
  const auto rows = build_move_rows(game.root, true, {}, {});
  const auto lines = group_display_lines(rows);
  std::vector<std::string> markers;
  // The rows were laid out open, yet the marker says collapsed: the state comes from the map
  // passed in here. A move that gets no marker, such as e6 with nothing after it, gives nullopt,
  // which differs from false for an open line.
  for (const DisplayLine& line : lines)
    for (std::size_t i = line.first; i < line.last; ++i)
      if (auto marker = collapse_marker(rows, line.first, i, game.root, {{{0, 1}, true}}))
        markers.push_back(game::format_node_path(rows[i].get_if<R::Move>()->path) + (*marker ? " collapsed" : " open"));
  EXPECT_EQ(markers, (Lines{"[0, 1] collapsed"}));
  const auto open_rows = build_move_rows(game.root, true, {}, {});
  // Row 5 is c5, after the bracket and "1..."; a path that is not in the map counts as open.
  EXPECT_EQ(collapse_marker(open_rows, 3, 5, game.root, {}), std::optional<bool>(false));
}

}  // namespace
}  // namespace morvex::app::move_list
