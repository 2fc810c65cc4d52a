#pragma once

// The small windows of training and review drawn over the dock: "Game Review
// Settings", "Save Copy to Database", "Opening Review — Select Color" and
// "Opening Preparedness Analysis". Each draws only its own state and reports
// its buttons; the frame acts on them right after the window.

#include <cstdint>
#include <optional>
#include <span>

#include "app/database/database_manager.h"
#include "app/database/save_copy_picker.h"
#include "app/model/toolbar_state.h"
#include "app/model/training_dialogs.h"
#include "app/training/tree_import.h"
#include "app/ui/widgets/drawn_items.h"
#include "game/game_state.h"

namespace morvex::app {

struct ReviewSettingsPresses {
  bool start = false;
  bool cancel = false;
};

// "Game Review Settings": the search depth (kept within 8 to 30) and the
// preparedness side (0 White, 1 Black), then "Start Review" and "Cancel".
ReviewSettingsPresses show_game_review_settings(std::uint32_t& depth, std::uint8_t& side, DrawnItems& drawn);

// "Save Copy to Database" while the picker is open, inside the area
// "database_chooser_area": the target chosen with "OK", or none. "OK",
// "Cancel" and the close button clear and close the picker.
std::optional<OpenDatabaseId> show_save_copy_picker(SaveCopyPicker& picker, std::span<const PickerDatabase> databases,
                                                    DrawnItems& drawn);

// "Opening Review — Select Color": the colour clicked, if any; "Cancel"
// closes the chooser.
std::optional<game::LineSide> show_train_as_dialog(ToolbarState& toolbar, DrawnItems& drawn);

// "Opening Preparedness Analysis": the side when "Analyze" was pressed (the
// window closes); "Cancel" and the close button close it.
std::optional<std::uint8_t> show_preparedness_side_picker(PreparednessSidePicker& picker, DrawnItems& drawn);

// "Bulk Import to Openings" while `bulk` holds its state: the number of
// lines, the "Color" combo (White, Black, Both), the opening name and the
// variation; "Import" closes the window and returns what the user chose,
// "Cancel" and the close button close it.
std::optional<BulkImportState> show_bulk_import_window(std::optional<BulkImportState>& bulk, DrawnItems& drawn);

// What "Import" does with the window's answer: "Importing {} lines to Opening
// Database..." in the status line, an empty name or variation as none, and
// every line of the game tree under `root` sent through the manager; gives
// the import waiting for the store's answers (none when nothing could be
// sent: the reason is in the status line).
std::optional<TreeImport> import_chosen_lines(const BulkImportState& chosen, DatabaseManager& manager,
                                              const game::GameNode& root, ToolbarState& toolbar);
// Once every line is answered, the outcome (lines the store confirmed) in
// the status line and true.
bool finish_tree_import(TreeImport& import, DatabaseManager& manager, ToolbarState& toolbar);

}  // namespace morvex::app
