/*
 * Draws the engine panel for one frame and carries out what was clicked in it. A running review
 * takes over the whole panel and ends the call early; otherwise the states of both slots choose
 * the layout. Slot views only return requests, which are applied together once the layout is
 * drawn. The save row and the two windows come after that, so they read their flags in the shared
 * panel state as the requests left them. Choosing an engine file likewise only leaves a request in
 * that state.
 */
#include "app/ui/engine/engine_panel.h"

#include <algorithm>
#include <optional>

#include "app/ui/app.h"
#include "app/ui/engine/engine_options_form.h"
#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"
#include "app/ui/engine/engine_profiles_window.h"
#include "app/ui/engine/engine_slot_view.h"
#include "app/ui/engine/review_progress_view.h"
#include "imgui.h"

namespace morvex::app {

namespace {

constexpr float kSlotFrameMargin = 6.0f;
constexpr float kProfilesWindowWidth = 420.0f;

// Opens nothing itself: it stores the slot and the dialog title. From then on
// engine_file_dialog_pending counts the stored request as an open dialog, which disables the load
// buttons from the next frame.
void request_engine_file(EnginePanelState& panel, EngineSlot slot) {
  panel.engine_file_request = slot;
  panel.engine_file_title = slot == EngineSlot::A ? "Select UCI Engine Executable for Slot A"
                                                  : "Select UCI Engine Executable for Slot B";
}

void load_button(EnginePanelState& panel, EngineSlot slot, bool dialog_pending) {
  const char* label = slot == EngineSlot::A ? "Load Engine (Slot A)" : "Load Engine (Slot B)";
  if (recorded_button(panel, label, label, !dialog_pending)) request_engine_file(panel, slot);
}

// The empty state; true when its "📋 Profiles" was clicked.
bool show_empty_engine_panel(EnginePanelState& panel, bool dialog_pending) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const ImVec2 heading_size = ImGui::CalcTextSize("Engine Panel");
  // The shift is held at 0 or more, so in a pane narrower than the heading the text starts at the
  // left edge and is not pushed out of it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - heading_size.x) * 0.5f));
  heading_text("Engine Panel");
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  centered_text("Load a chess engine to begin position analysis. Use profiles to quickly switch between configurations.");
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  // Both load buttons side by side, centred as a pair.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Two labels, the padding on both sides of each button and one gap between them. With labels of
  // 140 points, padding 4 and spacing 8 the pair is 280 + 16 + 8 = 304 wide, so in a 400-point
  // pane it starts 48 points in.
  const float pair = ImGui::CalcTextSize("Load Engine (Slot A)").x + ImGui::CalcTextSize("Load Engine (Slot B)").x +
                     style.FramePadding.x * 4.0f + style.ItemSpacing.x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - pair) * 0.5f));
  load_button(panel, EngineSlot::A, dialog_pending);
  ImGui::SameLine();
  load_button(panel, EngineSlot::B, dialog_pending);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  const float profiles = ImGui::CalcTextSize("\U0001F4CB Profiles").x + style.FramePadding.x * 2.0f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - profiles) * 0.5f));
  return recorded_button(panel, "Profiles", "\U0001F4CB Profiles");
}

// One slot view inside a frame with a 6-point inner margin and the theme's
// border, `width` wide (none: the available width).
SlotViewRequests framed_slot(App& app, EngineSlot slot, const SlotViewContext& base, const chess::Position& position,
                             const PieceImageLookup& pieces, std::optional<float> frame_width = std::nullopt) {
  AppState& state = app.state;
  SlotViewContext context = base;
  context.slot = slot;
  context.save_row_open = state.engine_panel.save_profile_slot == slot;
  // The corner is kept because the border is drawn last, when the height of the content is known.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = frame_width.value_or(ImGui::GetContentRegionAvail().x);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kSlotFrameMargin, start.y + kSlotFrameMargin));
  // The inner width bounds separators, tables and wrapping inside the frame.
  ImGui::PushClipRect(ImVec2(start.x, start.y), ImVec2(start.x + width, FLT_MAX), true);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 2.0f * kSlotFrameMargin);
  // A single-column table gives the content a fixed width: a frame 400 points wide leaves 400 - 12
  // = 388 inside.
  if (ImGui::BeginTable(slot == EngineSlot::A ? "frame_a" : "frame_b", 1, ImGuiTableFlags_NoPadOuterX,
                        ImVec2(width - 2.0f * kSlotFrameMargin, 0.0f))) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    SlotViewRequests requests = show_engine_slot(state.engine_panel, state.slot(slot), context, position, pieces);
    ImGui::EndTable();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopClipRect();
    // The last item is now the group just ended, so its lower edge is that of the whole slot
    // content. Submitting another item before this line would give the wrong height.
    const float bottom = ImGui::GetItemRectMax().y + kSlotFrameMargin;
    ImGui::GetWindowDrawList()->AddRect(start, ImVec2(start.x + width, bottom), ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    // The cursor goes back to the frame's left edge, below the border, and the zero-height item
    // makes the parent layout count the full frame width and the bottom margin.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(width, 0.0f));
    return requests;
  }
  // The table was not begun, so EndTable must not be called, but the width, group and clip pushed
  // above still have to be undone. No border is drawn and no request is returned.
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  return {};
}

// One slot loaded: its framed view, then 4 points of space and the other
// slot's load button. In a wide pane (the slot shows its controls beside its
// lines) the button stands beside the frame, at its top: that pane is low,
// and under the frame the button would fall below its edge.
SlotViewRequests one_slot_and_other_load_button(App& app, EngineSlot loaded, const SlotViewContext& context,
                                                const chess::Position& position, const PieceImageLookup& pieces) {
  constexpr float kSpace = 4.0f;
  const EngineSlot other = loaded == EngineSlot::A ? EngineSlot::B : EngineSlot::A;
  const char* label = other == EngineSlot::A ? "Load Engine (Slot A)" : "Load Engine (Slot B)";
  const float button = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
  // The width left for the frame if the button stands beside it. With 800 points available and a
  // button of 160 this is 800 - 4 - 160 = 636, and the slot's inner width of 624 is what the wide
  // limit is compared with.
  const float beside = ImGui::GetContentRegionAvail().x - kSpace - button;
  if (beside - 2.0f * kSlotFrameMargin < kWideSlotWidth) {
    SlotViewRequests requests = framed_slot(app, loaded, context, position, pieces);
    ImGui::Dummy(ImVec2(0.0f, kSpace));
    load_button(app.state.engine_panel, other, context.file_dialog_pending);
    return requests;
  }
  const ImVec2 top = ImGui::GetCursorScreenPos();
  SlotViewRequests requests = framed_slot(app, loaded, context, position, pieces, beside);
  // Taken before the cursor jumps back up for the button. Without restoring it, the next widgets
  // would start under the button and overlap the slot's frame.
  const ImVec2 below = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(top.x + beside + kSpace, top.y));
  load_button(app.state.engine_panel, other, context.file_dialog_pending);
  ImGui::SetCursorScreenPos(below);
  // An empty item makes the layout accept the restored position.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  return requests;
}

// The part of the title after ### alone forms the window's id, so it remains the same window when
// the visible title changes with the slot. No close flag is passed to Begin, so the title bar has
// no close button and the form's Apply and Cancel are the ways out offered here.
void show_options_window(App& app) {
  AppState& state = app.state;
  EnginePanelState& panel = state.engine_panel;
  const char* title = !panel.options_window_slot                     ? "Engine Settings###engine_options"
                      : *panel.options_window_slot == EngineSlot::A ? "Engine A Settings###engine_options"
                                                                     : "Engine B Settings###engine_options";
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::Begin(title, nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings);
  const OptionsFormResult result = show_engine_options_form(panel);
  ImGui::End();
  // Carried out after End, once the form has finished with the panel's values.
  if (result.apply_clicked)
    apply_engine_options(state);
  else if (result.cancel_clicked)
    cancel_engine_options(state);
}

void show_profiles_window(App& app) {
  AppState& state = app.state;
  // A height of 0 fits the window to its content. Size and position are set only when the window
  // appears, so the user can move and resize it afterwards.
  ImGui::SetNextWindowSize(ImVec2(kProfilesWindowWidth, 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::Begin("Engine Profiles", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  const ProfilesWindowResult result = show_engine_profiles_content(state);
  ImGui::End();
  // Settings are written only when the action reports true. Closing is handled separately, so one
  // frame can both apply an action and close the window.
  if (result.action && apply_profile_action(state, *result.action)) app.save_settings();
  if (result.close_requested) state.engine_panel.engine_profiles_open = false;
}

}  // namespace

bool engine_file_dialog_pending(const App& app) {
  // One native dialog at a time; a request not yet taken counts as open.
  return app.state.engine_panel.engine_file_request.has_value() || app.file_dialogs.pending();
}

void show_engine_panel(App& app) {
  // The previews draw the pieces of the board's piece set.
  const PieceTextures& textures = app.piece_textures;
  // The lambda holds the textures by reference, which is enough because the lookup is used only
  // during this call. A missing texture becomes 0, and the preview then draws the figure.
  show_engine_panel(app, app.state.game.current_position(), [&textures](chess::Piece piece) {
    const Texture* texture = piece_texture(textures, piece.color, piece.kind);
    return texture ? reinterpret_cast<ImTextureID>(texture->id()) : ImTextureID{};
  });
}

void show_engine_panel(App& app, const chess::Position& position, const PieceImageLookup& pieces) {
  AppState& state = app.state;
  EnginePanelState& panel = state.engine_panel;
  // Cleared before the review check, so a frame that returns early leaves no positions of controls
  // it did not draw.
  panel.drawn_items.clear();

  // A running Game Review replaces everything else; the windows and the row
  // keep their flags and come back when it ends.
  switch (review_view_for(state.review.status)) {
    case ReviewView::Preparing: show_review_preparing(); return;
    case ReviewView::Progress: {
      // std::get throws when the status holds another alternative, so review_view_for must answer
      // Progress only for ReviewAnalyzing.
      const auto& analysing = std::get<training::ReviewAnalyzing>(state.review.status);
      show_review_progress(analysing.ply, analysing.total, state.review.depth);
      return;
    }
    case ReviewView::None: break;
  }

  // Read once before any button is drawn, so both load buttons are enabled or disabled alike even
  // if the first is clicked in this frame.
  const bool dialog_pending = engine_file_dialog_pending(app);
  // Holds what both slots share; framed_slot copies it and fills in the slot and its save row
  // flag.
  SlotViewContext context;
  context.black_to_move = position.side_to_move() == chess::Color::Black;
  context.preview_enabled = app.toolbar.engine_preview_enabled;
  context.file_dialog_pending = dialog_pending;
  context.engine_help_hidden = engine_help_hidden(state);

  // A slot that is not drawn keeps its default requests, so both can be passed on whatever the
  // layout.
  SlotViewRequests a, b;
  bool empty_profiles = false;
  switch (engine_panel_layout(state.engine_a.state(), state.engine_b.state())) {
    case EnginePanelLayout::Empty: empty_profiles = show_empty_engine_panel(panel, dialog_pending); break;
    case EnginePanelLayout::OnlyA:
      a = one_slot_and_other_load_button(app, EngineSlot::A, context, position, pieces);
      break;
    case EnginePanelLayout::OnlyB:
      b = one_slot_and_other_load_button(app, EngineSlot::B, context, position, pieces);
      break;
    case EnginePanelLayout::Both: {
      if (ImGui::BeginTable("engine_slot_columns", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoPadOuterX)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Without a given width the frame fills its column, and the two columns are equally wide.
        a = framed_slot(app, EngineSlot::A, context, position, pieces);
        ImGui::TableNextColumn();
        b = framed_slot(app, EngineSlot::B, context, position, pieces);
        ImGui::EndTable();
      }
      break;
    }
  }
  // Applied only after both slots are drawn, so the layout chosen from their states holds for the
  // whole frame.
  apply_slot_requests(state, a, b, empty_profiles);

  if (panel.save_profile_slot) {
    ImGui::Separator();
    if (show_save_profile_row(state)) app.save_settings();
  }
  if (panel.engine_options_open) show_options_window(app);
  if (panel.engine_profiles_open) show_profiles_window(app);
}

}  // namespace morvex::app
