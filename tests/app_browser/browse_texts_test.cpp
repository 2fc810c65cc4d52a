// What the browser shows, worked out without drawing: numbered moves, the
// calendar's reading of a date text, the pager, the result bar, the filter
// choices and cells; and the column widths file.

#include "app/browser/browse_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_browser/browse_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using namespace testing;

// Calls the browser's text functions with fixed inputs and compares the strings, numbers and flags
// they return, so nothing has to be drawn. Most tests loop over a table of cases, and a new edge
// case is one more row. The pager and status tests fill a BrowsePanel by hand first, because those
// functions read its fields. The column width tests work on a real temporary folder and a
// diagnostics stream; their steps build on each other, each load reading what the step before left
// on disk.
TEST(BrowseTexts, NumberedMoves) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"d4", "1. d4"},
      {"e4 e5 Nf3 Nc6 Bb5", "1. e4 e5 2. Nf3 Nc6 3. Bb5"},
      {" e4   c5 ", "1. e4 c5"},
      {"a b c d e f g", "1. a b 2. c d 3. e f 4. g"},
      {"a b c d e f g h", "1. a b 2. c d 3. e f 4. g h"},
      {"e4\te5\n\xE2\x80\x83Nf3", "1. e4 e5 2. Nf3"},  // tabs, new lines and an em space
  };
  // Moves are paired after splitting on any run of blanks, so an odd last move stands alone: seven
  // moves end in "4. g", eight in "4. g h".
  for (const auto& [moves, expected] : cases) EXPECT_EQ(format_numbered_moves(moves), expected) << moves;
  // A game set up with Black to move at move 30 numbers from there.
  EXPECT_EQ(format_numbered_moves("Kd7 Kd2 Ke6", 59), "30... Kd7 31. Kd2 Ke6");
  // Given a row, the start comes from the FEN in its tags: Black to move at move 30 means (30 - 1)
  // * 2 + 1 = 59 half moves already played, the same offset as passed by hand above.
  database::GameRow study;
  study.moves = "Kd8 Rh8+ Kc7";
  study.opening_tags = R"({"FEN":"4k3/8/4K3/8/8/8/8/7R b - - 0 30","SetUp":"1"})";
  EXPECT_EQ(format_numbered_moves(study), "30... Kd8 31. Rh8+ Kc7");
  // Without tags the same moves count from 1, and the first is taken as White's.
  study.opening_tags.reset();
  EXPECT_EQ(format_numbered_moves(study), "1. Kd8 Rh8+ 2. Kc7");
}

TEST(BrowseTexts, ParseDateText) {
  struct Case {
    const char* text;
    CalendarDate expected;
  };
  // Each part between dots is read on its own, and one that does not read falls back to its
  // default from 2024.1.1 without spoiling the others. Numbers that do read are pulled into range:
  // month 13 becomes 12, day 40 becomes 31, and 0 becomes 1. "2024-05-01" has no dots, so the
  // whole text is one unreadable year. A fourth part is ignored.
  const Case cases[] = {
      {"", {2024, 1, 1}},
      {"1999.12.31", {1999, 12, 31}},
      {"2023.02", {2023, 2, 1}},
      {"2024.13.40", {2024, 12, 31}},
      {"2024.0.0", {2024, 1, 1}},
      {"abc", {2024, 1, 1}},
      {"-44.03.15", {-44, 3, 15}},
      {"+7.+3.+9", {7, 3, 9}},
      {"2023.02.31", {2023, 2, 31}},  // not checked against the month
      {"2024. 5.06", {2024, 1, 6}},   // a blank before the month: the month does not read
      {"2024-05-01", {2024, 1, 1}},
      {"+.5", {2024, 5, 1}},
      {"-", {2024, 1, 1}},
      {"2024.-3.1", {2024, 1, 1}},
      {"99999999999.5.5", {2024, 5, 5}},  // out of range
      {"2024.5.5.7", {2024, 5, 5}},
      {"..", {2024, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_date_text(c.text), c.expected) << c.text;
}

TEST(BrowseTexts, DaysInMonth) {
  struct Case {
    std::int32_t year;
    std::uint32_t month;
    std::uint32_t days;
  };
  // 1900 divides by 100 but not by 400, so it is no leap year, while 2000 is. The rule runs on
  // below zero: -44 divides by 4 and gets 29 days.
  const Case cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2023, 2, 28}, {2024, 2, 29}, {2024, 1, 31},
                        {2024, 4, 30}, {2024, 12, 31}, {2023, 11, 30}, {-44, 2, 29}};
  for (const Case& c : cases) EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "." << c.month;
}

TEST(BrowseTexts, CalendarDateText) {
  EXPECT_EQ(format_calendar_date(2024, 3, 7), "2024.03.07");
  EXPECT_EQ(format_calendar_date(1999, 12, 5), "1999.12.05");
  // The year is padded to four characters with the sign counted among them, so -44 gives "-044"; a
  // longer year is not cut.
  EXPECT_EQ(format_calendar_date(-44, 3, 1), "-044.03.01");
  EXPECT_EQ(format_calendar_date(12345, 1, 1), "12345.01.01");
  EXPECT_EQ(month_abbreviation(1), "Jan");
  EXPECT_EQ(month_abbreviation(12), "Dec");
}

TEST(BrowseTexts, Pager) {
  struct Case {
    std::optional<std::uint64_t> total;  // none: no page held
    std::uint64_t page_index;
    // A running search switches off all four buttons but leaves the texts alone: compare the two
    // rows with 120 games at index 1.
    bool searching;
    const char* page_text;
    const char* range;
    bool previous, next;
  };
  // Pages hold 50 games and page_index counts from 0. With 120 games, index 1 covers 1 * 50 + 1 =
  // 51 to 100, and the last page stops at 120 instead of 150. 101 games need a third page for the
  // single one left over.
  const Case cases[] = {
      {std::nullopt, 0, false, "Page 1 of 1", "", false, false},
      {0, 0, false, "Page 1 of 1", "", false, false},
      {120, 1, false, "Page 2 of 3", "(51-100 of 120)", true, true},
      {120, 2, false, "Page 3 of 3", "(101-120 of 120)", true, false},
      {101, 0, false, "Page 1 of 3", "(1-50 of 101)", false, true},
      {120, 1, true, "Page 2 of 3", "(51-100 of 120)", false, false},
      // Large counts in groups of three digits.
      {349'389, 6'987, false, "Page 6,988 of 6,988", "(349,351-349,389 of 349,389)", true, false},
      {349'389, 3'493, false, "Page 3,494 of 6,988", "(174,651-174,700 of 349,389)", true, true},
  };
  for (const Case& c : cases) {
    BrowsePanel panel;
    // The comma keeps both assignments under the if, so total_count is never written through an
    // empty page.
    if (c.total) panel.page = page_of({1}, 0), panel.page->total_count = *c.total;
    panel.page_index = c.page_index;
    panel.searching = c.searching;
    const PagerView view = pager_view(panel);
    EXPECT_EQ(view.page_text, c.page_text);
    EXPECT_EQ(view.range_text, c.range);
    EXPECT_EQ(view.previous_enabled, c.previous) << c.page_text;
    EXPECT_EQ(view.next_enabled, c.next) << c.page_text;
    // The first and last page go with the step back and forth.
    EXPECT_EQ(view.first_enabled, c.previous) << c.page_text;
    EXPECT_EQ(view.last_enabled, c.next) << c.page_text;
  }
}

TEST(BrowseTexts, ResultBarWidths) {
  struct Case {
    std::uint8_t w, d, b;
    float white, draw, black;
    bool none;
  };
  // Shares are taken of the sum of the three numbers, not of 100. Rounded percentages such as 33,
  // 33, 33 add up to 99 and still fill the bar, with 80 / 3 each. A sum of zero gives three zero
  // widths and sets no_results.
  const Case cases[] = {
      {67, 33, 0, 53.6f, 26.4f, 0.0f, false},
      {33, 33, 33, 80.0f / 3, 80.0f / 3, 80.0f / 3, false},
      {0, 0, 0, 0.0f, 0.0f, 0.0f, true},
      {100, 0, 0, 80.0f, 0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    const ResultBar bar = result_bar({"e4", 1, c.w, c.d, c.b}, 80.0f);
    // The cast makes a failure print the number; a std::uint8_t would be streamed as a character.
    EXPECT_NEAR(bar.white, c.white, 1e-3) << int(c.w);
    EXPECT_NEAR(bar.draw, c.draw, 1e-3) << int(c.w);
    EXPECT_NEAR(bar.black, c.black, 1e-3) << int(c.w);
    EXPECT_EQ(bar.no_results, c.none);
  }
}

TEST(BrowseTexts, ChoicesCellsAndStatus) {
  EXPECT_EQ(result_combo_text(""), "Any");
  EXPECT_EQ(result_combo_text("1/2-1/2"), "1/2-1/2");
  // Label and value differ for a draw: the label carries the half signs, the value the plain
  // result text.
  EXPECT_EQ(kResultChoices[3].label, "\xC2\xBD-\xC2\xBD (Draw)");
  EXPECT_EQ(kResultChoices[3].value, "1/2-1/2");
  EXPECT_EQ(side_combo_text(0), "All");
  EXPECT_EQ(side_combo_text(3), "Both");

  // The match is exact, so "white" in lower case gives an empty cell, as does a missing round.
  const std::pair<std::optional<std::string>, std::string_view> sides[] = {
      {"White", "W"}, {"Black", "B"}, {"Both", "Both"}, {"white", ""}, {std::nullopt, ""}, {"?", ""}};
  for (const auto& [round, cell] : sides) EXPECT_EQ(side_abbreviation(round), cell);

  EXPECT_EQ(result_colour("1-0"), (Rgb{200, 230, 200}));
  EXPECT_EQ(result_colour("0-1"), (Rgb{230, 200, 200}));
  EXPECT_EQ(result_colour("1/2-1/2"), (Rgb{220, 220, 180}));
  EXPECT_FALSE(result_colour("*").has_value());

  // One panel is changed step by step from here on, so the order of these checks matters.
  BrowsePanel panel;
  EXPECT_EQ(position_status_text(panel, false), "(automatic from board)");
  EXPECT_EQ(position_status_text(panel, true), "Searching\xE2\x80\xA6");
  // With no total set, the count is that of the hits held.
  panel.position_hits = hits_of(1, 3);
  EXPECT_EQ(position_status_text(panel, false), "3 position match(es)");
  // The store's count of every occurrence, when it is more than the hits held.
  panel.position_hits_total = 349'391;
  EXPECT_EQ(position_status_text(panel, false), "349,391 position match(es)");
  // A total of zero during a search still reads as searching, although three hits are held.
  panel.position_hits_total = 0;
  EXPECT_EQ(position_status_text(panel, true), "Searching\xE2\x80\xA6");
  panel.position_hits.clear();
  // This flag separates a search that found nothing from a panel with no position search, which
  // showed the automatic text above.
  panel.position_mode = true;
  EXPECT_EQ(position_status_text(panel, false), "No games found for this position");

  EXPECT_EQ(delete_games_question(3), "Delete 3 games? This cannot be undone.");
  EXPECT_EQ(delete_games_question(1), "Delete 1 game? This cannot be undone.");
}

TEST(BrowseTexts, OpeningFilterCutToHundredBytes) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  // The cut moves back to a character boundary. With 98 letters the euro sign takes bytes 99 to
  // 101, so two of its bytes would fit, and all three go. With 97 it ends exactly at 100 and only
  // the "b" is lost.
  const Case cases[] = {
      {std::string(150, 'a'), 100},
      {std::string(100, 'a'), 100},
      {std::string(99, 'a') + euro, 99},  // a character cut in two is left out whole
      {std::string(98, 'a') + euro, 98},
      {std::string(97, 'a') + euro + "b", 100},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    cut_to_bytes(text, 100);
    EXPECT_EQ(text.size(), c.expected);
    EXPECT_EQ(text, c.text.substr(0, c.expected));
  }
}

TEST(ColumnWidthsFile, DefaultsRaisedWidthsAndBadFiles) {
  morvex::testing::TempDir dir;
  std::ostringstream diag;
  // No file: the defaults, silently; at exit the defaults are written byte for byte.
  EXPECT_EQ(settings::load_column_widths(dir.path(), diag), settings::ColumnWidthState{});
  EXPECT_TRUE(diag.str().empty());
  settings::save_column_widths(dir.path(), settings::ColumnWidthState{}, diag);
  EXPECT_EQ(morvex::testing::read_file(dir.path() / "column_widths.json"),
            "{\n  \"openings\": [\n    50.0,\n    150.0,\n    150.0,\n    150.0\n  ],\n"
            "  \"standard\": [\n    120.0,\n    120.0,\n    60.0,\n    90.0,\n    50.0\n  ]\n}");

  // A width of 10 reads as 30.0 and goes back as 30.0; an unknown key is dropped.
  morvex::testing::write_file(dir.path() / "column_widths.json",
                              R"({"openings": [10, 150, 150, 150], "standard": [120, 120, 60, 90, 50], "x": 1})");
  // Narrow widths are raised while reading, so the save below writes the corrected value.
  const settings::ColumnWidthState read = settings::load_column_widths(dir.path(), diag);
  EXPECT_EQ(read.openings[0], 30.0f);
  settings::save_column_widths(dir.path(), read, diag);
  const std::string written = morvex::testing::read_file(dir.path() / "column_widths.json");
  EXPECT_NE(written.find("    30.0,\n"), std::string::npos);
  EXPECT_EQ(written.find("\"x\""), std::string::npos);
  // Neither the raised width nor the dropped key counts as an error worth a diagnostic.
  EXPECT_TRUE(diag.str().empty());

  // Four numbers where five belong: the defaults and one diagnostic; the
  // user's file is kept beside it rather than overwritten at exit.
  morvex::testing::write_file(dir.path() / "column_widths.json",
                              R"({"openings": [50, 150, 150, 150], "standard": [120, 120, 60, 90]})");
  EXPECT_EQ(settings::load_column_widths(dir.path(), diag), settings::ColumnWidthState{});
  // rfind from position 0 can only match at the very start, so this checks a prefix.
  EXPECT_EQ(diag.str().rfind("[column widths] corrupt config at ", 0), 0u) << diag.str();
  EXPECT_NE(diag.str().find("invalid length 4"), std::string::npos) << diag.str();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "column_widths.json.bak"));

  // No settings folder: defaults, nothing written.
  std::ostringstream quiet;
  EXPECT_EQ(settings::load_column_widths(std::nullopt, quiet), settings::ColumnWidthState{});
  settings::save_column_widths(std::nullopt, settings::ColumnWidthState{}, quiet);
  EXPECT_TRUE(quiet.str().empty());
}

TEST(ColumnWidthsFile, FolderThatCannotBeCreatedLeavesNoFile) {
  morvex::testing::TempDir dir;
  // A plain file in the path makes creating the folder below it fail whatever the user's
  // permissions.
  morvex::testing::write_file(dir.path() / "blocker", "a file where the folder should be");
  std::ostringstream diag;
  settings::save_column_widths(dir.path() / "blocker" / "settings", settings::ColumnWidthState{}, diag);
  // The failure is reported on the stream and does not escape as an exception.
  EXPECT_NE(diag.str().find("[column widths]"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "blocker" / "settings" / "column_widths.json"));
}

TEST(BrowsePanelWidths, NewPanelHasDefaultsAndWithColumnWidthsTakesTheGiven) {
  EXPECT_EQ(BrowsePanel::new_panel().column_widths, settings::ColumnWidthState{});
  settings::ColumnWidthState widths;
  // One width must differ from the defaults, or a panel that ignored its argument would pass.
  widths.standard[0] = 200.0f;
  const BrowsePanel panel = BrowsePanel::with_column_widths(widths);
  EXPECT_EQ(panel.column_widths, widths);
  EXPECT_EQ(panel.row_action, BrowseRowAction::None);
  EXPECT_EQ(panel.cached_designation, kDesignationUnseen);
}

}  // namespace
}  // namespace morvex::app
