/*
 * Keeps the picker's choice by database key and derives rows and the OK state from the list passed
 * in on each call. Opening drops any earlier pick, and closing clears the source too, so nothing
 * carries over to the next game.
 */
#include "app/database/save_copy_picker.h"

#include <algorithm>

namespace morvex::app {

namespace {

bool is_open(std::span<const PickerDatabase> databases, OpenDatabaseId key) {
  return std::any_of(databases.begin(), databases.end(), [&](const PickerDatabase& db) { return db.key == key; });
}

}  // namespace

std::vector<PickerRow> save_copy_rows(const SaveCopyPicker& picker, std::span<const PickerDatabase> databases) {
  std::vector<PickerRow> rows;
  rows.reserve(databases.size());
  for (const PickerDatabase& db : databases) {
    if (picker.source == db.key) {
      rows.push_back(PickerRow{db.key, db.name + " (source)", false, false});
    } else {
      rows.push_back(PickerRow{db.key, db.name, true, picker.selected == db.key});
    }
  }
  return rows;
}

bool save_copy_ok_enabled(const SaveCopyPicker& picker, std::span<const PickerDatabase> databases) {
  // A picked database may have closed since, hence the lookup in the current list. With no source,
  // the comparison holds for any pick, so every open database qualifies. The first test guards the
  // dereference.
  return picker.selected && picker.selected != picker.source && is_open(databases, *picker.selected);
}

void pick_save_copy_target(SaveCopyPicker& picker, OpenDatabaseId key) {
  if (picker.source == key) return;
  picker.selected = key;
}

void close_save_copy_picker(SaveCopyPicker& picker) {
  picker.source.reset();
  picker.selected.reset();
  picker.open = false;
}

void open_save_copy_picker(SaveCopyPicker& picker, std::optional<OpenDatabaseId> source) {
  picker.source = source;
  picker.selected.reset();
  picker.open = true;
}

}  // namespace morvex::app
