#pragma once

// The pieces of the move list panel, each drawn into the current ImGui
// window. Internal to the panel; tests drive them through show_move_list.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/model/toolbar_state.h"
#include "app/move_list/move_rows.h"
#include "app/ui/move_list/move_list_panel.h"
#include "imgui.h"

namespace morvex::app {

// A colour given as premultiplied red, green, blue, alpha bytes, for ImGui
// (which takes straight alpha).
ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

// Rows of the Analysis view; fills `actions`.
void show_move_rows(const std::vector<move_list::MoveListRow>& rows, const game::GameNode& root,
                    const move_list::CollapseMap& nodes, std::optional<std::size_t> deviation,
                    std::optional<std::uint32_t> line_end, bool scroll_to_current, move_list::MoveRowActions& actions);
// Rows of the Game view; only `actions.select` is set.
void show_compact_move_rows(const std::vector<move_list::MoveListRow>& rows, std::optional<std::uint32_t> line_end,
                            move_list::MoveRowActions& actions);
// "⊟ Collapse All" and "⊞ Expand All" above the Analysis rows.
void show_collapse_buttons_row(MoveListView& view);

// The move context menu with its submenus, when open.
void show_move_context_menu(MoveListView& view);
// The "Edit Comment" window, when open.
void show_comment_editor_window(MoveListView& view);

// Game header grid (section body). `drawn` (optional) receives its fields
// under "header:" and the label, and its messages under "header:error:" and
// the message.
void show_header_grid(game::GameMetadata& metadata, move_list::HeaderEditBuffers& header, DrawnItems* drawn = nullptr);
// Opening fields of an opening line (section body).
void show_opening_fields(MoveListView& view);
// The Game Review view.
void show_review(MoveListView& view);
// "|<" "<" ">" ">|" and the arrow keys.
void show_navigation_bar(game::GameState& game, DrawnItems* drawn = nullptr);
// "Mode:" Game / Analysis / Game Review.
void show_view_tabs(move_list::MoveListTab& tab, bool& analysis_mode, bool has_source_game,
                    DrawnItems* drawn = nullptr);
// The save row with "✓ Saved" and the save error.
void show_save_row(MoveListView& view);

// The "Edit Headers" window of the toolbar, while `toolbar.header_editor_open`:
// its Save writes into `metadata` when every check passes; a message goes as
// soon as its field reads. `drawn` (optional) receives its fields, messages
// and buttons under "Edit Headers:" and the label.
void show_header_editor_window(ToolbarState& toolbar, game::GameMetadata& metadata, DrawnItems* drawn = nullptr);

}  // namespace morvex::app
