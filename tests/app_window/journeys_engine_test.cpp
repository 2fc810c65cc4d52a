// The journey table of the commands that need an engine, with the real
// Stockfish: a profile saved in the settings before the program starts,
// none chosen for a slot. Zerivad Edezadaro asks which profile to load
// ("Select Engine Profile") and stores the tactic it finds in the Puzzle
// database; engines loaded through the Engine tab's file dialogs fit the
// window's first layout. One program start.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <iostream>
#include <string>
#include <utility>

#include "app_window/engine_items.h"
#include "app_window/journey_table.h"
#include "settings/engine_config.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::choose_menu;
using testing::click_text;
using testing::drag_piece;
using testing::find_text;
using testing::Journey;
using testing::JourneyWorld;
using testing::wait_for_text;

constexpr const char* kStockfish = "/usr/games/stockfish";

bool shot(JourneyWorld& w, const std::string& name) { return w.driver->screenshot("journey_" + name); }

void create_a_puzzle_database(JourneyWorld& w) {
  DatabaseManager& manager = w.app().state.db_manager;
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Create Database"}));
  ASSERT_TRUE(w.answer_dialog({w.home() / "tactics"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return manager.tabs.size() == 1; }, 60s));
  ASSERT_TRUE(click_text(*w.driver, "tactics", "Database", 3));
  ASSERT_TRUE(testing::hover_text(*w.driver, "Designation"));
  ASSERT_TRUE(click_text(*w.driver, "Puzzle"));
  EXPECT_EQ(manager.tabs[0].designation, DatabaseDesignation::Puzzle);
}

// 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6?? 4. Qxf7#: the scan finds the mate after
// Black's blunder. Slot A has no engine and none is named for it, so the
// run asks for a profile first.
void run_zerivad_edezadaro_choosing_the_engine(JourneyWorld& w) {
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"d1", "h5"}, {"b8", "c6"}, {"f1", "c4"}, {"g8", "f6"},
                          {"h5", "f7"}})
    drag_piece(*w.driver, from, to);
  ASSERT_EQ(w.app().state.game.main_line_length(), 7u);
  ASSERT_TRUE(choose_menu(*w.driver, {"Automation", "Zerivad Edezadaro"}));
  // Each profile is a button showing its name and, below, its engine.
  const std::string profile = std::string("Stockfish\n  ") + kStockfish;
  ASSERT_TRUE(wait_for_text(*w.driver, profile, "Select Engine Profile"));
  EXPECT_TRUE(shot(w, "select_engine_profile"));
  ASSERT_TRUE(click_text(*w.driver, profile, "Select Engine Profile"));
  ASSERT_TRUE(w.driver->frames_until([&] { return w.app().toolbar.tactics_message.has_value(); }, 180s))
      << w.status();
  EXPECT_TRUE(shot(w, "zerivad_edezadaro_done"));
  EXPECT_EQ(w.app().state.engine_a.profile_name(), "Stockfish");
  // The run's outcome, with the candidate it found (the mate on f7).
  EXPECT_TRUE(w.app().toolbar.tactics_message->starts_with("Zerivad Edezadaro complete: 1 candidate found"))
      << *w.app().toolbar.tactics_message;
  // Once the engine had loaded, its loading notice went away.
  EXPECT_NE(w.status(), "Loading engine for Zerivad Edezadaro\xE2\x80\xA6");
}

// The body of the pane that shows the Engine tab in the last frame.
std::optional<Rect> engine_pane(JourneyWorld& w) {
  const App& app = w.app();
  for (const auto& leaf : app.dock_view().drawn_leaves()) {
    const auto& tabs = app.layouts.dock.surfaces[leaf.surface].tree.nodes[leaf.node].leaf.tabs;
    if (std::find(tabs.begin(), tabs.end(), Tab::Engine) != tabs.end()) return leaf.body;
  }
  return std::nullopt;
}

// In the window's first layout (the Engine tab a low pane across the
// bottom), an engine loaded into slot A through its file dialog leaves
// "Load Engine (Slot B)" wholly in view, and it loads the second engine.
void load_engines_into_both_slots_in_the_first_layout(JourneyWorld& w) {
  using engine::EngineState;
  AppState& state = w.app().state;
  auto slot_becomes = [&](EngineSlot slot, EngineState wanted) {
    return w.driver->frames_until([&] { return state.slot(slot).state() == wanted; }, 60s);
  };
  // Whatever an earlier row left in the slots is unloaded as a user would.
  for (const char* unload : {"A:Unload", "B:Unload"}) {
    w.driver->frames(1);
    const DrawnEngineItem* item = testing::drawn_engine_item(*w.driver, unload);
    if (item && item->enabled) testing::point_at_engine_item(*w.driver, unload, true);
  }
  ASSERT_TRUE(slot_becomes(EngineSlot::A, EngineState::Idle));
  ASSERT_TRUE(slot_becomes(EngineSlot::B, EngineState::Idle));

  testing::point_at_engine_item(*w.driver, "Load Engine (Slot A)", true);
  ASSERT_TRUE(w.answer_dialog({kStockfish}));
  EXPECT_EQ(w.last_dialog_title(), "Select UCI Engine Executable for Slot A");
  ASSERT_TRUE(slot_becomes(EngineSlot::A, EngineState::Ready)) << state.engine_a.state_error();
  testing::point_at_engine_item(*w.driver, "A:Start", true);
  ASSERT_TRUE(w.driver->frames_until([&] { return !state.engine_a.lines().empty(); }, 60s));
  w.driver->frames(3);
  EXPECT_TRUE(shot(w, "engine_slot_a_first_layout"));

  const auto pane = engine_pane(w);
  ASSERT_TRUE(pane);
  const DrawnEngineItem* load_b = testing::drawn_engine_item(*w.driver, "Load Engine (Slot B)");
  ASSERT_NE(load_b, nullptr);
  // Within the pane, give or take the half pixel of ImGui's snapping.
  EXPECT_GE(load_b->rect.min.y, pane->min.y - 1.0f);
  EXPECT_LE(load_b->rect.max.y, pane->max.y + 1.0f) << "the button reaches below the pane's edge (" << pane->max.y << ")";
  EXPECT_GE(load_b->rect.min.x, pane->min.x - 1.0f);
  EXPECT_LE(load_b->rect.max.x, pane->max.x + 1.0f);

  testing::point_at_engine_item(*w.driver, "Load Engine (Slot B)", true);
  ASSERT_TRUE(w.answer_dialog({kStockfish}));
  EXPECT_EQ(w.last_dialog_title(), "Select UCI Engine Executable for Slot B");
  ASSERT_TRUE(slot_becomes(EngineSlot::B, EngineState::Ready)) << state.engine_b.state_error();
  w.driver->frames(3);
  EXPECT_TRUE(shot(w, "engine_both_slots_first_layout"));

  testing::point_at_engine_item(*w.driver, "A:Unload", true);
  testing::point_at_engine_item(*w.driver, "B:Unload", true);
  EXPECT_TRUE(slot_becomes(EngineSlot::A, EngineState::Idle));
  EXPECT_TRUE(slot_becomes(EngineSlot::B, EngineState::Idle));
}

const Journey kJourneys[] = {
    {"CreateAPuzzleDatabase", create_a_puzzle_database},
    {"RunZerivadEdezadaroChoosingTheEngine", run_zerivad_edezadaro_choosing_the_engine},
    {"LoadEnginesIntoBothSlotsInTheFirstLayout", load_engines_into_both_slots_in_the_first_layout},
};

struct EngineJourneysTable {
  static constexpr const char* kSkipReason = "no /usr/games/stockfish";
  static std::unique_ptr<JourneyWorld> make_world() {
    if (!fs::exists(kStockfish)) return nullptr;
    return std::make_unique<JourneyWorld>([](const fs::path& home) {
      settings::EngineConfig config;
      config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 1}};
      // Slot A names a profile that is gone: the scan asks which to load.
      config.slot_a_profile = "Removed Engine";
      static_cast<void>(
          settings::save_engine_config(config, home / "settings" / settings::kEngineConfigFileName, std::cerr));
    });
  }
};
using EngineJourneys = testing::JourneyTable<EngineJourneysTable>;

TEST_P(EngineJourneys, Walk) { walk(); }

INSTANTIATE_TEST_SUITE_P(User, EngineJourneys, ::testing::ValuesIn(kJourneys), testing::journey_name);

}  // namespace
}  // namespace morvex::app
