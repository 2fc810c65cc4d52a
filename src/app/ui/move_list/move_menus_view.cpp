// The move context menu with its evaluation and opening-line submenus, and
// the comment editor window. The menus are plain foreground windows at a
// remembered anchor, so they stay open across frames until an item acts,
// Escape is pressed or a click lands elsewhere.

#include <string>
#include <utility>

#include "app/move_list/annotation.h"
#include "app/ui/move_list/move_list_parts.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

using move_list::MenuClicks;
using move_list::OpeningLineMode;

// Without focus on appearing, opening a menu does not take the keyboard from the window below.
// NoMove fits the position being set again in each frame.
constexpr ImGuiWindowFlags kMenuFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoNav;

// Starts a floating menu area at `pos` in front of everything else.
bool begin_menu_area(const char* id, ImVec2 pos, float min_width) {
  // The position is set without a condition, so the area stays at `pos` however its content
  // changes. Each call needs a matching ImGui::End, even when it returns false.
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
  background.w = 1.0f;  // the rows under the menu must not show through
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  const bool open = ImGui::Begin(id, nullptr, kMenuFlags);
  ImGui::PopStyleColor();
  // Repeated in each frame, because clicking another window would otherwise raise that one above
  // the menu. Submenus are begun after the main menu and so end up in front of it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return open;
}

// Only reports the click. Whether the menu then closes is left to apply_menu_clicks, since this is
// a plain window and not an ImGui popup.
bool menu_button(const char* label) { return ImGui::Selectable(label, false); }

void small_weak_label(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // The scale belongs to the whole window, so it must go back to 1.0 before the next entry is
  // drawn.
  ImGui::SetWindowFontScale(0.85f);
  ImGui::TextUnformatted(text);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
}

// Draws from the edit state but does not change it: each click becomes a flag in `clicks`, which
// the caller applies after all menus are drawn.
void draw_main_menu(MoveListView& view, const game::NodePath& path, bool opening_database, MenuClicks& clicks) {
  if (menu_button("Comment")) clicks.comment = true;
  const bool eval_open = view.edit.evaluation_submenu_open;
  if (menu_button(eval_open ? "Evaluation \u25B8 \u25BE" : "Evaluation \u25B8")) {
    // A click on an entry whose submenu is already open gets its own flag, so that
    // apply_menu_clicks can tell it from an opening click.
    if (eval_open)
      clicks.evaluation_while_open = true;
    else
      clicks.evaluation = true;
  }
  if (move_list::offers_delete(path)) {
    ImGui::Separator();
    if (menu_button("Delete")) clicks.remove = true;
    // Nested under the delete test, so promotion is offered only for a move that can also be
    // deleted.
    if (move_list::offers_promote(path) && menu_button("Promote Branch")) clicks.promote = true;
  }
  ImGui::Separator();
  if (opening_database) {
    small_weak_label("Add to Opening Database:");
    const OpeningLineMode mode = view.edit.opening_line_submenu;
    if (menu_button(mode == OpeningLineMode::Extend ? "  Extend existing line \u25B8 \u25BE"
                                                    : "  Extend existing line \u25B8"))
      clicks.extend_line = true;
    if (menu_button(mode == OpeningLineMode::Create ? "  Create new line \u25B8 \u25BE" : "  Create new line \u25B8"))
      clicks.create_line = true;
  } else {
    ImGui::BeginDisabled();
    ImGui::Selectable("Add to Opening Database", false);
    ImGui::EndDisabled();
    // Disabled items normally do not count as hovered, so the flag is needed for the hint to
    // appear. The query still refers to the Selectable, as EndDisabled adds no item.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", move_list::kNoOpeningDatabaseHint.data());
  }
  ImGui::Separator();
  if (menu_button("Create Puzzle from Here")) clicks.create_puzzle = true;
  if (view.clipped_puzzle_fen) {
    ImGui::Separator();
    if (menu_button("Add Puzzle to Database")) clicks.add_puzzle = true;
  }
}

// A submenu opens beside the main menu, at its right edge (`beside`), so
// it covers none of the main menu's entries however wide their texts are.
void draw_line_submenu(OpeningLineMode mode, ImVec2 beside, MenuClicks& clicks) {
  // Placed 60 pixels below the menu's top, while the glyph submenu starts level with it: an anchor
  // at y = 200 puts this one at 260.
  if (begin_menu_area("opening_tree_designation_submenu", ImVec2(beside.x, beside.y + 60.0f), 100.0f)) {
    small_weak_label(mode == OpeningLineMode::Create ? "Create line for:" : "Extend line for:");
    if (menu_button("For White")) clicks.line_side = game::LineSide::White;
    if (menu_button("For Black")) clicks.line_side = game::LineSide::Black;
    if (menu_button("For Both")) clicks.line_side = game::LineSide::Both;
  }
  ImGui::End();
}

void draw_glyph_submenu(const game::GameNode& root, const game::NodePath& path, ImVec2 beside, MenuClicks& clicks) {
  const auto current = move_list::current_glyph(root, path);
  if (begin_menu_area("annotation_nag_submenu", beside, 130.0f)) {
    for (const auto& entry : move_list::kGlyphEntries) {
      // With no glyph set, `current` is empty and equals no entry, so the check mark moves to
      // "Clear" below.
      const std::string label = (current == entry.value ? "\u2713 " : "  ") + std::string(entry.label);
      if (menu_button(label.c_str())) clicks.glyph = std::optional<std::uint8_t>(entry.value);
    }
    ImGui::Separator();
    // Assigns an explicitly empty value, meaning "clear the glyph". A frame without a click leaves
    // clicks.glyph untouched, which is a different state.
    if (menu_button(current ? "  Clear" : "\u2713 Clear")) clicks.glyph = std::optional<std::uint8_t>();
  }
  ImGui::End();
}

// A click of any button, counted on its release like the items' clicks.
bool any_click() {
  for (int button = 0; button < IM_ARRAYSIZE(ImGuiIO::MouseDown); ++button)
    if (ImGui::IsMouseReleased(button)) return true;
  return false;
}

}  // namespace

// Works in three steps: draw the main menu and any open submenu, collect their clicks in one
// MenuClicks, then let apply_menu_clicks change the edit state and the game. An entry that opens a
// submenu therefore shows it from the next frame on.
void show_move_context_menu(MoveListView& view) {
  if (!view.edit.context_menu_path) return;
  const game::NodePath path = *view.edit.context_menu_path;
  const move_list::MenuAnchor anchor = view.edit.menu_anchor.value_or(move_list::MenuAnchor{100.0f, 100.0f});
  const ImVec2 at(anchor.x, anchor.y);
  // Reads the flag and clears it, so it holds for one frame only. It is passed on because the
  // mouse release that opened the menu may also be counted by any_click.
  const bool just_opened = std::exchange(view.edit.menu_just_opened, false);
  const bool opening_database = view.openings_designated;
  MenuClicks clicks;
  if (begin_menu_area("annotation_context_menu", at, 120.0f)) draw_main_menu(view, path, opening_database, clicks);
  // The main menu's right edge, where its submenus open.
  const ImVec2 beside(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), at.y);
  ImGui::End();
  clicks.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
  if (view.edit.opening_line_submenu != OpeningLineMode::Closed)
    draw_line_submenu(view.edit.opening_line_submenu, beside, clicks);
  if (view.edit.evaluation_submenu_open) draw_glyph_submenu(view.game.root, path, beside, clicks);
  // Also true when the click hit a menu item, so it has to be judged together with the other flags
  // and does not mean "outside" by itself.
  clicks.any_click = any_click();
  const move_list::MenuEffects effects = move_list::apply_menu_clicks(view.edit, view.game, clicks, just_opened);
  // Copied only when there is one, so a frame without a request does not erase an earlier one
  // still waiting in the view.
  if (effects.line_request) view.line_request = effects.line_request;
  // check_puzzle_game returns something when it objects, hence the negation. The clipped position
  // is dropped only once the save is requested, so after a refused click the menu still offers
  // "Add Puzzle to Database".
  if (effects.send_puzzle && view.puzzle_database && !move_list::check_puzzle_game(view.game)) {
    view.puzzle_save_requested = true;
    view.clipped_puzzle_fen.reset();
  }
}

void show_comment_editor_window(MoveListView& view) {
  move_list::MoveListEditState& edit = view.edit;
  if (!edit.comment_editor_open) return;
  bool save = false;
  bool cancel = false;
  // The 300 pixel width is only a starting value that the user can change; a height of 0 fits the
  // content.
  ImGui::SetNextWindowSize(ImVec2(300.0f, 0.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Edit Comment", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    // Typing always goes into the field; not while a button is pressed, or
    // the field would take the click away from Save and Cancel.
    if (!ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
    const float width = ImGui::GetContentRegionAvail().x;
    // Taken before the field is drawn, because drawing it moves the cursor on. The hint text needs
    // the field's own corner.
    const ImVec2 field_pos = ImGui::GetCursorScreenPos();
    ImGui::InputTextMultiline("##comment_editor_text", &edit.comment_text,
                              ImVec2(width, ImGui::GetTextLineHeight() * 5.0f + ImGui::GetStyle().FramePadding.y * 2.0f));
    // Tested after the field has handled its input, so the hint is gone in the same frame as the
    // first typed character.
    if (edit.comment_text.empty())
      ImGui::GetWindowDrawList()->AddText(
          ImVec2(field_pos.x + ImGui::GetStyle().FramePadding.x, field_pos.y + ImGui::GetStyle().FramePadding.y),
          ImGui::GetColorU32(ImGuiCol_TextDisabled), "Enter comment\u2026");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // A normal button fires on release, but by then no mouse button is down and the focus call
    // above has gone back to the field. PressedOnClick fires on the press, before that can happen.
    if (ImGui::ButtonEx("Save", ImVec2(0.0f, 0.0f), ImGuiButtonFlags_PressedOnClick)) save = true;
    ImGui::SameLine();
    if (ImGui::ButtonEx("Cancel", ImVec2(0.0f, 0.0f), ImGuiButtonFlags_PressedOnClick)) cancel = true;
    const ImGuiIO& io = ImGui::GetIO();
    // Enter alone belongs to the multi-line field as a line break, so saving needs Ctrl. The
    // keypad's Enter is a separate key in ImGui and is tested on its own.
    if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) save = true;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)) && io.KeyCtrl) save = true;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) cancel = true;
    small_weak_label("Ctrl+Enter to save, Esc to cancel");
  }
  ImGui::End();
  // If both were triggered in one frame, saving wins and the typed text is kept.
  if (save)
    move_list::save_comment(edit, view.game.root);
  else if (cancel)
    move_list::cancel_comment(edit);
}

}  // namespace morvex::app
