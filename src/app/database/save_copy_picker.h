#pragma once

// "Save Copy to Database": the command's decision and the target picker's
// state and rows, without ImGui. Databases are named by their OpenDatabaseId,
// which stays the same while the picker is open; the list of open databases
// is read afresh every frame, so a database closed meanwhile simply
// disappears from the rows. The database manager keeps the picker between
// frames.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/database/database_id.h"

namespace morvex::app {

struct SaveCopyPicker {
  std::optional<OpenDatabaseId> source;    // the database the board game came from
  std::optional<OpenDatabaseId> selected;  // the database picked by the user
  bool open = false;
};

// One open database as the picker lists it, in tab order.
struct PickerDatabase {
  OpenDatabaseId key;
  std::string name;  // as shown on its tab
};

struct PickerRow {
  OpenDatabaseId key;
  std::string text;
  bool selectable = true;  // false for the source row
  bool selected = false;
  bool operator==(const PickerRow&) const = default;
};

// One row per database: the source as "{name} (source)" that cannot be
// picked, every other one by its name, drawn selected when picked.
std::vector<PickerRow> save_copy_rows(const SaveCopyPicker& picker, std::span<const PickerDatabase> databases);

// "OK": a database other than the source is picked and still open.
bool save_copy_ok_enabled(const SaveCopyPicker& picker, std::span<const PickerDatabase> databases);

// Picking a row: only a database other than the source.
void pick_save_copy_target(SaveCopyPicker& picker, OpenDatabaseId key);

// Cancel, the close button and an answer all clear and close the picker.
void close_save_copy_picker(SaveCopyPicker& picker);

// Opens the picker for a game from `source`, with nothing picked.
void open_save_copy_picker(SaveCopyPicker& picker, std::optional<OpenDatabaseId> source);

}  // namespace morvex::app
