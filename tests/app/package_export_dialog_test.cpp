// The package export dialog: its decisions as plain functions, then the
// window drawn headless and clicked like a user would.

#include "app/model/package_export_dialog.h"

#include <gtest/gtest.h>

#include "app/headless_ui.h"
#include "app/ui/database/package_export_window.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
namespace pkg = database::package;
using testing::HeadlessUi;

TEST(PackageExportDialogState, OpeningAndClosingKeepTheChoices) {
  // The dialog is first filled with leftovers of an earlier export next to the user's choices, to
  // tell apart what opening resets and what it keeps.
  PackageExportDialog dialog;
  dialog.include_puzzles = false;
  dialog.include_repertoire = false;
  dialog.side_filter = RepertoireSideFilter::Black;
  dialog.path_text = "/tmp/x";
  dialog.result = PackageExportResult{};
  dialog.progress = PackageExportProgress{};
  dialog.confirm_overwrite = true;

  // Opening drops the result, the progress and the overwrite question, which belong to one export,
  // and leaves the choices as they were.
  open_export_dialog(dialog);
  EXPECT_TRUE(dialog.open);
  EXPECT_FALSE(dialog.result);
  EXPECT_FALSE(dialog.progress);
  EXPECT_FALSE(dialog.confirm_overwrite);
  EXPECT_FALSE(dialog.include_repertoire) << "the menu leaves the choice alone";

  // Opening from a tab is a request for that tab's lines, so it switches the repertoire on even
  // though the user had turned it off, and remembers the tab.
  open_export_dialog_for_tab(dialog, 3);
  EXPECT_TRUE(dialog.include_repertoire);
  EXPECT_EQ(dialog.source_tab, 3u);

  // Closing forgets the source tab, so a later opening from the menu is not tied to it. The path,
  // the side and the puzzle choice outlive both openings and the close.
  close_export_dialog(dialog);
  EXPECT_FALSE(dialog.open);
  EXPECT_FALSE(dialog.source_tab);
  EXPECT_EQ(dialog.path_text, "/tmp/x");
  EXPECT_EQ(dialog.side_filter, RepertoireSideFilter::Black);
  EXPECT_FALSE(dialog.include_puzzles);
}

TEST(PackageExportDialogState, RangeFields) {
  PackageExportDialog dialog;
  // An end below the start is pulled up instead of being refused, so 5 to 2 becomes the one-puzzle
  // range 5 to 5.
  set_puzzle_range(dialog, 5, 2);
  EXPECT_EQ(dialog.range_end, 5u) << "the end is raised to the start";
  EXPECT_EQ(dialog.puzzle_selection, PuzzleSelection::range(5, 5));
  set_puzzle_range(dialog, 1, 9);
  EXPECT_EQ(dialog.puzzle_selection, PuzzleSelection::range(1, 9));
  // Both ends count: 1 to 9 gives 9 - 1 + 1 = 9. With 4 to 2 the end is taken as 4, which gives 1
  // and not a negative count.
  EXPECT_EQ(puzzles_in_range_text(1, 9), "9 puzzles in selected range");
  EXPECT_EQ(puzzles_in_range_text(4, 2), "1 puzzles in selected range");
  // The highest index is the count minus one, so 100 puzzles end at 99. An empty database has to
  // give 0, as subtracting from an unsigned zero would wrap around.
  EXPECT_EQ(puzzle_range_max(0), 0u);
  EXPECT_EQ(puzzle_range_max(100), 99u);
}

TEST(PackageExportDialogState, ExportButtonRule) {
  struct Case {
    const char* what;
    bool path, running, puzzles, repertoire, result;
    bool enabled, note;
  };
  // Export needs a path, at least one chosen table, no running export and no result on show. The
  // note appears only when neither table is chosen, and a shown result suppresses it too.
  const Case cases[] = {
      {"ready", true, false, true, true, false, true, false},
      {"no path", false, false, true, true, false, false, false},
      {"running", true, true, true, true, false, false, false},
      {"only puzzles", true, false, true, false, false, true, false},
      {"only repertoire", true, false, false, true, false, true, false},
      {"nothing chosen", true, false, false, false, false, false, true},
      {"result on show", true, false, true, true, true, false, false},
      {"nothing chosen but a result", true, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    PackageExportDialog dialog;
    if (c.path) dialog.path_text = "/tmp/out";
    // The text was written directly into the field, so it has to be carried over to the output
    // path before the rule is asked.
    sync_output_path(dialog);
    if (c.running) dialog.progress = PackageExportProgress{};
    dialog.include_puzzles = c.puzzles;
    dialog.include_repertoire = c.repertoire;
    if (c.result) dialog.result = PackageExportResult{};
    EXPECT_EQ(export_enabled(dialog), c.enabled) << c.what;
    EXPECT_EQ(needs_data_type_note(dialog), c.note) << c.what;
  }
}

TEST(PackageExportDialogState, OverwriteIsAskedForThePathAsEntered) {
  morvex::testing::TempDir tmp;
  morvex::testing::write_file(tmp / "plain", "x");
  morvex::testing::write_file(tmp / "other.morvex", "x");
  // The existence test is passed in as a function, which leaves the decision itself free of file
  // system calls.
  auto exists = [](const fs::path& p) { return fs::exists(p); };

  PackageExportDialog dialog;
  set_package_export_path(dialog, tmp / "plain");
  // The first press on an existing file only raises the question. Export comes out of
  // answer_overwrite() once the user agrees; a refusal returns None, and the next press asks
  // again.
  EXPECT_EQ(press_export(dialog, exists), PackageDialogAction::None);
  EXPECT_TRUE(dialog.confirm_overwrite);
  EXPECT_EQ(answer_overwrite(dialog, false), PackageDialogAction::None);
  EXPECT_FALSE(dialog.confirm_overwrite);
  EXPECT_EQ(press_export(dialog, exists), PackageDialogAction::None);
  EXPECT_EQ(answer_overwrite(dialog, true), PackageDialogAction::Export);
  EXPECT_FALSE(dialog.confirm_overwrite);

  // "other" does not exist as entered, though "other.morvex" does: no question.
  set_package_export_path(dialog, tmp / "other");
  EXPECT_EQ(press_export(dialog, exists), PackageDialogAction::Export);
  EXPECT_FALSE(dialog.confirm_overwrite);
}

TEST(PackageExportDialogState, OptionsFollowTheChoices) {
  PackageExportDialog dialog;
  set_package_export_path(dialog, "/tmp/a.morvex");
  set_puzzle_range(dialog, 2, 4);
  dialog.side_filter = RepertoireSideFilter::White;
  // The include flags are not set here: a fresh dialog has both tables chosen, so both options
  // carry a value.
  auto options = package_export_options(dialog);
  EXPECT_EQ(options.puzzles, PuzzleSelection::range(2, 4));
  EXPECT_EQ(options.repertoire, RepertoireSideFilter::White);
  EXPECT_EQ(options.output_path, fs::path("/tmp/a.morvex"));

  dialog.include_puzzles = false;
  dialog.include_repertoire = false;
  dialog.path_text.clear();
  // A table that is not chosen becomes an empty option, whatever range or side is still stored for
  // it, and a cleared text gives an empty path.
  sync_output_path(dialog);
  options = package_export_options(dialog);
  EXPECT_FALSE(options.puzzles);
  EXPECT_FALSE(options.repertoire);
  EXPECT_TRUE(options.output_path.empty());
}

TEST(PackageExportDialogState, RepertoireRowsBySourceTab) {
  std::vector<pkg::CachedRepertoireLine> lines(2);
  lines[0].moves = {"e4"};
  lines[0].side = pkg::RepertoireSide::White;
  lines[1].moves = {"d4", "d5"};
  lines[1].side = pkg::RepertoireSide::Black;
  struct Case {
    const char* what;
    bool include;
    std::optional<std::size_t> source_tab;
    std::optional<std::size_t> openings_tab;
    std::optional<std::size_t> rows;  // none: no list at all
  };
  // No value means that no list is drawn, while zero rows means an empty list. Opened from the
  // menu, the dialog uses the Openings database if there is one. Opened from a tab, it lists lines
  // only if that tab is the Openings tab, and otherwise shows the empty list, even with no
  // Openings database at all.
  const Case cases[] = {
      {"not included", false, std::nullopt, 0, std::nullopt},
      {"menu, Openings database open", true, std::nullopt, 1, 2},
      {"menu, no Openings database", true, std::nullopt, std::nullopt, std::nullopt},
      {"from the Openings tab", true, 1, 1, 2},
      {"from another tab", true, 0, 1, 0},
      {"from a tab, no Openings database", true, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    PackageExportDialog dialog;
    dialog.include_repertoire = c.include;
    dialog.source_tab = c.source_tab;
    auto rows = repertoire_rows_for_dialog(dialog, c.openings_tab, lines);
    // Presence is compared first, because the row count may be read only when both sides hold a
    // value.
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.what;
    if (rows) {
      EXPECT_EQ(rows->size(), *c.rows) << c.what;
    }
  }
  PackageExportDialog black;
  black.side_filter = RepertoireSideFilter::Black;
  auto rows = repertoire_rows_for_dialog(black, 0, lines);
  ASSERT_TRUE(rows);
  // The Black filter drops the e4 line, which belongs to White. The remaining moves are stored as
  // d4 and d5 and shown as from and to squares, which takes replaying them from the starting
  // position.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().move_sequence, "d2d4 d7d5");
}

TEST(PackageExportDialogState, PollKeepsLastProgressThenTheResult) {
  PackageExportDialog dialog;
  dialog.source_tab = 2;
  // Starting sets a zero progress at once, so the dialog counts as running before the first poll
  // brings anything. It also lets go of the source tab.
  mark_export_started(dialog);
  EXPECT_FALSE(dialog.source_tab);
  EXPECT_EQ(dialog.progress, (PackageExportProgress{0, 0, pkg::PackageExportStage::WritingPuzzles}));

  apply_export_poll(dialog, {});
  EXPECT_TRUE(dialog.progress) << "an empty poll changes nothing";
  apply_export_poll(dialog, {PackageExportProgress{0, 7, pkg::PackageExportStage::WritingRepertoire}, std::nullopt});
  EXPECT_EQ(dialog.progress->stage, pkg::PackageExportStage::WritingRepertoire);

  PackageExportResult failed = pkg::PackageExportError{pkg::PackageExportError::Kind::NoData, {}}.as_result();
  // A result ends the run: it clears the progress in the same step, so the dialog is never left
  // with both after this poll.
  apply_export_poll(dialog, {std::nullopt, failed});
  EXPECT_FALSE(dialog.progress);
  ASSERT_TRUE(dialog.result);
  EXPECT_EQ(dialog.result->error, "No valid data available for export");
  open_export_dialog_for_tab(dialog, 0);
  EXPECT_FALSE(dialog.result) << "the next request drops the old outcome";
}

TEST(PackageImportStatus, Texts) {
  const fs::path package = "/home/me/lines.morvex";
  pkg::PackageImportSuccess done;
  done.folder = "/home/me/lines";
  // The flag in StatusText marks an error. Skipped members do not set it, since the package was
  // still opened; they are only counted and named with their reasons.
  EXPECT_EQ(package_import_status(package, done, std::nullopt),
            (StatusText{"Opened .morvex file: /home/me/lines.morvex", false}));
  done.skipped.push_back({"../x", "its name leaves the package folder"});
  EXPECT_EQ(package_import_status(package, done, std::nullopt),
            (StatusText{"Opened .morvex file: /home/me/lines.morvex (1 member skipped: '../x' (its name leaves the "
                        "package folder))",
                        false}));
  // An error from opening the databases replaces the whole success text, so the skipped member
  // from above is no longer mentioned.
  EXPECT_EQ(package_import_status(package, done, std::string("Maximum of 10 databases reached")),
            (StatusText{"Maximum of 10 databases reached", true}));
  pkg::PackageImportOutcome failed = std::unexpected(pkg::PackageImportError{pkg::PackageImportError::Kind::NoParquet, {}, 0});
  EXPECT_EQ(package_import_status(package, failed, std::nullopt),
            (StatusText{"Import failed: Archive contains no Parquet files", true}));
}

TEST(PackageImportStatus, WhatTheDatabasesReceived) {
  using Content = pkg::PackageContent;
  const fs::path package = "/p/course.morvex";
  struct Case {
    std::vector<pkg::ImportedDatabase> databases;
    const char* text;
  };
  // The two numbers are the entries received and the entries left out; a zero in the second adds
  // no text. When the last flag is set, the database of an earlier import was kept and the counts
  // are not shown at all.
  const Case cases[] = {
      {{{"/p/course", Content::Puzzles, 3, 0, false}, {"/p/course/course repertoire", Content::Repertoire, 4, 0, false}},
       "Opened .morvex file: /p/course.morvex (3 puzzles; 4 repertoire lines)"},
      {{{"/p/course", Content::Repertoire, 5, 2, false}},
       "Opened .morvex file: /p/course.morvex (5 repertoire lines; 2 repertoire lines left out (moves that do not "
       "replay))"},
      {{{"/p/course", Content::Puzzles, 0, 0, true}, {"/p/course/course repertoire", Content::Repertoire, 0, 0, true}},
       "Opened .morvex file: /p/course.morvex (puzzle database of an earlier import kept; repertoire database of an "
       "earlier import kept)"},
  };
  for (const Case& c : cases) {
    pkg::PackageImportSuccess done;
    done.folder = "/p/course";
    done.databases = c.databases;
    EXPECT_EQ(package_import_status(package, done, std::nullopt), (StatusText{c.text, false}));
  }
  pkg::PackageImportSuccess both;
  // A count of one takes the singular, for received and left-out entries alike. Skipped members
  // come after the databases, separated by semicolons within the same brackets.
  both.databases = {{"/p/course", Content::Puzzles, 1, 1, false}};
  both.skipped.push_back({"../x", "its name leaves the package folder"});
  EXPECT_EQ(package_import_status(package, both, std::nullopt).text,
            "Opened .morvex file: /p/course.morvex (1 puzzle; 1 puzzle left out (moves that do not replay); 1 member "
            "skipped: '../x' (its name leaves the package folder))");
}

// ---- the window, headless ----

// What the open databases offer the dialog.
PackageDialogInputs offered(bool puzzle_database, bool openings_database, std::uint64_t puzzles, std::uint64_t lines) {
  // The reading flags stay at their defaults; a test that needs a table still being read sets them
  // on the returned value.
  PackageDialogInputs inputs;
  inputs.has_puzzle_database = puzzle_database;
  inputs.has_opening_tree_database = openings_database;
  inputs.puzzles_available = puzzles;
  inputs.lines_available = lines;
  return inputs;
}

// Draws the dialog frame by frame and clicks the controls where the last frame put them. The
// drawing call refills drawn with the rectangles, click() aims at their centres, and actions
// collects what the dialog asked its caller to do, in order.
struct DialogFixture {
  HeadlessUi ui;
  PackageExportDialog dialog;
  PackageDialogInputs inputs;
  PackageDialogWidgets drawn;
  std::vector<PackageDialogAction> actions;

  std::function<void()> drawer() {
    // The lambda captures this, so the fixture has to outlive it. None is returned by frames in
    // which nothing was requested, and leaving it out lets the tests compare actions exactly.
    return [this] {
      const PackageDialogAction action = show_export_package_dialog(dialog, inputs, &drawn);
      if (action != PackageDialogAction::None) actions.push_back(action);
    };
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui.frame(drawer());
  }
  void click(const std::optional<Rect>& rect) {
    // A failed assertion here leaves only this function; the test itself goes on with its next
    // statement.
    ASSERT_TRUE(rect) << "control not drawn";
    // The rectangle usually lies inside drawn, which the click's own frames overwrite. The centre
    // is worked out before the call, so that does no harm.
    ui.click((rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2, drawer());
    frames(1);  // what the click changed is drawn
  }
};

TEST(PackageExportWindow, WithoutDesignatedDatabasesBothTablesAreOff) {
  DialogFixture f;
  open_export_dialog(f.dialog);
  f.frames(2);
  ASSERT_TRUE(f.drawn.window);
  EXPECT_FLOAT_EQ(f.drawn.window->width(), kPackageDialogWidth);
  // Drawing itself turns the choices off when no database can supply them: a fresh dialog includes
  // the repertoire, and opening does not change that.
  EXPECT_FALSE(f.dialog.include_puzzles);
  EXPECT_FALSE(f.dialog.include_repertoire);
  EXPECT_FALSE(f.drawn.all_puzzles) << "no puzzle options without a Puzzle database";
  EXPECT_FALSE(f.drawn.sides[0]);
}

TEST(PackageExportWindow, ExportAsksBeforeOverwritingThenExports) {
  morvex::testing::TempDir tmp;
  morvex::testing::write_file(tmp / "old.morvex", "x");
  DialogFixture f;
  f.inputs = offered(true, true, 100, 50);
  open_export_dialog(f.dialog);
  // Only the text is set, without sync_output_path(); the window has to take the path from the
  // field by itself.
  f.dialog.path_text = (tmp / "old.morvex").string();
  f.frames(2);
  ASSERT_TRUE(f.drawn.sides[2]);
  f.click(f.drawn.sides[2]);
  EXPECT_EQ(f.dialog.side_filter, RepertoireSideFilter::Black);
  f.click(f.drawn.range);
  EXPECT_EQ(f.dialog.puzzle_selection.kind, PuzzleSelection::Kind::Range);
  EXPECT_TRUE(f.drawn.range_start);

  f.click(f.drawn.export_button);
  EXPECT_TRUE(f.dialog.confirm_overwrite);
  // The first press must not reach the caller as an Export, or the file would be overwritten
  // before the user answered.
  EXPECT_TRUE(f.actions.empty());
  f.click(f.drawn.overwrite_no);
  EXPECT_FALSE(f.dialog.confirm_overwrite);
  EXPECT_TRUE(f.actions.empty());
  f.click(f.drawn.export_button);
  f.click(f.drawn.overwrite_yes);
  // Two presses and one refusal still add up to a single Export.
  EXPECT_EQ(f.actions, std::vector<PackageDialogAction>{PackageDialogAction::Export});
}

TEST(PackageExportWindow, BrowseAndCancel) {
  DialogFixture f;
  f.inputs = offered(true, false, 3, 0);
  open_export_dialog(f.dialog);
  f.frames(2);
  f.click(f.drawn.browse);
  f.click(f.drawn.close_button);
  EXPECT_EQ(f.actions, (std::vector<PackageDialogAction>{PackageDialogAction::Browse, PackageDialogAction::Close}));
  // The window closes the dialog itself and reports Close as well; the fixture only records
  // actions and changes nothing in response. Browse leaves the dialog open, or the second click
  // would have found no button.
  EXPECT_FALSE(f.dialog.open);
  f.frames(1);
  EXPECT_FALSE(f.drawn.window) << "a closed dialog draws nothing";
}

TEST(PackageExportWindow, ExportWaitsForTheChosenTablesBeingRead) {
  struct Case {
    bool puzzles_reading, lines_reading, include_puzzles, include_repertoire;
    bool enabled;
  };
  // Only a table that is both chosen and still being read holds the export back, so a slow puzzle
  // database does not delay an export of the repertoire alone.
  const Case cases[] = {
      {false, false, true, true, true},   {true, false, true, true, false}, {false, true, true, true, false},
      {true, false, false, true, true},   // the puzzles are not wanted
      {false, true, true, false, true},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    f.inputs = offered(true, true, 2, 1);
    f.inputs.puzzles_reading = c.puzzles_reading;
    f.inputs.lines_reading = c.lines_reading;
    open_export_dialog(f.dialog);
    f.dialog.include_puzzles = c.include_puzzles;
    f.dialog.include_repertoire = c.include_repertoire;
    // The file must not exist: an overwrite question would also yield no action, and an enabled
    // button would then look disabled.
    f.dialog.path_text = "/nonexistent/folder/x";
    f.frames(2);
    f.click(f.drawn.export_button);
    EXPECT_EQ(f.actions.size(), c.enabled ? 1u : 0u) << c.puzzles_reading << c.lines_reading << c.include_puzzles;
  }
  EXPECT_EQ(puzzles_reading_text(2), "Reading puzzles... 2 so far");
}

TEST(PackageExportWindow, ResultDisablesExport) {
  DialogFixture f;
  f.inputs = offered(true, true, 3, 2);
  open_export_dialog(f.dialog);
  f.dialog.path_text = "/nonexistent/folder/x";
  // The result is set after opening, because opening clears it. Path and tables are in place, so
  // the result is the only thing left that can disable the button.
  f.dialog.result = PackageExportResult{"/nonexistent/folder/x.morvex", std::nullopt, 1234, 2, true};
  f.frames(2);
  f.click(f.drawn.export_button);
  EXPECT_TRUE(f.actions.empty()) << "Export is disabled while a result shows";
  f.click(f.drawn.close_button);
  EXPECT_EQ(f.actions, std::vector<PackageDialogAction>{PackageDialogAction::Close});
  // Closing drops the result too, so the outcome does not stay in the dialog state.
  EXPECT_FALSE(f.dialog.result);
}

}  // namespace
}  // namespace morvex::app
