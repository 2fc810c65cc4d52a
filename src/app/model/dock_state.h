#pragma once

// The dock layout tree: which panels (tabs) stand where in the main window and
// in floating windows. Pure data and tree operations; drawing is in app/ui.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace morvex::app {

// The five panel kinds. The numeric values are stable (menus and tests use them).
enum class Tab : std::uint8_t { Board = 0, Engine = 1, MoveList = 2, Database = 3, Stats = 4 };

inline constexpr Tab kAllTabs[] = {Tab::Board, Tab::Engine, Tab::MoveList, Tab::Database, Tab::Stats};

// Name stored in the layout files ("MoveList").
std::string_view tab_json_name(Tab tab);
// Text on the tab strip ("Move List").
std::string_view tab_title(Tab tab);
// Exact match of a stored name; nullopt for anything else ("Move List", "board").
std::optional<Tab> tab_from_json_name(std::string_view name);

struct Pos2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Pos2&, const Pos2&) = default;
};

// A rectangle in screen points. A rectangle that was never laid out holds
// non-finite numbers; the layout writer turns them into zeros.
struct Rect {
  Pos2 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  Pos2 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  static Rect from_min_max(Pos2 a, Pos2 b) { return Rect{a, b}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool contains(Pos2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  bool operator==(const Rect& other) const;
};

struct LeafNode {
  std::vector<Tab> tabs;
  std::size_t active = 0;  // index into tabs; kept < tabs.size() when tabs is not empty
  Rect rect;
  Rect viewport;
  float scroll = 0.0f;
  bool collapsed = false;
  friend bool operator==(const LeafNode&, const LeafNode&) = default;
};

struct SplitNode {
  float fraction = 0.5f;  // share of the first child (left or top), 0..1
  Rect rect;
  bool fully_collapsed = false;
  std::uint32_t collapsed_leaf_count = 0;
  friend bool operator==(const SplitNode&, const SplitNode&) = default;
};

enum class NodeKind : std::uint8_t { Empty, Leaf, Vertical, Horizontal };

// Vertical: first child on top. Horizontal: first child on the left.
struct Node {
  NodeKind kind = NodeKind::Empty;
  LeafNode leaf;    // meaningful for Leaf only
  SplitNode split;  // meaningful for Vertical and Horizontal only

  static Node make_leaf(std::vector<Tab> tabs);
  bool is_leaf() const { return kind == NodeKind::Leaf; }
  bool is_split() const { return kind == NodeKind::Vertical || kind == NodeKind::Horizontal; }
  bool is_empty() const { return kind == NodeKind::Empty; }
  bool operator==(const Node& other) const;
};

// Where a new leaf goes relative to the leaf being split.
enum class SplitSide : std::uint8_t { Left, Right, Above, Below };

// Most nodes a tree may hold. Each split level doubles the array, so without a
// bound a few dozen nested splits would ask for gigabytes.
inline constexpr std::size_t kMaxTreeNodes = 4095;  // eleven levels

// A binary tree in array form: the children of node i are 2i+1 (left/top)
// and 2i+2 (right/bottom); places without a node hold Empty nodes.
struct Tree {
  std::vector<Node> nodes;
  std::optional<std::size_t> focused_node;
  bool collapsed = false;
  std::uint32_t collapsed_leaf_count = 0;

  static Tree with_leaf(std::vector<Tab> tabs);

  static constexpr std::size_t parent_of(std::size_t i) { return (i - 1) / 2; }
  static constexpr std::size_t first_child(std::size_t i) { return 2 * i + 1; }
  static constexpr std::size_t second_child(std::size_t i) { return 2 * i + 2; }

  bool has_node(std::size_t i) const { return i < nodes.size() && !nodes[i].is_empty(); }
  // Turns the node at `at` into a split whose children are the old node and
  // a new leaf holding `tabs`; `fraction` is stored as the first child's share.
  // Returns the index of the new leaf.
  std::size_t split(std::size_t at, SplitSide side, float fraction, std::vector<Tab> tabs);
  // Whether splitting the node at `at` keeps the tree within kMaxTreeNodes.
  bool can_split(std::size_t at) const;
  // Removes a leaf that is not the root; its sibling takes the parent's place.
  void remove_leaf(std::size_t at);
  // Index of the first leaf in array order.
  std::optional<std::size_t> first_leaf() const;
  bool any_leaf_without_tabs() const;
  std::size_t tab_count() const;
  void trim();  // drops trailing Empty nodes

  friend bool operator==(const Tree&, const Tree&) = default;
};

struct WindowState {
  Rect screen_rect;
  bool dragged = false;
  std::optional<Pos2> next_position;
  std::optional<Pos2> next_size;
  std::optional<float> expanded_height;
  bool is_new = true;  // "new": not yet placed on screen
  bool minimized = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

enum class SurfaceKind : std::uint8_t { Empty, Main, Window };

// Surface 0 is the main area; every further surface is a floating window.
struct Surface {
  SurfaceKind kind = SurfaceKind::Empty;
  Tree tree;
  WindowState window;  // Window only
  friend bool operator==(const Surface&, const Surface&) = default;
};

// Identifies one tab: surface, node, index in the leaf.
struct TabLocation {
  std::size_t surface = 0;
  std::size_t node = 0;
  std::size_t index = 0;
  friend bool operator==(const TabLocation&, const TabLocation&) = default;
};

struct DockState {
  std::vector<Surface> surfaces;
  std::optional<std::size_t> focused_surface;

  // A main surface with one leaf holding `tabs`.
  static DockState with_main_leaf(std::vector<Tab> tabs);
  Tree& main_tree() { return surfaces.front().tree; }
  const Tree& main_tree() const { return surfaces.front().tree; }

  std::vector<TabLocation> find(Tab tab) const;
  bool holds(Tab tab) const { return !find(tab).empty(); }
  std::size_t tab_count() const;
  bool any_leaf_without_tabs() const;
  // Every tab in order: surfaces, then nodes, then tabs.
  std::vector<Tab> all_tabs() const;

  // Removes one tab. A leaf left without tabs is folded away (its sibling
  // takes the parent's place), a floating window left without tabs is
  // dropped; the root leaf of the main area stays, empty.
  void remove_tab(TabLocation at);
  // Keeps only the tabs for which keep(tab) is true, with the same folding.
  void retain_tabs(const std::function<bool(Tab)>& keep);
  // Folds away every leaf without tabs and drops emptied windows.
  void remove_empty_leaves();
  // Adds the tab to the focused leaf of the main tree, else its first leaf,
  // creating a leaf when the main area has none; the tab becomes active.
  void push_to_focused_leaf(Tab tab);
  // Moves a tab into a new floating window at `rect`; returns its surface.
  std::size_t eject(TabLocation at, Rect rect);
  // Moves a tab into a leaf (appended, made active).
  void move_tab_to_leaf(TabLocation from, std::size_t surface, std::size_t node);
  // Moves a tab next to a leaf, splitting that leaf on `side`.
  void move_tab_to_split(TabLocation from, std::size_t surface, std::size_t node, SplitSide side);
  void set_focus(std::size_t surface, std::size_t node);

  friend bool operator==(const DockState&, const DockState&) = default;

 private:
  std::size_t add_window_surface(Tree tree, Rect rect);
  void fold_if_empty(std::size_t surface, std::size_t node);
};

}  // namespace morvex::app
