/*
 * Lets a window edit copies of the open databases' designations and search switches, and writes
 * them to the tabs only on apply. fill_designations takes the copies once; the choosing, setting
 * and demoting functions then change only those copies. apply_designations passes them to the
 * DatabaseManager, saves the config and ends through cancel_designations, whose reset makes the
 * next fill read the tabs afresh. Copies are matched to tabs by database id, not by index, so a
 * tab that has gone is skipped.
 */
#include "app/database/designations.h"

#include <algorithm>

#include "util/utf8.h"

namespace morvex::app {

namespace {

// The row's name: the folder's last component (trailing separators
// ignored), with invalid UTF-8 replaced; the whole path without one.
std::string row_name(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  // "games/" has an empty last component, so its parent "games" is used; "/" is its own parent,
  // still yields no name and falls back to the whole path below.
  if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
  const std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..") return util::utf8_lossy(path.string());
  return util::utf8_lossy(name);
}

// Being a template, it serves both pending lists, const or mutable; an unknown id gives end(),
// which callers must test before dereferencing.
template <class Entries>
auto find_entry(Entries& entries, OpenDatabaseId id) {
  return std::ranges::find_if(entries, [&](const auto& entry) { return entry.first == id; });
}

}  // namespace

std::vector<DesignationRow> designation_rows(const DatabaseManager& manager) {
  std::vector<DesignationRow> rows;
  rows.reserve(manager.tabs.size());
  for (std::size_t i = 0; i < manager.tabs.size(); ++i) {
    const DatabaseTab& tab = manager.tabs[i];
    rows.push_back(DesignationRow{row_name(tab.path), i, tab.id, util::utf8_lossy(tab.path.string())});
  }
  return rows;
}

DesignationLook designation_look(DatabaseDesignation designation) {
  switch (designation) {
    case DatabaseDesignation::Openings: return {"Opening Tree", "\xF0\x9F\x8C\xB3", 80, 200, 80};
    case DatabaseDesignation::Puzzle: return {"Puzzle", "\xF0\x9F\xA7\xA9", 230, 160, 50};
    case DatabaseDesignation::GeneralGames: break;
  }
  return {"General", "\xF0\x9F\x93\x81", 160, 160, 170};
}

void fill_designations(DesignationsWindowState& state, const DatabaseManager& manager) {
  // A repeated call must not overwrite choices still pending.
  if (state.initialised) return;
  state.pending_designations.clear();
  state.pending_search.clear();
  for (const DatabaseTab& tab : manager.tabs) {
    state.pending_designations.emplace_back(tab.id, tab.designation);
    state.pending_search.emplace_back(tab.id, tab.search_enabled);
  }
  state.initialised = true;
}

DatabaseDesignation pending_designation(const DesignationsWindowState& state, OpenDatabaseId id) {
  const auto it = find_entry(state.pending_designations, id);
  // An id without an entry, such as a database opened after the fill, reads as GeneralGames.
  return it == state.pending_designations.end() ? DatabaseDesignation::GeneralGames : it->second;
}

std::optional<bool> pending_search(const DesignationsWindowState& state, OpenDatabaseId id) {
  const auto it = find_entry(state.pending_search, id);
  if (it == state.pending_search.end()) return std::nullopt;
  return it->second;
}

void set_pending_search(DesignationsWindowState& state, OpenDatabaseId id, bool enabled) {
  const auto it = find_entry(state.pending_search, id);
  if (it != state.pending_search.end()) it->second = enabled;
}

bool choose_designation(DesignationsWindowState& state, OpenDatabaseId id, DatabaseDesignation designation) {
  const auto it = find_entry(state.pending_designations, id);
  if (it == state.pending_designations.end()) return false;
  it->second = designation;
  return true;
}

// Keeps a special designation from staying with its former holder: if database 1 is pending as
// Openings and `changes` holds {2, Openings}, 1 drops to GeneralGames. The entry for 2 is not
// written here; choose_designation does that.
void demote_other_holders(DesignationsWindowState& state,
                          const std::vector<std::pair<OpenDatabaseId, DatabaseDesignation>>& changes) {
  for (const auto& [changed, designation] : changes) {
    // Any number of databases may be GeneralGames, so it displaces nobody.
    if (designation == DatabaseDesignation::GeneralGames) continue;
    for (auto& [id, pending] : state.pending_designations) {
      if (id != changed && pending == designation) pending = DatabaseDesignation::GeneralGames;
    }
  }
}

void apply_designations(DesignationsWindowState& state, DatabaseManager& manager, bool& open) {
  for (const auto& [id, designation] : state.pending_designations) {
    if (const auto index = manager.tab_index(id)) manager.set_designation(*index, designation);
  }
  for (const auto& [id, enabled] : state.pending_search) {
    const auto index = manager.tab_index(id);
    if (index && manager.tabs[*index].search_enabled != enabled) manager.set_search_enabled(*index, enabled);
  }
  manager.save_config();
  // Must follow both loops, since it empties the lists they read.
  cancel_designations(state, open);
}

void cancel_designations(DesignationsWindowState& state, bool& open) {
  state.pending_designations.clear();
  state.pending_search.clear();
  state.initialised = false;
  open = false;
}

}  // namespace morvex::app
