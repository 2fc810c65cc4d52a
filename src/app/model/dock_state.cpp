/*
 * Stores each dock tree as a flat array and edits it by moving whole subtrees between index
 * positions. Splitting pushes a node down one level and removing a leaf pulls its sibling up, so
 * node indices held by a caller can go stale after either. The DockState operations change a
 * leaf's tabs first and fold the emptied leaf last, because folding renumbers nodes. Dropped
 * windows leave an Empty surface behind, which keeps the other surface indices valid and is reused
 * by the next window.
 */
#include "app/model/dock_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvex::app {

namespace {

struct TabNames {
  Tab tab;
  std::string_view json_name;
  std::string_view title;
};

// Indexed directly by the numeric value of Tab, so the rows must stay in enum order and cover
// every value.
constexpr TabNames kTabNames[] = {
    {Tab::Board, "Board", "Board"},
    {Tab::Engine, "Engine", "Engine"},
    {Tab::MoveList, "MoveList", "Move List"},
    {Tab::Database, "Database", "Database"},
    {Tab::Stats, "Stats", "Stats"},
};

// Plain == would make a rectangle holding not-a-number differ from its own copy. Infinities
// already compare equal to themselves, so an unplaced rectangle needs no special case.
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Index of the k-th node at depth d below `root` (depth 0 is the root itself).
std::size_t descendant(std::size_t root, std::size_t depth, std::size_t k) {
  // Going down one level doubles the one-based index. For root 1, depth 2, k 3: (2 << 2) - 1 + 3 =
  // 10, the last of the grandchildren 7 to 10.
  return ((root + 1) << depth) - 1 + k;
}

// Takes the subtree rooted at `root` out of `nodes` (leaving Empty nodes) and
// returns it in array form rooted at 0.
std::vector<Node> extract_subtree(std::vector<Node>& nodes, std::size_t root) {
  // The subtree is lifted out completely before it is written back, because source and target
  // overlap: moving 0 to 1 in place would overwrite node 1 before it had moved to 3.
  std::vector<Node> out;
  for (std::size_t depth = 0; descendant(root, depth, 0) < nodes.size(); ++depth) {
    const std::size_t width = std::size_t{1} << depth;
    out.resize(descendant(0, depth, width));
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t from = descendant(root, depth, k);
      // The array may end partway through a level; the remaining places of that level keep the
      // Empty nodes made by the resize.
      if (from >= nodes.size()) break;
      out[descendant(0, depth, k)] = std::exchange(nodes[from], Node{});
    }
  }
  return out;
}

// Writes a subtree in array form rooted at 0 into `nodes` at `root`.
void insert_subtree(std::vector<Node>& nodes, std::size_t root, std::vector<Node> sub) {
  for (std::size_t depth = 0; descendant(0, depth, 0) < sub.size(); ++depth) {
    const std::size_t width = std::size_t{1} << depth;
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t from = descendant(0, depth, k);
      if (from >= sub.size()) break;
      // Skipping Empty nodes keeps the array from growing for nothing, but it also leaves whatever
      // stands at the target, so callers clear the target area first.
      if (sub[from].is_empty()) continue;
      const std::size_t to = descendant(root, depth, k);
      if (to >= nodes.size()) nodes.resize(to + 1);
      nodes[to] = std::move(sub[from]);
    }
  }
}

void move_subtree(std::vector<Node>& nodes, std::size_t from, std::size_t to) {
  auto sub = extract_subtree(nodes, from);
  insert_subtree(nodes, to, std::move(sub));
}

}  // namespace

std::string_view tab_json_name(Tab tab) { return kTabNames[static_cast<std::size_t>(tab)].json_name; }
std::string_view tab_title(Tab tab) { return kTabNames[static_cast<std::size_t>(tab)].title; }

std::optional<Tab> tab_from_json_name(std::string_view name) {
  for (const auto& n : kTabNames)
    if (n.json_name == name) return n.tab;
  return std::nullopt;
}

bool Rect::operator==(const Rect& o) const {
  return same_float(min.x, o.min.x) && same_float(min.y, o.min.y) && same_float(max.x, o.max.x) &&
         same_float(max.y, o.max.y);
}

Node Node::make_leaf(std::vector<Tab> tabs) {
  Node n;
  n.kind = NodeKind::Leaf;
  n.leaf.tabs = std::move(tabs);
  return n;
}

bool Node::operator==(const Node& o) const {
  if (kind != o.kind) return false;
  if (kind == NodeKind::Leaf) return leaf == o.leaf;
  if (is_split()) return split == o.split;
  return true;
}

Tree Tree::with_leaf(std::vector<Tab> tabs) {
  Tree t;
  t.nodes.push_back(Node::make_leaf(std::move(tabs)));
  return t;
}

// Whatever hangs below `at` moves along with it. Splitting a lone root to the right puts the old
// leaf at 1 and the new one at 2, and index 0 then names the split. The size limit is not checked
// here; can_split does that.
std::size_t Tree::split(std::size_t at, SplitSide side, float fraction, std::vector<Tab> tabs) {
  const bool new_first = side == SplitSide::Left || side == SplitSide::Above;
  const std::size_t old_to = new_first ? second_child(at) : first_child(at);
  const std::size_t new_at = new_first ? first_child(at) : second_child(at);
  move_subtree(nodes, at, old_to);
  // The move grows the array just far enough for the old nodes, so the new leaf's place may still
  // lie past the end.
  if (nodes.size() <= std::max(at, new_at)) nodes.resize(std::max(at, new_at) + 1);
  Node split_node;
  split_node.kind = (side == SplitSide::Left || side == SplitSide::Right) ? NodeKind::Horizontal : NodeKind::Vertical;
  split_node.split.fraction = fraction;
  nodes[at] = std::move(split_node);
  nodes[new_at] = Node::make_leaf(std::move(tabs));
  // Focus stays with the old leaf at its new index, since `at` is now a split.
  if (focused_node && *focused_node == at) focused_node = old_to;
  return new_at;
}

bool Tree::can_split(std::size_t at) const {
  // Rejects a child index past the limit before any copy is made: node 2046 has its second child
  // at 4094, which fits, while node 2047 would need 4096.
  if (Tree::second_child(at) >= kMaxTreeNodes) return false;
  Tree copy = *this;
  // A trial on a copy is needed because nodes below `at` also sink one level and may pass the
  // limit. The limit of 4095 ends a full level, so the side chosen here does not affect the
  // answer.
  copy.split(at, SplitSide::Right, 0.5f, {});
  return copy.nodes.size() <= kMaxTreeNodes;
}

void Tree::remove_leaf(std::size_t at) {
  // The root has no parent, and parent_of(0) would wrap around in unsigned arithmetic.
  if (at == 0 || at >= nodes.size()) return;
  const std::size_t parent = parent_of(at);
  const std::size_t sibling = (at == first_child(parent)) ? second_child(parent) : first_child(parent);
  nodes[at] = Node{};
  // The old split must be cleared explicitly: if the sibling is Empty, insert_subtree writes
  // nothing over it.
  nodes[parent] = Node{};
  if (sibling < nodes.size()) move_subtree(nodes, sibling, parent);
  trim();
  // A focus index that no longer names a leaf is cleared, and push_to_focused_leaf then falls back
  // to the first leaf.
  if (focused_node && (*focused_node >= nodes.size() || !nodes[*focused_node].is_leaf())) focused_node.reset();
}

// Array order runs level by level, so a shallow leaf comes before a deeper one even when the
// deeper one is further left.
std::optional<std::size_t> Tree::first_leaf() const {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].is_leaf()) return i;
  return std::nullopt;
}

bool Tree::any_leaf_without_tabs() const {
  return std::ranges::any_of(nodes, [](const Node& n) { return n.is_leaf() && n.leaf.tabs.empty(); });
}

std::size_t Tree::tab_count() const {
  std::size_t count = 0;
  for (const auto& n : nodes)
    if (n.is_leaf()) count += n.leaf.tabs.size();
  return count;
}

void Tree::trim() {
  while (!nodes.empty() && nodes.back().is_empty()) nodes.pop_back();
}

DockState DockState::with_main_leaf(std::vector<Tab> tabs) {
  DockState d;
  Surface main;
  main.kind = SurfaceKind::Main;
  main.tree = Tree::with_leaf(std::move(tabs));
  d.surfaces.push_back(std::move(main));
  d.focused_surface = 0;
  return d;
}

// Locations come out in ascending surface, node and index order, so the last entry is the furthest
// back. They hold until the next change to the layout.
std::vector<TabLocation> DockState::find(Tab tab) const {
  std::vector<TabLocation> out;
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    if (surfaces[s].kind == SurfaceKind::Empty) continue;
    const auto& nodes = surfaces[s].tree.nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (!nodes[n].is_leaf()) continue;
      const auto& tabs = nodes[n].leaf.tabs;
      for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] == tab) out.push_back({s, n, i});
    }
  }
  return out;
}

std::size_t DockState::tab_count() const {
  std::size_t count = 0;
  for (const auto& s : surfaces)
    if (s.kind != SurfaceKind::Empty) count += s.tree.tab_count();
  return count;
}

bool DockState::any_leaf_without_tabs() const {
  return std::ranges::any_of(
      surfaces, [](const Surface& s) { return s.kind != SurfaceKind::Empty && s.tree.any_leaf_without_tabs(); });
}

std::vector<Tab> DockState::all_tabs() const {
  std::vector<Tab> out;
  for (const auto& s : surfaces) {
    if (s.kind == SurfaceKind::Empty) continue;
    for (const auto& n : s.tree.nodes)
      if (n.is_leaf()) out.insert(out.end(), n.leaf.tabs.begin(), n.leaf.tabs.end());
  }
  return out;
}

// Does nothing unless the node is a leaf without tabs, so callers may call it after any removal.
// An emptied root leaf has no sibling to replace it and stays in the main area, while a window
// without tabs becomes an Empty surface and passes its focus to surface 0.
void DockState::fold_if_empty(std::size_t surface, std::size_t node) {
  auto& s = surfaces[surface];
  auto& tree = s.tree;
  if (node >= tree.nodes.size() || !tree.nodes[node].is_leaf() || !tree.nodes[node].leaf.tabs.empty()) return;
  if (node != 0) tree.remove_leaf(node);
  if (s.kind == SurfaceKind::Window && tree.tab_count() == 0) {
    s = Surface{};
    if (focused_surface && *focused_surface == surface) focused_surface = 0;
  }
}

// A location that no longer exists is ignored.
void DockState::remove_tab(TabLocation at) {
  if (at.surface >= surfaces.size()) return;
  auto& nodes = surfaces[at.surface].tree.nodes;
  if (at.node >= nodes.size() || !nodes[at.node].is_leaf()) return;
  auto& leaf = nodes[at.node].leaf;
  if (at.index >= leaf.tabs.size()) return;
  leaf.tabs.erase(leaf.tabs.begin() + static_cast<std::ptrdiff_t>(at.index));
  // Keeps the same tab active when an earlier one goes: with three tabs and active 2, removing
  // index 0 gives active 1. Removing the active last tab selects the one before it, and an emptied
  // leaf ends at 0.
  if (leaf.active > at.index || leaf.active >= leaf.tabs.size()) leaf.active = leaf.active > 0 ? leaf.active - 1 : 0;
  // Folding comes last because it can move or clear the node that `leaf` refers to.
  fold_if_empty(at.surface, at.node);
}

void DockState::remove_empty_leaves() {
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    // A fold renumbers nodes, so the scan starts afresh after each one until it finds nothing to
    // fold.
    for (;;) {
      if (surfaces[s].kind == SurfaceKind::Empty) break;
      const auto& nodes = surfaces[s].tree.nodes;
      std::optional<std::size_t> empty;
      // Deepest first, so a fold never moves a leaf still waiting to be folded
      // past one already looked at.
      for (std::size_t n = nodes.size(); n-- > 0;) {
        if (!nodes[n].is_leaf() || !nodes[n].leaf.tabs.empty()) continue;
        // fold_if_empty leaves the main root in place, so selecting it here would repeat the loop
        // forever.
        if (n == 0 && surfaces[s].kind == SurfaceKind::Main) continue;
        empty = n;
        break;
      }
      if (!empty) break;
      fold_if_empty(s, *empty);
    }
  }
}

void DockState::retain_tabs(const std::function<bool(Tab)>& keep) {
  for (auto& surface : surfaces) {
    for (auto& node : surface.tree.nodes) {
      if (!node.is_leaf()) continue;
      auto& leaf = node.leaf;
      std::erase_if(leaf.tabs, [&](Tab t) { return !keep(t); });
      if (leaf.active >= leaf.tabs.size()) leaf.active = leaf.tabs.empty() ? 0 : leaf.tabs.size() - 1;
    }
  }
  // Folding waits until the loops are done, since it would rearrange the nodes being walked.
  remove_empty_leaves();
}

void DockState::push_to_focused_leaf(Tab tab) {
  if (surfaces.empty()) surfaces.emplace_back();
  auto& main = surfaces.front();
  if (main.kind == SurfaceKind::Empty || main.tree.nodes.empty()) {
    main.kind = SurfaceKind::Main;
    main.tree = Tree::with_leaf({});
  }
  auto& tree = main.tree;
  std::optional<std::size_t> target;
  // The stored focus is checked before use, because set_focus accepts any node index and later
  // edits may have changed what stands there.
  if (tree.focused_node && *tree.focused_node < tree.nodes.size() && tree.nodes[*tree.focused_node].is_leaf())
    target = tree.focused_node;
  else
    target = tree.first_leaf();
  if (!target) {
    // A tree of splits without leaves cannot be drawn; start over with one leaf.
    tree = Tree::with_leaf({});
    target = 0;
  }
  auto& leaf = tree.nodes[*target].leaf;
  leaf.tabs.push_back(tab);
  leaf.active = leaf.tabs.size() - 1;
}

std::size_t DockState::add_window_surface(Tree tree, Rect rect) {
  Surface s;
  s.kind = SurfaceKind::Window;
  s.tree = std::move(tree);
  s.window.screen_rect = rect;
  s.window.next_position = rect.min;
  s.window.next_size = Pos2{rect.width(), rect.height()};
  // Starts at 1 because slot 0 belongs to the main area, even when that slot is Empty.
  for (std::size_t i = 1; i < surfaces.size(); ++i) {
    if (surfaces[i].kind == SurfaceKind::Empty) {
      surfaces[i] = std::move(s);
      return i;
    }
  }
  surfaces.push_back(std::move(s));
  return surfaces.size() - 1;
}

// The location must exist, as it is indexed without checks. The tab is copied out before the
// removal makes the location stale, and removing first lets a window emptied by this call give its
// slot to the new one.
std::size_t DockState::eject(TabLocation at, Rect rect) {
  const Tab tab = surfaces[at.surface].tree.nodes[at.node].leaf.tabs[at.index];
  remove_tab(at);
  const std::size_t s = add_window_surface(Tree::with_leaf({tab}), rect);
  surfaces[s].tree.focused_node = 0;
  focused_surface = s;
  return s;
}

void DockState::move_tab_to_leaf(TabLocation from, std::size_t surface, std::size_t node) {
  auto& src = surfaces[from.surface].tree.nodes[from.node].leaf;
  const Tab tab = src.tabs[from.index];
  if (from.surface == surface && from.node == node) {
    // Same leaf: move to the end of the strip.
    src.tabs.erase(src.tabs.begin() + static_cast<std::ptrdiff_t>(from.index));
    src.tabs.push_back(tab);
    src.active = src.tabs.size() - 1;
    return;
  }
  src.tabs.erase(src.tabs.begin() + static_cast<std::ptrdiff_t>(from.index));
  if (src.active >= src.tabs.size()) src.active = src.tabs.empty() ? 0 : src.tabs.size() - 1;
  auto& dst = surfaces[surface].tree.nodes[node].leaf;
  dst.tabs.push_back(tab);
  dst.active = dst.tabs.size() - 1;
  set_focus(surface, node);
  // Runs after the target has been filled and focused, because it can renumber the target. Moving
  // the last tab of leaf 1 into leaf 2 pulls leaf 2 up to the root; the focus on 2 is then cleared
  // and the first leaf, the same one, takes over.
  fold_if_empty(from.surface, from.node);
}

void DockState::move_tab_to_split(TabLocation from, std::size_t surface, std::size_t node, SplitSide side) {
  auto& src = surfaces[from.surface].tree.nodes[from.node].leaf;
  const bool same_leaf = from.surface == surface && from.node == node;
  if (same_leaf && src.tabs.size() == 1) return;  // splitting a leaf by its only tab changes nothing
  // When the tree has no room for another level, the tab joins the target leaf instead of being
  // refused.
  if (!surfaces[surface].tree.can_split(node)) {
    move_tab_to_leaf(from, surface, node);
    return;
  }
  const Tab tab = src.tabs[from.index];
  // The tab is taken out before the split, because the split may reallocate the node array and
  // leave `src` dangling.
  src.tabs.erase(src.tabs.begin() + static_cast<std::ptrdiff_t>(from.index));
  if (src.active >= src.tabs.size()) src.active = src.tabs.empty() ? 0 : src.tabs.size() - 1;
  auto& tree = surfaces[surface].tree;
  const std::size_t new_leaf = tree.split(node, side, 0.5f, {tab});
  // The leaf had at least two tabs, so it still holds one and needs no folding; it now sits one
  // level below `node`.
  if (same_leaf) return;
  set_focus(surface, new_leaf);
  fold_if_empty(from.surface, from.node);
}

// An unknown surface is ignored, but the node index is stored as given, so readers must check it.
void DockState::set_focus(std::size_t surface, std::size_t node) {
  if (surface >= surfaces.size()) return;
  focused_surface = surface;
  surfaces[surface].tree.focused_node = node;
}

}  // namespace morvex::app
