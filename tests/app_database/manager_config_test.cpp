// db_manager_config.json: reading, start-up opening and the file the
// manager writes after every change.

#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

std::string entry_text(const std::filesystem::path& path, const char* designation, bool search) {
  return std::string("    {\n      \"path\": \"") + path.string() + "\",\n      \"designation\": \"" + designation +
         "\",\n      \"search_enabled\": " + (search ? "true" : "false") + "\n    }";
}

using ManagerConfigTest = ManagerTest;

TEST_F(ManagerConfigTest, NoFileMeansNoDatabasesAndNoFileUntilTheFirstOpen) {
  manager_.open_configured();
  EXPECT_TRUE(manager_.tabs.empty());
  EXPECT_FALSE(manager_.selected);
  EXPECT_EQ(diagnostics_.str(), "");
  EXPECT_FALSE(std::filesystem::exists(config_path()));

  open("first");
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"databases\": [\n" + entry_text(folder("first"), "GeneralGames", true) + "\n  ]\n}");
}

TEST_F(ManagerConfigTest, AnInvalidFileGivesNoDatabasesAndIsLeftAsItIs) {
  std::filesystem::create_directories(folder("store"));
  const std::string path = folder("store").string();
  const std::vector<std::string> texts = {
      "not json",
      R"({"databases": [{"path": ")" + path + R"(", "designation": "Openings"}]})",  // no search_enabled
      R"({"databases": []} trailing)",
      R"({"databases": {}})",
      R"({"other": []})",
      "",
  };
  std::filesystem::create_directories(config_path().parent_path());
  for (const std::string& text : texts) {
    write_file(config_path(), text);
    DatabaseManager manager = make_manager();
    EXPECT_TRUE(manager.entries.empty()) << text;
    manager.open_configured();
    EXPECT_TRUE(manager.tabs.empty()) << text;
    EXPECT_EQ(read_file(config_path()), text) << "the file must stay as it was";
  }
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ManagerConfigTest, TheFileMirrorsEveryChangeByteForByte) {
  open("alpha");
  open("beta");
  open("gamma");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  manager_.set_designation(2, DatabaseDesignation::Puzzle);
  manager_.set_search_enabled(1, false);
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": [\n" + entry_text(folder("alpha"), "Openings", true) +
                                          ",\n" + entry_text(folder("beta"), "GeneralGames", false) + ",\n" +
                                          entry_text(folder("gamma"), "Puzzle", true) + "\n  ]\n}");

  // A second Puzzle demotes the first, in the tab and in the file.
  manager_.set_designation(1, DatabaseDesignation::Puzzle);
  EXPECT_EQ(manager_.tabs[2].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(manager_.entries[2].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": [\n" + entry_text(folder("alpha"), "Openings", true) +
                                          ",\n" + entry_text(folder("beta"), "Puzzle", false) + ",\n" +
                                          entry_text(folder("gamma"), "GeneralGames", true) + "\n  ]\n}");

  for (int i = 0; i < 3; ++i) manager_.close_database(0);
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": []\n}");
}

TEST_F(ManagerConfigTest, StartUpOpensTheConfiguredFoldersAndForgetsTheOnesThatAreGone) {
  open("kept");
  open("deleted");
  open("openings");
  manager_.set_designation(2, DatabaseDesignation::Openings);
  manager_.set_search_enabled(0, false);
  std::vector<settings::DatabaseEntry> entries = manager_.entries;
  manager_ = DatabaseManager();  // the program ends: workers end, stores close
  std::filesystem::remove_all(folder("deleted"));
  write_file(folder("not_a_store"), "a file, not a folder");
  entries.push_back({folder("not_a_store"), DatabaseDesignation::Puzzle, true});
  write_file(config_path(), settings::ManagerConfig{entries}.serialize());

  manager_ = make_manager();
  ASSERT_EQ(manager_.entries.size(), 4u);
  manager_.open_configured();
  ASSERT_EQ(manager_.tabs.size(), 2u);
  EXPECT_EQ(manager_.tabs[0].name, "kept");
  EXPECT_FALSE(manager_.tabs[0].search_enabled);
  EXPECT_EQ(manager_.tabs[1].name, "openings");
  EXPECT_EQ(manager_.tabs[1].designation, DatabaseDesignation::Openings);
  EXPECT_EQ(manager_.selected, 0u);
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  EXPECT_NE(manager_.tabs[0].id, manager_.tabs[1].id);

  const std::string printed = diagnostics_.str();
  EXPECT_NE(printed.find("Warning: database path no longer accessible, skipping: " + folder("deleted").string() +
                         "\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Warning: failed to open database at " + folder("not_a_store").string() + ": "),
            std::string::npos)
      << printed;
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": [\n" + entry_text(folder("kept"), "GeneralGames", false) +
                                          ",\n" + entry_text(folder("openings"), "Openings", true) + "\n  ]\n}");
}

}  // namespace
}  // namespace morvex::app::testing
