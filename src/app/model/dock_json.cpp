#include "app/model/dock_json.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/model/dock_layout.h"
#include "app/model/json_file.h"
#include "json/record_reader.h"
#include "util/log.h"
#include "settings/settings_file.h"

namespace morvex::app {

namespace {

using json::Field;
using json::RecordShape;
using json::Status;
using json::Value;

// ---- writing ---------------------------------------------------------------

Value pos_json(Pos2 p) { return Value::object().add("x", Value::float32(p.x)).add("y", Value::float32(p.y)); }
Value rect_json(const Rect& r) { return Value::object().add("min", pos_json(r.min)).add("max", pos_json(r.max)); }
Value index_json(const std::optional<std::size_t>& i) { return i ? Value::unsigned_integer(*i) : Value::null(); }

Value node_json(const Node& n) {
  switch (n.kind) {
    case NodeKind::Empty: return Value::string("Empty");
    case NodeKind::Leaf: {
      Value tabs = Value::array();
      for (Tab t : n.leaf.tabs) tabs.push_back(Value::string(std::string(tab_json_name(t))));
      Value leaf = Value::object();
      leaf.add("tabs", std::move(tabs))
          .add("active", Value::unsigned_integer(n.leaf.active))
          .add("rect", rect_json(n.leaf.rect))
          .add("viewport", rect_json(n.leaf.viewport))
          .add("scroll", Value::float32(n.leaf.scroll))
          .add("collapsed", Value::boolean(n.leaf.collapsed));
      return Value::object().add("Leaf", std::move(leaf));
    }
    case NodeKind::Vertical:
    case NodeKind::Horizontal: {
      Value split = Value::object();
      split.add("fraction", Value::float32(n.split.fraction))
          .add("rect", rect_json(n.split.rect))
          .add("fully_collapsed", Value::boolean(n.split.fully_collapsed))
          .add("collapsed_leaf_count", Value::unsigned_integer(n.split.collapsed_leaf_count));
      return Value::object().add(n.kind == NodeKind::Vertical ? "Vertical" : "Horizontal", std::move(split));
    }
  }
  return Value::string("Empty");
}

Value tree_json(const Tree& t) {
  Value nodes = Value::array();
  for (const auto& n : t.nodes) nodes.push_back(node_json(n));
  Value tree = Value::object();
  tree.add("nodes", std::move(nodes))
      .add("focused_node", index_json(t.focused_node))
      .add("collapsed", Value::boolean(t.collapsed))
      .add("collapsed_leaf_count", Value::unsigned_integer(t.collapsed_leaf_count));
  return tree;
}

Value window_json(const WindowState& w) {
  Value v = Value::object();
  v.add("screen_rect", rect_json(w.screen_rect))
      .add("dragged", Value::boolean(w.dragged))
      .add("next_position", w.next_position ? pos_json(*w.next_position) : Value::null())
      .add("next_size", w.next_size ? pos_json(*w.next_size) : Value::null())
      .add("expanded_height", w.expanded_height ? Value::float32(*w.expanded_height) : Value::null())
      .add("new", Value::boolean(w.is_new))
      .add("minimized", Value::boolean(w.minimized));
  return v;
}

// ---- reading ---------------------------------------------------------------

constexpr Field kConfigFields[] = {{"dock_state"}};
constexpr RecordShape kConfigShape{"DockConfig", kConfigFields, 1};
constexpr Field kStateFields[] = {{"surfaces"}, {"focused_surface", false}};
constexpr RecordShape kStateShape{"DockState", kStateFields, 1};
constexpr Field kTreeFields[] = {{"nodes"}, {"focused_node", false}, {"collapsed", false}, {"collapsed_leaf_count", false}};
constexpr RecordShape kTreeShape{"Tree", kTreeFields, 1};
constexpr Field kLeafFields[] = {{"tabs"},          {"active"},          {"rect", false},
                                 {"viewport", false}, {"scroll", false}, {"collapsed", false}};
constexpr RecordShape kLeafShape{"LeafNode", kLeafFields, 2};
constexpr Field kSplitFields[] = {
    {"fraction"}, {"rect", false}, {"fully_collapsed", false}, {"collapsed_leaf_count", false}};
constexpr RecordShape kSplitShape{"SplitNode", kSplitFields, 1};
constexpr Field kWindowFields[] = {{"screen_rect", false}, {"dragged", false}, {"next_position", false},
                                   {"next_size", false},   {"expanded_height", false}, {"new", false},
                                   {"minimized", false}};
constexpr RecordShape kWindowShape{"WindowState", kWindowFields, 0};
constexpr Field kPosFields[] = {{"x"}, {"y"}};
constexpr RecordShape kPosShape{"Pos2", kPosFields, 2};
constexpr Field kRectFields[] = {{"min"}, {"max"}};
constexpr RecordShape kRectShape{"Rect", kRectFields, 2};

constexpr std::string_view kTabNames[] = {"Board", "Engine", "MoveList", "Database", "Stats"};
constexpr std::string_view kNodeNames[] = {"Empty", "Leaf", "Vertical", "Horizontal"};
constexpr std::string_view kSurfaceNames[] = {"Empty", "Main", "Window"};

template <class T>
Status take(std::expected<T, json::Error> r, T& out) {
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

Status fault_at(const Value& v, std::string message) { return std::unexpected(json::Error{std::move(message), v.begin()}); }

std::expected<Pos2, json::Error> read_pos(const Value& v) {
  Pos2 p;
  auto s = json::read_record(v, kPosShape, [&](std::size_t f, const Value& x) {
    return json::read_into(x, f == 0 ? p.x : p.y);
  });
  if (!s) return std::unexpected(s.error());
  return p;
}

Status read_optional_pos(const Value& v, std::optional<Pos2>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Pos2 p;
  if (auto s = take(read_pos(v), p); !s) return s;
  out = p;
  return {};
}

std::expected<Rect, json::Error> read_rect(const Value& v) {
  Rect r;
  auto s = json::read_record(v, kRectShape, [&](std::size_t f, const Value& x) {
    return take(read_pos(x), f == 0 ? r.min : r.max);
  });
  if (!s) return std::unexpected(s.error());
  return r;
}

Status read_index(const Value& v, std::optional<std::size_t>& out) {
  std::optional<std::uint64_t> n;
  if (auto s = json::read_into(v, n); !s) return s;
  out = n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
  return {};
}

// A node or surface kind with its body: "Empty", or an object whose one
// member names the kind and holds the body.
struct Variant {
  std::string name;
  const Value* body = nullptr;
};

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
  std::uint64_t active = 0;
  auto s = json::read_record(v, kLeafShape, [&](std::size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: {
        if (!x.is_array()) return std::unexpected(json::invalid_type(x, "a sequence"));
        for (const Value& t : x.items()) {
          Tab tab{};
          if (auto r = take(tab_from_json(t), tab); !r) return r;
          n.leaf.tabs.push_back(tab);
        }
        return {};
      }
      case 1: return json::read_into(x, active);
      case 2: return take(read_rect(x), n.leaf.rect);
      case 3: return take(read_rect(x), n.leaf.viewport);
      case 4: return json::read_into(x, n.leaf.scroll);
      default: return json::read_into(x, n.leaf.collapsed);
    }
  });
  if (!s) return std::unexpected(s.error());
  n.leaf.active = n.leaf.tabs.empty() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(active, n.leaf.tabs.size() - 1));
  return n;
}

std::expected<Node, json::Error> read_split(const Value& v, NodeKind kind) {
  Node n;
  n.kind = kind;
  auto s = json::read_record(v, kSplitShape, [&](std::size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: return json::read_into(x, n.split.fraction);
      case 1: return take(read_rect(x), n.split.rect);
      case 2: return json::read_into(x, n.split.fully_collapsed);
      default: return json::read_into(x, n.split.collapsed_leaf_count);
    }
  });
  if (!s) return std::unexpected(s.error());
  return n;
}

std::expected<Node, json::Error> read_node(const Value& v) {
  auto variant = read_variant_with_body(v, "Node", kNodeNames);
  if (!variant) return std::unexpected(variant.error());
  if (variant->name == "Empty") {
    if (variant->body && !variant->body->is_null())
      return std::unexpected(json::invalid_type(*variant->body, "unit variant"));
    return Node{};
  }
  if (!variant->body) return std::unexpected(json::invalid_type(v, "struct variant"));
  if (variant->name == "Leaf") return read_leaf(*variant->body);
  return read_split(*variant->body, variant->name == "Vertical" ? NodeKind::Vertical : NodeKind::Horizontal);
}

// A tree in array form must be a tree: every node below the root hangs under a
// split, and a split has both children. Anything else cannot be drawn.
Status check_tree_shape(const Tree& t, const Value& at) {
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const Node& n = t.nodes[i];
    if (n.is_empty()) continue;
    if (i > 0 && !t.nodes[Tree::parent_of(i)].is_split())
      return fault_at(at, "node " + std::to_string(i) + " has no split above it");
    if (n.is_split() && (!t.has_node(Tree::first_child(i)) || !t.has_node(Tree::second_child(i))))
      return fault_at(at, "split node " + std::to_string(i) + " lacks a child");
  }
  return {};
}

std::expected<Tree, json::Error> read_tree(const Value& v) {
  Tree t;
  auto s = json::read_record(v, kTreeShape, [&](std::size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: {
        if (!x.is_array()) return std::unexpected(json::invalid_type(x, "a sequence"));
        if (x.items().size() > kMaxTreeNodes)
          return fault_at(x, "more than " + std::to_string(kMaxTreeNodes) + " nodes");
        for (const Value& n : x.items()) {
          Node node;
          if (auto r = take(read_node(n), node); !r) return r;
          t.nodes.push_back(std::move(node));
        }
        return {};
      }
      case 1: return read_index(x, t.focused_node);
      case 2: return json::read_into(x, t.collapsed);
      default: return json::read_into(x, t.collapsed_leaf_count);
    }
  });
  if (!s) return std::unexpected(s.error());
  t.trim();
  if (auto shape = check_tree_shape(t, v); !shape) return std::unexpected(shape.error());
  if (t.focused_node && (*t.focused_node >= t.nodes.size() || !t.nodes[*t.focused_node].is_leaf()))
    t.focused_node.reset();
  return t;
}

std::expected<WindowState, json::Error> read_window(const Value& v) {
  WindowState w;
  auto s = json::read_record(v, kWindowShape, [&](std::size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: return take(read_rect(x), w.screen_rect);
      case 1: return json::read_into(x, w.dragged);
      case 2: return read_optional_pos(x, w.next_position);
      case 3: return read_optional_pos(x, w.next_size);
      case 4: return json::read_into(x, w.expanded_height);
      case 5: return json::read_into(x, w.is_new);
      default: return json::read_into(x, w.minimized);
    }
  });
  if (!s) return std::unexpected(s.error());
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

Value dock_state_to_json(const DockState& dock) {
  Value surfaces = Value::array();
  for (const auto& s : dock.surfaces) {
    switch (s.kind) {
      case SurfaceKind::Empty: surfaces.push_back(Value::string("Empty")); break;
      case SurfaceKind::Main: surfaces.push_back(Value::object().add("Main", tree_json(s.tree))); break;
      case SurfaceKind::Window: {
        Value pair = Value::array();
        pair.push_back(tree_json(s.tree)).push_back(window_json(s.window));
        surfaces.push_back(Value::object().add("Window", std::move(pair)));
        break;
      }
    }
  }
  Value state = Value::object();
  state.add("surfaces", std::move(surfaces)).add("focused_surface", index_json(dock.focused_surface));
  return state;
}

std::expected<DockState, json::Error> dock_state_from_json(const Value& value) {
  DockState dock;
  auto s = json::read_record(value, kStateShape, [&](std::size_t f, const Value& x) -> Status {
    if (f == 1) return read_index(x, dock.focused_surface);
    if (!x.is_array()) return std::unexpected(json::invalid_type(x, "a sequence"));
    for (const Value& item : x.items()) {
      Surface surface;
      if (auto r = take(read_surface(item), surface); !r) return r;
      dock.surfaces.push_back(std::move(surface));
    }
    if (dock.surfaces.empty() || dock.surfaces.front().kind != SurfaceKind::Main)
      return fault_at(x, "the first surface is not the main area");
    for (std::size_t i = 1; i < dock.surfaces.size(); ++i)
      if (dock.surfaces[i].kind == SurfaceKind::Main) return fault_at(x, "a second main area");
    return {};
  });
  if (!s) return std::unexpected(s.error());
  if (dock.focused_surface && *dock.focused_surface >= dock.surfaces.size()) dock.focused_surface.reset();
  return dock;
}

std::expected<DockState, json::Error> read_dock_config(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  DockState dock;
  auto s = json::read_record(*doc, kConfigShape, [&](std::size_t, const Value& x) {
    return take(dock_state_from_json(x), dock);
  });
  if (!s) return std::unexpected(s.error());
  return dock;
}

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
  Value config = Value::object().add("dock_state", dock_state_to_json(dock));
  zero_null_layout_numbers(config);
  return write_json_pretty(config);
}

std::optional<DockState> load_dock_layout(const std::optional<std::filesystem::path>& settings_dir,
                                          std::ostream& diagnostics) {
  if (!settings_dir) return std::nullopt;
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
  if (dock) clamp_split_fractions(*dock);
  return dock;
}

void save_dock_layout(const std::optional<std::filesystem::path>& settings_dir, const DockState& dock) {
  if (!settings_dir) return;
  auto text = write_dock_config(dock);
  if (!text) {
    util::LogStream(util::LogLevel::Warning) << "[dock layout] failed to serialize config: " << text.error() << '\n';
    return;
  }
  replace_file_content(dock_layout_path(*settings_dir), *text);
}

}  // namespace morvex::app
