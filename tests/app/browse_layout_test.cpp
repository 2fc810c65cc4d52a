// How the game browser lays itself out in the space the dock gives it: the
// result table keeps its column widths in a narrow panel and scrolls
// sideways, and the game lines stay where they are while the move
// statistics of a new board position are on their way.

#include <gtest/gtest.h>

#include <string_view>

#include "app/ui/database/browser_view.h"
#include "app/ui/database/browse_table.h"
#include "app_database/manager_fixture.h"
#include "chess/san.h"
#include "chess/zobrist.h"
#include "headless_ui.h"
#include "imgui_internal.h"

namespace morvex::app {
namespace {

TEST(BrowseTableWidth, ColumnsWiderThanThePanelScroll) {
  struct Case {
    std::vector<float> widths;
    float visible;
    float inner;
    bool scrolls;
  };
  // Each column takes its width, twice the cell padding (4) and a border.
  const Case cases[] = {
      {{120, 45, 120, 45, 60, 90, 50, kMinRemainderWidth}, 1200.0f, 1200.0f, false},
      {{120, 45, 120, 45, 60, 90, 50, kMinRemainderWidth}, 330.0f, 650.0f + 8 * 9.0f, true},
      {{50, 150, 150, 150, kMinRemainderWidth}, 600.0f, 620.0f + 5 * 9.0f, true},
      {{30, 30}, 78.0f, 78.0f, false},  // exactly as wide as needed
      {{30, 30}, 77.0f, 78.0f, true},
      {{}, 300.0f, 300.0f, false},
  };
  for (const Case& c : cases) {
    const TableWidth width = table_width(c.widths, c.visible, 4.0f);
    EXPECT_FLOAT_EQ(width.inner, c.inner) << c.visible;
    EXPECT_EQ(width.scrolls, c.scrolls) << c.visible;
  }
}

std::uint64_t hash_after(std::initializer_list<std::string_view> moves) {
  chess::Position position = chess::Position::starting();
  for (const std::string_view san : moves) {
    auto move = chess::parse_san(position, san);
    EXPECT_TRUE(move) << san;
    if (move) position = position.apply_move(*move);
  }
  return chess::zobrist_hash(chess::ZobristKeys::standard(), position);
}

class BrowseLayout : public testing::ManagerTest {
 protected:
  // The statistics of a position answer a little after its hits, as they do
  // over a large database, so the frames between the two are always drawn.
  BrowseLayout() {
    ManagerOptions options;
    options.config_path = config_path();
    options.now = [this] { return clock_; };
    options.diagnostics = &diagnostics_;
    options.worker_hooks.before_command = [](const database::WorkerCommand& command) {
      if (command.get_if<database::WorkerCommand::SearchPositionForStats>())
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    manager_ = DatabaseManager::load_config(std::move(options));
  }

  void body(std::optional<std::uint64_t> position) {
    manager_.apply_browser_action();
    manager_.poll_events(position);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size_);
    ImGui::Begin("Database", nullptr, ImGuiWindowFlags_NoSavedSettings);
    show_browse_panel(manager_);
    ImGui::End();
  }
  void draw(std::optional<std::uint64_t> position = std::nullopt) {
    ui.frame([&] { body(position); });
  }
  BrowsePanel& panel() { return manager_.selected_tab()->browser; }
  bool draw_until(const std::function<bool()>& done, std::optional<std::uint64_t> position = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      draw(position);
    }
    return true;
  }
  bool page_holds(std::size_t rows) { return panel().page && panel().page->rows.size() == rows && !panel().searching; }
  void listed_database(int games) {
    const std::size_t index = open("games");
    std::vector<std::string> whites;
    for (int i = 0; i < games; ++i) whites.push_back("Player " + std::to_string(100 + i));
    save_games(index, whites);
    manager_.selected = index;
    ASSERT_TRUE(draw_until([&] { return page_holds(static_cast<std::size_t>(std::min(games, 50))); }));
    draw();
  }
  const DrawnControl& drawn(const std::string& key) {
    static const DrawnControl none{};
    const DrawnControl* control = panel().drawn(key);
    EXPECT_NE(control, nullptr) << key;
    return control ? *control : none;
  }
  // The scrolling window of the standard result table, drawn last frame.
  ImGuiWindow* table_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if (window->Active && std::string_view(window->Name).find("browse_table_standard") != std::string_view::npos)
        return window;
    return nullptr;
  }

  ImVec2 size_{1200.0f, 860.0f};
  testing::HeadlessUi ui{1400.0f, 900.0f};
};

TEST_F(BrowseLayout, ANarrowPanelKeepsColumnWidthsAndScrollsTheTableSideways) {
  size_ = ImVec2(340.0f, 700.0f);
  listed_database(60);
  // Each title stands at least its column's width after the one before:
  // White 120, Elo 45, Black 120, Elo 45, Result 60, Date 90, ECO 50.
  const std::pair<const char*, float> columns[] = {{"sort:White", 120.0f},  {"sort:Elo##white_elo", 45.0f},
                                                   {"sort:Black", 120.0f},  {"sort:Elo##black_elo", 45.0f},
                                                   {"sort:Result", 60.0f}, {"sort:Date", 90.0f},
                                                   {"sort:ECO", 50.0f},     {"sort:Event", 0.0f}};
  for (std::size_t i = 0; i + 1 < std::size(columns); ++i) {
    const float gap = drawn(columns[i + 1].first).min_x - drawn(columns[i].first).min_x;
    EXPECT_GE(gap, columns[i].second) << columns[i].first;
  }
  ImGuiWindow* table = table_window();
  ASSERT_NE(table, nullptr);
  EXPECT_GT(table->ScrollMax.x, 0.0f) << "the columns do not fit: the table scrolls sideways";
  // Eleven lines of 18 points at least stay in view, whatever is above.
  EXPECT_GE(table->InnerRect.GetHeight(), 200.0f);

  // The same table in a wide panel needs no sideways scrolling; the last
  // column takes the rest of the width.
  size_ = ImVec2(1200.0f, 860.0f);
  draw();
  draw();
  table = table_window();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ScrollMax.x, 0.0f);
  EXPECT_GT(drawn("row:0").max_x - drawn("sort:Event").min_x, kMinRemainderWidth);
}

TEST_F(BrowseLayout, GameLinesStayPutWhileTheStatisticsOfTheNextPositionAreOnTheirWay) {
  size_ = ImVec2(700.0f, 860.0f);
  listed_database(30);  // every game: 1.e4 e5 2.Nf3

  // The board on 1.e4: hits, then the hit games and their statistics.
  const std::uint64_t after_e4 = hash_after({"e4"});
  draw(after_e4);
  clock_ += std::chrono::milliseconds(400);
  ASSERT_TRUE(draw_until([&] { return panel().move_stats.has_value() && page_holds(30); }, after_e4));
  draw(after_e4);
  ASSERT_EQ(panel().move_stats->size(), 1u);  // e5 in every game
  const float row_top = drawn("row:0").min_y;
  const float stats_top = drawn("stats_toggle").min_y;

  // The board moves on to 1.e4 e5: the frame that applies the new hits has
  // asked for their statistics and has none yet.
  const std::uint64_t after_e5 = hash_after({"e4", "e5"});
  draw(after_e5);
  clock_ += std::chrono::milliseconds(400);
  ASSERT_TRUE(draw_until([&] { return !panel().move_stats.has_value(); }, after_e5));
  EXPECT_TRUE(panel().pending_stats_query.has_value());
  EXPECT_EQ(drawn("stats_waiting").min_y, stats_top) << "the wait is shown where the statistics stood";
  EXPECT_FLOAT_EQ(drawn("row:0").min_y, row_top) << "the game lines keep their place";

  // Their statistics (Nf3) arrive: one row again, the lines have not moved.
  ASSERT_TRUE(draw_until([&] { return panel().move_stats.has_value() && !panel().pending_stats_query.has_value(); }, after_e5));
  draw(after_e5);
  EXPECT_EQ(panel().move_stats->front().san, "Nf3");
  EXPECT_FLOAT_EQ(drawn("row:0").min_y, row_top);
}

TEST_F(BrowseLayout, StatisticsWithNoMovesEndTheWaitAndShowNoSection) {
  size_ = ImVec2(700.0f, 860.0f);
  listed_database(5);
  // Every game ends after 2.Nf3: the position has hits and no further move.
  const std::uint64_t last = hash_after({"e4", "e5", "Nf3"});
  draw(last);
  clock_ += std::chrono::milliseconds(400);
  ASSERT_TRUE(draw_until([&] { return panel().pending_stats_query.has_value() && !panel().position_hits.empty(); }, last));
  draw(last);
  ASSERT_NE(panel().drawn("stats_waiting"), nullptr);
  ASSERT_TRUE(draw_until([&] { return !panel().pending_stats_query.has_value(); }, last));
  draw(last);
  EXPECT_FALSE(panel().position_hits.empty());
  EXPECT_FALSE(panel().move_stats.has_value());
  EXPECT_EQ(panel().drawn("stats_waiting"), nullptr) << "the answer came: nothing is awaited any more";
  EXPECT_EQ(panel().drawn("stats_toggle"), nullptr);
}

}  // namespace
}  // namespace morvex::app
