#pragma once

// What the menu actions and the finished file dialogs ask of the database
// manager. The manager implements this; until it is wired in, the
// application holds NoDatabaseCommands, which has no database open and turns
// every request down with a clear text. Operations that hand work to a store
// worker report only whether it was handed over: the outcome ("Game saved to
// database.") is shown when the worker replies, not here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.h"
#include "settings/manager_config.h"

namespace morvex::app {

// What an update writes over a game of the openings database: the opening
// fields of its opening_tags column (empty texts absent; the start position
// kept there for a set-up game stays) and the round, which holds the side.
struct OpeningColumns {
  std::optional<std::string> opening;
  std::optional<std::string> variation;
  std::optional<std::string> sub_variation;
  std::optional<std::uint32_t> line_end_ply;
  std::string round;
  friend bool operator==(const OpeningColumns&, const OpeningColumns&) = default;
};

class DatabaseCommands {
 public:
  virtual ~DatabaseCommands() = default;

  virtual std::size_t open_count() const = 0;
  // Whether the database of that id (the id a game keeps of the database it
  // came from) is still open.
  virtual bool is_open(std::uint64_t database) const = 0;
  virtual bool has_designation(settings::DatabaseDesignation designation) const = 0;
  // Index of the selected open database.
  virtual std::optional<std::size_t> selected() const = 0;

  // The selected database's browser has selected games / the game clipboard
  // holds games (the Edit menu's enabled states).
  virtual bool copy_enabled() const = 0;
  virtual bool paste_enabled() const = 0;

  // Adds the game as a new game to the selected database, or to the database
  // holding `designation` when one is given. Error: the manager's text.
  virtual std::expected<void, std::string> add_game(
      const game::GameRecord& record, std::optional<settings::DatabaseDesignation> designation) = 0;
  // Replaces stored game `game_id` of the database the game came from
  // (`source_database`, the id the game keeps), converted to a row, with
  // `opening` written over its opening columns when given.
  virtual std::expected<void, std::string> update_game(std::uint64_t source_database, std::uint64_t game_id,
                                                       const game::GameRecord& record,
                                                       const std::optional<OpeningColumns>& opening) = 0;
  // Stores a copy of the game in open database `target`.
  virtual std::expected<void, std::string> save_copy(const game::GameRecord& record, std::size_t target) = 0;
  // Opens the chooser of the copy's target database; `source_database` is
  // where the game came from.
  virtual void open_save_copy_chooser(std::uint64_t source_database) = 0;

  // The selected database's selected games into the game clipboard; paste
  // the clipboard into the selected database.
  virtual void cut_selection() = 0;
  virtual void copy_selection() = 0;
  virtual void paste_into_selected() = 0;


  // Opens (or creates) the database folder. A refusal's text, or nothing.
  // With `designation_if_free`, the database takes that designation when it
  // opens and no open database holds it then (an opened package's puzzles
  // and lines go where the training features look).
  virtual std::optional<std::string> open_or_create(
      const std::filesystem::path& folder,
      std::optional<settings::DatabaseDesignation> designation_if_free) = 0;
  // PGN files into the selected database; nothing (a cancelled dialog) imports nothing.
  virtual void import_files(const std::optional<std::vector<std::filesystem::path>>& files) = 0;
  // The whole-database PGN export waiting for its file: sends it to that database.
  virtual void export_database_pgn(const std::filesystem::path& path) = 0;
  virtual void clear_pending_pgn_export() = 0;
};

// The manager's text when a save needs an open database and there is none.
inline constexpr const char* kNoDatabaseOpen = "No database open. Open or create a database first.";

// No database open, none can be opened: each request is refused with a text
// that says so.
class NoDatabaseCommands final : public DatabaseCommands {
 public:
  std::size_t open_count() const override { return 0; }
  bool is_open(std::uint64_t) const override { return false; }
  bool has_designation(settings::DatabaseDesignation) const override { return false; }
  std::optional<std::size_t> selected() const override { return std::nullopt; }
  bool copy_enabled() const override { return false; }
  bool paste_enabled() const override { return false; }
  std::expected<void, std::string> add_game(const game::GameRecord&,
                                            std::optional<settings::DatabaseDesignation>) override {
    return std::unexpected(std::string(kNoDatabaseOpen));
  }
  std::expected<void, std::string> update_game(std::uint64_t, std::uint64_t, const game::GameRecord&,
                                               const std::optional<OpeningColumns>&) override {
    return std::unexpected(std::string("Database is no longer open."));
  }
  std::expected<void, std::string> save_copy(const game::GameRecord&, std::size_t) override {
    return std::unexpected(std::string("No database open."));
  }
  void open_save_copy_chooser(std::uint64_t) override {}
  void cut_selection() override {}
  void copy_selection() override {}
  void paste_into_selected() override {}
  std::optional<std::string> open_or_create(const std::filesystem::path&,
                                            std::optional<settings::DatabaseDesignation>) override {
    return std::string(kDatabasesUnavailable);
  }
  void import_files(const std::optional<std::vector<std::filesystem::path>>&) override {}
  void export_database_pgn(const std::filesystem::path&) override {}
  void clear_pending_pgn_export() override {}

  static constexpr const char* kDatabasesUnavailable = "Databases cannot be opened in this build yet.";
};

}  // namespace morvex::app
