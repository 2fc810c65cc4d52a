#pragma once
// The game clipboard: which stored games were copied or cut, and the one
// paste that moves them into a database over several frames.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/database/database_id.h"
#include "database/types/store_row.h"

namespace morvex::app {

enum class ClipboardMode : std::uint8_t { Copy, Cut };

// One stored game: its database and its id there.
struct StoredGameRef {
  OpenDatabaseId database;
  std::uint64_t game_id = 0;
  auto operator<=>(const StoredGameRef&) const = default;
};

struct GameClipboard {
  std::vector<StoredGameRef> items;  // in the order they were taken
  ClipboardMode mode = ClipboardMode::Copy;

  bool empty() const { return items.empty(); }
  void clear() {
    items.clear();
    mode = ClipboardMode::Copy;
  }
};

enum class PasteStatus : std::uint8_t { Fetching, Adding, Deleting, Done, Failed };

// A paste in progress. Every reply it waits for is recognised by its request
// id, so a short reply, a closed database or someone else's save can neither
// stall it nor be counted as one of its own.
//   Fetching: one GetGames per source database; each reply is taken once.
//   Adding:   one AddGame per fetched game, confirmed one by one.
//   Deleting: after a cut, one DeleteGame per added game's original, sent
//             only once every add is confirmed.
struct PasteJob {
  std::vector<StoredGameRef> items;  // the clipboard when the paste started
  ClipboardMode mode = ClipboardMode::Copy;
  OpenDatabaseId target;
  PasteStatus status = PasteStatus::Fetching;
  std::string failure;  // Failed: why

  std::map<std::uint64_t, OpenDatabaseId> fetch_requests;  // GetGames not yet answered
  std::vector<std::pair<StoredGameRef, database::GameRow>> fetched;  // the original and its row, until sent
  std::size_t games_found = 0;  // rows the sources returned
  std::vector<StoredGameRef> added;  // originals whose copy the target confirmed
  std::map<std::uint64_t, StoredGameRef> add_requests;     // AddGame not yet answered, with the original
  std::map<std::uint64_t, StoredGameRef> delete_requests;  // DeleteGame not yet answered
  std::uint64_t games_added = 0;
  std::uint64_t games_removed = 0;
  std::optional<std::string> add_failure;     // the first failed add
  std::optional<std::string> delete_failure;  // the first failed removal after a cut
};

}  // namespace morvex::app
