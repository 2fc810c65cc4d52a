#pragma once

// What Dear ImGui drew in a frame, item by item: its visible text, its
// rectangle on the screen and the window it is in. ImGui reports every item
// it lays out to these hooks (its test-engine hooks, compiled into our ImGui
// library); nothing is recorded unless an ItemLog listens, and then only for
// its own context. The window tests find a button the way a user's eye does,
// by its text, and click where it is drawn.

#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace morvex::imgui_hooks {

struct LoggedItem {
  ImGuiID id = 0;
  // The item's rectangle, and the part of it the window's clipping leaves visible.
  ImRect rect;
  ImRect visible;
  // The label as shown: the text before "##" (an id suffix is not drawn),
  // and the whole label (a field without a shown text has only its id).
  std::string text;
  std::string label;
  std::string window;  // the name of the window it was drawn in
  ImGuiItemStatusFlags flags = 0;
};

// Records the items of one ImGui context from its construction to its end.
// Not copyable: the context keeps a pointer to it.
class ItemLog {
 public:
  explicit ItemLog(ImGuiContext* context = ImGui::GetCurrentContext());
  ~ItemLog();
  ItemLog(const ItemLog&) = delete;
  ItemLog& operator=(const ItemLog&) = delete;

  // The labelled items of the last frame drawn (between frames: all of it).
  const std::vector<LoggedItem>& items() const { return items_; }

  // Called by the hooks.
  void added(ImGuiContext& context, const ImRect& rect, ImGuiID id);
  void labelled(ImGuiContext& context, ImGuiID id, const char* label, ImGuiItemStatusFlags flags);

 private:
  void start_frame_if_new(const ImGuiContext& context);

  ImGuiContext* context_ = nullptr;
  int frame_ = -1;
  std::vector<LoggedItem> items_;
};

// Gives the item just drawn the text it shows, for an item drawn by hand
// (an invisible button under text the program paints), so a listening log
// finds it by that text. Nothing happens while no log listens.
void name_last_item(std::string_view shown);

// The shown text of a label: up to its first "##".
std::string_view shown_text(std::string_view label);

}  // namespace morvex::imgui_hooks
