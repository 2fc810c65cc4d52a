/*
 * Plain public fields answer the queries, and vectors collect the commands in call order, so a
 * test sets the fields, runs the code that uses DatabaseCommands and then inspects the vectors.
 * The two sides are not linked: a successful add_game or open_or_create leaves open, open_ids and
 * designations as they were. A test that needs such an effect has to set those fields itself.
 */
#pragma once

// The database manager as the menus see it, for tests: answers from fields
// the test sets, and records every request.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/database_commands.h"

namespace morvex::app::testing {

class FakeDatabases final : public DatabaseCommands {
 public:
  struct Add {
    game::GameRecord record;
    std::optional<settings::DatabaseDesignation> designation;
  };
  struct Update {
    std::uint64_t database;
    std::uint64_t game_id;
    game::GameRecord record;
    std::optional<OpeningColumns> opening;
  };

  // Independent of open_ids: with open_ids holding 7 and this left at 0, is_open(7) is true while
  // open_count() is 0.
  std::size_t open = 0;
  std::vector<std::uint64_t> open_ids;  // the ids is_open knows
  std::vector<settings::DatabaseDesignation> designations;
  std::optional<std::size_t> selection;
  bool copy = false, paste = false;
  // Stays in force until the test resets it; the commands returning void ignore it.
  std::optional<std::string> refuse;  // every add/update/copy/open fails with this text

  std::vector<Add> adds;
  std::vector<Update> updates;
  std::vector<std::size_t> copies_to;
  std::vector<std::uint64_t> choosers;
  std::vector<std::string> calls;  // the other requests by name
  std::vector<std::filesystem::path> opened;
  // Filled together with opened, so equal indexes belong to the same open_or_create call.
  std::vector<std::optional<settings::DatabaseDesignation>> designations_if_free;
  // An absent list is stored as nullopt and stays distinct from a list with no files.
  std::vector<std::optional<std::vector<std::filesystem::path>>> imports;
  std::vector<std::filesystem::path> exports;

  std::size_t open_count() const override { return open; }
  bool is_open(std::uint64_t database) const override {
    return std::find(open_ids.begin(), open_ids.end(), database) != open_ids.end();
  }
  bool has_designation(settings::DatabaseDesignation d) const override {
    for (auto x : designations)
      if (x == d) return true;
    return false;
  }
  std::optional<std::size_t> selected() const override { return selection; }
  bool copy_enabled() const override { return copy; }
  bool paste_enabled() const override { return paste; }
  std::expected<void, std::string> add_game(const game::GameRecord& r,
                                            std::optional<settings::DatabaseDesignation> d) override {
    // The refusal comes before the recording, so adds holds accepted games only.
    if (refuse) return std::unexpected(*refuse);
    adds.push_back({r, d});
    return {};
  }
  std::expected<void, std::string> update_game(std::uint64_t db, std::uint64_t id, const game::GameRecord& r,
                                               const std::optional<OpeningColumns>& o) override {
    if (refuse) return std::unexpected(*refuse);
    updates.push_back({db, id, r, o});
    return {};
  }
  // Keeps only the target index; the game record passed in is dropped.
  std::expected<void, std::string> save_copy(const game::GameRecord&, std::size_t target) override {
    if (refuse) return std::unexpected(*refuse);
    copies_to.push_back(target);
    return {};
  }
  void open_save_copy_chooser(std::uint64_t source) override { choosers.push_back(source); }
  void cut_selection() override { calls.emplace_back("cut"); }
  void copy_selection() override { calls.emplace_back("copy"); }
  void paste_into_selected() override { calls.emplace_back("paste"); }
  // Records the call before answering, so a refused open still appears in opened. The result is
  // the error text itself, and nullopt means success.
  std::optional<std::string> open_or_create(const std::filesystem::path& folder,
                                            std::optional<settings::DatabaseDesignation> designation) override {
    opened.push_back(folder);
    designations_if_free.push_back(designation);
    return refuse;
  }
  void import_files(const std::optional<std::vector<std::filesystem::path>>& files) override {
    imports.push_back(files);
  }
  void export_database_pgn(const std::filesystem::path& p) override { exports.push_back(p); }
  void clear_pending_pgn_export() override { calls.emplace_back("clear_pgn_export"); }
};

}  // namespace morvex::app::testing
