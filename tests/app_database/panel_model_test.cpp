// The Database tab's decisions without a window: the tab strip's entries and
// requests, the tab menu's actions, the status views and their texts, the
// import checklist, the Chess.com dialog's checks, the summary texts and the
// designations window. Real stores served by real workers.

#include <gtest/gtest.h>

#include "app/database/designations.h"
#include "app/database/display_text.h"
#include "app/database/import_dialogs.h"
#include "app/database/import_status.h"
#include "app/database/panel_model.h"
#include "chess/position.h"
#include "chess/zobrist.h"
#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using database::YearMonth;
using namespace std::chrono_literals;

TEST(PanelFormats, ThousandsClockAndUnitDurations) {
  // The rows sit on the edges of the three-digit groups: 999 takes no comma and 1000 takes the
  // first one. 1000000 checks that groups of zeros keep all their digits, and the last row is the
  // largest 64-bit value, so the grouping has to work over the full unsigned range.
  const std::vector<std::pair<std::uint64_t, std::string>> thousands = {
      {0, "0"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"},
      {1000000, "1,000,000"}, {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [value, text] : thousands) EXPECT_EQ(format_thousands(value), text) << value;

  struct Duration {
    std::uint64_t seconds;
    const char* clock;
    const char* units;
  };
  // The clock form leaves the hours out below 3600 seconds and pads every part after the first to
  // two digits: 3725 is 1 hour, 2 minutes and 5 seconds, so "1:02:05". The unit form pads nothing
  // but keeps the lower units once a higher one appears, so 3600 gives "1h 0m 0s". Hours are the
  // largest unit in both forms: 90061 seconds stays 25 hours and does not turn into a day.
  const std::vector<Duration> durations = {
      {0, "0:00", "0s"},        {5, "0:05", "5s"},          {59, "0:59", "59s"},          {60, "1:00", "1m 0s"},
      {61, "1:01", "1m 1s"},    {75, "1:15", "1m 15s"},     {125, "2:05", "2m 5s"},       {3599, "59:59", "59m 59s"},
      {3600, "1:00:00", "1h 0m 0s"}, {3725, "1:02:05", "1h 2m 5s"}, {90061, "25:01:01", "25h 1m 1s"}};
  for (const Duration& d : durations) {
    EXPECT_EQ(format_clock_duration(d.seconds), d.clock) << d.seconds;
    EXPECT_EQ(format_unit_duration(d.seconds), d.units) << d.seconds;
  }
}

TEST(PanelFormats, YearFieldsAndMonthNames) {
  // One pair of dialog inputs, the typed year and the chosen month. An empty expected value means
  // the pair gives no date at all.
  struct Case {
    const char* text;
    std::optional<std::uint8_t> month;
    std::optional<YearMonth> expected;
  };
  // A missing month counts as January. Blanks around the number and a leading plus are accepted; a
  // minus, inner blanks and trailing letters are not. The year has to fit 16 bits, so 65535 is the
  // last one taken and 65536 is refused instead of wrapping to 0. A chosen month does not rescue
  // an empty year, as the row with month 3 shows.
  const std::vector<Case> cases = {
      {"2024", std::nullopt, YearMonth{2024, 1}},
      {" 2024 ", 5, YearMonth{2024, 5}},
      {"+2023", 12, YearMonth{2023, 12}},
      {"0", std::nullopt, YearMonth{0, 1}},
      {"65535", std::nullopt, YearMonth{65535, 1}},
      {"65536", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, std::nullopt},
      {"", 3, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"-2024", std::nullopt, std::nullopt},
      {"20 24", std::nullopt, std::nullopt},
      {"abcd", std::nullopt, std::nullopt},
      {"2024x", std::nullopt, std::nullopt},
  };
  // The text is quoted in the failure message because several rows differ only in blanks.
  for (const Case& c : cases) EXPECT_EQ(parse_year_field(c.text, c.month), c.expected) << "'" << c.text << "'";

  EXPECT_EQ(month_name(3), "Mar");
  EXPECT_EQ(month_name(1), "Jan");
  EXPECT_EQ(month_name(12), "Dec");
  // With no month chosen the name is a visible placeholder, not an empty string.
  EXPECT_EQ(month_name(std::nullopt), "\xE2\x80\x94");
}

TEST(PanelFormats, SummaryTexts) {
  // The game count decides first: 0 games reads "No games" whatever the dates are. With games
  // present, both ends of the period are needed. The last row has a first date but no last one,
  // and it reads the same as having neither.
  database::DatabaseSummary full{1234567, "2001.01.01", "2024.06.30"};
  EXPECT_EQ(summary_period_text(full), "2001.01.01 \xE2\x80\x93 2024.06.30");
  EXPECT_EQ(summary_games_text(full), "1,234,567");
  EXPECT_EQ(summary_period_text({0, std::nullopt, std::nullopt}), "No games");
  EXPECT_EQ(summary_period_text({5, std::nullopt, std::nullopt}), "No valid dates available");
  EXPECT_EQ(summary_period_text({5, "2001.01.01", std::nullopt}), "No valid dates available");
}

// Adds two shortcuts to the manager fixture. The tests mostly set tab fields by hand to reach a
// state, then call the panel's functions on it, and let the worker run only where its answer
// matters.
class PanelModelTest : public ManagerTest {
 protected:
  // Looks the tab up by position on every call, so after a close the same index can name another
  // database. An index past the end throws instead of reading outside the list.
  DatabaseTab& tab(std::size_t index) { return manager_.tabs.at(index); }
  // Reads the configuration back from disk, so a check on it proves that a change was saved and
  // not merely held in memory.
  std::string config_text() { return read_file(config_path()); }
};

// The database opened last becomes the selected one, which is why beta carries the selection here
// although nothing selects it explicitly. The export fields are set by hand; no export runs.
TEST_F(PanelModelTest, TabEntriesFollowTheTabs) {
  open("alpha");
  open("beta");
  tab(1).export_running = true;
  tab(1).export_progress = ExportProgress{2500, 10000};
  manager_.set_designation(0, DatabaseDesignation::Openings);
  const auto entries = database_tab_entries(manager_.tabs, manager_.selected);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "alpha");
  EXPECT_EQ(entries[0].path_display, folder("alpha").string());
  EXPECT_EQ(entries[0].index, 0u);
  EXPECT_FALSE(entries[0].selected);
  EXPECT_EQ(entries[0].designation, DatabaseDesignation::Openings);
  EXPECT_FALSE(entries[0].exporting);
  EXPECT_TRUE(entries[1].selected);
  EXPECT_TRUE(entries[1].exporting);
  EXPECT_EQ(entries[1].export_progress, (ExportProgress{2500, 10000}));

  struct Mark {
    std::optional<ExportProgress> progress;
    const char* text;
  };
  // No progress yet and a total of 0 give the same text without a percentage, so nothing is
  // divided by 0. A known total gives a percentage even at the start, and it is rounded to the
  // nearest whole number: 2 of 3 is 66.67 and shows as 67%.
  const std::vector<Mark> marks = {{std::nullopt, "\xE2\x87\xAA \xE2\x80\xA6"},
                                   {ExportProgress{0, 0}, "\xE2\x87\xAA \xE2\x80\xA6"},
                                   {ExportProgress{0, 10000}, "\xE2\x87\xAA 0%"},
                                   {ExportProgress{2500, 10000}, "\xE2\x87\xAA 25%"},
                                   {ExportProgress{2, 3}, "\xE2\x87\xAA 67%"},
                                   {ExportProgress{10000, 10000}, "\xE2\x87\xAA 100%"}};
  for (const Mark& m : marks) {
    // Each mark works on a copy of the exporting entry, so the progress is the only thing that
    // differs between the rows.
    DatabaseTabEntry entry = entries[1];
    entry.export_progress = m.progress;
    EXPECT_EQ(tab_export_text(entry), m.text);
  }
}

// The manager remembers the last position it searched and does not search it again by itself.
// Moving to a tab with nothing to show must therefore clear that memory, or the tab would stay
// empty until the board changes.
TEST_F(PanelModelTest, SelectingATabWithAnEmptyBrowserSearchesThePositionAgain) {
  open("first");
  open("second");
  manager_.set_search_enabled(0, false);
  manager_.set_search_enabled(1, false);
  // The board's position is searched in the selected database only.
  clock_ += 1s;
  // The number passed to a frame is the hash of the board's position. One frame shows the position
  // and another follows 400 ms later; the same pair is repeated below, where it leads to the
  // search command the test looks for.
  frame(42);
  clock_ += 400ms;
  frame(42);
  pump_until([&] { return !manager_.auto_search_outstanding; }, 42);
  settle();
  // The log is cleared only after the first search has been answered and the workers are quiet, so
  // the single search counted below can only come from the change of tab.
  log_->clear();

  // Selecting the other tab, whose browser has no page, searches again.
  apply_tab_strip_requests(manager_, TabStripRequests{0, std::nullopt});
  EXPECT_EQ(manager_.selected, 0u);
  // Cleared by the selection itself, before any frame runs. This is what makes the unchanged
  // position 42 count as new in the following frames.
  EXPECT_FALSE(manager_.last_searched_position);
  frame(42);
  clock_ += 400ms;
  frame(42);
  settle();
  const auto searches = log_->all<Cmd::SearchPosition>();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].position_hash, 42u);
  EXPECT_EQ(tab(0).last_position_hash, 42u);

  // Selecting the selected tab again changes nothing.
  log_->clear();
  // The selected tab is emptied on purpose: its missing page alone would call for a new search.
  // The remembered position must survive all the same, because the request does not change the
  // selection.
  tab(0).browser.page.reset();
  manager_.last_searched_position = 42;
  apply_tab_strip_requests(manager_, TabStripRequests{0, std::nullopt});
  EXPECT_EQ(manager_.last_searched_position, 42u);
  // A tab whose browser shows a page keeps the search it has.
  tab(1).browser.page = database::SearchPage{};
  apply_tab_strip_requests(manager_, TabStripRequests{1, std::nullopt});
  EXPECT_EQ(manager_.last_searched_position, 42u);
}

// Selection and close arrive in the same request structure, selection first and close second. Both
// hold positions in the tab strip, so they are only valid for the tabs as they stood when the
// strip was drawn.
TEST_F(PanelModelTest, CloseRequestClosesThatTabAfterTheSelection) {
  open("one");
  open("two");
  open("three");
  manager_.selected = 2;
  // The "×" of tab 0: closed, not selected; the selection follows its tab.
  apply_tab_strip_requests(manager_, TabStripRequests{std::nullopt, 0});
  // Closing position 0 shifts the others down by one. The selection moves from 2 to 1 and so still
  // points at "three". Without that shift it would lie past the end of the two remaining tabs.
  ASSERT_EQ(manager_.tabs.size(), 2u);
  EXPECT_EQ(tab(0).name, "two");
  EXPECT_EQ(manager_.selected, 1u);
  // The close also rewrites the configuration, so the closed database's folder is gone from the
  // file.
  EXPECT_EQ(config_text().find(folder("one").string()), std::string::npos);
  // A request past the tabs does nothing.
  apply_tab_strip_requests(manager_, TabStripRequests{7, std::nullopt});
  EXPECT_EQ(manager_.selected, 1u);
}

TEST_F(PanelModelTest, TabMenuActions) {
  open("games");
  open("lines");
  manager_.selected = 0;
  // Shared by all the calls below. An action that the tab strip has to carry out is written here;
  // the others act on the manager directly.
  TabStripRequests requests;
  using Kind = TabMenuAction::Kind;

  // Search Enabled rewrites the configuration at once.
  ASSERT_TRUE(tab(1).search_enabled);
  // The fourth argument tells whether a dialog is already open. The result names a dialog the
  // caller should open and is empty for actions that need none.
  EXPECT_FALSE(apply_tab_menu_action(manager_, 1, {Kind::SetSearchEnabled, false}, false, requests));
  EXPECT_FALSE(tab(1).search_enabled);
  // The flag lives both in the open tab and in the manager's entry for it, and the file is checked
  // as well. All three have to agree, or the setting would differ after the next start.
  EXPECT_FALSE(manager_.entries[1].search_enabled);
  EXPECT_NE(config_text().find("\"search_enabled\": false"), std::string::npos);

  // The statistics check box changes the tab only; the next Rebuild Index
  // sends it.
  std::filesystem::remove(config_path());
  EXPECT_FALSE(apply_tab_menu_action(manager_, 1, {Kind::SetStatsSummary, false}, false, requests));
  // The configuration file was deleted just before the action, so its absence afterwards shows
  // that nothing was saved; comparing contents could miss a rewrite with equal text.
  EXPECT_FALSE(tab(1).stats_summary_enabled);
  EXPECT_FALSE(std::filesystem::exists(config_path())) << "not saved";
  log_->clear();
  apply_tab_menu_action(manager_, 1, {Kind::RebuildIndex}, false, requests);
  // The building flag is set when the request is made, not when the worker answers. That is what
  // lets the second request, sent before any answer, be dropped: the log then holds one build
  // command, not two.
  EXPECT_TRUE(tab(1).index_building);
  apply_tab_menu_action(manager_, 1, {Kind::RebuildIndex}, false, requests);  // one build at a time
  pump_until([&] { return !tab(1).index_building; });
  auto builds = log_->all<Cmd::BuildIndex>();
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_FALSE(builds[0].with_stats);
  apply_tab_menu_action(manager_, 1, {Kind::SetStatsSummary, true}, false, requests);
  apply_tab_menu_action(manager_, 1, {Kind::RebuildIndex}, false, requests);
  pump_until([&] { return !tab(1).index_building; });
  builds = log_->all<Cmd::BuildIndex>();
  // The log was not cleared after the first build, so the second command is at index 1 of two.
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_TRUE(builds[1].with_stats);

  // The menu of a tab that is not selected acts on that tab.
  apply_tab_menu_action(manager_, 1, {Kind::SetDesignation, false, DatabaseDesignation::Openings}, false, requests);
  EXPECT_EQ(tab(1).designation, DatabaseDesignation::Openings);
  EXPECT_EQ(tab(0).designation, DatabaseDesignation::GeneralGames);
  apply_tab_menu_action(manager_, 0, {Kind::SetDesignation, false, DatabaseDesignation::Openings}, false, requests);
  // Openings has a single holder. Giving it to tab 0 takes it from tab 1, which falls back to
  // GeneralGames, so the order of these two actions matters for the export checks that follow.
  EXPECT_EQ(tab(0).designation, DatabaseDesignation::Openings);
  EXPECT_EQ(tab(1).designation, DatabaseDesignation::GeneralGames) << "the former holder is demoted";

  // The package export only for the Openings database, not while it exports.
  EXPECT_TRUE(offers_package_export(DatabaseDesignation::Openings));
  EXPECT_FALSE(offers_package_export(DatabaseDesignation::Puzzle));
  EXPECT_FALSE(offers_package_export(DatabaseDesignation::GeneralGames));
  // Tab 1 has just lost the Openings role, so the request is ignored even though it was made. The
  // action repeats the check behind the menu item and does not rely on the item being hidden.
  apply_tab_menu_action(manager_, 1, {Kind::ExportPackage}, false, requests);
  EXPECT_FALSE(manager_.package_export_tab);
  tab(0).export_running = true;
  apply_tab_menu_action(manager_, 0, {Kind::ExportPackage}, false, requests);
  EXPECT_FALSE(manager_.package_export_tab);
  tab(0).export_running = false;
  apply_tab_menu_action(manager_, 0, {Kind::ExportPackage}, false, requests);
  // The tab is remembered by its id, not its position, so the export still finds its database when
  // tabs before it close.
  EXPECT_EQ(manager_.package_export_tab, tab(0).id);

  // Export to PGN: the save dialog, or nothing while a dialog is open.
  EXPECT_FALSE(apply_tab_menu_action(manager_, 1, {Kind::ExportPgn}, true, requests));
  EXPECT_FALSE(manager_.pgn_export_tab);
  // The same action as above, now with no dialog open: the tab to export is stored and the save
  // dialog is returned for the caller to open.
  EXPECT_EQ(apply_tab_menu_action(manager_, 1, {Kind::ExportPgn}, false, requests), PanelDialog::ExportDatabasePgn);
  EXPECT_EQ(manager_.pgn_export_tab, tab(1).id);

  // Summary opens the window; Close only asks the strip.
  apply_tab_menu_action(manager_, 1, {Kind::Summary}, false, requests);
  EXPECT_TRUE(manager_.summary_open);
  EXPECT_EQ(manager_.summary_title, "lines");
  apply_tab_menu_action(manager_, 1, {Kind::Close}, false, requests);
  // Only the position is noted and both tabs are still there. The close itself happens when the
  // strip's requests are applied, so the tab list does not change while the menu is being handled.
  EXPECT_EQ(requests.close, 1u);
  EXPECT_EQ(manager_.tabs.size(), 2u);
}

TEST_F(PanelModelTest, SectionsOfTheSelectedDatabase) {
  open("sections");
  DatabaseTab& t = tab(0);
  const auto start = clock_;
  using Look = IndexSectionView::Look;
  using Phase = database::IndexBuildPhase;

  // Without a running build there is no section at all, which differs from the Complete phase
  // below, where a view exists but draws nothing.
  EXPECT_FALSE(index_section_view(t, start));
  t.index_building = true;
  auto view = index_section_view(t, start);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->look, Look::Spinner);
  // A build that has been asked for but has not reported a phase yet gets this general text.
  EXPECT_EQ(view->text, "Building position index\xE2\x80\xA6");

  struct PhaseCase {
    Phase phase;
    std::optional<database::IndexBuildProgress> progress;
    Look look;
    const char* text;
    float fraction;
  };
  // Only the ingesting phase with progress shows a bar. A total of 0 gives fraction 0 instead of a
  // division by zero: 1500 of 6000 gives 0.25, and 7000 of 6000 is held at 1.0 so the bar cannot
  // overrun, while the text keeps the real numbers.
  const std::vector<PhaseCase> phases = {
      {Phase::Counting, std::nullopt, Look::Spinner, "Counting games\xE2\x80\xA6", 0.0f},
      {Phase::Ingesting, std::nullopt, Look::Spinner, "Building index\xE2\x80\xA6", 0.0f},
      {Phase::Ingesting, database::IndexBuildProgress{0, 0, Phase::Ingesting}, Look::Bar,
       "Building index\xE2\x80\xA6 0 / 0 positions", 0.0f},
      {Phase::Ingesting, database::IndexBuildProgress{1500, 6000, Phase::Ingesting}, Look::Bar,
       "Building index\xE2\x80\xA6 1,500 / 6,000 positions", 0.25f},
      {Phase::Ingesting, database::IndexBuildProgress{7000, 6000, Phase::Ingesting}, Look::Bar,
       "Building index\xE2\x80\xA6 7,000 / 6,000 positions", 1.0f},
      {Phase::CreatingIndex, std::nullopt, Look::Spinner, "Creating index\xE2\x80\xA6", 0.0f},
      {Phase::BuildingStats, std::nullopt, Look::Spinner, "Computing statistics\xE2\x80\xA6", 0.0f},
      {Phase::Complete, std::nullopt, Look::Nothing, "", 0.0f},
  };
  for (const PhaseCase& c : phases) {
    t.index_build_state = IndexBuildState{std::nullopt, start, c.phase};
    t.index_progress = c.progress;
    view = index_section_view(t, start);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->look, c.look) << c.text;
    EXPECT_EQ(view->text, c.text);
    EXPECT_FLOAT_EQ(view->fraction, c.fraction) << c.text;
  }
  // The elapsed label after more than 5 whole seconds.
  t.index_build_state = IndexBuildState{std::nullopt, start, Phase::Counting};
  // The time is cut to whole seconds before the comparison: 5900 ms counts as 5, which is not more
  // than 5, so no label appears. At 6 seconds it does.
  EXPECT_FALSE(index_section_view(t, start + 5900ms)->elapsed);
  EXPECT_EQ(index_section_view(t, start + 6s)->elapsed, "Elapsed: 0:06");
  // Cancel: the flag and the signal, "Cancelling…" until the build ends.
  EXPECT_FALSE(index_section_view(t, start)->cancelling);
  cancel_index_build(t);
  EXPECT_TRUE(index_section_view(t, start)->cancelling);

  // The statistics notice: a ready index without a summary, never for the
  // Openings database, never while a build runs.
  t.index_building = false;
  t.index_cancel_requested = false;
  // The build flags were set by hand, so no finished build resets them; they are cleared above
  // because a running build would hide the notice whatever the other fields say.
  t.summary_stats_available = false;
  t.index_status = database::IndexStatus::Ready;
  EXPECT_TRUE(shows_statistics_notice(t));
  for (auto status : {database::IndexStatus::Missing, database::IndexStatus::Stale, database::IndexStatus::Corrupted,
                      database::IndexStatus::SchemaMismatch}) {
    t.index_status = status;
    EXPECT_FALSE(shows_statistics_notice(t));
  }
  t.index_status = database::IndexStatus::Ready;
  t.designation = DatabaseDesignation::Openings;
  EXPECT_FALSE(shows_statistics_notice(t));
  t.designation = DatabaseDesignation::GeneralGames;
  t.summary_stats_available = true;
  EXPECT_FALSE(shows_statistics_notice(t));

  // The missing-summary prompt: Dismiss hides it for the session, Rebuild
  // starts a build with the summary.
  t.stats_summary_missing = true;
  // The prompt follows its own flags. It shows here although summary_stats_available is still true
  // from the check above.
  EXPECT_TRUE(shows_missing_summary_prompt(t));
  t.fallback_accepted = true;
  EXPECT_FALSE(shows_missing_summary_prompt(t));
  t.fallback_accepted = false;
  log_->clear();
  rebuild_missing_summary(t);
  // The prompt goes away as soon as the build is requested and does not wait for the result. From
  // here the build is a real one, answered by the tab's worker.
  EXPECT_FALSE(shows_missing_summary_prompt(t));
  EXPECT_TRUE(t.index_building);
  pump_until([&] { return !tab(0).index_building; });
  const auto builds = log_->all<Cmd::BuildIndex>();
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_TRUE(builds[0].with_stats);

  // The PGN export section.
  EXPECT_FALSE(export_section_view(t));
  t.export_running = true;
  // Until the first progress arrives there are no counts to show, so the running export has a
  // plain text.
  EXPECT_EQ(export_section_view(t)->text, "Exporting to PGN...");
  t.export_progress = ExportProgress{1234, 5000};
  EXPECT_EQ(export_section_view(t)->text, "Exporting PGN: 1,234 / 5,000 games");
  t.export_running = false;
  t.export_message = "Export failed: disk full";
  // Whether the export failed is read from the beginning of the message, so the wording of that
  // message is part of the contract between the export and this view. Changing the prefix on one
  // side would show failures as successes.
  EXPECT_TRUE(export_section_view(t)->failed);
  t.export_message = "Export fail";  // shorter than the prefix: green
  EXPECT_FALSE(export_section_view(t)->failed);
  t.export_message = "Export complete: 3 games \xE2\x86\x92 /tmp/x.pgn";
  EXPECT_FALSE(export_section_view(t)->failed);
}

TEST_F(PanelModelTest, StatusViewsAndTheirTexts) {
  open("status");
  DatabaseTab& t = tab(0);
  EXPECT_EQ(status_view(t), StatusView::Idle);
  t.chesscom_running = true;
  EXPECT_EQ(status_view(t), StatusView::ChessComDownload);
  t.importing = true;
  EXPECT_EQ(status_view(t), StatusView::Importing) << "an import wins over a download";

  using Bar = ImportingView::Bar;
  // importing is set but neither kind of progress has arrived, so the view has only a starting
  // text and no bar.
  ImportingView view = importing_view(t);
  EXPECT_EQ(view.text, "Starting import\xE2\x80\xA6");
  EXPECT_EQ(view.bar, Bar::None);
  EXPECT_FALSE(view.eta);

  pgn::ImportProgress single;
  single.games_imported = 12345;
  t.import_progress = single;
  view = importing_view(t);
  EXPECT_EQ(view.text, "Importing\xE2\x80\xA6 12345 games") << "no separators in the status text";
  // Without an estimate of the total there is nothing to divide by, so the bar only moves to show
  // activity.
  EXPECT_EQ(view.bar, Bar::Animated);
  EXPECT_FALSE(view.eta);
  single.total_estimate = 50000;
  single.eta = std::chrono::duration<double>(61.7);
  single.games_per_second = 4321.4;
  t.import_progress = single;
  // 12345 of 50000 is 0.2469, shown as 25%. The remaining time is cut, not rounded: 61.7 seconds
  // becomes 61, so "1m 1s". The rate of 4321.4 loses its fraction and does take a separator,
  // unlike the count in the status text.
  view = importing_view(t);
  EXPECT_EQ(view.bar, Bar::Fraction);
  EXPECT_NEAR(view.fraction, 0.2469f, 1e-4);
  EXPECT_EQ(view.bar_text, "25%");
  EXPECT_EQ(view.eta, "ETA: 1m 1s");
  EXPECT_EQ(view.rate, "4,321 games/s");

  database::ImportFilesProgress files;
  files.current_file = "c.pgn";
  // The index counts from 0 and the text from 1, so index 2 of 5 files reads "File 3 of 5".
  files.file_index = 2;
  files.files_total = 5;
  files.games_imported = 1200;
  files.eta = std::chrono::seconds(125);
  t.import_files_progress = files;
  // The single-file progress is still set from the steps above. Progress over several files takes
  // precedence over it, which is also why the rate is gone here.
  view = importing_view(t);
  EXPECT_EQ(view.text, "File 3 of 5: c.pgn \xE2\x80\x94 1200 games");
  EXPECT_EQ(view.bar, Bar::Animated) << "no byte total";
  EXPECT_EQ(view.eta, "ETA: 2m 5s");
  EXPECT_FALSE(view.rate);
  files.bytes_total = 200;
  files.bytes_done = 50;
  t.import_files_progress = files;
  view = importing_view(t);
  EXPECT_EQ(view.bar, Bar::Fraction);
  EXPECT_FLOAT_EQ(view.fraction, 0.25f);
  EXPECT_EQ(view.bar_text, "25%");

  // The download.
  EXPECT_FALSE(download_view(t).started);
  // The running download reports its progress in the same event type that announces its
  // completion. Here it is filled in by hand and stored as the tab's latest progress.
  Ev::ChessComComplete month;
  month.username = "hikaru";
  // Unlike the file index above, this number is shown as it is: 3 attempted of 12 reads "Archive 3
  // of 12".
  month.months_attempted = 3;
  month.months_to_download = 12;
  month.year_month = YearMonth{2024, 5};
  month.games_imported = 1234;
  month.duplicates_skipped = 5;
  t.chesscom_progress = month;
  // The tab is still marked as importing. The download view does not look at that; choosing
  // between the two views is left to status_view.
  const DownloadView download = download_view(t);
  EXPECT_TRUE(download.started);
  EXPECT_EQ(download.user_line, "\xE2\x99\x9F Downloading: hikaru");
  EXPECT_EQ(download.archive_line, "Archive 3 of 12: 2024/05");
  EXPECT_EQ(download.games_line, "1,234 games imported, 5 duplicates skipped");
}

TEST(PanelStatus, ChessComOutcomeLines) {
  using Kind = database::ChessComOutcome::Kind;
  // Reduces the lines to their texts so that their number and order can be compared in one go.
  // Tone, headline and indent are then checked on single lines.
  auto texts = [](const std::vector<StatusLineView>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
  };
  Ev::ChessComFailed failed;
  failed.outcome = database::ChessComOutcome::failed("Player not found: nobody");
  failed.months_in_range = 4;
  failed.months_imported = 1;
  failed.months_skipped = 2;
  failed.games_imported = 1500;
  failed.error_count = 3;
  // The reasons do not appear among the expected lines; only the months are listed, padded to two
  // digits so that 2023/01 lines up with 2023/11.
  failed.failures = {{"timeout", YearMonth{2023, 1}}, {"timeout", YearMonth{2023, 11}}};
  const auto lines = chesscom_outcome_lines(failed);
  // The lines run from the headline through the message and the counts to the failed months. The
  // duplicates are named even at 0, because the 1,500 imported games already call for that line.
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"\xE2\x9C\x97 Download failed", "Player not found: nobody",
                                                     "1,500 games imported, 0 duplicates skipped",
                                                     "Archives: 1 completed / 4 total, 2 skipped by sync",
                                                     "3 parse errors", "Failed archives:", "\xE2\x80\xA2 2023/01",
                                                     "\xE2\x80\xA2 2023/11"}));
  EXPECT_EQ(lines[0].tone, StatusTone::Failure);
  EXPECT_TRUE(lines[0].headline);
  EXPECT_EQ(lines[1].tone, StatusTone::FailureDetail);
  EXPECT_FLOAT_EQ(lines[6].indent, 24.0f);

  struct Headline {
    Kind kind;
    const char* text;
    StatusTone tone;
  };
  for (const Headline& h : std::vector<Headline>{{Kind::Completed, "\xE2\x9C\x93 Download complete", StatusTone::Success},
                                                 {Kind::Cancelled, "\xE2\x9A\xA0 Download cancelled", StatusTone::Warning},
                                                 {Kind::Partial, "\xE2\x9A\xA0 Partial download", StatusTone::Warning},
                                                 {Kind::UpToDate, "\xE2\x9C\x93 Already up to date", StatusTone::Success}}) {
    Ev::ChessComFailed outcome;
    outcome.outcome.kind = h.kind;
    outcome.months_in_range = 6;
    outcome.months_skipped = 6;
    // These outcomes have no message, no parse errors and no failed months, and each of those
    // lines is left out instead of being shown empty or with a 0. The archive line stays, since 6
    // months were in range.
    const auto got = chesscom_outcome_lines(outcome);
    EXPECT_EQ(texts(got), (std::vector<std::string>{h.text, "Archives: 0 completed / 6 total, 6 skipped by sync"}))
        << "no games line when both counts are 0";
    EXPECT_EQ(got[0].tone, h.tone);
  }
}

TEST(PanelStatus, ImportOutcomeSaysWhatWasKept) {
  // The values are, in order, games imported, duplicates, refused games, files that failed, the
  // cancelled flag and the warnings. A cancelled import gives a single line, and its 7 duplicates
  // are not mentioned.
  const auto cancelled = import_outcome_lines(ImportReport{213456, 7, {}, {}, true, {}});
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].text, "\xE2\x9A\xA0 Import cancelled: 213,456 games written before the cancel are kept");
  EXPECT_EQ(cancelled[0].tone, StatusTone::Warning);
  const std::vector<RefusedGame> refused = {
      {"a.pgn", 3, "Illegal move"}, {"a.pgn", 9, "Unterminated comment"}, {"b.pgn", 1, "No moves"}};
  const auto complete = import_outcome_lines(ImportReport{427622, 12, refused, {"broken.pgn"}, false, {}});
  // Refused games are counted together with only the first one written out, so a file with
  // thousands of them still takes one line. Files that failed as a whole get a line of their own.
  ASSERT_EQ(complete.size(), 3u);
  EXPECT_EQ(complete[0].text, "\xE2\x9C\x93 Import complete: 427,622 games imported, 12 duplicates skipped");
  EXPECT_EQ(complete[1].text, "3 games could not be read and were skipped (first: " +
                                  refused_game_text(refused[0]) + ")");
  EXPECT_EQ(complete[2].text, "Not imported: broken.pgn");
  // One game, one duplicate: the nouns agree with their counts.
  const auto one = import_outcome_lines(ImportReport{1, 1, {}, {}, false, {}});
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one[0].text, "\xE2\x9C\x93 Import complete: 1 game imported, 1 duplicate skipped");
  // The one-line report always states the refused games, even at 0, while the line list leaves
  // them out. A count of 0 takes the plural.
  EXPECT_EQ(import_report_text(ImportReport{1, 0, {}, {}, false, {}}),
            "Import complete: 1 game imported, 0 duplicates skipped, 0 games refused");

  // Games kept with a repair or a header value that did not read: counted
  // by kind, the first one named.
  using WarningKind = pgn::ImportWarningKind;
  const std::vector<GameWarning> warnings = {
      {"a.pgn", 2, WarningKind::PawnLetter, "'Pe4' read as 'e4'"},
      {"a.pgn", 5, WarningKind::HeaderValueNotRead, "WhiteElo 'x' does not read: dropped"},
      {"b.pgn", 1, WarningKind::HeaderValueNotRead, "Date '1926.06.31' does not read: kept as written"},
  };
  const auto warned = import_outcome_lines(ImportReport{10, 0, {}, {}, false, warnings});
  ASSERT_EQ(warned.size(), 2u);
  // The kinds are grouped with their counts: the two header warnings stand before the single pawn
  // letter, although the pawn letter came first. The example in brackets is the first warning of
  // the list, not one from the larger group.
  EXPECT_EQ(warned[1].text,
            "3 warnings: 2 header value not read, 1 pawn letter dropped (first: a.pgn, game 2: 'Pe4' read as 'e4')");
  // The short report adds the number of warnings at its end only when there are some; the report
  // without warnings above stops at the refused games.
  EXPECT_EQ(import_report_text(ImportReport{10, 0, {}, {}, false, warnings}),
            "Import complete: 10 games imported, 0 duplicates skipped, 0 games refused, 3 warnings");
}

TEST_F(PanelModelTest, ACancelledImportKeepsItsGamesAndTheirIndex) {
  // The user's cancel reaches the import while it takes in game 100 of 300.
  manager_ = make_manager([](database::ImportConfig& config) {
    // The capture copies the cancel pointer itself. The lambda runs later, during an import, when
    // the config parameter it was taken from must no longer be relied on.
    config.on_game = [flag = config.cancel](std::uint64_t game_index) {
      if (game_index == 100) flag->store(true);
    };
  });
  // Opened only after the manager has been replaced, so this database's imports run with the hook
  // above.
  open("cancelled");
  manager_.selected = 0;
  DatabaseTab& t = tab(0);
  manager_.import_files(std::vector<std::filesystem::path>{folder("missing.pgn")});
  pump_until([&] { return !tab(0).importing; });
  ASSERT_TRUE(tab(0).import_report);
  // A file that does not exist still ends in a report, and it is listed there by its name without
  // the folder. The run also leaves an old report behind, which the next import has to replace.
  EXPECT_EQ(tab(0).import_report->failed_files, std::vector<std::string>{"missing.pgn"});
  settle();
  log_->clear();

  std::string games;
  for (int i = 0; i < 300; ++i) {
    // Each game gets its own White name. The moves are all the same, so identical headers could
    // make the games count as duplicates and spoil the expected number.
    games += "[White \"W" + std::to_string(i) + "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n";
  }
  write_file(folder("three-hundred.pgn"), games);
  manager_.import_files(std::vector<std::filesystem::path>{folder("three-hundred.pgn")});
  // Both flags are awaited because the kept games are indexed as part of the run; looking at the
  // import flag alone could read the index status too early.
  pump_until([&] { return !t.importing && !t.index_building; });
  EXPECT_FALSE(t.load_steps);
  ASSERT_TRUE(t.import_report);
  EXPECT_TRUE(t.import_report->cancelled);
  // The cancel is raised at index 100 of 300, and exactly 100 games stay; the rest are not taken
  // in.
  EXPECT_EQ(t.import_report->games_imported, 100u);
  // The worker indexed the games kept before it ended the run; nothing asks
  // for a second build.
  settle();
  EXPECT_TRUE(log_->all<Cmd::BuildIndex>().empty());
  EXPECT_EQ(t.index_status, database::IndexStatus::Ready);
  const std::uint64_t start =
      chess::zobrist_hash(chess::ZobristKeys::standard(), chess::Position::starting());
  // A fresh request id lets the loop below pick its own answer out of the tab's pending events,
  // where results of automatic searches may also be waiting.
  const std::uint64_t query = manager_.take_request_id();
  t.worker.send(Cmd::SearchPosition{query, start, 1000, 0});
  // Stays empty until the answer arrives, so an answer with no games ends the wait and fails the
  // check instead of running on.
  std::optional<std::size_t> hits;
  pump_until([&] {
    for (const Ev& event : t.pending_events) {
      const auto* result = event.get_if<Ev::PositionResult>();
      if (result && result->query_id == query && result->result) hits = result->result->size();
    }
    return hits.has_value();
  });
  // Every game passes through the starting position, so a complete index finds each kept game
  // once: 100 hits for 100 games.
  EXPECT_EQ(hits, 100u) << "the games kept are found by position";

  // A new import forgets the last outcome.
  manager_.import_pgn(folder("missing.pgn"));
  // Checked without letting the worker run in between: the old report is dropped when the import
  // is requested, not when it ends.
  EXPECT_FALSE(t.import_report);
}

TEST_F(PanelModelTest, ImportChecklistLines) {
  open("checklist");
  DatabaseTab& t = tab(0);
  const auto start = clock_;
  using Kind = LoadStepState::Kind;
  // One state per step, in the order loading, index, summary. Only the first is running, and a
  // step that has not started keeps its default state without a start time.
  t.load_steps = LoadSteps{LoadStepState::running(start), LoadStepState{}, LoadStepState{}};
  EXPECT_EQ(load_step_name(0), "Loading Games");
  EXPECT_EQ(load_step_name(1), "Building Index");
  EXPECT_EQ(load_step_name(2), "Creating Summary Stats");

  EXPECT_EQ(load_step_detail(t, 0, start).lines, std::vector<std::string>{"  Starting\xE2\x80\xA6"});
  EXPECT_TRUE(load_step_detail(t, 1, start).lines.empty()) << "pending steps have no lines";
  pgn::ImportProgress single;
  single.games_imported = 1234567;
  t.import_progress = single;
  LoadStepDetail detail = load_step_detail(t, 0, start);
  // The checklist writes the count with separators, while the status text of an import leaves them
  // out.
  EXPECT_EQ(detail.lines, std::vector<std::string>{"  1,234,567 games loaded"});
  EXPECT_FALSE(detail.fraction);
  database::ImportFilesProgress files;
  files.games_imported = 10;
  t.import_files_progress = files;
  detail = load_step_detail(t, 0, start);
  // Progress over several files replaces the single-file progress, which is still set: 10 games
  // are shown and not 1,234,567.
  EXPECT_EQ(detail.lines, std::vector<std::string>{"  10 games loaded"});
  EXPECT_FALSE(detail.fraction) << "no bar without a byte total";
  files.bytes_total = 200;
  files.bytes_done = 50;
  t.import_files_progress = files;
  detail = load_step_detail(t, 0, start);
  ASSERT_TRUE(detail.fraction);
  EXPECT_FLOAT_EQ(*detail.fraction, 0.25f);
  EXPECT_EQ(detail.bar_text, "25%");

  // Elapsed times: the row from 6 seconds on, the summary step always.
  EXPECT_FALSE(load_step_elapsed((*t.load_steps)[0], start + 5s));
  // The row's time appears from 6 whole seconds on, as in the index section. A step that never
  // started has nothing to measure from, so the default state shows no time even a minute later.
  EXPECT_EQ(load_step_elapsed((*t.load_steps)[0], start + 6s), "(0:06)");
  EXPECT_EQ(load_step_elapsed((*t.load_steps)[0], start + 3725s), "(1:02:05)");
  EXPECT_FALSE(load_step_elapsed(LoadStepState{}, start + 60s));

  (*t.load_steps)[0] = LoadStepState{Kind::Done, {}, {}};
  (*t.load_steps)[1] = LoadStepState::running(start);
  t.index_build_state = IndexBuildState{std::nullopt, start, database::IndexBuildPhase::Ingesting};
  detail = load_step_detail(t, 1, start);
  EXPECT_EQ(detail.lines, std::vector<std::string>{"  Ingesting rows\xE2\x80\xA6"});
  EXPECT_FALSE(detail.fraction);
  t.index_progress = database::IndexBuildProgress{0, 0, database::IndexBuildPhase::Ingesting};
  // The index section draws an empty bar for the same 0 of 0, whereas the checklist draws none.
  EXPECT_FALSE(load_step_detail(t, 1, start).fraction) << "0 rows in total: no bar";
  t.index_progress = database::IndexBuildProgress{1000, 4000, database::IndexBuildPhase::Ingesting};
  detail = load_step_detail(t, 1, start);
  // 1000 of 4000 rows fills a quarter of the bar. The bar text gives the two counts here, while
  // the loading step gives a percentage.
  EXPECT_FLOAT_EQ(*detail.fraction, 0.25f);
  EXPECT_EQ(detail.bar_text, "1,000 / 4,000");

  (*t.load_steps)[2] = LoadStepState::running(start);
  // This step has no counts to report, so its detail line is the elapsed time itself, shown
  // already at 3 seconds, below the limit that holds for the row.
  EXPECT_EQ(load_step_detail(t, 2, start + 3s).lines, std::vector<std::string>{"  Elapsed: 0:03"});

  (*t.load_steps)[1] = LoadStepState{Kind::Failed, {}, "disk full"};
  detail = load_step_detail(t, 1, start);
  EXPECT_TRUE(detail.failed);
  // The error takes the place of all progress. The row counts are still set from above, yet no bar
  // is drawn for the failed step.
  EXPECT_EQ(detail.lines, std::vector<std::string>{"  Error: disk full"});
  EXPECT_FALSE(detail.fraction);
}

TEST_F(PanelModelTest, ChessComDialogChecksItsFieldsBeforeTheDownload) {
  // One filling of the dialog's fields with either the error it must give or the range it must
  // produce. An empty start or end in the result means that side is not limited.
  struct Case {
    const char* user;
    const char* start_year;
    std::optional<std::uint8_t> start_month;
    const char* end_year;
    std::optional<std::uint8_t> end_month;
    std::optional<std::string> error;
    std::optional<YearMonth> start;
    std::optional<YearMonth> end;
  };
  // The start year 2024 without a month becomes 2024/01, which is after 2023/12 and refused; equal
  // start and end months are allowed. A year that does not read, such as "abcd", is no error: that
  // side stays open and there is nothing to compare, so month 3 against month 2 does not matter.
  // The accepted name has its blanks removed.
  const std::vector<Case> cases = {
      {"   ", "", std::nullopt, "", std::nullopt, "Username is required.", {}, {}},
      {"hikaru", "2024", std::nullopt, "2023", 12, "Start date must not be after end date.", {}, {}},
      {"hikaru", "2024", 6, "2024", 5, "Start date must not be after end date.", {}, {}},
      {" hikaru ", "2024", std::nullopt, "2024", std::nullopt, std::nullopt, YearMonth{2024, 1}, YearMonth{2024, 1}},
      {"hikaru", "abcd", 3, "2024", 2, std::nullopt, std::nullopt, YearMonth{2024, 2}},
      {"hikaru", "", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    manager_.chesscom_user = c.user;
    manager_.chesscom_start_year = c.start_year;
    manager_.chesscom_start_month = c.start_month;
    manager_.chesscom_end_year = c.end_year;
    manager_.chesscom_end_month = c.end_month;
    const auto checked = check_chesscom_dialog(manager_);
    if (c.error) {
      ASSERT_FALSE(checked) << c.user << " " << c.start_year;
      EXPECT_EQ(checked.error(), *c.error) << c.user << " " << c.start_year;
    } else {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(*checked, (ChessComRequest{"hikaru", c.start, c.end}));
    }
  }

  // Without a database the dialog says so and stays open.
  manager_.chesscom_dialog_open = true;
  // The fields still hold the last row of the table, which is valid, so the missing database is
  // the only reason left to refuse. The two flags stand for the Download and Cancel buttons.
  apply_chesscom_dialog(manager_, true, false);
  EXPECT_TRUE(manager_.chesscom_dialog_open);
  EXPECT_EQ(manager_.chesscom_error, std::string(kNoDatabaseForDownload));
  // Cancel closes and clears the error, keeping the fields.
  apply_chesscom_dialog(manager_, false, true);
  EXPECT_FALSE(manager_.chesscom_dialog_open);
  EXPECT_FALSE(manager_.chesscom_error);
  EXPECT_EQ(manager_.chesscom_user, "hikaru");

  // A bad field keeps the dialog open with its message; a good one starts
  // the download into the selected database. The loopback-free client
  // fails to reach the service; only the start is checked here.
  open("downloads");
  manager_.chesscom_dialog_open = true;
  manager_.chesscom_user = "";
  apply_chesscom_dialog(manager_, true, false);
  EXPECT_EQ(manager_.chesscom_error, "Username is required.");
  EXPECT_TRUE(manager_.chesscom_dialog_open);
  // The field check comes before anything is started, so a refused dialog leaves the tab without a
  // running download.
  EXPECT_FALSE(tab(0).chesscom_running);
}

TEST_F(PanelModelTest, DesignationsWindow) {
  open("a");
  open("b");
  open("c");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  manager_.set_designation(2, DatabaseDesignation::Puzzle);
  // The window edits this copy of the roles and search flags, keyed by database id, and the tabs
  // stay as they are until Apply. Each frame may call the fill again; the initialised flag keeps
  // it from overwriting choices already made.
  DesignationsWindowState state;
  bool open_flag = true;

  // Filled once per opening.
  fill_designations(state, manager_);
  ASSERT_TRUE(state.initialised);
  EXPECT_EQ(state.pending_designations.size(), 3u);
  manager_.tabs[1].designation = DatabaseDesignation::Puzzle;  // not seen until the next opening
  fill_designations(state, manager_);
  EXPECT_EQ(pending_designation(state, tab(1).id), DatabaseDesignation::GeneralGames);
  // Puts the tab back, so that the roles compared after Cancel and Apply start from what the
  // manager itself had set.
  manager_.tabs[1].designation = DatabaseDesignation::GeneralGames;

  const auto rows = designation_rows(manager_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].name, "b");
  EXPECT_EQ(rows[1].path_text, folder("b").string());

  // A new Opening Tree on b demotes a in the pending choices.
  ASSERT_TRUE(choose_designation(state, tab(1).id, DatabaseDesignation::Openings));
  demote_other_holders(state, {{tab(1).id, DatabaseDesignation::Openings}});
  // Choosing and demoting are two steps: the choice changes one entry, and the demotion then takes
  // the role from whoever else holds it. Without the second step two databases would hold Openings
  // in the pending choices.
  EXPECT_EQ(pending_designation(state, tab(0).id), DatabaseDesignation::GeneralGames);
  EXPECT_EQ(pending_designation(state, tab(1).id), DatabaseDesignation::Openings);
  // Puzzle on a demotes c; General again on a gives Puzzle to nobody.
  choose_designation(state, tab(0).id, DatabaseDesignation::Puzzle);
  demote_other_holders(state, {{tab(0).id, DatabaseDesignation::Puzzle}});
  EXPECT_EQ(pending_designation(state, tab(2).id), DatabaseDesignation::GeneralGames);
  choose_designation(state, tab(0).id, DatabaseDesignation::GeneralGames);
  // GeneralGames may have many holders, so this demotes nobody and b keeps Openings. c does not
  // get Puzzle back either, which leaves that role without a holder when the choices are applied.
  demote_other_holders(state, {{tab(0).id, DatabaseDesignation::GeneralGames}});
  set_pending_search(state, tab(2).id, false);

  // Cancel changes nothing.
  DesignationsWindowState copy = state;
  // Cancelling a copy leaves the pending choices in the original for the Apply below.
  cancel_designations(copy, open_flag);
  EXPECT_FALSE(open_flag);
  EXPECT_FALSE(copy.initialised);
  EXPECT_EQ(tab(0).designation, DatabaseDesignation::Openings);
  EXPECT_EQ(tab(2).designation, DatabaseDesignation::Puzzle);
  EXPECT_TRUE(tab(2).search_enabled);

  // Apply goes through set_designation and saves the search flags.
  open_flag = true;
  apply_designations(state, manager_, open_flag);
  EXPECT_FALSE(open_flag);
  EXPECT_FALSE(state.initialised);
  // The pending entries are emptied and the flag is reset, so the next opening reads the tabs
  // afresh instead of showing old choices.
  EXPECT_TRUE(state.pending_designations.empty());
  EXPECT_EQ(tab(0).designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(tab(1).designation, DatabaseDesignation::Openings);
  EXPECT_EQ(tab(2).designation, DatabaseDesignation::GeneralGames);
  EXPECT_FALSE(tab(2).search_enabled);
  // The saved file is parsed back instead of searched for text, because here it matters which
  // database holds which role.
  auto config = settings::ManagerConfig::deserialize(std::string_view(config_text()));
  ASSERT_TRUE(config);
  ASSERT_EQ(config->databases.size(), 3u);
  EXPECT_EQ(config->databases[1].designation, DatabaseDesignation::Openings);
  EXPECT_EQ(config->databases[0].designation, DatabaseDesignation::GeneralGames);
  EXPECT_FALSE(config->databases[2].search_enabled);
}

TEST_F(PanelModelTest, DesignationChoicesStayWithTheirDatabaseWhenOneCloses) {
  open("x");
  open("y");
  open("z");
  DesignationsWindowState state;
  bool open_flag = true;
  fill_designations(state, manager_);
  // The id is taken before the close. Afterwards z sits at position 1, and tab(2) would name
  // another database.
  const OpenDatabaseId z = tab(2).id;
  choose_designation(state, z, DatabaseDesignation::Puzzle);
  set_pending_search(state, z, false);
  // x closes while the window is open: z moves to position 1.
  manager_.close_database(0);
  // A database opened meanwhile has no pending entry and keeps its role.
  open("late");
  EXPECT_FALSE(choose_designation(state, tab(2).id, DatabaseDesignation::Openings));
  // An unknown id reads as false although the late database has its search enabled. Apply must
  // therefore skip databases without an entry; writing this value back would switch their search
  // off.
  EXPECT_FALSE(pending_search(state, tab(2).id));
  // The entries for y and z are matched by id. The one for x no longer has a tab and has no
  // effect.
  apply_designations(state, manager_, open_flag);
  EXPECT_EQ(tab(1).name, "z");
  EXPECT_EQ(tab(1).designation, DatabaseDesignation::Puzzle);
  EXPECT_FALSE(tab(1).search_enabled);
  EXPECT_EQ(tab(0).designation, DatabaseDesignation::GeneralGames) << "y did not take z's choice";
  EXPECT_TRUE(tab(0).search_enabled);
  EXPECT_EQ(tab(2).designation, DatabaseDesignation::GeneralGames);
  EXPECT_TRUE(tab(2).search_enabled);

  // With no database open, Apply saves the configuration unchanged and closes.
  while (!manager_.tabs.empty()) manager_.close_database(0);
  open_flag = true;
  // The earlier Apply reset the state, so this fill takes the empty tab list and there is nothing
  // to apply.
  fill_designations(state, manager_);
  apply_designations(state, manager_, open_flag);
  EXPECT_FALSE(open_flag);
  EXPECT_NE(config_text().find("\"databases\": []"), std::string::npos);
}

}  // namespace
}  // namespace morvex::app::testing
