// db_manager_config.json: reading, start-up opening and the file the
// manager writes after every change.

#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

// Checks how the manager reads its JSON settings file at start-up, opens the stores listed there
// and rewrites the file on changes. Expected files are whole texts built from entry_text, so
// order, spacing and flags all count. In the start-up tests open_configured starts the opens and
// pump_until runs the frames that take in their results, so tabs are checked only after it.
// Assigning an empty DatabaseManager plays the end of the program, and make_manager then reads the
// same file as the next run. ConfiguredStartUpTest prepares the three stores its tests restart
// from.
std::string entry_text(const std::filesystem::path& path, const char* designation, bool search) {
  // The path goes in unescaped, so the text fits only paths that JSON writes unchanged. The entry
  // has no trailing comma or newline: callers join entries with ",\n" and close the array
  // themselves.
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

  // This also pins the defaults of a newly opened folder: GeneralGames, with search enabled.
  open("first");
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"databases\": [\n" + entry_text(folder("first"), "GeneralGames", true) + "\n  ]\n}");
}

TEST_F(ManagerConfigTest, AnInvalidFileGivesNoDatabasesAndIsLeftAsItIs) {
  // The folder named in the second text really exists, so an empty result there comes from the
  // missing field and not from a missing folder.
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
    // The file is read when a manager is made, so each text needs a manager of its own; the
    // fixture's manager_ was made before any of them was written.
    DatabaseManager manager = make_manager();
    // Checked before open_configured, to show that the text was already turned down on loading and
    // not merely that its stores failed to open.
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
  // The designation is held twice, in the tab and in the entry that is saved, so a demotion has to
  // reach both or the next start would bring the old one back.
  EXPECT_EQ(manager_.tabs[2].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(manager_.entries[2].designation, DatabaseDesignation::GeneralGames);
  // Only the designations of beta and gamma differ from the previous text; beta keeps its disabled
  // search.
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": [\n" + entry_text(folder("alpha"), "Openings", true) +
                                          ",\n" + entry_text(folder("beta"), "Puzzle", false) + ",\n" +
                                          entry_text(folder("gamma"), "GeneralGames", true) + "\n  ]\n}");

  // Later tabs move down after each close, so index 0 is alpha, then beta, then gamma.
  for (int i = 0; i < 3; ++i) manager_.close_database(0);
  // An empty list is written as [] on one line, without the line breaks used around entries.
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": []\n}");
}

TEST_F(ManagerConfigTest, StartUpOpensTheConfiguredFoldersAndForgetsTheOnesThatAreGone) {
  open("kept");
  open("deleted");
  open("openings");
  manager_.set_designation(2, DatabaseDesignation::Openings);
  manager_.set_search_enabled(0, false);
  // Copied first, because the assignment below discards the manager together with its entries.
  std::vector<settings::DatabaseEntry> entries = manager_.entries;
  manager_ = DatabaseManager();  // the program ends: workers end, stores close
  std::filesystem::remove_all(folder("deleted"));
  // This path exists but is no folder, so it takes the failed-open route, while "deleted" takes
  // the route for paths that are gone.
  write_file(folder("not_a_store"), "a file, not a folder");
  entries.push_back({folder("not_a_store"), DatabaseDesignation::Puzzle, true});
  write_file(config_path(), settings::ManagerConfig{entries}.serialize());

  manager_ = make_manager();
  // Loading keeps all four entries, the two unusable ones included; they are dropped only once
  // their opens have been tried.
  ASSERT_EQ(manager_.entries.size(), 4u);
  manager_.open_configured();
  // The stores open on the open thread: the first frame does not wait.
  EXPECT_TRUE(manager_.tabs.empty());
  EXPECT_TRUE(manager_.open_pending());
  pump_until([&] { return !manager_.open_pending(); });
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
  // Only the start of the message is compared; the reason after the colon is left open.
  EXPECT_NE(printed.find("Warning: failed to open database at " + folder("not_a_store").string() + ": "),
            std::string::npos)
      << printed;
  // Both unusable entries have left the file, and the remaining two keep their order and settings.
  EXPECT_EQ(read_file(config_path()), "{\n  \"databases\": [\n" + entry_text(folder("kept"), "GeneralGames", false) +
                                          ",\n" + entry_text(folder("openings"), "Openings", true) + "\n  ]\n}");
}

// Three configured stores: "alpha" (searched), "beta" (not searched),
// "gamma" (Openings).
class ConfiguredStartUpTest : public ManagerTest {
 protected:
  // Runs after the base constructor, so manager_ is ready to use. Tabs follow the order of the
  // opens: index 1 is beta and index 2 is gamma.
  ConfiguredStartUpTest() {
    open("alpha");
    open("beta");
    open("gamma");
    manager_.set_search_enabled(1, false);
    manager_.set_designation(2, DatabaseDesignation::Openings);
    manager_ = DatabaseManager();  // the program ends
    // The baseline for tests that expect a restart to leave the file unchanged.
    configured_ = read_file(config_path());
  }

  std::string configured_;
};

TEST_F(ConfiguredStartUpTest, EachDatabaseKeepsItsDesignationAndSearchFlagWhenItOpens) {
  manager_ = make_manager();
  manager_.open_configured();
  std::vector<std::size_t> tabs_seen;
  pump_until([&] {
    // Notes the tab count only when it changes. pump_until asks before its first frame, which
    // gives the 0, and the note is made before the return so that the last count is caught too.
    // Two tabs arriving in one frame would leave a gap, such as 0, 2, 3.
    if (tabs_seen.empty() || tabs_seen.back() != manager_.tabs.size()) tabs_seen.push_back(manager_.tabs.size());
    return !manager_.open_pending();
  });
  // One tab per frame, in the configuration's order.
  EXPECT_EQ(tabs_seen, (std::vector<std::size_t>{0, 1, 2, 3}));
  ASSERT_EQ(manager_.tabs.size(), 3u);
  EXPECT_EQ(manager_.tabs[0].name, "alpha");
  EXPECT_TRUE(manager_.tabs[0].search_enabled);
  EXPECT_EQ(manager_.tabs[1].name, "beta");
  EXPECT_FALSE(manager_.tabs[1].search_enabled);
  EXPECT_EQ(manager_.tabs[2].name, "gamma");
  EXPECT_EQ(manager_.tabs[2].designation, DatabaseDesignation::Openings);
  EXPECT_EQ(manager_.designated_tab(DatabaseDesignation::Openings), 2u);
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  EXPECT_EQ(manager_.selected, 0u) << "the first database to open is selected, later ones leave it";
  EXPECT_EQ(read_file(config_path()), configured_) << "opening changes nothing in the file";
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ConfiguredStartUpTest, AProgramClosedWhileTheDatabasesOpenKeepsThemAll) {
  // Closed at once: one store is being opened, two wait.
  manager_ = make_manager();
  manager_.open_configured();
  // No frame has run, so there are no tabs yet; a file written from the tabs alone would lose all
  // three entries.
  manager_ = DatabaseManager();
  EXPECT_EQ(read_file(config_path()), configured_);

  // Closed after a change was saved while two of them were still opening.
  manager_ = make_manager();
  manager_.open_configured();
  pump_until([&] { return manager_.tabs.size() == 1; });
  // Stops the test if nothing is still opening, since the save below would then not cover waiting
  // entries.
  ASSERT_TRUE(manager_.open_pending());
  manager_.set_search_enabled(0, false);
  manager_ = DatabaseManager();
  // Compared with configured_, only alpha's search flag has changed; beta and gamma are written
  // although they had no tab when the change was saved.
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"databases\": [\n" + entry_text(folder("alpha"), "GeneralGames", false) + ",\n" +
                entry_text(folder("beta"), "GeneralGames", false) + ",\n" +
                entry_text(folder("gamma"), "Openings", true) + "\n  ]\n}");

  // Every one opens in the next run.
  manager_ = make_manager();
  manager_.open_configured();
  pump_until([&] { return !manager_.open_pending(); });
  EXPECT_EQ(manager_.tabs.size(), 3u);
}

TEST_F(ConfiguredStartUpTest, ChangesMadeWhileOthersStillOpenKeepEveryDatabaseOnce) {
  manager_ = make_manager();
  manager_.open_configured();
  pump_until([&] { return manager_.tabs.size() == 1; });
  ASSERT_TRUE(manager_.open_pending());
  // Openings given to the first tab while its holder still opens: the
  // holder gives it up, so one database holds it once all are open.
  manager_.set_designation(0, DatabaseDesignation::Openings);
  // A folder the user opens meanwhile comes after the configured ones.
  ASSERT_TRUE(manager_.open_or_create(folder("delta")));
  // A configured folder opened again by the user is not opened twice.
  ASSERT_TRUE(manager_.open_or_create(folder("gamma")));
  pump_until([&] { return !manager_.open_pending(); });
  // Three configured folders plus delta; a second gamma would make five.
  ASSERT_EQ(manager_.tabs.size(), 4u);
  EXPECT_EQ(manager_.tabs[2].name, "gamma");
  // The demotion was made before gamma had a tab, so the tab must take the changed designation and
  // not the one loaded at start-up.
  EXPECT_EQ(manager_.tabs[2].designation, DatabaseDesignation::GeneralGames);
  EXPECT_EQ(manager_.tabs[0].designation, DatabaseDesignation::Openings);
  EXPECT_EQ(manager_.tabs[3].name, "delta");
  EXPECT_EQ(manager_.selected, 3u) << "the folder the user opened is selected";
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"databases\": [\n" + entry_text(folder("alpha"), "Openings", true) + ",\n" +
                entry_text(folder("beta"), "GeneralGames", false) + ",\n" +
                entry_text(folder("gamma"), "GeneralGames", true) + ",\n" +
                entry_text(folder("delta"), "GeneralGames", true) + "\n  ]\n}");
}

TEST_F(ConfiguredStartUpTest, AFolderGoneWhileOthersOpenIsForgottenAndTheOthersKept) {
  // alpha is first in the configuration, so its failure is reported while beta and gamma are still
  // to come. The constructor has already ended the manager that held the store.
  std::filesystem::remove_all(folder("alpha"));
  manager_ = make_manager();
  manager_.open_configured();
  // The first reply is the gone folder's; the other two still open.
  pump_until([&] { return diagnostics_.str().find("no longer accessible") != std::string::npos; });
  EXPECT_FALSE(std::filesystem::exists(folder("alpha"))) << "a configured folder is never created again";
  // The entry leaves the file as soon as its failure is taken in, without waiting for the
  // remaining opens.
  EXPECT_EQ(read_file(config_path()),
            "{\n  \"databases\": [\n" + entry_text(folder("beta"), "GeneralGames", false) + ",\n" +
                entry_text(folder("gamma"), "Openings", true) + "\n  ]\n}");
  pump_until([&] { return !manager_.open_pending(); });
  ASSERT_EQ(manager_.tabs.size(), 2u);
  // beta has moved up to index 0 and, as the first store that did open, is the selected one.
  EXPECT_EQ(manager_.selected, 0u);
  EXPECT_FALSE(manager_.take_status_line()) << "a configured folder that is gone is reported on the diagnostics only";
}

}  // namespace
}  // namespace morvex::app::testing
