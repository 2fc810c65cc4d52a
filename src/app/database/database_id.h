#pragma once
// The identity of one open database.
//
// A tab index names a database only for the frame in which it was read:
// closing a tab moves every later tab down by one. Whatever refers to a
// database across frames (the board game's source, a pending load or
// export, the clipboard and the paste target, the delete job, a save whose
// confirmation is awaited, a chosen copy target) keeps an OpenDatabaseId
// instead and resolves it when it is used:
//
//   if (auto index = manager.tab_index(id)) { ... manager.tabs[*index] ... }
//   else { /* closed: drop the reference; the user is told
//             "Database is no longer open." */ }
//
// The DatabaseManager gives each database an id when it opens (start-up or
// the open pipeline). The id never changes while the database is open and is
// never given again during the program's run, not even to the same folder
// opened again, so a reference to a closed database can never reach another.

#include <compare>
#include <cstdint>

namespace morvex::app {

struct OpenDatabaseId {
  std::uint64_t value = 0;  // 0 is never given to a database
  auto operator<=>(const OpenDatabaseId&) const = default;
};

}  // namespace morvex::app
