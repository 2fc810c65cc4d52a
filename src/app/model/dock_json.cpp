/*
 * Converts the dock layout between DockState and the JSON text of the layout file, and loads and
 * saves that file. Record tables bind the fields for both directions; kinds that carry a body go
 * through hand-written readers and writers that the tables call. Reading runs from strict parsing
 * down through surfaces, trees, nodes and tabs, and the first structural fault refuses the whole
 * layout, whereas a stale focus or active tab is repaired. Writing builds the value tree, replaces
 * null layout numbers and only then makes text.
 */
#include "app/model/dock_json.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/model/dock_layout.h"
#include "app/model/json_file.h"
#include "json/record_table.h"
#include "util/log.h"
#include "settings/settings_file.h"

namespace morvex::app {

namespace {

using json::Status;
using json::Value;

// Joins the two reader styles: functions returning expected values feed the Status-and-out form
// the record tables use. On an error, out is left as it was.
template <class T>
Status take(std::expected<T, json::Error> r, T& out) {
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

// The error carries the start of v, so a fault in the layout's structure is reported at a place in
// the text just like a type error.
Status fault_at(const Value& v, std::string message) { return std::unexpected(json::Error{std::move(message), v.begin()}); }

// Serves only the list of choices in the unknown-tab error. Which names are accepted is decided by
// tab_from_json_name, so a new tab needs both.
constexpr std::string_view kTabNames[] = {"Board", "Engine", "MoveList", "Database", "Stats"};
// read_variant_with_body refuses names outside these two lists, and read_node and read_surface
// rely on that: their last branch takes whatever name is left. A name added here needs its own
// branch there.
constexpr std::string_view kNodeNames[] = {"Empty", "Leaf", "Vertical", "Horizontal"};
constexpr std::string_view kSurfaceNames[] = {"Empty", "Main", "Window"};

// ---- the records, each bound by a table used for reading and writing --------

constexpr auto kPosTable = json::record_table<Pos2>("Pos2", 2, json::field<&Pos2::x>("x"), json::field<&Pos2::y>("y"));

Status read_pos(const Value& v, Pos2& out) { return json::read_fields(v, kPosTable, out); }
Value pos_json(const Pos2& p) { return json::write_fields(p, kPosTable); }

// Null means no position and clears out, the counterpart of optional_pos_json writing null for an
// absent one. A position that fails to read leaves out unchanged.
Status read_optional_pos(const Value& v, std::optional<Pos2>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Pos2 p;
  if (auto s = read_pos(v, p); !s) return s;
  out = p;
  return {};
}

Value optional_pos_json(const std::optional<Pos2>& p) { return p ? pos_json(*p) : Value::null(); }

constexpr auto kRectTable = json::record_table<Rect>("Rect", 2, json::field_with<&Rect::min, read_pos, pos_json>("min"),
                                                     json::field_with<&Rect::max, read_pos, pos_json>("max"));

Status read_rect(const Value& v, Rect& out) {
  Rect r;  // an unset rectangle until both corners are read
  if (auto s = json::read_fields(v, kRectTable, r); !s) return s;
  out = r;
  return {};
}

Value rect_json(const Rect& r) { return json::write_fields(r, kRectTable); }

// Collects into a local list, so one unknown tab fails the read without leaving half the tabs in
// out.
Status read_tabs(const Value& v, std::vector<Tab>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Tab> tabs;
  for (const Value& t : v.items()) {
    Tab tab{};
    if (auto r = take(tab_from_json(t), tab); !r) return r;
    tabs.push_back(tab);
  }
  out = std::move(tabs);
  return {};
}

Value tabs_json(const std::vector<Tab>& tabs) {
  Value out = Value::array();
  for (Tab t : tabs) out.push_back(Value::string(std::string(tab_json_name(t))));
  return out;
}

// Each reader and writer is a template argument, so it must be declared above the table that names
// it. This fixes the order of the definitions in this part: positions, rectangles, tabs, then
// leaves and splits.
constexpr auto kLeafTable = json::record_table<LeafNode>(
    "LeafNode", 2, json::field_with<&LeafNode::tabs, read_tabs, tabs_json>("tabs"),
    json::field<&LeafNode::active>("active"), json::field_with<&LeafNode::rect, read_rect, rect_json>("rect", false),
    json::field_with<&LeafNode::viewport, read_rect, rect_json>("viewport", false),
    json::optional_field<&LeafNode::scroll>("scroll"), json::optional_field<&LeafNode::collapsed>("collapsed"));

constexpr auto kSplitTable = json::record_table<SplitNode>(
    "SplitNode", 1, json::field<&SplitNode::fraction>("fraction"),
    json::field_with<&SplitNode::rect, read_rect, rect_json>("rect", false),
    json::optional_field<&SplitNode::fully_collapsed>("fully_collapsed"),
    json::optional_field<&SplitNode::collapsed_leaf_count>("collapsed_leaf_count"));

Value node_json(const Node& n) {
  switch (n.kind) {
    case NodeKind::Empty: return Value::string("Empty");
    case NodeKind::Leaf: return Value::object().add("Leaf", json::write_fields(n.leaf, kLeafTable));
    case NodeKind::Vertical:
    case NodeKind::Horizontal:
      return Value::object().add(n.kind == NodeKind::Vertical ? "Vertical" : "Horizontal",
                                 json::write_fields(n.split, kSplitTable));
  }
  // Reached only for a kind value outside the cases above, which is then written as an empty node.
  return Value::string("Empty");
}

// Declared ahead because kTreeTable names it, while its definition needs read_node further down.
Status read_nodes(const Value& v, std::vector<Node>& out);

// Empty nodes are written too. Parent and child are found by index, so dropping an entry would
// shift the later nodes to other places in the tree.
Value nodes_json(const std::vector<Node>& nodes) {
  Value out = Value::array();
  for (const auto& n : nodes) out.push_back(node_json(n));
  return out;
}

constexpr auto kTreeTable = json::record_table<Tree>(
    "Tree", 1, json::field_with<&Tree::nodes, read_nodes, nodes_json>("nodes"),
    json::optional_field<&Tree::focused_node>("focused_node"), json::optional_field<&Tree::collapsed>("collapsed"),
    json::optional_field<&Tree::collapsed_leaf_count>("collapsed_leaf_count"));

Value tree_json(const Tree& t) { return json::write_fields(t, kTreeTable); }

constexpr auto kWindowTable = json::record_table<WindowState>(
    "WindowState", 0, json::field_with<&WindowState::screen_rect, read_rect, rect_json>("screen_rect", false),
    json::optional_field<&WindowState::dragged>("dragged"),
    json::field_with<&WindowState::next_position, read_optional_pos, optional_pos_json>("next_position", false),
    json::field_with<&WindowState::next_size, read_optional_pos, optional_pos_json>("next_size", false),
    json::optional_field<&WindowState::expanded_height>("expanded_height"),
    json::optional_field<&WindowState::is_new>("new"), json::optional_field<&WindowState::minimized>("minimized"));

Value window_json(const WindowState& w) { return json::write_fields(w, kWindowTable); }

// A node or surface kind with its body: "Empty", or an object whose one
// member names the kind and holds the body.
struct Variant {
  std::string name;
  // Points into the value that was read, so that value must outlive the Variant. Null here means
  // the plain string form, which has no body.
  const Value* body = nullptr;
};

// The text "Empty" gives that name without a body; an object such as {"Leaf": {...}} gives "Leaf"
// and a pointer to the inner value. An object with no member or with two is a type error, since
// the kind would be missing or ambiguous. Whether a body is needed is left to the caller.
std::expected<Variant, json::Error> read_variant_with_body(const Value& v, std::string_view enum_name,
                                                           std::span<const std::string_view> names) {
  Variant out;
  if (v.is_string()) {
    out.name = v.text();
  } else if (v.is_object() && v.members().size() == 1) {
    out.name = v.members().front().key;
    out.body = &v.members().front().value;
  } else {
    return std::unexpected(json::invalid_type(v, "enum " + std::string(enum_name)));
  }
  if (std::ranges::find(names, out.name) == names.end())
    return std::unexpected(json::unknown_variant(json::VariantName{out.name, v.begin()}, names));
  return out;
}

std::expected<Node, json::Error> read_leaf(const Value& v) {
  Node n = Node::make_leaf({});
  if (auto s = json::read_fields(v, kLeafTable, n.leaf); !s) return std::unexpected(s.error());
  // An active index past the end falls back to the last tab: with 3 tabs, 7 becomes min(7, 2) = 2.
  // The empty case is separate because size() - 1 would wrap around to a huge number.
  n.leaf.active = n.leaf.tabs.empty() ? 0 : std::min(n.leaf.active, n.leaf.tabs.size() - 1);
  return n;
}

// The fraction is taken as read, without a range check; load_dock_layout clamps the fractions once
// the whole layout is there.
std::expected<Node, json::Error> read_split(const Value& v, NodeKind kind) {
  Node n;
  n.kind = kind;
  if (auto s = json::read_fields(v, kSplitTable, n.split); !s) return std::unexpected(s.error());
  return n;
}

std::expected<Node, json::Error> read_node(const Value& v) {
  auto variant = read_variant_with_body(v, "Node", kNodeNames);
  if (!variant) return std::unexpected(variant.error());
  if (variant->name == "Empty") {
    // Both "Empty" and {"Empty": null} are accepted, but any other body is refused instead of
    // being silently dropped.
    if (variant->body && !variant->body->is_null())
      return std::unexpected(json::invalid_type(*variant->body, "unit variant"));
    return Node{};
  }
  // Catches a bare "Leaf" or "Vertical", a known name without the fields it needs.
  if (!variant->body) return std::unexpected(json::invalid_type(v, "struct variant"));
  if (variant->name == "Leaf") return read_leaf(*variant->body);
  return read_split(*variant->body, variant->name == "Vertical" ? NodeKind::Vertical : NodeKind::Horizontal);
}

// A tree in array form must be a tree: every node below the root hangs under a
// split, and a split has both children. Anything else cannot be drawn.
Status check_tree_shape(const Tree& t, const Value& at) {
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const Node& n = t.nodes[i];
    // Empty entries may stand anywhere, as they only fill unused places in the array.
    if (n.is_empty()) continue;
    if (i > 0 && !t.nodes[Tree::parent_of(i)].is_split())
      return fault_at(at, "node " + std::to_string(i) + " has no split above it");
    if (n.is_split() && (!t.has_node(Tree::first_child(i)) || !t.has_node(Tree::second_child(i))))
      return fault_at(at, "split node " + std::to_string(i) + " lacks a child");
  }
  return {};
}

Status read_nodes(const Value& v, std::vector<Node>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  // The count is tested before any node is converted, so an oversized array costs no work here.
  if (v.items().size() > kMaxTreeNodes) return fault_at(v, "more than " + std::to_string(kMaxTreeNodes) + " nodes");
  std::vector<Node> nodes;
  for (const Value& n : v.items()) {
    Node node;
    if (auto r = take(read_node(n), node); !r) return r;
    nodes.push_back(std::move(node));
  }
  out = std::move(nodes);
  return {};
}

std::expected<Tree, json::Error> read_tree(const Value& v) {
  Tree t;
  if (auto s = json::read_fields(v, kTreeTable, t); !s) return std::unexpected(s.error());
  // Trimming comes first so that the shape check and the focus check both see the node list that
  // is returned.
  t.trim();
  if (auto shape = check_tree_shape(t, v); !shape) return std::unexpected(shape.error());
  // A focus beyond the nodes or on something other than a leaf is forgotten instead of failing the
  // file, since losing it does not harm the layout. The bounds test must stay in front of the
  // access.
  if (t.focused_node && (*t.focused_node >= t.nodes.size() || !t.nodes[*t.focused_node].is_leaf()))
    t.focused_node.reset();
  return t;
}

std::expected<WindowState, json::Error> read_window(const Value& v) {
  WindowState w;
  if (auto s = json::read_fields(v, kWindowTable, w); !s) return std::unexpected(s.error());
  return w;
}

std::expected<Surface, json::Error> read_surface(const Value& v) {
  auto variant = read_variant_with_body(v, "Surface", kSurfaceNames);
  if (!variant) return std::unexpected(variant.error());
  Surface s;
  if (variant->name == "Empty") {
    if (variant->body && !variant->body->is_null())
      return std::unexpected(json::invalid_type(*variant->body, "unit variant"));
    return s;
  }
  if (!variant->body) return std::unexpected(json::invalid_type(v, "newtype variant"));
  const Value& body = *variant->body;
  if (variant->name == "Main") {
    s.kind = SurfaceKind::Main;
    if (auto r = take(read_tree(body), s.tree); !r) return std::unexpected(r.error());
    return s;
  }
  // Only "Window" is left here. Its body is a pair, the tree first and the window state second, in
  // the order surfaces_json writes them.
  if (!body.is_array()) return std::unexpected(json::invalid_type(body, "tuple variant Surface::Window"));
  if (body.items().size() != 2)
    return std::unexpected(json::invalid_value(body, "tuple variant Surface::Window with 2 elements"));
  s.kind = SurfaceKind::Window;
  if (auto r = take(read_tree(body.items()[0]), s.tree); !r) return std::unexpected(r.error());
  if (auto r = take(read_window(body.items()[1]), s.window); !r) return std::unexpected(r.error());
  return s;
}

}  // namespace

std::filesystem::path dock_layout_path(const std::filesystem::path& settings_dir) {
  return settings_dir / kDockLayoutFileName;
}

std::expected<Tab, json::Error> tab_from_json(const Value& value) {
  auto name = json::read_variant_name(value, "Tab");
  if (!name) return std::unexpected(name.error());
  if (auto tab = tab_from_json_name(name->name)) return *tab;
  return std::unexpected(json::unknown_variant(*name, kTabNames));
}

namespace {

Status read_surfaces(const Value& v, std::vector<Surface>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Surface> surfaces;
  for (const Value& item : v.items()) {
    Surface surface;
    if (auto r = take(read_surface(item), surface); !r) return r;
    surfaces.push_back(std::move(surface));
  }
  // Main, Empty, Window is a valid list; an empty list or one starting with a window is refused
  // here, and Main, Main by the loop below. The rest of the program can thus count on exactly one
  // main area, at index 0.
  if (surfaces.empty() || surfaces.front().kind != SurfaceKind::Main)
    return fault_at(v, "the first surface is not the main area");
  for (std::size_t i = 1; i < surfaces.size(); ++i)
    if (surfaces[i].kind == SurfaceKind::Main) return fault_at(v, "a second main area");
  out = std::move(surfaces);
  return {};
}

Value surfaces_json(const std::vector<Surface>& surfaces) {
  Value out = Value::array();
  for (const auto& s : surfaces) {
    switch (s.kind) {
      // An empty surface keeps its entry so that the surfaces after it keep their index, which
      // focused_surface refers to.
      case SurfaceKind::Empty: out.push_back(Value::string("Empty")); break;
      case SurfaceKind::Main: out.push_back(Value::object().add("Main", tree_json(s.tree))); break;
      case SurfaceKind::Window: {
        Value pair = Value::array();
        pair.push_back(tree_json(s.tree)).push_back(window_json(s.window));
        out.push_back(Value::object().add("Window", std::move(pair)));
        break;
      }
    }
  }
  return out;
}

constexpr auto kStateTable = json::record_table<DockState>(
    "DockState", 1, json::field_with<&DockState::surfaces, read_surfaces, surfaces_json>("surfaces"),
    json::optional_field<&DockState::focused_surface>("focused_surface"));

// The layout file's one record.
struct DockConfig {
  DockState dock_state;
};

// Goes through dock_state_from_json, so a state inside the layout file gets the same focus check
// as one read on its own.
Status read_state(const Value& v, DockState& out) { return take(dock_state_from_json(v), out); }

constexpr auto kConfigTable = json::record_table<DockConfig>(
    "DockConfig", 1, json::field_with<&DockConfig::dock_state, read_state, dock_state_to_json>("dock_state"));

}  // namespace

Value dock_state_to_json(const DockState& dock) { return json::write_fields(dock, kStateTable); }

std::expected<DockState, json::Error> dock_state_from_json(const Value& value) {
  DockState dock;
  if (auto s = json::read_fields(value, kStateTable, dock); !s) return std::unexpected(s.error());
  // With 3 surfaces the valid indexes are 0 to 2, so a stored 3 is dropped and the layout loads
  // without a focused surface.
  if (dock.focused_surface && *dock.focused_surface >= dock.surfaces.size()) dock.focused_surface.reset();
  return dock;
}

std::expected<DockState, json::Error> read_dock_config(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  auto config = json::read_fields(*doc, kConfigTable);
  if (!config) return std::unexpected(config.error());
  return std::move(config->dock_state);
}

// Works in place through the whole value tree. A null under one of the listed keys becomes 0.0, so
// {"x": null, "y": 4} turns into x 0.0 and y 4. Other nulls stay: next_position keeps its null,
// which read_optional_pos takes as no position.
void zero_null_layout_numbers(Value& value) {
  static constexpr std::array<std::string_view, 10> kNumberKeys = {"x",     "y",      "top",    "left",   "width",
                                                                   "right", "scroll", "height", "bottom", "fraction"};
  if (value.is_array()) {
    for (auto& element : value.items()) zero_null_layout_numbers(element);
  } else if (value.is_object()) {
    for (auto& member : value.members()) {
      if (member.value.is_null() && std::ranges::find(kNumberKeys, member.key) != kNumberKeys.end())
        member.value = Value::float32(0.0f);
      else
        zero_null_layout_numbers(member.value);
    }
  }
}

std::expected<std::string, std::string> write_dock_config(const DockState& dock) {
  Value config = json::write_fields(DockConfig{dock}, kConfigTable);
  // Must run between building the value and making the text; afterwards the nulls would already be
  // in the output.
  zero_null_layout_numbers(config);
  return write_json_pretty(config);
}

std::optional<DockState> load_dock_layout(const std::optional<std::filesystem::path>& settings_dir,
                                          std::ostream& diagnostics) {
  if (!settings_dir) return std::nullopt;
  // Set only by the callback below once a text has read completely, so in every other case the
  // function returns nothing.
  std::optional<DockState> dock;
  // A file that does not read is kept as dock_layout.json.bak (and said so
  // on one line): the layout saved at exit must not destroy it unseen.
  settings::read_settings_file(dock_layout_path(*settings_dir), "[dock layout]", diagnostics,
                               [&](std::string_view text) -> std::optional<std::string> {
                                 auto read = read_dock_config(text);
                                 if (!read) return read.error().to_string();
                                 dock = std::move(*read);
                                 return std::nullopt;
                               });
  // read_dock_config does not limit the fractions, so they are clamped here before the layout is
  // handed out.
  if (dock) clamp_split_fractions(*dock);
  return dock;
}

void save_dock_layout(const std::optional<std::filesystem::path>& settings_dir, const DockState& dock) {
  if (!settings_dir) return;
  // The full text is made before the file is touched, so a layout that cannot be serialized leaves
  // the previous file in place and costs only a warning.
  auto text = write_dock_config(dock);
  if (!text) {
    util::LogStream(util::LogLevel::Warning) << "[dock layout] failed to serialize config: " << text.error() << '\n';
    return;
  }
  replace_file_content(dock_layout_path(*settings_dir), *text);
}

}  // namespace morvex::app
