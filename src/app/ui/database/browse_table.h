#pragma once
// The game browser's result table: the standard layout (players, Elo,
// result, date, ECO, event) and the layout of the Openings database (side,
// opening fields, numbered moves), with sortable titles, the game lines'
// selection and the row menu.

#include <cstdint>
#include <span>

#include "app/browser/browse_panel.h"

namespace morvex::app {

// The height of the table's title row.
inline constexpr float kTableTitleHeight = 20.0f;

struct BrowseTableInput {
  float free_height = 0.0f;  // height free in the panel for the table's body
  ModifierKeys modifiers;
  bool clipboard_has_games = false;
};

// The narrowest the last column (Event, or the moves of the openings table)
// is laid out: it takes what the sized columns leave, but never less.
inline constexpr float kMinRemainderWidth = 120.0f;

// The width the table lays its columns out in: the visible width, or what
// the columns need at their widths when that is more; then the table
// scrolls sideways.
struct TableWidth {
  float inner = 0.0f;
  bool scrolls = false;
};
TableWidth table_width(std::span<const float> column_widths, float visible_width, float cell_padding_x);

// The tallest the body may be: the free height less the detail section's
// share (160 with a detail game) and 40, at least 80.
float body_height_limit(float free_height, bool has_detail_game);

// Draws the table for one frame. Sort clicks start a search at once; the
// game lines go through the panel's row logic. Widths the user dragged are
// written back into the panel's `column_widths`.
void show_results_table(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id,
                        const BrowseTableInput& input);

}  // namespace morvex::app
