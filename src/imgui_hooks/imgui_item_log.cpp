#include "imgui_item_log.h"

#include <cstdarg>

namespace morvex::imgui_hooks {

std::string_view shown_text(std::string_view label) {
  const std::size_t cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void name_last_item(std::string_view shown) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->TestEngineHookItems || !context->TestEngine) return;
  const std::string label(shown);
  static_cast<ItemLog*>(context->TestEngine)
      ->labelled(*context, context->LastItemData.ID, label.c_str(), context->LastItemData.StatusFlags);
}

ItemLog::ItemLog(ImGuiContext* context) : context_(context) {
  if (!context_) return;
  context_->TestEngine = this;
  context_->TestEngineHookItems = true;
}

ItemLog::~ItemLog() {
  if (!context_ || context_->TestEngine != this) return;
  context_->TestEngine = nullptr;
  context_->TestEngineHookItems = false;
}

void ItemLog::start_frame_if_new(const ImGuiContext& context) {
  if (context.FrameCount == frame_) return;
  frame_ = context.FrameCount;
  items_.clear();
}

void ItemLog::added(ImGuiContext& context, const ImRect&, ImGuiID) {
  // Every item passes here, labelled or not: only the frame is noted, so a
  // listening log costs the frame little (the rectangle is read when the
  // label comes, from the item just added).
  start_frame_if_new(context);
}

void ItemLog::labelled(ImGuiContext& context, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  start_frame_if_new(context);
  if (!label || !context.CurrentWindow) return;
  LoggedItem item;
  item.id = id;
  if (context.LastItemData.ID != id) return;
  item.rect = context.LastItemData.Rect;
  item.visible = item.rect;
  item.visible.ClipWith(context.CurrentWindow->ClipRect);
  item.label = label;
  item.text = std::string(shown_text(item.label));
  item.window = context.CurrentWindow->Name;
  item.flags = flags;
  items_.push_back(std::move(item));
}

}  // namespace morvex::imgui_hooks

// ImGui's hooks: they reach the log of the context they are called for.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, const ImRect& bb, ImGuiID id) {
  if (auto* log = static_cast<morvex::imgui_hooks::ItemLog*>(context->TestEngine)) log->added(*context, bb, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (auto* log = static_cast<morvex::imgui_hooks::ItemLog*>(context->TestEngine))
    log->labelled(*context, id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
