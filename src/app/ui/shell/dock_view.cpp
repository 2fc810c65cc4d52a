/*
 * Draws the dock's tree of splits and leaves each frame and turns clicks, menu choices and drops
 * into changes of the DockState. show() clears the previous frame's records, draws surface 0 and
 * then the floating windows, and the draw functions note what they drew in the drawn_ vectors. Tab
 * changes are queued in actions_ and carried out last by apply(), because moving a tab while
 * drawing would upset the indices in use. A tab drag lives in drag_ across frames and is matched
 * against drawn_leaves_, so it is handled after all leaves are drawn. Splitter fractions,
 * rectangles and window placement are written straight into the dock.
 */
#include "app/ui/shell/dock_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imgui.h"

namespace morvex::app {

namespace {

ImVec2 to_im(Pos2 p) { return ImVec2(p.x, p.y); }
Pos2 from_im(ImVec2 v) { return Pos2{v.x, v.y}; }
// The second argument is a size, not a corner: min (10, 20) with size (30, 40) gives max (40, 60).
Rect rect_of(ImVec2 min, ImVec2 size) { return Rect{from_im(min), Pos2{min.x + size.x, min.y + size.y}}; }
// Reads the item submitted last, so it must be called before another item is drawn.
Rect last_item_rect() { return Rect{from_im(ImGui::GetItemRectMin()), from_im(ImGui::GetItemRectMax())}; }

// Where a tab dropped on a leaf's body goes: an outer quarter splits the leaf
// on that side, the middle joins the leaf.
std::optional<SplitSide> drop_side(const Rect& body, Pos2 p) {
  // Position within the body as a fraction of its size; the floor of 1 avoids dividing by zero in
  // a collapsed body.
  const float rx = (p.x - body.min.x) / std::max(1.0f, body.width());
  const float ry = (p.y - body.min.y) / std::max(1.0f, body.height());
  const float dl = rx, dr = 1.0f - rx, dt = ry, db = 1.0f - ry;
  // In a 400 by 200 body at the origin, point (40, 100) has distances 0.1, 0.9, 0.5 and 0.5, so it
  // splits left; (200, 100) has 0.5 on every side and joins.
  const float nearest = std::min({dl, dr, dt, db});
  if (nearest > 0.25f) return std::nullopt;
  // Exact float comparison works because `nearest` is a copy of one of the four. On a tie, as in a
  // corner, the order of these tests decides: left, right, above, below.
  if (nearest == dl) return SplitSide::Left;
  if (nearest == dr) return SplitSide::Right;
  if (nearest == dt) return SplitSide::Above;
  return SplitSide::Below;
}

// The area to highlight for a drop: half of the body, though only the outer quarter triggers the
// split, or the whole body when there is no side.
Rect zone_rect(const Rect& body, std::optional<SplitSide> side) {
  Rect r = body;
  if (!side) return r;
  switch (*side) {
    case SplitSide::Left: r.max.x = body.min.x + body.width() * 0.5f; break;
    case SplitSide::Right: r.min.x = body.min.x + body.width() * 0.5f; break;
    case SplitSide::Above: r.max.y = body.min.y + body.height() * 0.5f; break;
    case SplitSide::Below: r.min.y = body.min.y + body.height() * 0.5f; break;
  }
  return r;
}

}  // namespace

void DockView::show(DockState& dock, Rect area, TabViewer& viewer) {
  drawn_tabs_.clear();
  drawn_leaves_.clear();
  drawn_splitters_.clear();
  drawn_menu_.clear();
  actions_.clear();
  // draw_tree indexes surface 0 without a check, so an empty dock is replaced before drawing.
  if (dock.surfaces.empty()) dock = default_dock_state();

  ImGui::PushID("dock");
  draw_tree(dock, 0, area, viewer);
  draw_floating_windows(dock, viewer);
  ImGui::PopID();

  // The first frame with the button up ends the drag; what finish_drag queues is applied below in
  // that same frame.
  if (drag_) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
      draw_drag_preview(viewer);
    else
      finish_drag(dock, viewer);
  }
  apply(dock);
}

void DockView::draw_tree(DockState& dock, std::size_t surface, Rect area, TabViewer& viewer) {
  // Node 0 is the root. A tree without nodes draws nothing and so offers no drop target.
  Tree& tree = dock.surfaces[surface].tree;
  if (tree.nodes.empty()) return;
  draw_node(dock, surface, 0, area, viewer);
}

// Recursive: a leaf ends the descent, and a split divides `area` between its two children. An
// index without a node is ignored.
void DockView::draw_node(DockState& dock, std::size_t surface, std::size_t node, Rect area, TabViewer& viewer) {
  Tree& tree = dock.surfaces[surface].tree;
  if (!tree.has_node(node)) return;
  if (tree.nodes[node].is_leaf()) {
    draw_leaf(dock, surface, node, area, viewer);
    return;
  }
  Node& split = tree.nodes[node];
  split.split.rect = area;
  const bool horizontal = split.kind == NodeKind::Horizontal;
  // The splitter's thickness comes off before the fraction is applied. With width 606 and fraction
  // 0.5, total is 600, so the first child takes 0 to 300, the bar 300 to 306 and the second child
  // 306 to 606. In an area thinner than the bar total is negative, and `first` is held at 0.
  const float total = (horizontal ? area.width() : area.height()) - kSplitterThickness;
  const float first = std::max(0.0f, total * split.split.fraction);
  Rect a = area, s = area, b = area;
  if (horizontal) {
    a.max.x = area.min.x + first;
    s.min.x = a.max.x;
    s.max.x = s.min.x + kSplitterThickness;
    b.min.x = s.max.x;
  } else {
    a.max.y = area.min.y + first;
    s.min.y = a.max.y;
    s.max.y = s.min.y + kSplitterThickness;
    b.min.y = s.max.y;
  }
  // Dragging here changes the fraction after a and b were computed, so the children follow in the
  // next frame.
  draw_splitter(split, surface, node, area, s);
  // Children may grow the node vector; take indices, not references, from here.
  draw_node(dock, surface, Tree::first_child(node), a, viewer);
  draw_node(dock, surface, Tree::second_child(node), b, viewer);
}

void DockView::draw_splitter(Node& split, std::size_t surface, std::size_t node, Rect area, Rect s) {
  const bool horizontal = split.kind == NodeKind::Horizontal;
  // Unique within the dock while a tree has fewer than 100000 nodes. draw_leaf uses the same
  // formula, but a node is either a split or a leaf.
  ImGui::PushID(static_cast<int>(surface * 100000 + node));
  ImGui::SetCursorScreenPos(to_im(s.min));
  // ImGui does not accept an invisible button of zero size, hence the minimum of 1.
  ImGui::InvisibleButton("splitter", ImVec2(std::max(1.0f, s.width()), std::max(1.0f, s.height())));
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  // During a tab drag the hand cursor of the preview is kept.
  if ((hovered || active) && !drag_)
    ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  // A threshold of 0 makes the splitter follow from the press on, without the usual dead zone.
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float total = (horizontal ? area.width() : area.height()) - kSplitterThickness;
    if (total > 1.0f) {
      // Half the thickness is subtracted so that the pointer holds the middle of the bar: in the
      // 606 wide area, 153 from the left gives (153 - 3) / 600 = 0.25. The clamp keeps either
      // child from being dragged away completely.
      const float along = horizontal ? mouse.x - area.min.x : mouse.y - area.min.y;
      split.split.fraction =
          std::clamp((along - kSplitterThickness * 0.5f) / total, kMinLoadedFraction, kMaxLoadedFraction);
    }
  }
  const ImU32 colour = ImGui::GetColorU32(active    ? ImGuiCol_SeparatorActive
                                          : hovered ? ImGuiCol_SeparatorHovered
                                                    : ImGuiCol_Separator);
  ImGui::GetWindowDrawList()->AddRectFilled(to_im(s.min), to_im(s.max), colour);
  drawn_splitters_.push_back({surface, node, s});
  ImGui::PopID();
}

void DockView::draw_leaf(DockState& dock, std::size_t surface, std::size_t node, Rect area, TabViewer& viewer) {
  ImGui::PushID(static_cast<int>(surface * 100000 + node));
  LeafNode& leaf = dock.surfaces[surface].tree.nodes[node].leaf;
  leaf.rect = area;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float strip_height = ImGui::GetFrameHeight() + style.ItemSpacing.y;
  Rect strip = area;
  // In an area lower than the strip, the strip takes all of it and the body gets height 0, which
  // skips the body below.
  strip.max.y = std::min(area.max.y, area.min.y + strip_height);
  Rect body = area;
  body.min.y = strip.max.y;
  leaf.viewport = body;

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(to_im(strip.min), to_im(strip.max), ImGui::GetColorU32(ImGuiCol_TitleBg));

  // Tab strip.
  ImGui::SetCursorScreenPos(ImVec2(strip.min.x + style.ItemSpacing.x * 0.5f, strip.min.y + style.ItemSpacing.y * 0.5f));
  // Tabs that run past the leaf are cut off instead of covering the neighbour; the clip is
  // intersected with the one in force.
  ImGui::PushClipRect(to_im(strip.min), to_im(strip.max), true);
  for (std::size_t k = 0; k < leaf.tabs.size(); ++k) {
    const Tab tab = leaf.tabs[k];
    const TabLocation at{surface, node, k};
    ImGui::PushID(static_cast<int>(k));
    if (k > 0) ImGui::SameLine(0.0f, 2.0f);
    const bool is_active = leaf.active == k;
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(is_active ? ImGuiCol_TabActive : ImGuiCol_Tab));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_TabHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_TabActive));
    const std::string label(tab_title(tab));
    if (ImGui::Button(label.c_str())) actions_.push_back(make_action(ActionKind::Activate, at));
    ImGui::PopStyleColor(3);
    // The rectangle, the drag test and the context menu all refer to the last item, so they must
    // stay between the tab button and its close button.
    DrawnTab drawn{at, tab, last_item_rect(), std::nullopt};
    // Six points of movement separate a drag from a shaky click. The location is remembered as it
    // is now and checked again in apply().
    if (ImGui::IsItemActive() && !drag_ && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 6.0f)) drag_ = Drag{at, tab};
    if (ImGui::BeginPopupContextItem("tab_menu")) {
      draw_tab_menu(dock, at, tab, viewer);
      ImGui::EndPopup();
    }
    if (viewer.closeable(tab)) {
      ImGui::SameLine(0.0f, 0.0f);
      if (ImGui::SmallButton("\xE2\x9C\x95")) actions_.push_back(make_action(ActionKind::Close, at));  // ✕
      drawn.close_button = last_item_rect();
    }
    drawn_tabs_.push_back(drawn);
    ImGui::PopID();
  }
  ImGui::PopClipRect();

  // Body of the active tab.
  if (!leaf.tabs.empty() && body.height() > 1.0f && body.width() > 1.0f) {
    // The active index is clamped: with two tabs and active 3, the tab at index 1 is shown.
    const Tab tab = leaf.tabs[std::min(leaf.active, leaf.tabs.size() - 1)];
    ImGui::SetCursorScreenPos(to_im(body.min));
    const std::string id(tab_title(tab));
    // EndChild is required even when BeginChild returns false; only the contents may be skipped.
    if (ImGui::BeginChild(id.c_str(), ImVec2(body.width(), body.height()), false)) viewer.ui(tab);
    ImGui::EndChild();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      dock.set_focus(surface, node);
  }
  // Recorded even when the leaf has no tabs, so that a tab can be dropped on it.
  drawn_leaves_.push_back({surface, node, strip, body});
  ImGui::PopID();
}

// Runs inside the open popup. The model decides which entries appear and in what order; this
// function draws them and queues the result.
void DockView::draw_tab_menu(const DockState& dock, TabLocation at, Tab tab, TabViewer& viewer) {
  const bool on_main = at.surface == 0;
  const std::size_t on_surface = dock.surfaces[at.surface].tree.tab_count();
  const auto entries =
      tab_context_menu_entries(tab, viewer.closeable(tab), viewer.allowed_in_windows(tab), on_main, on_surface);
  for (TabMenuEntry entry : entries) {
    switch (entry) {
      case TabMenuEntry::BoardEntries:
        viewer.context_menu(tab);
        // The viewer may draw several entries, and this rectangle covers only the last item.
        drawn_menu_.push_back({entry, last_item_rect()});
        break;
      case TabMenuEntry::Eject: {
        const bool clicked = ImGui::MenuItem("Eject");
        drawn_menu_.push_back({entry, last_item_rect()});
        if (clicked) {
          // Where the menu was opened, not where Eject was clicked, so the new window appears at
          // that first point.
          const ImVec2 at_mouse = ImGui::GetMousePosOnOpeningCurrentPopup();
          actions_.push_back(make_action(ActionKind::Eject, at, 0, 0, SplitSide::Left,
                              rect_of(at_mouse, ImVec2(kFloatingWindowWidth, kFloatingWindowHeight))));
          ImGui::CloseCurrentPopup();
        }
        break;
      }
      case TabMenuEntry::Close: {
        const bool clicked = ImGui::MenuItem("Close");
        drawn_menu_.push_back({entry, last_item_rect()});
        if (clicked) {
          actions_.push_back(make_action(ActionKind::Close, at));
          ImGui::CloseCurrentPopup();
        }
        break;
      }
    }
  }
}

void DockView::draw_floating_windows(DockState& dock, TabViewer& viewer) {
  // Surface 0 is the main area and was drawn by show(). Skipped surfaces keep their index, which
  // locations and window names rely on.
  for (std::size_t s = 1; s < dock.surfaces.size(); ++s) {
    Surface& surface = dock.surfaces[s];
    if (surface.kind != SurfaceKind::Window || surface.tree.nodes.empty()) continue;
    WindowState& w = surface.window;
    // A window that appears (the first frame of this run, or after the mode
    // showed another layout) takes the place and size it had, which the
    // layout file keeps; only a window never placed gets the default size.
    const bool placed_before = std::isfinite(w.screen_rect.min.x) && std::isfinite(w.screen_rect.max.x) &&
                               w.screen_rect.width() >= kMinFloatingWindowSide &&
                               w.screen_rect.height() >= kMinFloatingWindowSide;
    // A requested position applies once, without a condition, and is then cleared so that the user
    // can move the window. The stored one applies only on appearing, for the same reason.
    if (w.next_position) {
      ImGui::SetNextWindowPos(to_im(*w.next_position));
      w.next_position.reset();
    } else if (placed_before) {
      ImGui::SetNextWindowPos(to_im(w.screen_rect.min), ImGuiCond_Appearing);
    }
    if (w.next_size) {
      ImGui::SetNextWindowSize(to_im(*w.next_size));
      w.next_size.reset();
    } else if (placed_before) {
      ImGui::SetNextWindowSize(ImVec2(w.screen_rect.width(), w.screen_rect.height()), ImGuiCond_Appearing);
    } else {
      ImGui::SetNextWindowSize(ImVec2(kFloatingWindowWidth, kFloatingWindowHeight), ImGuiCond_Appearing);
    }
    w.is_new = false;
    const auto first = surface.tree.first_leaf();
    std::string title = "Panel";
    if (first && !surface.tree.nodes[*first].leaf.tabs.empty()) {
      const auto& leaf = surface.tree.nodes[*first].leaf;
      title = std::string(tab_title(leaf.tabs[std::min(leaf.active, leaf.tabs.size() - 1)]));
    }
    // ImGui takes the window's identity from the part after ###, so the visible title can follow
    // the active tab without making a new window.
    title += "###dock_window_" + std::to_string(s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2.0f, 2.0f));
    // ImGui's own settings are switched off because the placement is kept in screen_rect.
    if (ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoScrollWithMouse)) {
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      draw_tree(dock, s, rect_of(min, avail), viewer);
    }
    // Position and size belong to the current window, so they are read before End, which must run
    // whatever Begin returned.
    const Rect placed = rect_of(ImGui::GetWindowPos(), ImGui::GetWindowSize());
    ImGui::End();
    ImGui::PopStyleVar();
    // Goes through the index again, so it does not depend on `surface` or `w` surviving draw_tree.
    dock.surfaces[s].window.screen_rect = placed;
  }
}

// Shows where a release would put the tab. It picks target and zone as finish_drag does, so the
// two must change together.
void DockView::draw_drag_preview(TabViewer& viewer) {
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const Pos2 mouse = from_im(ImGui::GetIO().MousePos);
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  const DrawnLeaf* target = nullptr;
  for (const auto& leaf : drawn_leaves_)
    if (Rect{leaf.strip.min, leaf.body.max}.contains(mouse)) target = &leaf;
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.25f);
  const ImU32 edge = ImGui::GetColorU32(ImGuiCol_DragDropTarget);
  // Over a window that may not take the tab, neither branch runs and only the title follows the
  // pointer.
  if (target && (target->surface == 0 || viewer.allowed_in_windows(drag_->tab))) {
    const Rect zone = target->strip.contains(mouse) ? Rect{target->strip.min, target->body.max}
                                                    : zone_rect(target->body, drop_side(target->body, mouse));
    fg->AddRectFilled(to_im(zone.min), to_im(zone.max), fill);
    fg->AddRect(to_im(zone.min), to_im(zone.max), edge, 0.0f, 0, 2.0f);
  } else if (!target && viewer.allowed_in_windows(drag_->tab)) {
    const Rect window = rect_of(to_im(mouse), ImVec2(kFloatingWindowWidth, kFloatingWindowHeight));
    fg->AddRectFilled(to_im(window.min), to_im(window.max), fill);
    fg->AddRect(to_im(window.min), to_im(window.max), edge, 0.0f, 0, 2.0f);
  }
  const std::string title(tab_title(drag_->tab));
  fg->AddText(ImVec2(mouse.x + 12.0f, mouse.y + 4.0f), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
}

void DockView::finish_drag(const DockState& dock, TabViewer& viewer) {
  // Copied and cleared first, so every early return below also ends the drag.
  const Drag drag = *drag_;
  drag_.reset();
  const Pos2 mouse = from_im(ImGui::GetIO().MousePos);
  const DrawnLeaf* target = nullptr;
  for (const auto& leaf : drawn_leaves_) {
    Rect whole{leaf.strip.min, leaf.body.max};
    if (whole.contains(mouse)) target = &leaf;  // later (floating) surfaces lie on top
  }
  if (target) {
    if (target->surface != 0 && !viewer.allowed_in_windows(drag.tab)) return;
    // Tested before drop_side, because a point in the strip lies above the body and its negative
    // distance would count as a split above.
    if (target->strip.contains(mouse)) {
      actions_.push_back(make_action(ActionKind::MoveToLeaf, drag.from, target->surface, target->node));
      return;
    }
    if (auto side = drop_side(target->body, mouse))
      actions_.push_back(make_action(ActionKind::MoveToSplit, drag.from, target->surface, target->node, *side));
    else
      actions_.push_back(make_action(ActionKind::MoveToLeaf, drag.from, target->surface, target->node));
    return;
  }
  // Dropped outside every leaf: a new floating window, when the tab may go there.
  if (!viewer.allowed_in_windows(drag.tab)) return;
  // Ejecting a window's only tab would just swap one window for another, so the drop is ignored.
  const bool alone_in_window = drag.from.surface != 0 && dock.surfaces[drag.from.surface].tree.tab_count() == 1;
  if (alone_in_window) return;
  actions_.push_back(make_action(ActionKind::Eject, drag.from, 0, 0, SplitSide::Left,
                      rect_of(to_im(mouse), ImVec2(kFloatingWindowWidth, kFloatingWindowHeight))));
}

void DockView::apply(DockState& dock) {
  // Checks every index of the source, since a drag may have begun many frames ago and the layout
  // may have changed since. Targets come from the leaves drawn this frame.
  auto valid = [&](const TabLocation& at) {
    if (at.surface >= dock.surfaces.size()) return false;
    const auto& nodes = dock.surfaces[at.surface].tree.nodes;
    return at.node < nodes.size() && nodes[at.node].is_leaf() && at.index < nodes[at.node].leaf.tabs.size();
  };
  // Activation never changes the tree; of the other changes only the first of
  // a frame is applied, since it can move every location after it.
  for (const auto& a : actions_) {
    if (a.kind != ActionKind::Activate || !valid(a.from)) continue;
    dock.surfaces[a.from.surface].tree.nodes[a.from.node].leaf.active = a.from.index;
    dock.set_focus(a.from.surface, a.from.node);
  }
  for (const auto& a : actions_) {
    // A stale action is passed over without using up the frame's one change. From Activate, Close,
    // Eject, all valid, the first two take effect and Eject is dropped.
    if (a.kind == ActionKind::Activate || !valid(a.from)) continue;
    switch (a.kind) {
      case ActionKind::Close: dock.remove_tab(a.from); break;
      case ActionKind::Eject: dock.eject(a.from, a.rect); break;
      case ActionKind::MoveToLeaf: dock.move_tab_to_leaf(a.from, a.surface, a.node); break;
      case ActionKind::MoveToSplit: dock.move_tab_to_split(a.from, a.surface, a.node, a.side); break;
      case ActionKind::Activate: break;
    }
    // Leaves the loop, not the switch, after the first change.
    break;
  }
  actions_.clear();
}

}  // namespace morvex::app
