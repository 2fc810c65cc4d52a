/*
 * Checks how dock layouts and the opening-study panel position are written to disk, read back and
 * repaired. Most tests build a JSON text, write it into a scratch folder, and compare what the
 * loader returns with an expected row. Loading and validating are separate steps: load_dock_layout
 * gives nothing for a text it can't read, while validate_dock_layout swaps a readable but unusable
 * layout for the default. The save tests run the other way and compare either the exact text or
 * the state after reloading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/dock_json.h"
#include "app/model/dock_layout.h"
#include "app/model/json_file.h"
#include "app/model/opening_layout.h"
#include "json/writer.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;

// Scratch folder that lives as long as one test's scope. It must be created inside a running test,
// because current_test_info() is null outside one and the constructor takes the folder name from
// it.
class TempDir {
 public:
  TempDir() {
    // The name joins the random seed and the test name but not the suite name, so two tests of the
    // same name in different suites would share a folder.
    path_ = fs::temp_directory_path() / ("morvex_app_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its folder behind; removing it first keeps old files out of the
    // "missing file" checks.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Replaces the file if it is there. Binary mode keeps the bytes as given, and the temporary
  // stream closes at the end of the statement, so a load on the next line sees the whole text.
  void write(std::string_view name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  // A file that can't be read comes back as "<missing>", which makes a failed text comparison
  // explain itself.
  std::string read(std::string_view name) const { return read_whole_file(path_ / name).value_or("<missing>"); }

 private:
  fs::path path_;
};

// A layout file with one split whose two leaves are given as JSON.
std::string two_leaf_file(std::string_view fraction, std::string_view first_tabs, std::string_view second_tabs) {
  // Nodes are stored as a heap: the children of node i sit at 2i+1 and 2i+2, so the split is node
  // 0 and its leaves are nodes 1 and 2. The arguments are pasted in as raw JSON, which lets
  // callers pass malformed values on purpose.
  return std::string(R"({"dock_state":{"surfaces":[{"Main":{"nodes":[{"Horizontal":{"fraction":)") + std::string(fraction) +
         R"(}},{"Leaf":{"tabs":)" + std::string(first_tabs) + R"(,"active":0}},{"Leaf":{"tabs":)" +
         std::string(second_tabs) + R"(,"active":0}}]}}]}})";
}

TEST(LoadDockLayout, FractionsAreClampedOnLoad) {
  struct Row {
    std::string fraction;
    float expected;
  };
  // The accepted range is 0.1 to 0.9 with both ends included: -3 becomes 0.1, 7 becomes 0.9, and
  // 0.5 passes through. The comparison is exact, so a clamped value must be the very float 0.1f or
  // 0.9f.
  const Row rows[] = {{"0.95", 0.9f}, {"0.02", 0.1f}, {"0.5", 0.5f}, {"0.1", 0.1f}, {"0.9", 0.9f}, {"-3", 0.1f}, {"7", 0.9f}};
  TempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fraction);
    dir.write(kDockLayoutFileName, two_leaf_file(r.fraction, R"(["Board"])", R"(["Engine"])"));
    auto dock = load_dock_layout(dir.path());
    ASSERT_TRUE(dock.has_value());
    EXPECT_EQ(dock->main_tree().nodes[0].split.fraction, r.expected);
  }
}

TEST(LoadDockLayout, UnreadableFilesGiveNothing) {
  struct Row {
    std::string name;
    std::string text;
  };
  // The prefix {"dock_state": is 14 characters long, so substr(14, size - 15) skips it and also
  // drops the closing brace, leaving the bare dock_state value. Changing the start of
  // two_leaf_file's text means changing these numbers too.
  const std::string good = two_leaf_file("0.5", R"(["Board"])", R"(["Engine"])");
  const Row rows[] = {
      {"tab written as its title", two_leaf_file("0.5", R"(["Board"])", R"(["Move List"])")},
      {"dock_state twice", R"({"dock_state":)" + good.substr(14, good.size() - 15) + R"(,"dock_state":)" +
                               good.substr(14, good.size() - 15) + "}"},
      {"no dock_state", R"({"layout":{}})"},
      {"not JSON", "dock"},
      {"trailing comma", R"({"dock_state":{"surfaces":[],}})"},
      {"byte order mark", "\xEF\xBB\xBF" + good},
      {"two values", good + " {}"},
      {"split without its second child", R"({"dock_state":{"surfaces":[{"Main":{"nodes":[{"Vertical":{"fraction":0.5}},{"Leaf":{"tabs":["Board"],"active":0}}]}}]}})"},
      {"leaf under a leaf", R"({"dock_state":{"surfaces":[{"Main":{"nodes":[{"Leaf":{"tabs":["Board"],"active":0}},{"Leaf":{"tabs":["Engine"],"active":0}}]}}]}})"},
      {"tab object with a value", two_leaf_file("0.5", R"(["Board"])", R"([{"Engine":1}])")},
      {"array form with two elements", "[" + good.substr(14, good.size() - 15) + ", 1]"},
  };
  TempDir dir;
  // Has to run before the loop, while the folder is still empty.
  EXPECT_FALSE(load_dock_layout(dir.path()).has_value()) << "missing file";
  EXPECT_FALSE(load_dock_layout(std::nullopt).has_value()) << "no folder";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Written afresh for each row, since a file that fails to read may have been moved aside by
    // the load before it.
    dir.write(kDockLayoutFileName, r.text);
    EXPECT_FALSE(load_dock_layout(dir.path()).has_value());
  }
}

TEST(LoadDockLayout, AcceptedForms) {
  const std::string good = two_leaf_file("0.5", R"(["Board"])", R"(["Engine"])");
  // The bare dock_state value, cut out so that it can be wrapped in other outer forms below.
  const std::string state = good.substr(14, good.size() - 15);
  struct Row {
    std::string name;
    std::string text;
  };
  // Unknown top-level keys are skipped whatever they hold, the outer object may be a one-element
  // array, and a tab may be an object whose value is null. The refused counterparts, {"Engine":1}
  // and a two-element array, are rows of UnreadableFilesGiveNothing.
  const Row rows[] = {
      {"plain", good},
      {"extra top-level keys", R"({"version": [1, {"a": null}], "dock_state":)" + state + "}"},
      {"array form", "[" + state + "]"},
      {"tab as an object with null", two_leaf_file("0.5", R"(["Board"])", R"([{"Engine":null}])")},
  };
  TempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    dir.write(kDockLayoutFileName, r.text);
    auto dock = load_dock_layout(dir.path());
    ASSERT_TRUE(dock.has_value());
    // Node 2 is the second leaf, the one whose tab is spelled differently in the last row; all
    // four spellings must end as the same Engine tab.
    EXPECT_EQ(dock->main_tree().nodes[2].leaf.tabs, std::vector<Tab>{Tab::Engine});
  }
}

// Both files load, so the fallback comes from validation. The first has two filled leaves but no
// Board; the second has a Board, yet its empty leaf is enough to discard the whole layout.
TEST(LoadDockLayout, NoBoardOrAnEmptyLeafValidatesToTheDefault) {
  TempDir dir;
  dir.write(kDockLayoutFileName, two_leaf_file("0.5", R"(["Engine"])", R"(["Database"])"));
  auto dock = load_dock_layout(dir.path());
  ASSERT_TRUE(dock.has_value());
  EXPECT_EQ(validate_dock_layout(*dock), default_dock_state());
  dir.write(kDockLayoutFileName, two_leaf_file("0.5", R"(["Board"])", R"([])"));
  dock = load_dock_layout(dir.path());
  ASSERT_TRUE(dock.has_value());
  EXPECT_EQ(validate_dock_layout(*dock), default_dock_state());
}

// Changes a fraction, tab lists, an active index, a rectangle, the focus and the surfaces, so that
// a field lost in writing or reading shows up as a difference from the default.
TEST(SaveDockLayout, ReloadsToTheSameLayout) {
  TempDir dir;
  DockState dock = default_dock_state();
  dock.main_tree().nodes[0].split.fraction = 0.6f;
  dock.main_tree().nodes[9].leaf.tabs = {Tab::Board, Tab::MoveList};
  dock.main_tree().nodes[9].leaf.active = 1;
  // These numbers are exact in binary, so they must return unchanged. As finite values they also
  // escape the zeroing below.
  dock.main_tree().nodes[9].leaf.rect = Rect{{10.5f, 20.0f}, {300.25f, 400.0f}};
  dock.main_tree().focused_node = 9;
  dock.main_tree().nodes[3].leaf.tabs = {Tab::Database};
  dock.main_tree().nodes[10].leaf.tabs = {Tab::Engine};
  // Looked up after the tab lists are assigned, because the position must belong to the tree as it
  // now stands when eject uses it.
  const auto engine = dock.find(Tab::Engine).front();
  dock.eject(engine, Rect{{50, 60}, {450, 360}});
  save_dock_layout(dir.path(), dock);
  auto loaded = load_dock_layout(dir.path());
  ASSERT_TRUE(loaded.has_value());
  // Rectangles never laid out come back as zeros; everything else is the same.
  DockState expected = dock;
  for (auto& s : expected.surfaces)
    for (auto& n : s.tree.nodes) {
      // JSON has no infinity or NaN, so such coordinates can't survive the trip. Finite
      // coordinates are left alone, which keeps the rectangle set on node 9 under test.
      auto zero = [](Rect& r) {
        for (float* f : {&r.min.x, &r.min.y, &r.max.x, &r.max.y})
          if (!std::isfinite(*f)) *f = 0.0f;
      };
      // Applied whatever the node's kind, since the comparison below covers whole states.
      zero(n.leaf.rect);
      zero(n.leaf.viewport);
      zero(n.split.rect);
    }
  EXPECT_EQ(*loaded, expected);
  // Board is still present and the layout is usable, so validation must hand it back untouched
  // instead of the default.
  EXPECT_EQ(validate_dock_layout(*loaded), *loaded);
}

TEST(SaveDockLayout, WrittenFormSortedKeysTwoSpacesNoNullNoFinalNewline) {
  TempDir dir;
  save_dock_layout(dir.path(), default_dock_state());
  const std::string text = dir.read(kDockLayoutFileName);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  // Counts occurrences by restarting the search one character after each hit.
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // If the two counts agree, no null stands outside a focused_node key.
  EXPECT_EQ(count("null"), count("\"focused_node\": null"));  // only the optional indices may be null
  EXPECT_EQ(text.find("\"x\": null"), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \"dock_state\": {\n    \"focused_surface\": 0,\n    \"surfaces\": [\n"));
  // The fraction is written as the short 0.67, not as the long decimal expansion of the nearest
  // float.
  EXPECT_NE(text.find("\"fraction\": 0.67,"), std::string::npos);
  EXPECT_NE(text.find("\"min\": {\n"), std::string::npos);
  EXPECT_NE(text.find("\"x\": 0.0"), std::string::npos);
  EXPECT_LT(text.find("\"active\""), text.find("\"tabs\""));
  // Keys ascend at every level: sorting them again changes nothing.
  auto json = parse_json_strict(text);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(write_json_pretty(*json), text);
  // AsBuilt keeps the key order found in the text, so equality here shows that the saved text was
  // itself sorted, and not merely that a writer can sort it.
  EXPECT_EQ(json::to_pretty_json(*json, json::KeyOrder::AsBuilt), text);
}

TEST(SaveDockLayout, ZeroNullLayoutNumbersOnlyTouchesNumberKeys) {
  // Mixes nulls under number keys at two depths with a real number and a null index. The nulls
  // under x, fraction, left and width become 0.0, y stays the integer 1, and focused_node keeps
  // its null because there it means "no node".
  auto v = parse_json_strict(R"({"a":[{"x":null,"y":1,"fraction":null,"left":null,"focused_node":null,"rect":{"width":null}}]})");
  ASSERT_TRUE(v.has_value());
  zero_null_layout_numbers(*v);
  EXPECT_EQ(json::to_compact_json(*v),
            R"({"a":[{"x":0.0,"y":1,"fraction":0.0,"left":0.0,"focused_node":null,"rect":{"width":0.0}}]})");
}

TEST(SaveDockLayout, NoFolderWritesNothingAndAnUnwritableFolderIsIgnored) {
  save_dock_layout(std::nullopt, default_dock_state());
  TempDir dir;
  dir.write("blocker", "x");
  // A folder can't be created beneath a regular file, so the save fails on disk; the test passes
  // if that failure doesn't escape as an exception.
  save_dock_layout(dir.path() / "blocker" / "sub", default_dock_state());  // parent is a file
  EXPECT_FALSE(fs::exists(dir.path() / "blocker" / "sub"));
}

TEST(StrictJson, NestingLimit) {
  // 127 nested arrays are the deepest accepted text and 128 are refused.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json_strict(ok).has_value());
  EXPECT_FALSE(parse_json_strict(deep).has_value());
  TempDir dir;
  // The surrounding object adds a level, and the loader must treat the result like other
  // unreadable text.
  dir.write(kDockLayoutFileName, R"({"dock_state":)" + deep + "}");
  EXPECT_FALSE(load_dock_layout(dir.path()).has_value());
}

// load_dock_layout reports no more than the absence of a result, so the wording is checked one
// step lower, on read_dock_config, which takes the text directly and returns the message as its
// error.
TEST(ReadDockConfig, FaultsNameWhatWentWrong) {
  struct Row {
    std::string text;
    std::string message;
  };
  const std::string good = two_leaf_file("0.5", R"(["Board"])", R"(["Engine"])");
  const std::string state = good.substr(14, good.size() - 15);
  const Row rows[] = {
      {R"({})", "missing field `dock_state`"},
      {R"({"dock_state":)" + state + R"(,"dock_state":)" + state + "}", "duplicate field `dock_state`"},
      {R"({"dock_state":{"surfaces":[]}})", "the first surface is not the main area"},
      {"[]", "invalid length 0, expected struct DockConfig with 1 element"},
      {two_leaf_file("0.5", R"(["Board"])", R"(["Move List"])"),
       "unknown variant `Move List`, expected one of `Board`, `Engine`, `MoveList`, `Database`, `Stats`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto dock = read_dock_config(r.text);
    ASSERT_FALSE(dock.has_value());
    EXPECT_EQ(dock.error().message, r.message);
  }
}

// ---- opening-study layout ----

TEST(OpeningLayout, BuildsTheFourLayouts) {
  struct Row {
    PanelPosition position;
    NodeKind kind;
    float fraction;
    Tab first, second;
  };
  // The fraction is the first child's share. Board is first for Right and Below and gets 0.65; for
  // Left and Above Stats comes first with the remaining 0.35, so Board has 0.65 in each layout.
  const Row rows[] = {
      {PanelPosition::Left, NodeKind::Horizontal, 0.35000002f, Tab::Stats, Tab::Board},
      {PanelPosition::Right, NodeKind::Horizontal, 0.65f, Tab::Board, Tab::Stats},
      {PanelPosition::Above, NodeKind::Vertical, 0.35000002f, Tab::Stats, Tab::Board},
      {PanelPosition::Below, NodeKind::Vertical, 0.65f, Tab::Board, Tab::Stats},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(panel_position_name(r.position)));
    const DockState d = build_opening_dock(r.position);
    const auto& nodes = d.main_tree().nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].kind, r.kind);
    EXPECT_EQ(nodes[0].split.fraction, r.fraction);
    EXPECT_EQ(nodes[1].leaf.tabs, std::vector<Tab>{r.first});
    EXPECT_EQ(nodes[2].leaf.tabs, std::vector<Tab>{r.second});
  }
  // Subtracting in float gives 0.35000002f and not 0.35f, which is why the exact comparisons above
  // use that odd literal.
  EXPECT_EQ(1.0f - 0.65f, 0.35000002f);
}

TEST(OpeningLayout, ClampKeepsTheBoardAtSixtyPercent) {
  struct Row {
    PanelPosition position;
    float dragged;
    float expected;
  };
  // Board's share may not fall below 0.6. Where Board is first, the fraction has a lower bound:
  // 0.4 becomes 0.6 and 0.9 stays. Where it is second, the fraction has an upper bound of 1 -
  // 0.6f, which is 0.39999998f: 0.45 is cut to that and 0.1 stays.
  const Row rows[] = {
      {PanelPosition::Right, 0.4f, 0.6f},        {PanelPosition::Right, 0.9f, 0.9f},
      {PanelPosition::Right, 0.6f, 0.6f},        {PanelPosition::Below, 0.1f, 0.6f},
      {PanelPosition::Left, 0.6f, 0.39999998f},  {PanelPosition::Left, 0.1f, 0.1f},
      {PanelPosition::Above, 0.45f, 0.39999998f}, {PanelPosition::Above, 0.39999998f, 0.39999998f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(panel_position_name(r.position)) + " " + std::to_string(r.dragged));
    DockState d = build_opening_dock(r.position);
    d.main_tree().nodes[0].split.fraction = r.dragged;
    clamp_opening_split(d, r.position);
    EXPECT_EQ(d.main_tree().nodes[0].split.fraction, r.expected);
  }
  // The root is a leaf here, so there is no split to clamp and the state must stay equal.
  DockState leaf_only = DockState::with_main_leaf({Tab::Board});
  clamp_opening_split(leaf_only, PanelPosition::Right);
  EXPECT_EQ(leaf_only, DockState::with_main_leaf({Tab::Board}));
  DockState empty;
  empty.surfaces.emplace_back();
  clamp_opening_split(empty, PanelPosition::Left);  // no tree: left alone
}

TEST(OpeningLayout, FileReadingCases) {
  struct Row {
    std::optional<std::string> text;
    PanelPosition expected;
  };
  // Right is the answer for whatever can't be read, so the rows that should read successfully
  // expect another position; otherwise success and fallback would look alike. A repeated key is
  // refused even though both of its values are valid.
  const Row rows[] = {
      {std::nullopt, PanelPosition::Right},
      {R"({"panel_position": "Left"})", PanelPosition::Left},
      {R"({"panel_position": "left"})", PanelPosition::Right},
      {R"({"panel_position": "Top"})", PanelPosition::Right},
      {R"({"panel_position": {"Below": null}})", PanelPosition::Below},
      {R"({"panel_position": {"Below": 1}})", PanelPosition::Right},
      {R"(["Above"])", PanelPosition::Above},
      {R"({})", PanelPosition::Right},
      {R"({"panel_position": "Left", "panel_position": "Above"})", PanelPosition::Right},
      {"not json", PanelPosition::Right},
  };
  TempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.value_or("<no file>"));
    // Clears the previous row's file, so that a row without text really meets a missing file.
    // Removing a file that isn't there is no error.
    fs::remove(dir.path() / kOpeningLayoutFileName);
    if (r.text) dir.write(kOpeningLayoutFileName, *r.text);
    EXPECT_EQ(load_opening_layout(dir.path()), r.expected);
  }
  EXPECT_EQ(load_opening_layout(std::nullopt), PanelPosition::Right);
}

TEST(OpeningLayout, SavedFileIsThreeLinesAndReadsBack) {
  TempDir dir;
  // The folder is reused, so each save after the first also has to replace an existing file
  // completely.
  for (PanelPosition p : kAllPanelPositions) {
    save_opening_layout(dir.path(), p);
    EXPECT_EQ(dir.read(kOpeningLayoutFileName),
              "{\n  \"panel_position\": \"" + std::string(panel_position_name(p)) + "\"\n}");
    EXPECT_EQ(load_opening_layout(dir.path()), p);
  }
}

}  // namespace
}  // namespace morvex::app

namespace morvex::app {
namespace {

TEST(LoadDockLayout, AFileThatDoesNotReadIsKeptAsBakAndReportedOnce) {
  TempDir dir;
  const auto file = dir.path() / kDockLayoutFileName;
  {
    // The inner scope closes the stream, putting the text on disk before the load.
    std::ofstream out(file);
    out << "{\"dock_state\": [";
  }
  std::ostringstream err;
  EXPECT_FALSE(load_dock_layout(dir.path(), err).has_value());
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::path bak = file;
  // Appends to the full file name; the original extension stays in front of .bak.
  bak += ".bak";
  ASSERT_TRUE(std::filesystem::exists(bak));
  const std::string line = err.str();
  EXPECT_TRUE(line.starts_with("[dock layout] corrupt config at ")) << line;
  // The stream holds one newline in total, so the fault was reported in a single line.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  // A readable layout that fails the checks (no Board) is dropped silently and kept.
  {
    std::ofstream out(file);
    out << R"({"dock_state":{"surfaces":[{"Main":{"nodes":[{"Leaf":{"tabs":["Engine"],"active":0}}]}}]}})";
  }
  std::ostringstream quiet;
  // A fresh stream, so that the earlier report can't hide a new one.
  auto loaded = load_dock_layout(dir.path(), quiet);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(validate_dock_layout(*loaded), default_dock_state());
  EXPECT_TRUE(quiet.str().empty());
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace morvex::app
