#pragma once
// The "Database Designations" window without drawing: the choices pending
// until "Apply", the one-holder rule for Opening Tree and Puzzle, and Apply
// and Cancel.
//
// Pending choices are kept by OpenDatabaseId, not by position: a database
// that closes while the window is open takes its choice with it, and the
// databases after it keep theirs although their positions move.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/database/database_manager.h"

namespace morvex::app {

struct DesignationsWindowState {
  std::vector<std::pair<OpenDatabaseId, DatabaseDesignation>> pending_designations;
  std::vector<std::pair<OpenDatabaseId, bool>> pending_search;
  bool initialised = false;  // the lists were filled for this opening
};

// One row of the window's grid, per open database in list order.
struct DesignationRow {
  std::string name;       // last component of the folder, else the whole path
  std::size_t index = 0;  // position this frame
  OpenDatabaseId id;
  std::string path_text;  // hover text
  bool operator==(const DesignationRow&) const = default;
};
std::vector<DesignationRow> designation_rows(const DatabaseManager& manager);

// How a designation is shown: "Opening Tree" with 🌳, "Puzzle" with 🧩,
// "General" with 📁, and its colour.
struct DesignationLook {
  std::string_view text;
  std::string_view icon;
  unsigned char red = 0, green = 0, blue = 0;
};
DesignationLook designation_look(DatabaseDesignation designation);
// The combo's entries in their order: General, Opening Tree, Puzzle.
inline constexpr DatabaseDesignation kDesignationChoices[] = {
    DatabaseDesignation::GeneralGames, DatabaseDesignation::Openings, DatabaseDesignation::Puzzle};

// Fills both lists from the open databases, once per opening.
void fill_designations(DesignationsWindowState& state, const DatabaseManager& manager);
// The pending choice of a database (General when it has none: it opened
// after the window did, and no choice of it is applied).
DatabaseDesignation pending_designation(const DesignationsWindowState& state, OpenDatabaseId id);
// The pending search flag, none when the database has no entry.
std::optional<bool> pending_search(const DesignationsWindowState& state, OpenDatabaseId id);
void set_pending_search(DesignationsWindowState& state, OpenDatabaseId id, bool enabled);
// Records a choice; false when the database has no entry (nothing changes).
bool choose_designation(DesignationsWindowState& state, OpenDatabaseId id, DatabaseDesignation designation);
// After the grid: every change of the frame to Opening Tree or Puzzle
// demotes the other pending holders of that role to General.
void demote_other_holders(DesignationsWindowState& state,
                          const std::vector<std::pair<OpenDatabaseId, DatabaseDesignation>>& changes);

// "Apply": every pending designation and search flag of a database still
// open goes to the manager, the configuration is saved, the window closes.
void apply_designations(DesignationsWindowState& state, DatabaseManager& manager, bool& open);
// "Cancel" and the close button: the choices are dropped, the window closes.
void cancel_designations(DesignationsWindowState& state, bool& open);

}  // namespace morvex::app
