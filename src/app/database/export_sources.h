#pragma once
// What a package export draws on, taken from the open databases: the
// puzzles of the database designated Puzzle and the repertoire lines the
// manager has cached for the database designated Openings.
//
// The puzzles are read from the store while the export dialog is open, a
// page at a time in id order (the order the dialog's range positions
// follow), each game made a package puzzle. A change to the Puzzle database
// (another database takes the designation, games are added, deleted or
// replaced, an import ends) starts the reading again, so an export never
// takes a stale list. One step per frame on the user-interface thread; the
// store answers through the manager's kept replies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/database/database_manager.h"
#include "database/package/package_rows.h"

namespace morvex::app {

// Games asked of the Puzzle database per page.
inline constexpr std::uint64_t kPuzzleReadPage = 1000;

class PuzzleGatherer {
 public:
  // Reads on while a database is designated Puzzle; starts again when it
  // has changed since the reading began.
  void step(DatabaseManager& manager);
  // Forgets what was read and the page on its way (the dialog closed).
  void reset(DatabaseManager& manager);

  // The puzzles read so far, in id order.
  const std::vector<database::package::PackagePuzzle>& puzzles() const { return puzzles_; }
  // True while pages are still to come: an export must wait for the rest.
  bool reading() const { return pending_.has_value(); }
  // Why the last reading stopped early ("Reading puzzles failed: ..."); the
  // puzzles read before the failure stay.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // What the reading was started for: a change to any of it starts anew.
  struct Source {
    OpenDatabaseId database;
    std::uint64_t games_added = 0;
    std::uint64_t games_changed = 0;
    bool importing = false;
    bool operator==(const Source&) const = default;
  };

  void restart(DatabaseManager& manager, const Source& source);
  void send_page(DatabaseManager& manager);
  void take_page(DatabaseManager& manager);

  std::optional<Source> source_;
  std::optional<PendingReply> pending_;
  std::uint64_t offset_ = 0;
  std::vector<database::package::PackagePuzzle> puzzles_;
  std::optional<std::string> error_;
};

// The cached repertoire lines in the package's form, in their order.
std::vector<database::package::CachedRepertoireLine> package_repertoire_lines(
    std::span<const CachedRepertoireLine> lines);

}  // namespace morvex::app
