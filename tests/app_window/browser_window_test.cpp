// The game browser in the real window over a store of master games, driven
// with real X input: the database created and filled through the File menu
// and the tab's "Import PGN", a player typed into the filter, a search, a
// sort by Elo, the next page, three rows chosen with Shift, copied and
// pasted into a second database through the background menu.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <vector>
#include <optional>
#include <set>
#include <string>

#include "app/database/database_manager.h"
#include "app/ui/database/browser_view.h"
#include "app_window/corpus_slice.h"
#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "imgui.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using testing::WindowDriver;
using testing::corpus_slice;

// Games of the corpus the store is built from: enough for several pages of
// one player, small enough to import in a moment on a slow machine.
constexpr int kSliceGames = 3000;

// The surname (before a comma, blank, dot, hyphen or apostrophe) met most
// often as White or Black among the first `games` games of a PGN text, of
// those not met in every one of them, in lower case.
std::string busiest_player(const std::string& pgn, int games) {
  std::map<std::string, int> seen;
  std::istringstream in(pgn);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("[Event ") && ++count > games) break;
    if (!line.starts_with("[White \"") && !line.starts_with("[Black \"")) continue;
    std::string name = line.substr(8);
    name = name.substr(0, name.find('"'));
    name = name.substr(0, name.find_first_of(", .-'"));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.size() >= 3 && std::ranges::all_of(name, [](unsigned char c) { return std::isalpha(c); })) ++seen[name];
  }
  // The corpus is filed by player: the slice's own player, in every game,
  // would filter nothing.
  std::erase_if(seen, [&](const auto& entry) { return entry.second >= std::min(count, games); });
  const auto best = std::ranges::max_element(seen, {}, [](const auto& entry) { return entry.second; });
  return best == seen.end() ? std::string() : best->first;
}

class BrowserWindow : public ::testing::Test {
 protected:
  DatabaseManager& manager() { return driver_.app().state.db_manager; }
  BrowsePanel& panel() { return manager().selected_tab()->browser; }

  // File → Create Database, the folder typed into the dialog.
  std::size_t open_database(const fs::path& folder) {
    const std::size_t before = manager().tabs.size();
    EXPECT_TRUE(testing::choose_menu(driver_, {"File", "Create Database"}));
    answer({folder});
    EXPECT_TRUE(driver_.frames_until([&] { return manager().tabs.size() > before; }, std::chrono::seconds(60)));
    return manager().tabs.size() - 1;
  }
  void answer(std::vector<fs::path> paths) {
    EXPECT_TRUE(dialogs_->wait_shown(++dialogs_shown_));
    dialogs_->choose(std::move(paths));
  }
  // A database chosen with a click on its tab.
  void select(std::size_t index) {
    ASSERT_TRUE(testing::click_text(driver_, manager().tabs[index].name, "Database"));
    ASSERT_TRUE(driver_.frames_until([&] { return manager().selected == index; }));
  }
  std::string status() { return driver_.app().toolbar.status.value_or(""); }

  bool settled() {
    const DatabaseTab* tab = manager().selected_tab();
    return tab && !tab->importing && !tab->index_building && !panel().searching && panel().page.has_value();
  }
  bool wait_for_page() { return driver_.frames_until([&] { return settled(); }, std::chrono::seconds(60)); }

  // The centre of a browser control drawn in the last frame.
  ImVec2 centre(const std::string& key) {
    const DrawnControl* control = panel().drawn(key);
    EXPECT_NE(control, nullptr) << key;
    if (!control) return ImVec2(0, 0);
    return ImVec2((control->min_x + control->max_x) * 0.5f, (control->min_y + control->max_y) * 0.5f);
  }
  // Where a user takes a control: a game line near its left end, on the
  // first cell's text (its middle may be a column border, which resizes).
  ImVec2 target(const std::string& key) {
    ImVec2 at = centre(key);
    if (const DrawnControl* control = panel().drawn(key); control && key.starts_with("row:")) at.x = control->min_x + 30;
    return at;
  }
  void click(const std::string& key, unsigned button = 1) {
    driver_.frames(1);
    const ImVec2 at = target(key);
    driver_.click(at.x, at.y, button);
  }
  void shift_click(const std::string& key) {
    driver_.frames(1);
    const ImVec2 at = target(key);
    driver_.input().key_down(XK_Shift_L);
    driver_.frames(2);
    driver_.click(at.x, at.y);
    driver_.input().key_up(XK_Shift_L);
    driver_.frames(2);
  }
  std::vector<std::uint16_t> white_elos() {
    std::vector<std::uint16_t> elos;
    for (const auto& row : panel().page->rows) elos.push_back(row.white_elo.value_or(0));
    return elos;
  }

  morvex::testing::TempDir temp_{"morvex-browser-window"};
  std::shared_ptr<testing::FakeDialogs> dialogs_ = std::make_shared<testing::FakeDialogs>();
  std::size_t dialogs_shown_ = 0;
  WindowDriver driver_{std::nullopt, [this](AppContext& context) { context.file_dialogs = dialogs_; }};
};

TEST_F(BrowserWindow, FilterSortPageSelectCopyAndPaste) {
  ASSERT_TRUE(driver_.ok()) << driver_.error();
  const std::optional<std::string> slice = corpus_slice(kSliceGames);
  if (!slice) GTEST_SKIP() << "no players corpus in data/ or in the shared corpus folder";
  const fs::path pgn = temp_.path() / "players-slice.pgn";
  std::ofstream(pgn, std::ios::binary) << *slice;

  // The browser gets most of the window: the Engine and Move List tabs
  // closed from the View menu, the split beside the board dragged left.
  ASSERT_TRUE(testing::arrange_two_tabs(driver_, {"Engine", "Move List"}, 0.2f));
  const std::size_t main = open_database(temp_.path() / "masters");
  select(main);
  // The tab's "Import PGN", the file chosen in the dialog.
  ASSERT_TRUE(driver_.frames_until([&] { return driver_.app().database_widgets.at("import_pgn").has_value(); }));
  const Rect import = *driver_.app().database_widgets.at("import_pgn");
  driver_.click((import.min.x + import.max.x) / 2, (import.min.y + import.max.y) / 2);
  answer({pgn});
  ASSERT_TRUE(driver_.frames_until([&] { return manager().selected_tab()->importing; }, std::chrono::seconds(60)));
  ASSERT_TRUE(wait_for_page());
  // The page shown before the import is empty; Search lists the games.
  click("search");
  ASSERT_TRUE(wait_for_page());
  // The selected database follows the board's position (the start, where
  // every game passes): every game the import stored, as its report counts
  // them, not only the first thousand the position search holds.
  ASSERT_TRUE(manager().selected_tab()->import_report.has_value()) << status();
  const std::uint64_t stored = manager().selected_tab()->import_report->games_imported;
  ASSERT_GT(stored, 1000u) << status();
  ASSERT_EQ(panel().page->total_count, stored) << status();
  const std::size_t second = open_database(temp_.path() / "copies");
  select(main);
  ASSERT_TRUE(wait_for_page());
  EXPECT_TRUE(driver_.screenshot("browser_all_games"));

  // A player typed into the filter, then Search: the surname met most often
  // among the games the board's position finds (every game of the slice),
  // typed in lower case.
  const std::string player = busiest_player(*slice, kSliceGames);
  ASSERT_FALSE(player.empty());
  click("filter:player");
  driver_.type(player);
  EXPECT_EQ(panel().player_filter, player);
  click("search");
  ASSERT_TRUE(wait_for_page());
  const std::uint64_t matches = panel().page->total_count;
  ASSERT_GT(matches, 50u) << "the slice holds fewer games of " << player << " than two pages";
  EXPECT_LT(matches, static_cast<std::uint64_t>(kSliceGames));
  // The pattern is matched without regard to case, on either player.
  const auto plays = [&](std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find(player) != std::string::npos;
  };
  for (const auto& row : panel().page->rows)
    EXPECT_TRUE(plays(row.white) || plays(row.black)) << row.white << " - " << row.black;

  // Sorted by White's Elo: ascending, then descending on the second click.
  click("sort:Elo##white_elo");
  ASSERT_TRUE(wait_for_page());
  click("sort:Elo##white_elo");
  ASSERT_TRUE(wait_for_page());
  ASSERT_EQ(panel().sort->column, database::SortColumn::WhiteElo);
  EXPECT_EQ(panel().sort->direction, database::SortDirection::Descending);
  const std::vector<std::uint16_t> first_page = white_elos();
  EXPECT_TRUE(std::is_sorted(first_page.rbegin(), first_page.rend()));

  // The next page continues the order.
  click("next");
  ASSERT_TRUE(wait_for_page());
  EXPECT_EQ(panel().page_index, 1u);
  const std::vector<std::uint16_t> second_page = white_elos();
  ASSERT_FALSE(second_page.empty());
  EXPECT_LE(second_page.front(), first_page.back());
  EXPECT_EQ(panel().page->total_count, matches);

  // Rows 2 to 4 chosen: a click on row 2 (which also loads its detail),
  // Shift and a click on row 4.
  click("row:2");
  ASSERT_TRUE(driver_.frames_until([&] { return panel().detail_game.has_value(); }));
  shift_click("row:4");
  std::set<std::uint64_t> chosen;
  for (std::size_t row = 2; row <= 4; ++row) chosen.insert(panel().page->rows[row].game_id);
  EXPECT_EQ(panel().selected_ids, chosen);
  EXPECT_TRUE(driver_.screenshot("browser_sorted_page_two_selection"));

  // Copy from the row menu of a chosen row.
  click("row:3", 3);
  driver_.frames(2);
  EXPECT_TRUE(driver_.screenshot("browser_row_menu"));
  click("menu:Copy");
  driver_.frames(2);
  ASSERT_EQ(manager().clipboard.items.size(), 3u);
  EXPECT_EQ(panel().selected_ids, chosen);

  // Paste into the second database through its background menu.
  select(second);
  ASSERT_TRUE(wait_for_page());
  EXPECT_TRUE(panel().page->rows.empty());
  const DrawnControl* pager = panel().drawn("next");
  ASSERT_NE(pager, nullptr);
  driver_.click(pager->max_x + 300.0f, pager->max_y + 120.0f, 3);
  driver_.frames(2);
  click("bg:Paste");
  ASSERT_TRUE(driver_.frames_until(
      [&] { return settled() && panel().page->rows.size() == 3; }, std::chrono::seconds(30)))
      << status();
  std::set<std::string> pasted;
  for (const auto& row : panel().page->rows) pasted.insert(row.white + " - " + row.black);
  std::set<std::string> copied;
  DatabaseTab& source = manager().tabs[main];
  for (const auto& row : source.browser.page->rows)
    if (chosen.contains(row.game_id)) copied.insert(row.white + " - " + row.black);
  EXPECT_EQ(pasted, copied);
  EXPECT_TRUE(manager().clipboard.items.empty());
  driver_.frames(2);
  EXPECT_TRUE(driver_.screenshot("browser_pasted_copies"));
}

}  // namespace
}  // namespace morvex::app
