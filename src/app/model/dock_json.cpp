#include "app/model/dock_json.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <limits>

#include "app/model/dock_layout.h"

namespace morvex::app {

namespace {

using Fault = std::unexpected<std::string>;

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string \"" + v.get<std::string>() + "\"";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "number " + v.dump();
  }
}

// ---- writing -------------------------------------------------------------

Json pos_json(Pos2 p) { return Json{{"x", float_json(p.x)}, {"y", float_json(p.y)}}; }
Json rect_json(const Rect& r) { return Json{{"min", pos_json(r.min)}, {"max", pos_json(r.max)}}; }
Json opt_index(const std::optional<std::size_t>& i) { return i ? Json(*i) : Json(nullptr); }

Json node_json(const Node& n) {
  switch (n.kind) {
    case NodeKind::Empty: return "Empty";
    case NodeKind::Leaf: {
      Json tabs = Json::array();
      for (Tab t : n.leaf.tabs) tabs.push_back(std::string(tab_json_name(t)));
      return Json{{"Leaf",
                   {{"tabs", tabs},
                    {"active", n.leaf.active},
                    {"rect", rect_json(n.leaf.rect)},
                    {"viewport", rect_json(n.leaf.viewport)},
                    {"scroll", float_json(n.leaf.scroll)},
                    {"collapsed", n.leaf.collapsed}}}};
    }
    case NodeKind::Vertical:
    case NodeKind::Horizontal:
      return Json{{n.kind == NodeKind::Vertical ? "Vertical" : "Horizontal",
                   {{"fraction", float_json(n.split.fraction)},
                    {"rect", rect_json(n.split.rect)},
                    {"fully_collapsed", n.split.fully_collapsed},
                    {"collapsed_leaf_count", n.split.collapsed_leaf_count}}}};
  }
  return "Empty";
}

Json tree_json(const Tree& t) {
  Json nodes = Json::array();
  for (const auto& n : t.nodes) nodes.push_back(node_json(n));
  return Json{{"nodes", nodes},
              {"focused_node", opt_index(t.focused_node)},
              {"collapsed", t.collapsed},
              {"collapsed_leaf_count", t.collapsed_leaf_count}};
}

Json window_json(const WindowState& w) {
  return Json{{"screen_rect", rect_json(w.screen_rect)},
              {"dragged", w.dragged},
              {"next_position", w.next_position ? pos_json(*w.next_position) : Json(nullptr)},
              {"next_size", w.next_size ? pos_json(*w.next_size) : Json(nullptr)},
              {"expanded_height", w.expanded_height ? float_json(*w.expanded_height) : Json(nullptr)},
              {"new", w.is_new},
              {"minimized", w.minimized}};
}

// ---- reading -------------------------------------------------------------

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::expected<float, std::string> read_float(const Json& v, const char* what) {
  if (v.is_null()) return std::numeric_limits<float>::quiet_NaN();
  if (!v.is_number()) return Fault("invalid type: " + describe(v) + ", expected f32 for `" + what + "`");
  return static_cast<float>(v.get<double>());
}

std::expected<bool, std::string> read_bool(const Json* v, const char* what, bool dflt) {
  if (!v) return dflt;
  if (!v->is_boolean()) return Fault("invalid type: " + describe(*v) + ", expected a boolean for `" + what + "`");
  return v->get<bool>();
}

std::expected<std::uint64_t, std::string> read_uint(const Json& v, const char* what) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    return Fault("invalid type: " + describe(v) + ", expected an unsigned integer for `" + what + "`");
  return v.get<std::uint64_t>();
}

std::expected<std::optional<std::size_t>, std::string> read_opt_index(const Json* v, const char* what) {
  if (!v || v->is_null()) return std::optional<std::size_t>{};
  auto u = read_uint(*v, what);
  if (!u) return Fault(u.error());
  return std::optional<std::size_t>{static_cast<std::size_t>(*u)};
}

std::expected<Pos2, std::string> read_pos(const Json& v, const char* what) {
  if (!v.is_object()) return Fault("invalid type: " + describe(v) + ", expected a point for `" + what + "`");
  const Json* x = member(v, "x");
  const Json* y = member(v, "y");
  if (!x) return Fault("missing field `x`");
  if (!y) return Fault("missing field `y`");
  auto fx = read_float(*x, "x");
  if (!fx) return Fault(fx.error());
  auto fy = read_float(*y, "y");
  if (!fy) return Fault(fy.error());
  return Pos2{*fx, *fy};
}

std::expected<Rect, std::string> read_rect(const Json* v, const char* what) {
  if (!v || v->is_null()) return Rect{};
  if (!v->is_object()) return Fault("invalid type: " + describe(*v) + ", expected a rectangle for `" + what + "`");
  const Json* mn = member(*v, "min");
  const Json* mx = member(*v, "max");
  if (!mn) return Fault("missing field `min`");
  if (!mx) return Fault("missing field `max`");
  auto a = read_pos(*mn, "min");
  if (!a) return Fault(a.error());
  auto b = read_pos(*mx, "max");
  if (!b) return Fault(b.error());
  return Rect{*a, *b};
}

std::expected<Node, std::string> read_leaf(const Json& v) {
  if (!v.is_object()) return Fault("invalid type: " + describe(v) + ", expected struct LeafNode");
  const Json* tabs = member(v, "tabs");
  const Json* active = member(v, "active");
  if (!tabs) return Fault("missing field `tabs`");
  if (!active) return Fault("missing field `active`");
  if (!tabs->is_array()) return Fault("invalid type: " + describe(*tabs) + ", expected a sequence of tabs");
  Node n = Node::make_leaf({});
  for (const auto& t : *tabs) {
    auto tab = tab_from_json(t);
    if (!tab) return Fault(tab.error());
    n.leaf.tabs.push_back(*tab);
  }
  auto a = read_uint(*active, "active");
  if (!a) return Fault(a.error());
  n.leaf.active = n.leaf.tabs.empty() ? 0 : std::min<std::size_t>(*a, n.leaf.tabs.size() - 1);
  auto rect = read_rect(member(v, "rect"), "rect");
  if (!rect) return Fault(rect.error());
  auto viewport = read_rect(member(v, "viewport"), "viewport");
  if (!viewport) return Fault(viewport.error());
  n.leaf.rect = *rect;
  n.leaf.viewport = *viewport;
  if (const Json* s = member(v, "scroll")) {
    auto f = read_float(*s, "scroll");
    if (!f) return Fault(f.error());
    n.leaf.scroll = *f;
  }
  auto collapsed = read_bool(member(v, "collapsed"), "collapsed", false);
  if (!collapsed) return Fault(collapsed.error());
  n.leaf.collapsed = *collapsed;
  return n;
}

std::expected<Node, std::string> read_split(const Json& v, NodeKind kind) {
  if (!v.is_object()) return Fault("invalid type: " + describe(v) + ", expected a split");
  const Json* fraction = member(v, "fraction");
  if (!fraction) return Fault("missing field `fraction`");
  if (!fraction->is_number()) return Fault("invalid type: " + describe(*fraction) + ", expected f32 for `fraction`");
  Node n;
  n.kind = kind;
  n.split.fraction = static_cast<float>(fraction->get<double>());
  auto rect = read_rect(member(v, "rect"), "rect");
  if (!rect) return Fault(rect.error());
  n.split.rect = *rect;
  auto fc = read_bool(member(v, "fully_collapsed"), "fully_collapsed", false);
  if (!fc) return Fault(fc.error());
  n.split.fully_collapsed = *fc;
  if (const Json* c = member(v, "collapsed_leaf_count")) {
    auto u = read_uint(*c, "collapsed_leaf_count");
    if (!u) return Fault(u.error());
    n.split.collapsed_leaf_count = static_cast<std::uint32_t>(*u);
  }
  return n;
}

std::expected<Node, std::string> read_node(const Json& v) {
  if (v.is_string() && v.get<std::string>() == "Empty") return Node{};
  if (!v.is_object() || v.size() != 1)
    return Fault("invalid value: " + describe(v) + ", expected one of `Empty`, `Leaf`, `Vertical`, `Horizontal`");
  const auto& [key, body] = *v.items().begin();
  if (key == "Leaf") return read_leaf(body);
  if (key == "Vertical") return read_split(body, NodeKind::Vertical);
  if (key == "Horizontal") return read_split(body, NodeKind::Horizontal);
  return Fault("unknown variant `" + key + "`, expected one of `Empty`, `Leaf`, `Vertical`, `Horizontal`");
}

// A tree in array form must be a tree: every node below the root hangs under a
// split, and a split has both children. Anything else cannot be drawn.
std::expected<void, std::string> check_tree_shape(const Tree& t) {
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const Node& n = t.nodes[i];
    if (n.is_empty()) continue;
    if (i > 0 && !t.nodes[Tree::parent_of(i)].is_split()) return Fault("node " + std::to_string(i) + " has no split above it");
    if (n.is_split() && (!t.has_node(Tree::first_child(i)) || !t.has_node(Tree::second_child(i))))
      return Fault("split node " + std::to_string(i) + " lacks a child");
  }
  return {};
}

std::expected<Tree, std::string> read_tree(const Json& v) {
  if (!v.is_object()) return Fault("invalid type: " + describe(v) + ", expected struct Tree");
  const Json* nodes = member(v, "nodes");
  if (!nodes) return Fault("missing field `nodes`");
  if (!nodes->is_array()) return Fault("invalid type: " + describe(*nodes) + ", expected a sequence of nodes");
  if (nodes->size() > kMaxTreeNodes) return Fault("more than " + std::to_string(kMaxTreeNodes) + " nodes");
  Tree t;
  for (const auto& n : *nodes) {
    auto node = read_node(n);
    if (!node) return Fault(node.error());
    t.nodes.push_back(std::move(*node));
  }
  auto focused = read_opt_index(member(v, "focused_node"), "focused_node");
  if (!focused) return Fault(focused.error());
  t.focused_node = *focused;
  if (t.focused_node && (*t.focused_node >= t.nodes.size() || !t.nodes[*t.focused_node].is_leaf()))
    t.focused_node.reset();
  auto collapsed = read_bool(member(v, "collapsed"), "collapsed", false);
  if (!collapsed) return Fault(collapsed.error());
  t.collapsed = *collapsed;
  if (const Json* c = member(v, "collapsed_leaf_count")) {
    auto u = read_uint(*c, "collapsed_leaf_count");
    if (!u) return Fault(u.error());
    t.collapsed_leaf_count = static_cast<std::uint32_t>(*u);
  }
  t.trim();
  if (auto shape = check_tree_shape(t); !shape) return Fault(shape.error());
  return t;
}

std::expected<WindowState, std::string> read_window(const Json& v) {
  if (!v.is_object()) return Fault("invalid type: " + describe(v) + ", expected struct WindowState");
  WindowState w;
  auto rect = read_rect(member(v, "screen_rect"), "screen_rect");
  if (!rect) return Fault(rect.error());
  w.screen_rect = *rect;
  auto dragged = read_bool(member(v, "dragged"), "dragged", false);
  if (!dragged) return Fault(dragged.error());
  w.dragged = *dragged;
  for (auto [key, slot] : {std::pair{"next_position", &w.next_position}, std::pair{"next_size", &w.next_size}}) {
    const Json* p = member(v, key);
    if (!p || p->is_null()) continue;
    auto pos = read_pos(*p, key);
    if (!pos) return Fault(pos.error());
    *slot = *pos;
  }
  if (const Json* h = member(v, "expanded_height"); h && !h->is_null()) {
    auto f = read_float(*h, "expanded_height");
    if (!f) return Fault(f.error());
    w.expanded_height = *f;
  }
  auto is_new = read_bool(member(v, "new"), "new", true);
  if (!is_new) return Fault(is_new.error());
  w.is_new = *is_new;
  auto minimized = read_bool(member(v, "minimized"), "minimized", false);
  if (!minimized) return Fault(minimized.error());
  w.minimized = *minimized;
  return w;
}

std::expected<Surface, std::string> read_surface(const Json& v) {
  Surface s;
  if (v.is_string() && v.get<std::string>() == "Empty") return s;
  if (!v.is_object() || v.size() != 1)
    return Fault("invalid value: " + describe(v) + ", expected one of `Empty`, `Main`, `Window`");
  const auto& [key, body] = *v.items().begin();
  if (key == "Main") {
    auto tree = read_tree(body);
    if (!tree) return Fault(tree.error());
    s.kind = SurfaceKind::Main;
    s.tree = std::move(*tree);
    return s;
  }
  if (key == "Window") {
    if (!body.is_array() || body.size() != 2) return Fault("invalid length, expected a tuple of size 2 for `Window`");
    auto tree = read_tree(body[0]);
    if (!tree) return Fault(tree.error());
    auto window = read_window(body[1]);
    if (!window) return Fault(window.error());
    s.kind = SurfaceKind::Window;
    s.tree = std::move(*tree);
    s.window = *window;
    return s;
  }
  return Fault("unknown variant `" + key + "`, expected one of `Empty`, `Main`, `Window`");
}

}  // namespace

std::filesystem::path dock_layout_path(const std::filesystem::path& settings_dir) {
  return settings_dir / kDockLayoutFileName;
}

std::expected<Tab, std::string> tab_from_json(const Json& value) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    const auto& key = value.items().begin().key();
    if (auto tab = tab_from_json_name(key)) return *tab;
    return Fault("unknown variant `" + key + "`, expected one of `Board`, `Engine`, `MoveList`, `Database`, `Stats`");
  } else {
    return Fault("invalid type: " + describe(value) + ", expected enum Tab");
  }
  if (auto tab = tab_from_json_name(*name)) return *tab;
  return Fault("unknown variant `" + *name + "`, expected one of `Board`, `Engine`, `MoveList`, `Database`, `Stats`");
}

Json dock_state_to_json(const DockState& dock) {
  Json surfaces = Json::array();
  for (const auto& s : dock.surfaces) {
    switch (s.kind) {
      case SurfaceKind::Empty: surfaces.push_back("Empty"); break;
      case SurfaceKind::Main: surfaces.push_back(Json{{"Main", tree_json(s.tree)}}); break;
      case SurfaceKind::Window:
        surfaces.push_back(Json{{"Window", Json::array({tree_json(s.tree), window_json(s.window)})}});
        break;
    }
  }
  return Json{{"surfaces", surfaces}, {"focused_surface", opt_index(dock.focused_surface)}};
}

std::expected<DockState, std::string> dock_state_from_json(const Json& value) {
  if (!value.is_object()) return Fault("invalid type: " + describe(value) + ", expected struct DockState");
  const Json* surfaces = member(value, "surfaces");
  if (!surfaces) return Fault("missing field `surfaces`");
  if (!surfaces->is_array()) return Fault("invalid type: " + describe(*surfaces) + ", expected a sequence of surfaces");
  DockState dock;
  for (const auto& s : *surfaces) {
    auto surface = read_surface(s);
    if (!surface) return Fault(surface.error());
    dock.surfaces.push_back(std::move(*surface));
  }
  if (dock.surfaces.empty() || dock.surfaces.front().kind != SurfaceKind::Main)
    return Fault("the first surface is not the main area");
  for (std::size_t i = 1; i < dock.surfaces.size(); ++i)
    if (dock.surfaces[i].kind == SurfaceKind::Main) return Fault("a second main area");
  auto focused = read_opt_index(member(value, "focused_surface"), "focused_surface");
  if (!focused) return Fault(focused.error());
  dock.focused_surface = *focused;
  if (dock.focused_surface && *dock.focused_surface >= dock.surfaces.size()) dock.focused_surface.reset();
  return dock;
}

std::expected<DockState, std::string> read_dock_config(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return Fault(json.error());
  if (json->is_array()) {
    if (json->size() < 1) return Fault("invalid length 0, expected struct DockConfig with 1 element");
    if (json->size() > 1) return Fault("trailing elements in struct DockConfig");
    return dock_state_from_json((*json)[0]);
  }
  if (!json->is_object()) return Fault("invalid type: " + describe(*json) + ", expected struct DockConfig");
  const Json* state = member(*json, "dock_state");
  if (!state) return Fault("missing field `dock_state`");
  return dock_state_from_json(*state);
}

void zero_null_layout_numbers(Json& value) {
  static constexpr std::array<std::string_view, 10> kNumberKeys = {"x",     "y",      "top",    "left",   "width",
                                                                   "right", "scroll", "height", "bottom", "fraction"};
  if (value.is_array()) {
    for (auto& element : value) zero_null_layout_numbers(element);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it->is_null() && std::ranges::find(kNumberKeys, it.key()) != kNumberKeys.end())
        *it = 0.0;
      else
        zero_null_layout_numbers(*it);
    }
  }
}

std::expected<std::string, std::string> write_dock_config(const DockState& dock) {
  try {
    Json config{{"dock_state", dock_state_to_json(dock)}};
    zero_null_layout_numbers(config);
    return write_json_pretty(config);
  } catch (const Json::exception& e) {
    return Fault(e.what());
  }
}

std::optional<DockState> load_dock_layout(const std::optional<std::filesystem::path>& settings_dir) {
  if (!settings_dir) return std::nullopt;
  auto text = read_whole_file(dock_layout_path(*settings_dir));
  if (!text) return std::nullopt;
  auto dock = read_dock_config(*text);
  if (!dock) return std::nullopt;
  clamp_split_fractions(*dock);
  return std::move(*dock);
}

void save_dock_layout(const std::optional<std::filesystem::path>& settings_dir, const DockState& dock) {
  if (!settings_dir) return;
  auto text = write_dock_config(dock);
  if (!text) {
    std::cerr << "[dock layout] failed to serialize config: " << text.error() << '\n';
    return;
  }
  replace_file_content(dock_layout_path(*settings_dir), *text);
}

}  // namespace morvex::app
