#pragma once
// Helpers of the user journeys in the real window: finding a widget on the
// screen the way a user's eye does (here: by moving the pointer over the
// area until ImGui reports the widget under it), moves on the board, and
// frames until the databases have answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <X11/keysym.h>

#include "app/fake_dialogs.h"
#include "app/ui/board/board_panel.h"
#include "app_window/window_driver.h"
#include "database/services/worker_messages.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace morvex::app::testing {

inline constexpr chess::Square square_named(std::string_view name) {
  return static_cast<chess::Square>((name[1] - '1') * 8 + (name[0] - 'a'));
}

inline Pos2 centre_of(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

// Drags a piece from one square to another with the mouse.
inline void drag_piece(WindowDriver& driver, std::string_view from, std::string_view to) {
  const auto geometry = drawn_board_geometry();
  if (!geometry) return;
  const Point a = geometry->square_center(square_named(from));
  const Point b = geometry->square_center(square_named(to));
  driver.drag(a.x, a.y, b.x, b.y);
}

// Whether the board drawn in the last frame shows White at the bottom.
inline bool white_at_bottom() {
  const auto geometry = drawn_board_geometry();
  return geometry && geometry->square_center(square_named("a1")).y > geometry->square_center(square_named("h8")).y;
}

// The ImGui window of the last frame whose name contains `part` (the
// outermost one: a child window's name holds its parent's).
inline ImGuiWindow* drawn_window(std::string_view part) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (!window->Active || std::string_view(window->Name).find(part) == std::string_view::npos) continue;
    if (!found || std::string_view(window->Name).size() < std::string_view(found->Name).size()) found = window;
  }
  return found;
}

// The ids a widget labelled `label` has in each window drawn in the last
// frame (a widget's id is its label hashed within its window).
inline std::vector<ImGuiID> ids_of(std::string_view label) {
  std::vector<ImGuiID> ids;
  const std::string text(label);
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (window->Active) ids.push_back(window->GetIDNoKeepAlive(text.c_str()));
  return ids;
}

// The scrolling window of the standard result table drawn last frame.
inline ImGuiWindow* result_table() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (window->Active && std::string_view(window->Name).find("browse_table_standard") != std::string_view::npos)
      return window;
  return nullptr;
}

// Drags a window's scroll bar grab from its start to the far end of the bar.
inline void scroll_to_end(WindowDriver& driver, ImGuiWindow* window, ImGuiAxis axis) {
  const ImRect bar = ImGui::GetWindowScrollbarRect(window, axis);
  if (axis == ImGuiAxis_Y)
    driver.drag(bar.GetCenter().x, bar.Min.y + 4.0f, bar.GetCenter().x, bar.Max.y + 40.0f);
  else
    driver.drag(bar.Min.x + 4.0f, bar.GetCenter().y, bar.Max.x + 40.0f, bar.GetCenter().y);
}

// Where to look for a widget: an area of a window (screen points), the
// spacing of the points tried, and whether to go up from the bottom.
struct WidgetSearch {
  ImRect area;
  float step_x = 10.0f;
  float step_y = 6.0f;
  bool from_bottom = false;
};

// Moves the pointer over the area row by row (one frame per point) until
// ImGui reports the widget labelled `label` under it; gives that point.
inline std::optional<ImVec2> find_widget(WindowDriver& driver, std::string_view label, const WidgetSearch& search) {
  const std::vector<ImGuiID> wanted = ids_of(label);
  int wx = 0, wy = 0;
  glfwGetWindowPos(driver.window().handle(), &wx, &wy);
  const ImRect& a = search.area;
  const int rows = static_cast<int>((a.Max.y - a.Min.y) / search.step_y);
  for (int row = 0; row < rows; ++row) {
    const float y = search.from_bottom ? a.Max.y - search.step_y * (static_cast<float>(row) + 0.5f)
                                       : a.Min.y + search.step_y * (static_cast<float>(row) + 0.5f);
    for (float x = a.Min.x + search.step_x * 0.5f; x < a.Max.x; x += search.step_x) {
      driver.input().move(wx + static_cast<int>(x), wy + static_cast<int>(y));
      driver.frames(1);
      // The pointer ImGui saw this frame (X events may arrive a frame late)
      // and the widget under it.
      const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
      for (ImGuiID id : wanted)
        if (hovered != 0 && hovered == id) return ImGui::GetIO().MousePos;
    }
  }
  return std::nullopt;
}

// The part of a window's rectangle given as fractions of its width and height.
inline ImRect window_part(const ImGuiWindow& window, float x0, float y0, float x1, float y1) {
  const ImRect r = window.Rect();
  return ImRect(r.Min.x + r.GetWidth() * x0, r.Min.y + r.GetHeight() * y0, r.Min.x + r.GetWidth() * x1,
                r.Min.y + r.GetHeight() * y1);
}

// Finds the widget in the window whose name contains `window_part_name`,
// within the part of it given as fractions, and clicks it.
inline bool click_widget(WindowDriver& driver, std::string_view window_name, std::string_view label, ImVec4 part,
                         WidgetSearch search = {}) {
  ImGuiWindow* window = drawn_window(window_name);
  if (!window) return false;
  search.area = window_part(*window, part.x, part.y, part.z, part.w);
  const auto at = find_widget(driver, label, search);
  if (!at) return false;
  driver.click(at->x, at->y);
  return true;
}

// The control drawn in the last frame whose shown text is `text`, in a
// window whose name contains `window` (any window when empty): the one drawn
// last when several are (a popup or window drawn over the others).
inline const imgui_hooks::LoggedItem* find_text(WindowDriver& driver, std::string_view text,
                                                std::string_view window = {}) {
  const imgui_hooks::LoggedItem* found = nullptr;
  for (const auto& item : driver.drawn())
    if (item.text == text && (window.empty() || item.window.find(window) != std::string::npos) &&
        item.visible.GetWidth() > 0.0f && item.visible.GetHeight() > 0.0f)
      found = &item;
  return found;
}

// A control by its whole label ("##header_white" for a field that shows no text).
inline const imgui_hooks::LoggedItem* find_label(WindowDriver& driver, std::string_view label,
                                                 std::string_view window = {}) {
  const imgui_hooks::LoggedItem* found = nullptr;
  for (const auto& item : driver.drawn())
    if (item.label == label && (window.empty() || item.window.find(window) != std::string::npos) &&
        item.visible.GetWidth() > 0.0f && item.visible.GetHeight() > 0.0f)
      found = &item;
  return found;
}

// A key held for a few frames, as a person's press is (ImGui sees a key
// only while it is down during a frame).
inline void press_key(WindowDriver& driver, KeySym key) {
  driver.input().key_down(key);
  driver.frames(2);
  driver.input().key_up(key);
  driver.frames(2);
}

// Ctrl+A and Backspace in the text field being edited: its text is gone.
inline void select_all_and_delete(WindowDriver& driver) {
  driver.input().key_down(XK_Control_L);
  press_key(driver, XK_a);
  driver.input().key_up(XK_Control_L);
  driver.frames(1);
  press_key(driver, XK_BackSpace);
}

// Clicks into a text field found by its label, selects what it holds and
// types `text` over it.
inline bool type_into(WindowDriver& driver, std::string_view label, std::string_view text,
                      std::string_view window = {}) {
  const imgui_hooks::LoggedItem* field = nullptr;
  driver.frames_until([&] { return (field = find_label(driver, label, window)) != nullptr; });
  if (!field) return false;
  const ImVec2 at = field->visible.GetCenter();
  driver.click(at.x, at.y);
  select_all_and_delete(driver);
  driver.type(text);
  driver.frames(2);
  return true;
}

// Frames until the control is drawn (windows open a frame after the command,
// background work later), within a generous bound.
inline const imgui_hooks::LoggedItem* wait_for_text(WindowDriver& driver, std::string_view text,
                                                    std::string_view window = {},
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const imgui_hooks::LoggedItem* found = nullptr;
  driver.frames_until([&] { return (found = find_text(driver, text, window)) != nullptr; }, timeout);
  return found;
}

// Clicks the middle of a control's visible part, as a user clicks what they see.
inline bool click_text(WindowDriver& driver, std::string_view text, std::string_view window = {},
                       unsigned button = 1) {
  const imgui_hooks::LoggedItem* item = wait_for_text(driver, text, window);
  if (!item) return false;
  const ImVec2 at = item->visible.GetCenter();
  driver.click(at.x, at.y, button);
  return true;
}

// Points at a control (a submenu opens under the pointer).
inline bool hover_text(WindowDriver& driver, std::string_view text, std::string_view window = {}) {
  const imgui_hooks::LoggedItem* item = wait_for_text(driver, text, window);
  if (!item) return false;
  const ImVec2 at = item->visible.GetCenter();
  driver.move(at.x, at.y);
  driver.frames(2);
  return true;
}

// A command of the menu bar: the menu opened with a click, each submenu
// pointed at, the entry clicked. {"File", "Save", "Save to Database"}.
inline bool choose_menu(WindowDriver& driver, std::initializer_list<std::string_view> path) {
  auto step = path.begin();
  if (!click_text(driver, *step, "toolbar")) return false;
  for (++step; step != path.end(); ++step) {
    const bool last = std::next(step) == path.end();
    if (!(last ? click_text(driver, *step, "##Menu_") : hover_text(driver, *step, "##Menu_"))) return false;
  }
  driver.frames(2);
  return true;
}

// Clicks the strip entry of the dock tab of kind `tab` (the first one drawn),
// bringing it to the front of its pane.
inline bool click_dock_tab(WindowDriver& driver, Tab tab) {
  for (const auto& drawn : driver.app().dock_view().drawn_tabs()) {
    if (drawn.tab != tab) continue;
    driver.click((drawn.rect.min.x + drawn.rect.max.x) * 0.5f, (drawn.rect.min.y + drawn.rect.max.y) * 0.5f);
    return true;
  }
  return false;
}

// Quits with the title strip's close button and lets the program's own
// loop end on it, so the exit writes the settings and the layout.
inline void quit_with_close_button(WindowDriver& driver) {
  const Rect close = driver.app().title_strip_layout().close;
  driver.click((close.min.x + close.max.x) * 0.5f, (close.min.y + close.max.y) * 0.5f);
  driver.window().run(driver.app());
}

// A key pressed with Ctrl (and Shift) held, as a menu accelerator is.
// The key comes once the window holds the modifiers down (a loaded machine
// can deliver them a few frames late), and they are let go before it returns.
inline void press_ctrl(WindowDriver& driver, KeySym key, bool shift = false) {
  using namespace std::chrono_literals;
  driver.input().key_down(XK_Control_L);
  if (shift) driver.input().key_down(XK_Shift_L);
  EXPECT_TRUE(driver.frames_until([&] { return ImGui::GetIO().KeyCtrl && (!shift || ImGui::GetIO().KeyShift); }, 30s));
  driver.tap(key);
  if (shift) driver.input().key_up(XK_Shift_L);
  driver.input().key_up(XK_Control_L);
  EXPECT_TRUE(driver.frames_until([&] { return !ImGui::GetIO().KeyCtrl && !ImGui::GetIO().KeyShift; }, 30s));
}

// The dock arranged by hand: the tabs not wanted closed with the View menu,
// then the one split left dragged so its first side (the board, above or on
// the left) keeps `first_share` of the height or width.
inline bool arrange_two_tabs(WindowDriver& driver, std::initializer_list<std::string_view> close_with_view_menu,
                             float first_share) {
  for (std::string_view entry : close_with_view_menu)
    if (!choose_menu(driver, {"View", entry})) return false;
  driver.frames(2);
  const auto& splitters = driver.app().dock_view().drawn_splitters();
  if (splitters.size() != 1) return false;
  const Rect bar = splitters.front().rect;
  const bool across = bar.width() > bar.height();  // a bar across the dock splits it above and below
  float low = across ? bar.min.y : bar.min.x, high = across ? bar.max.y : bar.max.x;
  for (const auto& leaf : driver.app().dock_view().drawn_leaves()) {
    low = std::min(low, across ? leaf.strip.min.y : leaf.body.min.x);
    high = std::max(high, across ? leaf.body.max.y : leaf.body.max.x);
  }
  const float x = (bar.min.x + bar.max.x) * 0.5f, y = (bar.min.y + bar.max.y) * 0.5f;
  const float to = low + (high - low) * first_share;
  driver.drag(x, y, across ? x : to, across ? to : y);
  driver.frames(2);
  return true;
}

// Opens a top-level menu of the menu bar with a click and clicks one of its
// entries.
inline void choose_menu_entry(WindowDriver& driver, const char* menu, MenuActionKind entry) {
  const auto m = driver.app().menu_bar_layout().find_menu(menu);
  ASSERT_TRUE(m.has_value()) << menu;
  driver.click(centre_of(*m).x, centre_of(*m).y);
  const auto e = driver.app().menu_bar_layout().find_entry(entry);
  ASSERT_TRUE(e.has_value()) << menu;
  driver.click(centre_of(*e).x, centre_of(*e).y);
  driver.frames(2);
}

// The controls of a database's browser as the user clicks them: where a
// control was drawn (a game line is taken on its first cell's text, as the
// middle of a line may be a column border, which resizes), and a click once
// it stays where it is (messages and results that arrive move the panel's
// lower parts down, as they would under a user's pointer).
class BrowserControls {
 public:
  BrowserControls(WindowDriver& driver, const BrowsePanel& browser) : driver_(driver), browser_(browser) {}

  std::optional<Pos2> at(const char* key) const {
    const DrawnControl* drawn = browser_.drawn(key);
    if (!drawn) return std::nullopt;
    const float x = std::string_view(key).starts_with("row:") ? drawn->min_x + 30.0f
                                                              : (drawn->min_x + drawn->max_x) * 0.5f;
    return Pos2{x, (drawn->min_y + drawn->max_y) * 0.5f};
  }

  void click(const char* key, unsigned button = 1) {
    using namespace std::chrono_literals;
    std::optional<Pos2> where;
    const auto steady = [&] {
      const std::optional<Pos2> before = at(key);
      driver_.frames(5);
      where = at(key);
      return before && where && before->x == where->x && before->y == where->y;
    };
    EXPECT_TRUE(driver_.frames_until(steady, 60s)) << key;
    if (where) driver_.click(where->x, where->y, button);
  }

  // Opens a game line's menu with the right button and clicks one of its
  // entries ("menu:Edit"). A right-click that lands while a late answer
  // moves the list opens no menu; the user clicks the line again, and so
  // does this, a few times.
  bool choose_from_menu(const char* row, const char* entry) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 5; ++attempt) {
      click(row, 3);
      if (driver_.frames_until([&] { return browser_.drawn(entry) != nullptr; }, 15s)) {
        click(entry);
        return true;
      }
    }
    ADD_FAILURE() << "the menu of " << row << " never showed " << entry;
    return false;
  }

 private:
  WindowDriver& driver_;
  const BrowsePanel& browser_;
};

// Every game of open database `index` in id order (up to `limit` games),
// whole (annotations included), asked of its worker while frames go on: a
// search for the ids, then the games themselves.
inline std::vector<game::GameRow> stored_games(WindowDriver& driver, std::size_t index, std::uint64_t limit = 100) {
  using namespace std::chrono_literals;
  using Ev = database::WorkerEvent;
  DatabaseManager& manager = driver.app().state.db_manager;
  const OpenDatabaseId database = manager.tabs.at(index).id;
  // Frames until `take` finds its reply in the database's queue.
  const auto wait_for = [&](const auto& take) {
    const bool answered = driver.frames_until([&] { return take(manager.find_tab(database)->pending_events); }, 60s);
    EXPECT_TRUE(answered) << "no answer from database " << index;
    return answered;
  };
  const std::uint64_t query = manager.take_request_id();
  manager.tabs[index].worker.send(
      database::WorkerCommand::Search{database::SearchFilter{}, std::nullopt, query, 0, limit, std::nullopt});
  std::optional<Ev::SearchResult> page;
  const bool searched = wait_for([&](std::deque<Ev>& events) {
    auto event = take_first_event(events, [&](const Ev& e) {
      const auto* r = e.get_if<Ev::SearchResult>();
      return r && r->query_id == query;
    });
    if (event) page = *event->get_if<Ev::SearchResult>();
    return event.has_value();
  });
  if (!searched || !page->result) return {};
  std::vector<std::uint64_t> ids;
  for (const game::GameRow& row : page->result->rows) ids.push_back(row.game_id);
  const std::uint64_t request = manager.take_request_id();
  manager.tabs[index].worker.send(database::WorkerCommand::GetGames{ids, request});
  std::optional<Ev::GamesLoaded> games;
  const bool loaded = wait_for([&](std::deque<Ev>& events) {
    auto event = take_first_event(events, [&](const Ev& e) {
      const auto* r = e.get_if<Ev::GamesLoaded>();
      return r && r->request_id == request;
    });
    if (event) games = *event->get_if<Ev::GamesLoaded>();
    return event.has_value();
  });
  if (!loaded || !games->result) return {};
  std::vector<game::GameRow> rows = *games->result;
  std::ranges::sort(rows, [](const auto& a, const auto& b) { return a.game_id < b.game_id; });
  return rows;
}

// File → Create Database with `folder` chosen in the dialog, then "Import
// PGN" of the new Database tab with `pgn`: true once the import runs.
// `dialogs_before` counts the dialogs the test showed before.
inline bool create_database_and_start_import(WindowDriver& driver, FakeDialogs& dialogs,
                                             const std::filesystem::path& folder, const std::filesystem::path& pgn,
                                             std::size_t dialogs_before = 0) {
  using namespace std::chrono_literals;
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  const std::size_t tabs_before = manager.tabs.size();
  if (!choose_menu(driver, {"File", "Create Database"}) || !dialogs.wait_shown(dialogs_before + 1)) return false;
  dialogs.choose({folder});
  if (!driver.frames_until([&] { return manager.tabs.size() == tabs_before + 1; }, 60s)) return false;
  if (!driver.frames_until([&] { return app.database_widgets.at("import_pgn").has_value(); }, 60s)) return false;
  const Pos2 button = centre_of(*app.database_widgets.at("import_pgn"));
  driver.click(button.x, button.y);
  if (!dialogs.wait_shown(dialogs_before + 2)) return false;
  dialogs.choose({pgn});
  return driver.frames_until([&] { return manager.tabs[tabs_before].importing; }, 60s);
}

}  // namespace morvex::app::testing
